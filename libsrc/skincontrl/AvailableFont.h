// A font copied from whatever font a window, or its nearest ancestor that
// has one, uses; the stock GUI font when none does. It owns its copy.
#pragma once

#include <platform/dc.h>

class CWnd;

class CAvailableFont : public CFont {
 public:
  void CreateFromWindow(CWnd* wnd);
};
