// Window functions over the widgets behind handles.
#include "kernel.h"

#include <platform/escape.h>
#include <platform/outside.h>
#include <platform/owner.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include <QApplication>
#include <QMetaObject>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

using platform::detail::HandleTable;
using platform::detail::WindowEntry;

namespace platform::detail {
bool IsKeyDown(int vk);
}  // namespace platform::detail

namespace {

QWidget* W(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

QRect ScreenRect(QWidget* w) {
  if (w->isWindow()) return w->frameGeometry();
  return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

HWND g_capture = nullptr;

void ShowNoActivate(QWidget* w) {
  bool had = w->testAttribute(Qt::WA_ShowWithoutActivating);
  w->setAttribute(Qt::WA_ShowWithoutActivating, true);
  w->show();
  w->setAttribute(Qt::WA_ShowWithoutActivating, had);
}

void SetTopMost(QWidget* w, bool on) {
  // An owned window stays above its owner only (see CWnd::CreateEx).
  if (on && w->parentWidget()) return;
  if (!w->isWindow() || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
  bool visible = w->isVisible();
  w->setWindowFlag(Qt::WindowStaysOnTopHint, on);  // hides the window
  if (visible) ShowNoActivate(w);
}

// SW_SHOW and its kin activate the window they show, when the program has
// the keyboard. A window manager does that for a new window of the active
// program; without one (and on the offscreen platform) the keyboard would
// stay with the window below, and the keys meant for the dialog just shown
// (Escape, Enter) would act there: Escape would close the rooms instead of
// the dialog. Dialogs only: the other top-level windows (effects, notices,
// drop-downs) are shown over a window without taking its keys.
void ActivateShownDialog(QWidget* w) {
  if (!w->isWindow() || !w->isVisible() || !qobject_cast<QDialog*>(w)) return;
  if (w->windowType() != Qt::Dialog && w->windowType() != Qt::Window) return;
  if (w->testAttribute(Qt::WA_ShowWithoutActivating) || w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) return;
  if (!platform::detail::ProgramHasKeyboard() || w->isActiveWindow()) return;
  platform::detail::ActivateWindow(w);
}

// SetWindowPos to the top without SWP_NOACTIVATE activates a shown top-level
// window that takes the keyboard, as BringWindowToTop does on Windows, while
// the program has the keyboard.
void ActivateRaisedWindow(QWidget* w) {
  if (!w->isWindow() || !w->isVisible() || w->isActiveWindow() || !platform::detail::ProgramHasKeyboard()) return;
  if (w->windowType() != Qt::Dialog && w->windowType() != Qt::Window) return;
  if (w->testAttribute(Qt::WA_ShowWithoutActivating) || w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) return;
  platform::detail::ActivateWindow(w);
}

}  // namespace

namespace platform::detail {

void PlaceWidget(QWidget* w, int x, int y, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (w->isWindow()) {
    // A maximised window asked to cover the work area (the room's own
    // frame asks so as its maximise is reported) stays maximised, as on
    // Windows. A window manager puts it there itself, and would take the
    // request for the user's own move and undo the maximise; without one
    // it is placed, and the toolkit, which takes a placed window for a
    // restored one, is told again that it is maximised.
    if (w->isMaximized() && w->screen() && QRect(x, y, width, height) == w->screen()->availableGeometry()) {
      if (WindowManagerRunning()) return;
      const Qt::WindowStates state = w->windowState();
      w->move(x, y);
      w->resize(width, height);
      if (!w->isMaximized()) w->setWindowState(state);
      return;
    }
    w->move(x, y);  // a window's position is its frame's
    w->resize(width, height);
  } else {
    w->setGeometry(x, y, width, height);
  }
}

void ReportGeometry(HWND hwnd, bool size, bool move) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  if (!e || e->destroying || !e->owner) return;
  QWidget* w = e->widget;
  if (size && (!e->haveSize || e->lastSize != w->size())) {
    e->haveSize = true;
    e->lastSize = w->size();
    WPARAM kind = w->isMinimized() ? SIZE_MINIMIZED : w->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    CallWindow(hwnd, WM_SIZE, kind, MAKELPARAM(w->width(), w->height()));
    e = HandleTable::Get().Find(hwnd);
    if (!e) return;
  }
  QPoint pos = w->geometry().topLeft();
  if (move && (!e->havePos || e->lastPos != pos)) {
    e->havePos = true;
    e->lastPos = pos;
    CallWindow(hwnd, WM_MOVE, 0, MAKELPARAM(pos.x(), pos.y()));
  }
}

}  // namespace platform::detail

BOOL IsChild(HWND parent, HWND hwnd) {
  QWidget* p = platform::WidgetFromHandle(parent);
  QWidget* w = platform::WidgetFromHandle(hwnd);
  if (!p || !w || p == w) return FALSE;
  for (QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
    if (a == p) return TRUE;
    if (a->isWindow()) break;
  }
  return FALSE;
}

BOOL DestroyWindow(HWND hwnd) {
  if (!platform::IsUiThread() || !W(hwnd)) return FALSE;
  platform::detail::DestroyTree(hwnd, false);
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
  QWidget* w = W(hwnd);
  if (!w) return FALSE;
  BOOL was = w->isHidden() ? FALSE : TRUE;
  switch (cmdShow) {
    case SW_HIDE:
      platform::detail::HiddenByProgram(w);
      w->hide();
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      ShowNoActivate(w);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      platform::detail::Minimise(w);
      break;
    case SW_SHOWMAXIMIZED:
      platform::detail::Maximise(w);
      ActivateShownDialog(w);
      break;
    case SW_RESTORE:
      if (w->isMinimized() || w->isMaximized())
        platform::detail::Restore(w);
      else
        w->show();
      ActivateShownDialog(w);
      break;
    default:
      w->show();
      ActivateShownDialog(w);
      break;
  }
  if (cmdShow != SW_HIDE && IsWindow(hwnd)) platform::detail::ChildShownByProgram(w);
  return was;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  QWidget* w = W(hwnd);
  if (!w) return FALSE;
  platform::detail::PlaceWidget(w, x, y, width, height);
  // Qt reports geometry of hidden widgets only when they are shown; the
  // window hears of it now, as on Windows.
  platform::detail::ReportGeometry(hwnd, true, true);
  if (repaint && IsWindow(hwnd)) w->update();
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  QWidget* w = W(hwnd);
  // A window of another program: only brought to the front.
  if (!w && platform::IsOutsideHandle(hwnd)) {
    if (flags & SWP_NOZORDER) return TRUE;
    if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST) {
      platform::detail::NoteRaisedOutside(hwnd);
      return platform::detail::RaiseOutside(hwnd);
    }
    return TRUE;
  }
  if (!w) return FALSE;
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
    QRect g = w->isWindow() ? w->frameGeometry() : w->geometry();
    int nx = flags & SWP_NOMOVE ? g.x() : x;
    int ny = flags & SWP_NOMOVE ? g.y() : y;
    int nw = flags & SWP_NOSIZE ? w->width() : std::max(cx, 0);
    int nh = flags & SWP_NOSIZE ? w->height() : std::max(cy, 0);
    if (w->isWindow()) {
      if (!(flags & SWP_NOMOVE)) w->move(nx, ny);
      if (!(flags & SWP_NOSIZE)) w->resize(nw, nh);
    } else {
      w->setGeometry(nx, ny, nw, nh);
    }
    platform::detail::ReportGeometry(hwnd, !(flags & SWP_NOSIZE), !(flags & SWP_NOMOVE));
    if (!IsWindow(hwnd)) return TRUE;
  }
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST) {
      SetTopMost(w, true);
      w->raise();
      if (!(flags & SWP_NOACTIVATE)) ActivateRaisedWindow(w);
    } else if (insertAfter == HWND_NOTOPMOST) {
      SetTopMost(w, false);
    } else if (insertAfter == HWND_TOP) {
      w->raise();
      if (!(flags & SWP_NOACTIVATE)) ActivateRaisedWindow(w);
    } else if (insertAfter == HWND_BOTTOM) {
      w->lower();
    } else if (QWidget* after = platform::WidgetFromHandle(insertAfter)) {
      if (after->parentWidget() == w->parentWidget()) w->stackUnder(after);
    }
  }
  if (flags & SWP_SHOWWINDOW) {
    if (flags & SWP_NOACTIVATE)
      ShowNoActivate(w);
    else
      w->show();
    if (IsWindow(hwnd)) platform::detail::ChildShownByProgram(w);
  } else if (flags & SWP_HIDEWINDOW) {
    platform::detail::HiddenByProgram(w);
    w->hide();
  }
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  QWidget* w = W(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->width(), w->height()};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  QWidget* w = W(hwnd);
  if (!w || !rect) return FALSE;
  *rect = ToRect(ScreenRect(w));
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  QWidget* w = W(hwnd);
  if (!w || !point) return FALSE;
  QPoint p = w->mapToGlobal(QPoint(point->x, point->y));
  *point = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  QWidget* w = W(hwnd);
  if (!w || !point) return FALSE;
  QPoint p = w->mapFromGlobal(QPoint(point->x, point->y));
  *point = POINT{p.x(), p.y()};
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  QWidget* f = from ? W(from) : nullptr;
  QWidget* t = to ? W(to) : nullptr;
  if ((from && !f) || (to && !t) || !points) return 0;
  QPoint origin = f ? f->mapToGlobal(QPoint(0, 0)) : QPoint();
  QPoint target = t ? t->mapToGlobal(QPoint(0, 0)) : QPoint();
  QPoint d = origin - target;
  for (UINT i = 0; i < count; ++i) points[i].x += d.x(), points[i].y += d.y();
  return MAKELONG(static_cast<unsigned>(d.x()), static_cast<unsigned>(d.y()));
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
  QWidget* w = W(hwnd);
  if (!w) return FALSE;
  if (rect)
    w->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
  else
    w->update();
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  QWidget* w = W(hwnd);
  if (!w) return FALSE;
  if (w->isVisible()) w->repaint();
  return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  QWidget* w = W(hwnd);
  if (!w) return FALSE;
  bool wasDisabled = w->testAttribute(Qt::WA_ForceDisabled);
  // Disabling a window leaves the pop-ups it owns as they were (a dialog
  // over a disabled frame still takes input); Qt would disable every
  // widget below it, windows included.
  std::vector<QWidget*> owned;
  if (!enable)
    for (QWidget* child : w->findChildren<QWidget*>())
      if (child->isWindow() && !child->testAttribute(Qt::WA_ForceDisabled)) owned.push_back(child);
  w->setEnabled(enable != FALSE);
  for (QWidget* window : owned) window->setEnabled(true);
  bool nowDisabled = w->testAttribute(Qt::WA_ForceDisabled);
  if (wasDisabled != nowDisabled) ::SendMessageW(hwnd, WM_ENABLE, nowDisabled ? FALSE : TRUE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  return w && !w->testAttribute(Qt::WA_ForceDisabled) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  return w && w->isVisible() ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  return w && w->isMinimized() ? TRUE : FALSE;
}

