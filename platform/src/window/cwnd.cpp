// Window objects: creation, the default window procedure, destruction, and
// the dialog and control classes.
#include "kernel.h"
#include "walk.h"

#include <platform/ledger.h>
#include <platform/owner.h>
#include <platform/system.h>

#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QPlainTextEdit>
#include <QTextEdit>

using platform::KernelWidget;
using platform::detail::CallWindow;
using platform::detail::HandleTable;
using platform::detail::WindowEntry;

namespace {
int g_windowDestroyDepth = 0;  // DestroyTree calls on the stack

// A multi-line box on a dialog (any window below it) types no tab: Tab and
// Shift+Tab move the keyboard to the dialog's next or previous control, as
// the dialog manager does with a multi-line edit of a dialog. Off a dialog
// (a room's chat input) the box keeps the key.
void LeaveTabToDialog(QWidget* w) {
  auto* text = qobject_cast<QTextEdit*>(w);
  auto* plain = qobject_cast<QPlainTextEdit*>(w);
  if (!text && !plain) return;
  const HWND top = platform::HandleOfWidgetOrAncestor(w->window());
  if (!top || !dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(top))) return;
  if (text) text->setTabChangesFocus(true);
  if (plain) plain->setTabChangesFocus(true);
}
}  // namespace

bool platform::WindowDestructionUnderWay() { return g_windowDestroyDepth > 0; }

namespace platform::detail {

void DestroyTree(HWND hwnd, bool fromQt) {
  HandleTable& t = HandleTable::Get();
  WindowEntry* root = t.Find(hwnd);
  if (!root || root->destroying || root->dying) return;
  QWidget* rootWidget = root->widget;
  ++g_windowDestroyDepth;
  struct DepthGuard {
    ~DepthGuard() { --g_windowDestroyDepth; }
  } depthGuard;

  // The window and every window below it, parents before children.
  std::vector<HWND> tree{hwnd};
  for (QWidget* c : rootWidget->findChildren<QWidget*>())
    if (HWND h = t.HandleOf(c); h && t.Find(h) && !t.Find(h)->destroying && !t.Find(h)->dying) tree.push_back(h);
  // Handles stay valid through WM_DESTROY, as on Windows; a second
  // DestroyWindow meanwhile does nothing.
  for (HWND h : tree) t.Find(h)->dying = true;
  for (HWND h : tree) {
    KillTimersOf(h);
    if (h == ::GetCapture()) ::ReleaseCapture();
  }
  // The window leaves the screen at once, and so does every window of its
  // own below it (a small window or dialog it owns): their widgets go only
  // when control is back in the event loop, which a modal loop run meanwhile
  // (a notice shown once the room is closed) puts off, and a window of its
  // own is not hidden with a hidden parent.
  if (!fromQt) {
    for (HWND h : tree) {
      QWidget* w = t.Find(h) ? t.Find(h)->widget : nullptr;
      if (w && (w == rootWidget || w->isWindow()) && w->isVisible()) w->hide();
    }
  }

  // WM_DESTROY from the top down; the handles still work meanwhile.
  for (HWND h : tree)
    if (t.Find(h)) CallWindow(h, WM_DESTROY, 0, 0);
  for (HWND h : tree) t.SetDestroying(h, true);
  // WM_NCDESTROY from the bottom up, then the handle is gone.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    HWND h = *it;
    WindowEntry* e = t.Find(h);
    if (!e) continue;
    // The window procedure still runs for WM_NCDESTROY.
    t.SetDestroying(h, false);
    CallWindow(h, WM_NCDESTROY, 0, 0);
    std::unique_ptr<WindowEntry> gone = t.Remove(h);
    if (!gone) continue;
    if (gone->standIn) gone->standIn->m_hWnd = nullptr;
    if (CWnd* owner = gone->owner) {
      owner->m_hWnd = nullptr;
      owner->PostNcDestroy();  // may delete the owner
    }
  }
  // The widget goes once control is back in the event loop: the window may
  // be destroyed from inside one of its own events.
  if (!fromQt) rootWidget->deleteLater();
}

}  // namespace platform::detail

