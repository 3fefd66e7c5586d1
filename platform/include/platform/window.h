// Windows and messages.
//
// A window is a Qt widget with a message kernel. Its HWND is a key into the
// layer's handle table: after the window is destroyed the key finds nothing
// (IsWindow is false, CWnd::FromHandle gives null) and keys are never reused.
// One thread, the thread of the Qt application object (the UI thread), owns
// every window; window functions other than PostMessage, SendMessage,
// IsWindow and RegisterWindowMessageW must be called on it.
//
// Messages: Qt's input, paint, size, move, show, focus and close events are
// translated into the Win32 messages client code handles (see
// docs/platform.md) and passed to the window procedure, CWnd::WindowProc.
// Calling DefWindowProc (or Default) for a translated message runs Qt's own
// behaviour for the event; a message that is not passed on is handled.
//
// Posting: PostMessage is thread-safe and keeps one order (first posted,
// first delivered) for all windows and threads; delivery happens on the UI
// thread through its event loop, a nested one (modal dialog) included. A
// message whose window is gone by then is dropped. Owned payloads, see
// PostMessageOwned below.
#pragma once

#include <memory>
#include <typeinfo>

#include <platform/cstring.h>
#include <platform/messages.h>
#include <platform/types.h>

class QWidget;
class CWnd;

// ---- messages ----------------------------------------------------------------------
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// On the UI thread: calls the window procedure directly. From another
// thread: waits until the UI thread has handled it (0 when the window is
// gone or the UI thread has stopped).
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageW(h, m, w, l); }
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageW(h, m, w, l); }
// Posts to every top-level window (HWND_BROADCAST does the same).
BOOL BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam);
// Same name, same value within the process; values 0xC000..0xFFFF.
UINT RegisterWindowMessageW(LPCWSTR name);
// Ends the application's event loops with the exit code.
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- timers ------------------------------------------------------------------------
// Per window and id; setting an id again restarts it with the new interval.
// Delivers WM_TIMER (wParam = id) or calls proc. With a null window a new
// id is returned for each call. 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- window state ------------------------------------------------------------------
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL DestroyWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmdShow);  // previous visibility
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // nonzero when it was disabled
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
// Asks for the user's attention to the window's top-level window; returns
// whether it was the active one.
BOOL FlashWindow(HWND hwnd, BOOL invert);
BOOL IsZoomed(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetAncestorTopLevel(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
HWND GetDlgItem(HWND dialog, int id);
// The class name the window was created with (a Qt widget that was not
// created through CreateEx reports its Qt class). Copies at most
// maxCount - 1 characters; the count copied, 0 for an invalid handle.
int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount);
int GetDlgCtrlID(HWND hwnd);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// GWL_STYLE/GWL_EXSTYLE/GWLP_ID/GWLP_USERDATA store values; GWLP_WNDPROC
// replaces the window procedure (subclassing) and returns the previous one,
// to be called with CallWindowProcW.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
inline LONG GetWindowLongW(HWND h, int i) { return static_cast<LONG>(GetWindowLongPtrW(h, i)); }
inline LONG SetWindowLongW(HWND h, int i, LONG v) { return static_cast<LONG>(SetWindowLongPtrW(h, i, v)); }
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// Sets the cursor of the window whose message is being handled.
HCURSOR SetCursor(HCURSOR cursor);
// High bit set while the key (or mouse button) is down.
SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);
HWND WindowFromPoint(POINT point);

