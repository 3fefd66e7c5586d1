/*
 * Answers Win32 questions about screens, metrics, colours and monitors from Qt's current state,
 * and centres windows in an area. Sizes come from QScreen, the widget style and the palette at
 * each call, so nothing is cached here. A monitor handle is a QScreen pointer in disguise:
 * MonitorFromWindow makes it and GetMonitorInfoW checks it against the live screens before use.
 */
#include <platform/system.h>

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <platform/window.h>

namespace {
QRect ScreenArea(bool available) {
  QScreen* s = QGuiApplication::primaryScreen();
  // With no screen attached, callers still get a usable non-empty size.
  if (!s) return QRect(0, 0, 1024, 768);
  return available ? s->availableGeometry() : s->geometry();
}

COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }
}  // namespace

int GetSystemMetrics(int index) {
  QStyle* style = QApplication::style();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      return ScreenArea(false).width();
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
      return ScreenArea(false).height();
    case SM_CXVIRTUALSCREEN:
    case SM_CYVIRTUALSCREEN: {
      QRect all;
      for (QScreen* s : QGuiApplication::screens()) all |= s->geometry();
      // The union starts as an empty rectangle and stays so when no screen is listed; the fallback
      // then gives 1024 by 768. Two 1920x1080 screens side by side give 3840 by 1080.
      if (all.isEmpty()) all = ScreenArea(false);
      return index == SM_CXVIRTUALSCREEN ? all.width() : all.height();
    }
    case SM_CMONITORS:
      return static_cast<int>(QGuiApplication::screens().size());
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      // Fixed sizes stand in when there is no application style to ask.
      return style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 17;
    case SM_CYCAPTION:
      return style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXDRAG:
    case SM_CYDRAG:
      return QApplication::startDragDistance();
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    default:
      return 0;
  }
}

BOOL SystemParametersInfoW(UINT action, UINT, PVOID value, UINT) {
  if (action != SPI_GETWORKAREA || !value) return FALSE;
  // The far edges are computed as left plus width because a RECT excludes its right and bottom
  // edges, while QRect::right() is one less: a width of 1920 from 0 gives 1920, not 1919.
  QRect r = ScreenArea(true);
  *static_cast<RECT*>(value) = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return TRUE;
}

COLORREF GetSysColor(int index) {
  QPalette p = QApplication::palette();
  switch (index) {
    case COLOR_WINDOW:
      return FromQColor(p.color(QPalette::Base));
    case COLOR_WINDOWTEXT:
      return FromQColor(p.color(QPalette::Text));
    case COLOR_HIGHLIGHT:
      return FromQColor(p.color(QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT:
      return FromQColor(p.color(QPalette::HighlightedText));
    case COLOR_BTNFACE:
      return FromQColor(p.color(QPalette::Button));
    case COLOR_BTNSHADOW:
      return FromQColor(p.color(QPalette::Dark));
    case COLOR_BTNHIGHLIGHT:
      return FromQColor(p.color(QPalette::Light));
    case COLOR_GRAYTEXT:
      return FromQColor(p.color(QPalette::Disabled, QPalette::Text));
    case COLOR_BTNTEXT:
      return FromQColor(p.color(QPalette::ButtonText));
    case COLOR_INFOTEXT:
      return FromQColor(p.color(QPalette::ToolTipText));
    case COLOR_INFOBK:
      return FromQColor(p.color(QPalette::ToolTipBase));
    case COLOR_SCROLLBAR:
      return FromQColor(p.color(QPalette::Mid));
    case COLOR_BACKGROUND:
      return FromQColor(p.color(QPalette::Window));
    default:
      return 0;
  }
}

UINT GetDoubleClickTime() { return static_cast<UINT>(QApplication::doubleClickInterval()); }

namespace platform {

// Returns the frame's top left corner with the client area's size, so the caption height is not
// part of the rectangle's height. In an area of 1000x800 with a caption of 30, a wanted 400x300
// gives x = 300, y = (800 - 330) / 2 = 235 and the rectangle 300, 235, 700, 535. A wanted
// 2000x2000 shrinks to 1000x770 at 0, 0.
RECT FitWindowInArea(SIZE wanted, const RECT& area, int captionHeight) {
  const int areaW = std::max<int>(area.right - area.left, 0);
  const int areaH = std::max<int>(area.bottom - area.top, 0);
  // Limiting the caption to the area's height keeps areaH - caption at zero or more; std::clamp
  // below needs an upper bound no smaller than its lower one.
  const int caption = std::clamp(captionHeight, 0, areaH);
  const int w = std::clamp<int>(wanted.cx, 0, areaW);
  const int h = std::clamp<int>(wanted.cy, 0, areaH - caption);
  // The window's position is its frame's: the caption sits on top of the
  // client area, and both are centred together.
  const int x = area.left + (areaW - w) / 2;
  const int y = area.top + (areaH - (h + caption)) / 2;
  return RECT{x, y, x + w, y + h};
}

}  // namespace platform

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  QScreen* screen = nullptr;
  if (QWidget* w = hwnd ? platform::WidgetFromHandle(hwnd) : nullptr) screen = w->window()->screen();
  // Any flag other than MONITOR_DEFAULTTONULL falls back to the primary screen, also for a null or
  // unknown window.
  if (!screen && flags != MONITOR_DEFAULTTONULL) screen = QGuiApplication::primaryScreen();
  return reinterpret_cast<HMONITOR>(screen);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  auto* screen = reinterpret_cast<QScreen*>(monitor);
  // The list search compares pointers only, so a handle kept after its screen was unplugged is
  // refused without being dereferenced.
  if (!info || !screen || !QGuiApplication::screens().contains(screen)) return FALSE;
  const QRect all = screen->geometry(), work = screen->availableGeometry();
  info->rcMonitor = RECT{all.left(), all.top(), all.left() + all.width(), all.top() + all.height()};
  info->rcWork = RECT{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()};
  info->dwFlags = screen == QGuiApplication::primaryScreen() ? 1 : 0;
  return TRUE;
}
