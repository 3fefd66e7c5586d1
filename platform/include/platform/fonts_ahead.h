// The font configuration read on a worker thread while the application
// object is made.
#pragma once

namespace platform {

// Starts reading the system's font configuration and font list on a worker
// thread. The first font the program makes would otherwise read it on the
// user-interface thread, before the first window. Call before the
// application object is made, then WaitForFontsAhead once it exists and
// before any font is used. Later calls do nothing.
void ReadFontsAhead();
// Waits for the worker ReadFontsAhead started (at once when none did).
void WaitForFontsAhead();

}  // namespace platform