namespace platform {

// ---- owned payloads --------------------------------------------------------------------
//
// PostMessageOwned(hwnd, msg, wParam, std::unique_ptr<T>) posts msg with the
// raw T* in lParam (PostMessageOwnedW puts it in wParam). The receiver takes
// ownership while handling the message with TakePayload<T>(lParam); whatever
// is not taken (message dropped, window gone, handler did not take it, the
// type asked for differs) is deleted with T's own deleter after the handler
// returns. Reading the pointer without taking it is allowed during the
// handler only. To pass the object on, take it and post it owned again.
class PayloadBase {
 public:
  virtual ~PayloadBase() = default;
  virtual void* Get() const = 0;
  virtual const std::type_info& Type() const = 0;
};

template <typename T>
class TypedPayload final : public PayloadBase {
 public:
  explicit TypedPayload(std::unique_ptr<T> v) : value(std::move(v)) {}
  void* Get() const override { return value.get(); }
  const std::type_info& Type() const override { return typeid(T); }
  std::unique_ptr<T> value;
};

namespace detail {
BOOL PostOwned(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::unique_ptr<PayloadBase> payload);
// Releases the payload of a message being handled on this thread whose raw
// value is `value` and whose type is `type`; null when there is none.
std::unique_ptr<PayloadBase> TakeCurrentPayload(std::uintptr_t value, const std::type_info& type);
}  // namespace detail

template <typename T>
BOOL PostMessageOwned(HWND hwnd, UINT message, WPARAM wParam, std::unique_ptr<T> payload) {
  auto lParam = reinterpret_cast<LPARAM>(payload.get());
  return detail::PostOwned(hwnd, message, wParam, lParam, std::make_unique<TypedPayload<T>>(std::move(payload)));
}

template <typename T>
BOOL PostMessageOwnedW(HWND hwnd, UINT message, std::unique_ptr<T> payload, LPARAM lParam) {
  auto wParam = reinterpret_cast<WPARAM>(payload.get());
  return detail::PostOwned(hwnd, message, wParam, lParam, std::make_unique<TypedPayload<T>>(std::move(payload)));
}

template <typename T>
std::unique_ptr<T> TakePayload(std::uintptr_t value) {
  auto box = detail::TakeCurrentPayload(value, typeid(T));
  if (!box) return nullptr;
  return std::move(static_cast<TypedPayload<T>*>(box.get())->value);
}
template <typename T>
std::unique_ptr<T> TakePayload(LPARAM value) {
  return TakePayload<T>(static_cast<std::uintptr_t>(value));
}

// ---- widgets and handles -----------------------------------------------------------------
// The widget behind a handle (null when invalid). UI thread only.
QWidget* WidgetFromHandle(HWND hwnd);
// The handle of a widget, giving one to a plain Qt widget on first use
// (its messages then get the default behaviour only). Null for null.
HWND HandleFromWidget(QWidget* widget);
// The handle of the widget or of its nearest ancestor that has one.
HWND HandleOfWidgetOrAncestor(QWidget* widget);
bool IsUiThread();
// Whether a window's destruction (its WM_DESTROY or WM_NCDESTROY, or those
// of the windows below it) is running on the stack now: a modal loop must
// not start then, the windows it would run over are going.
bool WindowDestructionUnderWay();

// A filter that sees every input message (mouse, keys) and every posted
// message before it is handled; it may change the message in place and
// returns true to swallow it. One filter per process (the application's).
using MessageFilter = bool (*)(MSG& message);
void SetMessageFilter(MessageFilter filter);

// A control drawn by the program made a stop of its dialog's Tab key, or
// no stop. Only a dialog's controls are: the main frame's and the rooms'
// stay out of the way of the chat input's keys. Returns whether the
// control lies on a dialog (nothing is changed otherwise).
bool SetDialogTabStop(HWND control, bool stop);

// Delivers the messages posted so far (and due sent ones) on the UI
// thread, without waiting; for tests and shutdown.
void DeliverPostedMessages();

}  // namespace platform

// ---- window classes ----------------------------------------------------------------------------