BOOL FlashWindow(HWND hwnd, BOOL invert) {
  // The window manager's attention request (the task bar entry flashes)
  // while the window is not the active one.
  QWidget* w = platform::WidgetFromHandle(hwnd);
  if (!w) return FALSE;
  if (invert) QApplication::alert(w->window());
  return w->window()->isActiveWindow() ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  return w && w->isMaximized() ? TRUE : FALSE;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) return FALSE;
  return ::SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
  if (!text || maxCount <= 0) return 0;
  text[0] = 0;
  if (!IsWindow(hwnd)) return 0;
  return static_cast<int>(
      ::SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  return static_cast<int>(::SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

HWND GetParent(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  if (!w) return nullptr;
  return platform::HandleOfWidgetOrAncestor(w->parentWidget());
}

HWND GetDesktopWindow() {
  // Below the first handle of the table: never a window of ours.
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10000));
}

CWnd* platform::DesktopWindow() {
  static CWnd* desktop = [] {
    auto* w = new CWnd;  // lives as long as the process, as the desktop does
    w->m_hWnd = ::GetDesktopWindow();
    return w;
  }();
  return desktop;
}

HWND SetParent(HWND hwnd, HWND newParent) {
  QWidget* w = W(hwnd);
  if (!w) return nullptr;
  if (newParent == GetDesktopWindow()) newParent = nullptr;
  QWidget* p = newParent ? W(newParent) : nullptr;
  if (newParent && !p) return nullptr;
  HWND old = GetParent(hwnd);
  bool visible = !w->isHidden();
  QPoint pos = w->pos();
  w->setParent(p, w->windowFlags());
  w->move(pos);
  if (visible) w->show();
  HandleTable::Get().SetTopLevel(hwnd, w->isWindow());
  return old;
}

