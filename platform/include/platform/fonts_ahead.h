// The fonts read on a worker thread while the application object is made.
#pragma once

namespace platform {

// Starts reading the system's font configuration and font list on a worker
// thread. The first font the program makes would otherwise read it on the
// user-interface thread, before the first window. Call before the
// application object is made, then WaitForFontsAhead once it exists and
// before any font is used, and FinishFontsAhead before it goes. Later calls
// do nothing.
void ReadFontsAhead();
// Waits until the worker has read the font configuration (at once when no
// worker runs), then lets it fill Qt's font database with the installed
// families while the caller goes on.
void WaitForFontsAhead();
// Waits for the worker to end (at once when none runs); a worker not yet
// let go by WaitForFontsAhead leaves without touching Qt's font database.
void FinishFontsAhead();

}  // namespace platform