// The window object. Create (CreateEx) makes its widget; DestroyWindow (or
// the widget's deletion by Qt) sends WM_DESTROY to it and its children,
// then WM_NCDESTROY from the children upwards, clears m_hWnd and calls
// PostNcDestroy (where self-owned windows may delete themselves). Deleting a
// CWnd destroys its window first.
class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }
  QWidget* GetWidget() const;
  // The window object of a handle: the owner for kernel windows, otherwise a
  // stand-in that lives as long as the handle. Null for invalid handles.
  static CWnd* FromHandle(HWND hwnd);
  // Only real window objects (no stand-ins).
  static CWnd* FromHandlePermanent(HWND hwnd);

  // rect: in the parent's client coordinates for child windows (WS_CHILD),
  // in screen coordinates otherwise; the parent of a top-level window is its
  // owner. Sends WM_CREATE (lParam = CREATESTRUCTW*); -1 from it fails the
  // creation. WS_VISIBLE shows the window afterwards.
  virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                HWND parent, UINT id, LPVOID param = nullptr);
  BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  virtual BOOL DestroyWindow();

  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // DefWindowProc with the message being handled.
  LRESULT Default();
  // Called for input messages of this window and its children before they
  // are handled; TRUE swallows the message.
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual void PostNcDestroy() {}

  // Wrappers of the functions above for this window.
  BOOL ShowWindow(int cmdShow) { return ::ShowWindow(m_hWnd, cmdShow); }
  void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
  void MoveWindow(const RECT* r, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
  }
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  // Centres the window, keeping its size, over `alternateOwner`, else over
  // its parent window, else over the screen's work area (a hidden owner
  // counts as none).
  void CenterWindow(CWnd* alternateOwner = nullptr);
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(LPRECT r) const;
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(LPRECT r) const;
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(const RECT* r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  void SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
  // WM_SETICON: the window's icon at one more size (the window manager
  // picks the size it shows); the icon handle stays the caller's.
  void SetIcon(HICON icon, BOOL big) {
    ::SendMessageW(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  void GetWindowText(CString& text) const;
  CString GetWindowText() const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* SetParent(CWnd* parent) { return FromHandle(::SetParent(m_hWnd, parent ? parent->m_hWnd : nullptr)); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  int SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, id)); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapseMs, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) { return ::PostMessageW(m_hWnd, m, w, l); }
  LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) { return ::SendMessageW(m_hWnd, m, w, l); }
  CWnd* GetTopLevelParent() const { return FromHandle(::GetAncestorTopLevel(m_hWnd)); }

 protected:
  // Makes this window's widget; the default is a plain kernel widget.
  // Control classes return kernel widgets over their Qt control class.
  virtual QWidget* CreateWidget(QWidget* parent);
  // The styles of the CreateEx call in progress (for CreateWidget).
  DWORD m_createStyle = 0;
  DWORD m_createExStyle = 0;

  // Handlers called by the default WindowProc; each default passes the
  // message on (Default()).
  virtual int OnCreate(LPCREATESTRUCTW cs);
  virtual void OnDestroy();
  virtual void OnNcDestroy();
  virtual void OnClose();
  virtual void OnPaint();
  virtual BOOL OnEraseBkgnd(HDC dc);
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnMove(int x, int y);
  virtual void OnShowWindow(BOOL show, UINT status);
  virtual void OnTimer(UINT_PTR id);
  virtual void OnMouseMove(UINT flags, CPoint point);
  virtual void OnMouseLeave();
  virtual void OnLButtonDown(UINT flags, CPoint point);
  virtual void OnLButtonUp(UINT flags, CPoint point);
  virtual void OnLButtonDblClk(UINT flags, CPoint point);
  virtual void OnRButtonDown(UINT flags, CPoint point);
  virtual void OnRButtonUp(UINT flags, CPoint point);
  virtual void OnRButtonDblClk(UINT flags, CPoint point);
  virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint);
  virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
  virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
  virtual void OnChar(UINT ch, UINT repeat, UINT flags);
  virtual void OnSetFocus(CWnd* oldWnd);
  virtual void OnKillFocus(CWnd* newWnd);
  virtual void OnEnable(BOOL enable);
  virtual BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  // WM_COMMAND / WM_NOTIFY: TRUE when handled (the default: not handled).
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);

  friend struct CWndAccess;
};

// A dialog: a top-level window over QDialog. DoModal creates it, sends
// WM_INITDIALOG (OnInitDialog), runs a nested event loop until EndDialog and
// destroys it, returning the EndDialog value (-1 when it could not be
// created). Create makes a modeless one (shown with ShowWindow). WM_COMMAND
// IDOK/IDCANCEL call OnOK/OnCancel, which end the dialog; WM_CLOSE and the
// Escape key mean IDCANCEL.
class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

  virtual INT_PTR DoModal();
  // Modeless: creates the (hidden) dialog window with the given parent.
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  BOOL Create(CWnd* parent = nullptr) { return Create(m_nIDTemplate, parent); }
  void EndDialog(int result);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  bool IsModal() const { return m_modalLoop != nullptr; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override;
  // Size and style of the dialog when it is created (no resource templates
  // here); skinned dialogs return WS_POPUP alone for a frameless window.
  virtual CSize InitialSize() const { return CSize(320, 200); }
  virtual DWORD DialogStyle() const { return WS_POPUP | WS_CAPTION | WS_SYSMENU; }

  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;

 private:
  BOOL CreateDialogWindow(CWnd* parent);
  int m_result = -1;
  void* m_modalLoop = nullptr;  // the running QEventLoop while modal
};

// Standard controls over Qt's: their notifications reach the parent as
// WM_COMMAND (BN_CLICKED; EN_CHANGE, EN_SETFOCUS, EN_KILLFOCUS).
class CButton : public CWnd {
 protected:
  QWidget* CreateWidget(QWidget* parent) override;
};
class CEdit : public CWnd {
 protected:
  QWidget* CreateWidget(QWidget* parent) override;  // multi-line (ES_MULTILINE) uses a text edit
};
class CStatic : public CWnd {
 protected:
  QWidget* CreateWidget(QWidget* parent) override;
};
// The kind of a button, in the low bits of its style: only push buttons
// become a dialog's default button (Enter clicks them).
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_OWNERDRAW = 0x000B;
constexpr DWORD BS_TYPEMASK = 0x000F;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_READONLY = 0x0800;