HWND GetAncestorTopLevel(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  return w ? platform::HandleOfWidgetOrAncestor(w->window()) : nullptr;
}

HWND SetFocus(HWND hwnd) {
  HWND previous = GetFocus();
  if (QWidget* w = W(hwnd)) w->setFocus(Qt::OtherFocusReason);
  return previous;
}

HWND GetFocus() { return platform::HandleOfWidgetOrAncestor(QApplication::focusWidget()); }

// A program that another one is in front of never takes the keyboard: its
// activation stays its own affair (SetActiveWindow), and its foreground
// window only asks for the user's attention (the task bar's urgency hint),
// as the foreground rule of Windows has it.
HWND SetActiveWindow(HWND hwnd) {
  HWND previous = GetActiveWindow();
  QWidget* w = W(hwnd);
  if (w && !platform::detail::AnotherProgramInFront()) platform::detail::ActivateWindow(w);
  return previous;
}

HWND GetActiveWindow() { return platform::HandleOfWidgetOrAncestor(QApplication::activeWindow()); }

BOOL SetForegroundWindow(HWND hwnd) {
  QWidget* w = W(hwnd);
  if (!w) return FALSE;
  if (platform::detail::AnotherProgramInFront()) {
    platform::detail::AskForAttention(w);
    return FALSE;
  }
  w->window()->raise();
  platform::detail::ActivateWindow(w->window());
  return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
  QWidget* w = W(hwnd);
  if (!w) return FALSE;
  w->raise();
  ActivateRaisedWindow(w);
  return TRUE;
}