// ---- CWnd ----------------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd() {
  HWND h = m_hWnd;
  WindowEntry* e = h ? HandleTable::Get().Find(h) : nullptr;
  if (!e || e->owner != this) return;
  ::DestroyWindow(h);
  // Deleted while its window is being destroyed (inside WM_DESTROY, say):
  // the rest of the teardown must not call into this object any more.
  if ((e = HandleTable::Get().Find(h)) && e->owner == this) e->owner = nullptr;
}

QWidget* CWnd::GetWidget() const { return platform::WidgetFromHandle(m_hWnd); }

QWidget* CWnd::CreateWidget(QWidget* parent) { return new KernelWidget<QWidget>(parent); }

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, id, param);
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, UINT id, LPVOID param) {
  if (m_hWnd || !platform::IsUiThread()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (parent == ::GetDesktopWindow() && !(style & WS_CHILD)) parent = nullptr;  // owned by nobody
  QWidget* parentWidget = parent ? platform::WidgetFromHandle(parent) : nullptr;
  if (parent && !parentWidget) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if ((style & WS_CHILD) && !parentWidget) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a child needs a parent
    return FALSE;
  }
  m_createStyle = style;
  m_createExStyle = exStyle;
  QWidget* w = CreateWidget(parentWidget);
  if (!w) return FALSE;
  // A child lives inside its parent, whatever its class: a dialog made as a
  // child (a panel of another window) must not float as a window of its own.
  if ((style & WS_CHILD) && w->isWindow()) w->setWindowFlags(Qt::Widget);
  if (!(style & WS_CHILD)) {
    // A window with a minimise or maximise box that nobody owns is an
    // application window to the window manager, dialog class or not (the
    // main frame is one). A dialog with an owner stays a dialog, boxes or
    // not: the window system knows a dialog's owner (its transient-for), not
    // an application window's, and it keeps an owned window above its owner
    // and minimises it with the owner only when it knows.
    const bool minMax = (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0;
    Qt::WindowFlags f = qobject_cast<QDialog*>(w) && (!minMax || parentWidget) ? Qt::Dialog : Qt::Window;
    if (minMax && (style & WS_CAPTION) == WS_CAPTION) {
      f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
      if (style & WS_SYSMENU) f |= Qt::WindowSystemMenuHint;
      if (style & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
      if (style & WS_MAXIMIZEBOX) f |= Qt::WindowMaximizeButtonHint;
    }
    if (exStyle & WS_EX_TOOLWINDOW) f = Qt::Tool;
    if ((style & WS_CAPTION) != WS_CAPTION) f |= Qt::FramelessWindowHint;
    // Topmost only for a window nobody owns: an owned one is the window
    // system's transient for its owner, above it and never above the other
    // programs the user goes to.
    if ((exStyle & WS_EX_TOPMOST) && !parentWidget) f |= Qt::WindowStaysOnTopHint;
    w->setWindowFlags(f);
  }
  if (exStyle & WS_EX_TRANSPARENT) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (exStyle & WS_EX_NOACTIVATE) w->setAttribute(Qt::WA_ShowWithoutActivating);
  if (style & WS_DISABLED) w->setEnabled(false);
  // A new widget has no text: setting none would still reset an edit
  // field and tell the accessibility bridge (made then, at its first
  // message) about a change.
  if (windowName && *windowName) platform::detail::SetWidgetText(w, windowName);
  platform::detail::PlaceWidget(w, x, y, width, height);

  HWND h = HandleTable::Get().Add(w, this, true);
  WindowEntry* e = HandleTable::Get().Find(h);
  e->id = id;
  e->style = style;
  e->exStyle = exStyle;
  e->className = className ? className : L"";
  m_hWnd = h;
  platform::detail::EnsureDispatcher();
  platform::detail::WatchKeyboardReturn();
  platform::detail::WatchSentKeys();
  platform::detail::StartWalkLedger();
  if (!(style & WS_CHILD) && (exStyle & WS_EX_TOOLWINDOW)) platform::detail::FollowOwner(w, true);
  if (style & WS_CHILD) platform::NoteBuilt("control", id, windowName);
  if (style & WS_CHILD) LeaveTabToDialog(w);

  CREATESTRUCTW cs{param,      nullptr,   reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)),
                   parent,     height,    width,
                   y,          x,         static_cast<LONG>(style),
                   windowName, className, exStyle};
  LRESULT r = CallWindow(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  if (r == -1) {
    if (::IsWindow(h)) ::DestroyWindow(h);
    return FALSE;
  }
  if (!::IsWindow(h)) return FALSE;
  platform::detail::ReportGeometry(h, true, true);
  if (!::IsWindow(h)) return FALSE;
  // A window made without WS_VISIBLE stays hidden until it is shown: Qt
  // would otherwise show a child with its parent when the parent is shown.
  if (style & WS_VISIBLE)
    w->show();
  else
    w->hide();
  return ::IsWindow(h);
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  platform::detail::Frame* f = platform::detail::CurrentFrame();
  if (!f || f->hwnd != m_hWnd) return 0;
  return ::DefWindowProcW(m_hWnd, f->message, f->wParam, f->lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::CenterWindow(CWnd* alternateOwner) {
  if (!m_hWnd) return;
  RECT own{};
  ::GetWindowRect(m_hWnd, &own);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  const HWND parent = ::GetParent(m_hWnd);
  const bool child = (::GetWindowLongW(m_hWnd, GWL_STYLE) & WS_CHILD) != 0;
  RECT area{};
  if (child && parent) {
    // A child is placed in its parent's client coordinates.
    ::GetClientRect(parent, &area);
  } else {
    const HWND around = alternateOwner ? alternateOwner->m_hWnd : parent;
    if (around && ::IsWindowVisible(around))
      ::GetWindowRect(around, &area);
    else
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  ::MoveWindow(m_hWnd, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, TRUE);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  CPoint pt(lParam);
  UINT flags = static_cast<UINT>(wParam);
  switch (message) {
    case WM_CREATE:
      return OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam));
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_NCDESTROY:
      OnNcDestroy();
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
    case WM_SIZE:
      OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_MOVE:
      OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_SHOWWINDOW:
      OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
      return 0;
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(flags, pt);
      return 0;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(flags, pt);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(flags, pt);
      return 0;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk(flags, pt);
      return 0;
    case WM_RBUTTONDOWN:
      OnRButtonDown(flags, pt);
      return 0;
    case WM_RBUTTONUP:
      OnRButtonUp(flags, pt);
      return 0;
    case WM_RBUTTONDBLCLK:
      OnRButtonDblClk(flags, pt);
      return 0;
    case WM_MOUSEWHEEL:
      return OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam), pt);
    case WM_KEYDOWN:
      OnKeyDown(flags, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_KEYUP:
      OnKeyUp(flags, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_CHAR:
      OnChar(flags, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_SETFOCUS:
      OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
      return 0;
    case WM_KILLFOCUS:
      OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
      return 0;
    case WM_ENABLE:
      OnEnable(static_cast<BOOL>(wParam));
      return 0;
    case WM_SETCURSOR:
      return OnSetCursor(FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam));
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return 0;
      break;
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (OnNotify(wParam, lParam, &result)) return result;
      break;
    }
    default:
      break;
  }
  return DefWindowProc(message, wParam, lParam);
}

int CWnd::OnCreate(LPCREATESTRUCTW) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(HDC) { return static_cast<BOOL>(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
BOOL CWnd::OnCommand(WPARAM, LPARAM) { return FALSE; }
BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

void CWnd::ClientToScreen(LPRECT r) const {
  POINT tl{r->left, r->top}, br{r->right, r->bottom};
  ::ClientToScreen(m_hWnd, &tl);
  ::ClientToScreen(m_hWnd, &br);
  *r = RECT{tl.x, tl.y, br.x, br.y};
}

void CWnd::ScreenToClient(LPRECT r) const {
  POINT tl{r->left, r->top}, br{r->right, r->bottom};
  ::ScreenToClient(m_hWnd, &tl);
  ::ScreenToClient(m_hWnd, &br);
  *r = RECT{tl.x, tl.y, br.x, br.y};
}

void CWnd::GetWindowText(CString& text) const {
  int n = ::GetWindowTextLengthW(m_hWnd);
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  int got = ::GetWindowTextW(m_hWnd, buf.data(), n + 1);
  buf.resize(static_cast<size_t>(std::max(got, 0)));
  text = CString(std::move(buf));
}

CString CWnd::GetWindowText() const {
  CString t;
  GetWindowText(t);
  return t;
}

// ---- CDialog ---------------------------------------------------------------------------

namespace {
// The dialog whose IDOK Enter sends, while it is sent.
QWidget* g_okByEnter = nullptr;

// Qt's accept/reject (Enter on a default button, Escape) become the
// dialog's IDOK/IDCANCEL commands. Enter that no control took (a one-line
// box leaves it) in a dialog without a default button is its IDOK, as the
// dialog manager sends it: Enter in a dialog's box does what its OK does.
// A dialog with no OK of its own (no OK button, IDOK not handled by its
// code) is not ended by it: the default OnOK leaves such a dialog up, so
// that Enter whose action its code took otherwise (an amount refused with a
// note) does not take the dialog away with its answer.
class DialogWidget : public KernelWidget<QDialog> {
 public:
  using KernelWidget<QDialog>::KernelWidget;
  void keyPressEvent(QKeyEvent* e) override {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // A key held down answers one dialog, the one it was pressed in: its
    // repeats answer none, neither a dialog that came up while it was held
    // nor the next of several stacked ones.
    if (platform::detail::IsRepeatOfHeldKey(e) && (enter || e->key() == Qt::Key_Escape)) {
      e->accept();
      return;
    }
    if (!enter || (e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return QDialog::keyPressEvent(e);
    for (QPushButton* b : findChildren<QPushButton*>())
      if (b->isDefault() && b->isVisible() && b->window() == this) return QDialog::keyPressEvent(e);
    e->accept();
    if (HWND h = HandleTable::Get().HandleOf(this); h && ::IsWindow(h)) {
      QWidget* const outer = g_okByEnter;
      g_okByEnter = this;
      ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      g_okByEnter = outer;
    }
  }
  void done(int r) override {
    HWND h = HandleTable::Get().HandleOf(this);
    if (h && ::IsWindow(h))
      ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(r == QDialog::Accepted ? IDOK : IDCANCEL, BN_CLICKED), 0);
    else
      QDialog::done(r);
  }
};
}  // namespace

QWidget* CDialog::CreateWidget(QWidget* parent) { return new DialogWidget(parent); }

BOOL CDialog::CreateDialogWindow(CWnd* parent) {
  // Without a parent the application's main window owns the dialog: it
  // comes up above it (a window manager places a window that nobody owns
  // wherever it likes, beneath the active one too) and goes with it. One
  // made over the desktop is nobody's (a frame of its own beside the main
  // window).
  if (!parent && platform::MainWindow() && !(DialogStyle() & WS_CHILD))
    parent = CWnd::FromHandle(platform::MainWindow());
  const CSize size = InitialSize();
  const DWORD style = DialogStyle() & ~WS_VISIBLE;
  QWidget* p = parent ? parent->GetWidget() : nullptr;
  RECT place{};
  if (p) {
    // Centred on the parent's window, at the size asked for.
    const QRect area(p->window()->mapToGlobal(QPoint(0, 0)), p->window()->size());
    const int x = area.x() + (area.width() - size.cx) / 2;
    const int y = area.y() + (area.height() - size.cy) / 2;
    place = RECT{x, y, x + size.cx, y + size.cy};
  } else {
    // Without a parent: centred on the screen's available area and never
    // larger than it (at a scale factor of 2 a 1280 x 800 screen has only
    // 640 x 400 units); the caption the window manager adds is counted.
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
    place = platform::FitWindowInArea(size, area, caption);
  }
  m_result = -1;
  return CWnd::CreateEx(0, L"#32770", nullptr, style, place.left, place.top, place.right - place.left,
                        place.bottom - place.top, parent ? parent->m_hWnd : nullptr, 0);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDTemplate = templateId;
  if (parent) m_pParentWnd = parent;
  if (!CreateDialogWindow(m_pParentWnd)) return FALSE;
  SendMessage(WM_INITDIALOG, 0, 0);
  return ::IsWindow(m_hWnd);
}

INT_PTR CDialog::DoModal() {
  if (m_hWnd || !CreateDialogWindow(m_pParentWnd)) return -1;
  HWND h = m_hWnd;
  bool ended = false;
  QEventLoop loop;
  m_modalLoop = &loop;
  m_result = -1;
  SendMessage(WM_INITDIALOG, 0, 0);
  // EndDialog inside OnInitDialog ends it before it is ever shown.
  ended = m_modalLoop == nullptr || !::IsWindow(h);
  if (!ended) {
    QWidget* w = GetWidget();
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    // A modal dialog takes the keyboard, as one shown with SW_SHOW does.
    if (platform::detail::ProgramHasKeyboard() && !w->isActiveWindow()) platform::detail::ActivateWindow(w);
    loop.exec(QEventLoop::DialogExec);
  }
  m_modalLoop = nullptr;
  INT_PTR result = m_result;
  if (::IsWindow(h)) ::DestroyWindow(h);
  return result;
}

void CDialog::EndDialog(int result) {
  m_result = result;
  if (QWidget* w = GetWidget()) w->hide();
  if (m_modalLoop) {
    static_cast<QEventLoop*>(m_modalLoop)->exit(result);
    m_modalLoop = nullptr;
  }
}

BOOL CDialog::OnInitDialog() { return TRUE; }
void CDialog::OnOK() {
  // Enter in a dialog without an OK button: nothing of its own to do.
  if (g_okByEnter && g_okByEnter == GetWidget() && !::GetDlgItem(m_hWnd, IDOK)) return;
  EndDialog(IDOK);
}
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OnInitDialog();
  return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  // A control's notification (a combo's or a box's, whose id may be 1 or 2)
  // is no command: only a click of a button, a menu item or a key is.
  if (lParam && HIWORD(wParam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      OnOK();
      return TRUE;
    case IDCANCEL:
      OnCancel();
      return TRUE;
    default:
      return FALSE;
  }
}

void CDialog::OnClose() { SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); }

// ---- standard controls ------------------------------------------------------------------

QWidget* CButton::CreateWidget(QWidget* parent) {
  auto* b = new KernelWidget<QPushButton>(parent);
  // Only a push button becomes a dialog's default button when it has the
  // keyboard (Enter then clicks it); an owner-drawn button, a check box or
  // a radio button never does, and Enter with the keyboard on one of them
  // is the dialog's, not a click of the button.
  const DWORD kind = m_createStyle & BS_TYPEMASK;
  b->setAutoDefault(kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON);
  return b;
}

QWidget* CEdit::CreateWidget(QWidget* parent) {
  if (m_createStyle & ES_MULTILINE) {
    auto* t = new KernelWidget<QTextEdit>(parent);
    t->setAcceptRichText(false);
    t->setReadOnly(m_createStyle & ES_READONLY);
    return t;
  }
  auto* e = new KernelWidget<QLineEdit>(parent);
  if (m_createStyle & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
  e->setReadOnly(m_createStyle & ES_READONLY);
  return e;
}

QWidget* CStatic::CreateWidget(QWidget* parent) { return new KernelWidget<QLabel>(parent); }
