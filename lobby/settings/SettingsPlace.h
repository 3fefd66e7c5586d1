// The system and the personal settings dialogs share one place on the
// screen: the one opened takes the other's position and the other closes
// (it is kept, hidden, for its next showing).
#pragma once

class CWnd;

void TakeSettingsPlace(CWnd& opened, CWnd* other);