HWND SetCapture(HWND hwnd) {
  HWND previous = GetCapture();
  QWidget* w = W(hwnd);
  if (!w) return previous;
  if (QWidget* old = platform::WidgetFromHandle(previous); old && old != w) old->releaseMouse();
  w->grabMouse();
  g_capture = hwnd;
  return previous;
}

BOOL ReleaseCapture() {
  if (QWidget* w = platform::WidgetFromHandle(g_capture)) w->releaseMouse();
  g_capture = nullptr;
  return TRUE;
}

HWND GetCapture() { return IsWindow(g_capture) ? g_capture : nullptr; }

HWND GetDlgItem(HWND dialog, int id) {
  QWidget* d = W(dialog);
  if (!d) return nullptr;
  HandleTable& t = HandleTable::Get();
  // Direct children first, as on Windows, then deeper ones (Qt may put
  // helper widgets in between).
  const auto direct = d->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* c : direct)
    if (HWND h = t.HandleOf(c); h && t.Find(h) && t.Find(h)->id == id && !t.Find(h)->destroying) return h;
  const auto all = d->findChildren<QWidget*>();
  for (QWidget* c : all)
    if (HWND h = t.HandleOf(c); h && t.Find(h) && t.Find(h)->id == id && !t.Find(h)->destroying) return h;
  return nullptr;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  if (!e || e->destroying || !name || maxCount <= 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::wstring cls = e->className;
  if (cls.empty() && e->widget) cls = QString::fromLatin1(e->widget->metaObject()->className()).toStdWString();
  const int n = std::min<int>(static_cast<int>(cls.size()), maxCount - 1);
  std::wmemcpy(name, cls.data(), static_cast<size_t>(n));
  name[n] = L'\0';
  return n;
}

int GetDlgCtrlID(HWND hwnd) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  return e && !e->destroying ? static_cast<int>(e->id) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  if (!e || e->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_STYLE: {
      LONG_PTR s = e->style & ~static_cast<LONG_PTR>(WS_VISIBLE | WS_DISABLED);
      if (!e->widget->isHidden()) s |= WS_VISIBLE;
      if (e->widget->testAttribute(Qt::WA_ForceDisabled)) s |= WS_DISABLED;
      return s;
    }
    case GWL_EXSTYLE:
      return e->exStyle;
    case GWLP_ID:
      return e->id;
    case GWLP_USERDATA:
      return e->userData;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(e->proc ? e->proc : &platform::detail::KernelWindowProc);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  if (!e || e->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = GetWindowLongPtrW(hwnd, index);
  switch (index) {
    case GWL_STYLE:
      e->style = value;
      break;
    case GWL_EXSTYLE:
      e->exStyle = value;
      break;
    case GWLP_ID:
      e->id = value;
      break;
    case GWLP_USERDATA:
      e->userData = value;
      break;
    case GWLP_WNDPROC: {
      auto proc = reinterpret_cast<WNDPROC>(value);
      e->proc = proc == &platform::detail::KernelWindowProc ? nullptr : proc;
      break;
    }
    default:
      break;
  }
  return old;
}

namespace {

// The hover of a window once the mouse has rested on it for <ms>. A pop-up
// of another window (an open menu or drop-down list) holds the mouse
// meanwhile, as the system's menu loop and a combo box's list hold the
// capture: the window under it hears nothing (its tip would cover the
// pop-up's entries) until the pop-up has closed.
void HoverAfterRest(HWND h, QWidget* w, int ms) {
  QTimer::singleShot(ms, w, [h, w, ms] {
    if (!IsWindow(h) || !w->underMouse()) return;
    if (!platform::HoverReaches(h)) {
      HoverAfterRest(h, w, ms);
      return;
    }
    QPoint p = w->mapFromGlobal(QCursor::pos());
    ::SendMessageW(h, WM_MOUSEHOVER, 0, MAKELPARAM(p.x(), p.y()));
  });
}

}  // namespace

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (!track) return FALSE;
  HWND h = track->hwndTrack;
  WindowEntry* e = HandleTable::Get().Find(h);
  if (!e || e->destroying) return FALSE;
  if (track->dwFlags & TME_CANCEL) {
    if (track->dwFlags & TME_LEAVE) e->trackLeave = false;
    return TRUE;
  }
  QWidget* w = e->widget;
  if (track->dwFlags & TME_LEAVE) {
    e->trackLeave = true;
    if (!w->underMouse()) {
      e->trackLeave = false;
      ::PostMessageW(h, WM_MOUSELEAVE, 0, 0);
    }
  }
  if (track->dwFlags & TME_HOVER)
    HoverAfterRest(h, w, track->dwHoverTime == HOVER_DEFAULT ? 400 : static_cast<int>(track->dwHoverTime));
  return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  QPoint p = platform::detail::PointerPlace();
  *point = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  platform::detail::PointerMoved();
  QCursor::setPos(x, y);
  return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  Qt::CursorShape shape;
  switch (reinterpret_cast<std::uintptr_t>(name)) {
    case 32512:
      shape = Qt::ArrowCursor;
      break;
    case 32513:
      shape = Qt::IBeamCursor;
      break;
    case 32514:
      shape = Qt::WaitCursor;
      break;
    case 32515:
      shape = Qt::CrossCursor;
      break;
    case 32642:
      shape = Qt::SizeFDiagCursor;
      break;
    case 32643:
      shape = Qt::SizeBDiagCursor;
      break;
    case 32644:
      shape = Qt::SizeHorCursor;
      break;
    case 32645:
      shape = Qt::SizeVerCursor;
      break;
    case 32646:
      shape = Qt::SizeAllCursor;
      break;
    case 32648:
      shape = Qt::ForbiddenCursor;
      break;
    case 32649:
      shape = Qt::PointingHandCursor;
      break;
    default:
      return nullptr;
  }
  return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(shape) + 1);
}

HCURSOR SetCursor(HCURSOR cursor) {
  platform::detail::Frame* f = platform::detail::CurrentFrame();
  if (!f || !f->widget) return nullptr;
  HCURSOR previous = reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(f->widget->cursor().shape()) + 1);
  if (cursor)
    f->widget->setCursor(static_cast<Qt::CursorShape>(reinterpret_cast<std::uintptr_t>(cursor) - 1));
  else
    f->widget->setCursor(Qt::BlankCursor);
  return previous;
}

SHORT GetKeyState(int vk) {
  bool down = false;
  Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
  Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
  switch (vk) {
    case VK_SHIFT:
      down = mods & Qt::ShiftModifier;
      break;
    case VK_CONTROL:
      down = mods & Qt::ControlModifier;
      break;
    case VK_MENU:
      down = mods & Qt::AltModifier;
      break;
    case VK_LBUTTON:
      down = buttons & Qt::LeftButton;
      break;
    case VK_RBUTTON:
      down = buttons & Qt::RightButton;
      break;
    case VK_MBUTTON:
      down = buttons & Qt::MiddleButton;
      break;
    default:
      down = platform::detail::IsKeyDown(vk);
      break;
  }
  return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }

HWND WindowFromPoint(POINT point) {
  return platform::HandleOfWidgetOrAncestor(platform::detail::WidgetAtPointer(QPoint(point.x, point.y)));
}
