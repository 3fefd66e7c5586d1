/*
 * Gives Qt widgets window handles and carries window messages to the code behind them. A table
 * maps a handle to its entry and a widget back to its handle. CallWindow finds the entry, pushes a
 * frame on a per-thread stack and runs the window's procedure; whatever that leaves to
 * DefWindowProcW ends in Qt's own handling of the event or in a built-in default. Queued messages
 * can first pass through PreTranslate, which offers them to a filter, to pop-ups holding Escape
 * and to the windows up the parent chain. Teardown has a fixed order: an entry is marked as being
 * destroyed, then removed.
 */
#include "kernel.h"
#include "walk.h"

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <QCoreApplication>
#include <QThread>
#include <QVariant>
#include <QWidget>

#include <platform/codepage.h>
#include <platform/escape.h>
#include <platform/dc.h>
#include <platform/outside.h>
#include <platform/owner.h>

namespace platform::detail {

// One flag per handle, in blocks made on first use, so that IsValid can answer without the mutex.
// A null block means that no handle in its range has been live yet.
constinit std::atomic<std::atomic<unsigned char>*> HandleTable::live_[HandleTable::kLiveBlocks] = {};

HandleTable& HandleTable::Get() {
  static HandleTable* t = new HandleTable;  // outlives every window
  return *t;
}

// Keys only go up, so a stale handle does not come to mean a newer window, and sorting handles
// gives creation order. The step of 4 must agree with kHandleStep, by which SetLiveLocked and
// IsValid turn a key back into an index.
HWND HandleTable::Add(QWidget* widget, CWnd* owner, bool kernel) {
  auto e = std::make_unique<WindowEntry>();
  e->widget = widget;
  e->owner = owner;
  e->kernel = kernel;
  e->topLevel = widget->isWindow();
  std::lock_guard lock(mutex_);
  std::uintptr_t key = next_;
  next_ += 4;
  entries_[key] = std::move(e);
  byWidget_[widget] = key;
  SetLiveLocked(key, true);
  return reinterpret_cast<HWND>(key);
}

// The caller holds mutex_, which keeps two threads from both making the same block. With a step of
// 4, key kFirstHandle + 40 has index 10, so its flag is slot 10 % kLiveBlock of block 10 /
// kLiveBlock.
void HandleTable::SetLiveLocked(std::uintptr_t key, bool live) {
  const std::uintptr_t index = (key - kFirstHandle) / kHandleStep;
  if (index / kLiveBlock >= kLiveBlocks) return;  // past the table: IsValid asks the map
  std::atomic<unsigned char>* block = live_[index / kLiveBlock].load(std::memory_order_acquire);
  if (!block) {
    // IsValid already reads a missing block as not live, so clearing a flag needs no memory.
    if (!live) return;
    // The flags must be zero before the release store below publishes the block, because readers
    // look at it without the lock.
    block = new std::atomic<unsigned char>[kLiveBlock]();
    live_[index / kLiveBlock].store(block, std::memory_order_release);
  }
  block[index % kLiveBlock].store(live ? 1 : 0, std::memory_order_release);
}

// Takes no lock itself: SetTopLevel and SetDestroying call it with mutex_ already held. It also
// returns entries that are being destroyed, so callers that care must check that flag. The pointer
// is good until Remove takes the entry out.
WindowEntry* HandleTable::Find(HWND hwnd) {
  auto it = entries_.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == entries_.end() ? nullptr : it->second.get();
}

// Null when the widget has no handle yet; HandleFromWidget is the one that makes one.
HWND HandleTable::HandleOf(const QWidget* widget) {
  auto it = byWidget_.find(widget);
  return it == byWidget_.end() ? nullptr : reinterpret_cast<HWND>(it->second);
}

// False as soon as destruction is marked, even while Find still returns the entry. Values that Add
// could not have given out are refused first: with a step of 4, kFirstHandle + 6 leaves a
// remainder of 2.
bool HandleTable::IsValid(HWND hwnd) {
  const auto key = reinterpret_cast<std::uintptr_t>(hwnd);
  if (key < kFirstHandle || (key - kFirstHandle) % kHandleStep != 0) return false;
  const std::uintptr_t index = (key - kFirstHandle) / kHandleStep;
  if (index / kLiveBlock < kLiveBlocks) {
    const std::atomic<unsigned char>* block = live_[index / kLiveBlock].load(std::memory_order_acquire);
    return block && block[index % kLiveBlock].load(std::memory_order_acquire) != 0;
  }
  // Handles beyond the flag blocks have no flag, so the map is asked under the lock.
  std::lock_guard lock(mutex_);
  auto it = entries_.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it != entries_.end() && !it->second->destroying;
}

// The result is a copy made under the lock; a window in it may be gone by the time the caller gets
// to it.
std::vector<HWND> HandleTable::TopLevels() {
  std::lock_guard lock(mutex_);
  std::vector<HWND> out;
  for (const auto& [key, e] : entries_)
    if (e->topLevel && !e->destroying) out.push_back(reinterpret_cast<HWND>(key));
  std::sort(out.begin(), out.end());  // creation order
  return out;
}

std::vector<HWND> HandleTable::All() {
  std::lock_guard lock(mutex_);
  std::vector<HWND> out;
  for (const auto& [key, e] : entries_)
    if (!e->destroying) out.push_back(reinterpret_cast<HWND>(key));
  std::sort(out.begin(), out.end());
  return out;
}

void HandleTable::SetTopLevel(HWND hwnd, bool topLevel) {
  std::lock_guard lock(mutex_);
  if (WindowEntry* e = Find(hwnd)) e->topLevel = topLevel;
}

// Changes the entry's mark and the live flag under one lock, so the map and the lock-free check in
// IsValid agree.
void HandleTable::SetDestroying(HWND hwnd, bool destroying) {
  std::lock_guard lock(mutex_);
  if (WindowEntry* e = Find(hwnd)) {
    e->destroying = destroying;
    SetLiveLocked(reinterpret_cast<std::uintptr_t>(hwnd), !destroying);
  }
}

std::unique_ptr<WindowEntry> HandleTable::Remove(HWND hwnd) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == entries_.end()) return nullptr;
  std::unique_ptr<WindowEntry> e = std::move(it->second);
  entries_.erase(it);
  SetLiveLocked(reinterpret_cast<std::uintptr_t>(hwnd), false);
  auto w = byWidget_.find(e->widget);
  // A later Add for the same widget address overwrites the mapping. If that address now belongs to
  // handle B, removing handle A must leave it alone.
  if (w != byWidget_.end() && w->second == reinterpret_cast<std::uintptr_t>(hwnd)) byWidget_.erase(w);
  return e;
}

// ---- dispatch frames ------------------------------------------------------------

namespace {
// The dispatches running on this thread, innermost last. The frames belong to the callers of
// CallWindow or to its own stack, so a pointer is good only while its dispatch runs.
thread_local std::vector<Frame*> t_frames;

// Pops in the destructor, so the stack stays balanced also when a window procedure throws.
struct FramePush {
  explicit FramePush(Frame* f) { t_frames.push_back(f); }
  ~FramePush() { t_frames.pop_back(); }
};

}  // namespace

// The procedure for windows that have none of their own: the owning CWnd gets the message, and a
// window without an owner goes straight to the defaults.
LRESULT KernelWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  if (e && e->owner) return e->owner->WindowProc(message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool InDispatch() { return !t_frames.empty(); }
Frame* CurrentFrame() { return t_frames.empty() ? nullptr : t_frames.back(); }
const std::vector<Frame*>& ActiveFrames() { return t_frames; }

// A caller that translates a Qt event passes a frame carrying the event and its base handler,
// which DefWindowProcW then finds through CurrentFrame; otherwise a local frame serves. The entry
// is not touched once the procedure has run, since the procedure may destroy the window. An
// unknown handle gives 0.
LRESULT CallWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Frame* frame) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  if (!e) return 0;
  Frame local;
  if (!frame) frame = &local;
  frame->hwnd = hwnd;
  frame->message = message;
  frame->wParam = wParam;
  frame->lParam = lParam;
  frame->widget = e->widget;
  FramePush push(frame);
  WNDPROC proc = e->proc ? e->proc : &KernelWindowProc;
  if (!WalkLedgerOn()) return proc(hwnd, message, wParam, lParam);
  WalkBeforeDispatch(*frame);
  const LRESULT result = proc(hwnd, message, wParam, lParam);
  // Runs while the frame is still pushed, and after the procedure, so the frame already holds what
  // DefWindowProcW noted in it, such as commandDefaulted.
  WalkAfterDispatch(*frame);
  return result;
}

MessageFilter g_messageFilter = nullptr;

// The shown pop-ups that keep Escape (a drop-down list: its list keys too)
// to themselves, the last shown last, each with the window it lies over.
struct EscapeHolder {
  HWND popup;
  HWND over;
  bool listKeys;
};
std::vector<EscapeHolder> g_escapeHolders;

bool IsListKey(WPARAM vk) { return vk == VK_UP || vk == VK_DOWN || vk == VK_RETURN; }

// Escape (or a list key) for a pop-up over the message's window: given to
// it, and used up.
bool GiveKeyToHeldPopup(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || !msg.hwnd || g_escapeHolders.empty()) return false;
  if (msg.wParam != VK_ESCAPE && !IsListKey(msg.wParam)) return false;
  const HWND root = ::GetAncestorTopLevel(msg.hwnd);
  // Goes from the last shown to the first, so the topmost pop-up gets the key. Counting down also
  // lets an entry be erased on the way: those that shift down have already been looked at.
  for (size_t i = g_escapeHolders.size(); i-- > 0;) {
    const auto [popup, over, listKeys] = g_escapeHolders[i];
    if (msg.wParam != VK_ESCAPE && !listKeys) continue;
    if (!::IsWindow(popup)) {
      g_escapeHolders.erase(g_escapeHolders.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // A hidden pop-up keeps its place in the list but takes no keys.
    if (!::IsWindowVisible(popup)) continue;
    const bool inPopup = msg.hwnd == popup || ::IsChild(popup, msg.hwnd);
    // With the focus in a field of dialog D and a list dropped over that field, both lead to D and
    // the list gets the key. A pop-up lying over another dialog does not.
    const bool overIt = over && ::IsWindow(over) && ::GetAncestorTopLevel(over) == root;
    if (!inPopup && !overIt) continue;
    ::SendMessageW(popup, WM_KEYDOWN, msg.wParam, msg.lParam);
    return true;
  }
  return false;
}

// True means the message is used up and must not be dispatched. The order counts: the filter comes
// before the held pop-ups, and those before the windows' own PreTranslateMessage.
bool PreTranslate(MSG& msg) {
  if (g_messageFilter && g_messageFilter(msg)) return true;
  if (GiveKeyToHeldPopup(msg)) return true;
  for (HWND h = msg.hwnd; h; h = ::GetParent(h)) {
    CWnd* w = CWnd::FromHandlePermanent(h);
    if (w && w->PreTranslateMessage(&msg)) return true;
    WindowEntry* e = HandleTable::Get().Find(h);
    // Tested after the window was asked, so a top-level window still sees the message but nothing
    // above it does.
    if (!e || e->topLevel) break;
  }
  return false;
}

// ---- widget text ------------------------------------------------------------------

void SetWidgetText(QWidget* widget, const std::wstring& text) {
  QString q = ToQString(text);
  const QMetaObject* mo = widget->metaObject();
  // The first writable property wins: a QTextEdit takes plainText, a QLabel text, and a plain
  // QWidget has neither and gets a window title.
  for (const char* prop : {"plainText", "text"}) {
    int i = mo->indexOfProperty(prop);
    if (i >= 0 && mo->property(i).isWritable()) {
      widget->setProperty(prop, q);
      return;
    }
  }
  widget->setWindowTitle(q);
}

std::wstring WidgetText(QWidget* widget) {
  const QMetaObject* mo = widget->metaObject();
  for (const char* prop : {"plainText", "text"}) {
    if (mo->indexOfProperty(prop) >= 0) return FromQString(widget->property(prop).toString());
  }
  return FromQString(widget->windowTitle());
}

}  // namespace platform::detail

using platform::detail::HandleTable;
using platform::detail::WindowEntry;

namespace {

// Moves a top-level window with the mouse until the left button is released,
// where the window system cannot do it (no system move on this platform).
class DragMover : public QObject {
 public:
  // Keeps the distance from the window's corner to the cursor. With the window at (100, 50) and
  // the cursor at (130, 60) it is (30, 10), so a cursor at (200, 100) puts the window at (170,
  // 90). The filter sits on the application because the cursor may be over any widget during the
  // move.
  explicit DragMover(QWidget* window) : window_(window), grab_(QCursor::pos() - window->pos()) {
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseMove && window_) {
      window_->move(QCursor::pos() - grab_);
    } else if (e->type() == QEvent::MouseButtonRelease || !window_) {
      qApp->removeEventFilter(this);
      // Deferred, because the object is still inside its own event filter. Nobody else holds it,
      // so it has to delete itself.
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
  QPoint grab_;
};

// The caption and border defaults: a press on them moves or sizes the
// top-level window, as the window system does on Windows.
void NonClientPress(QWidget* w, WPARAM hit) {
  QWidget* top = w->window();
  QWindow* handle = top->windowHandle();
  if (hit == HTCAPTION) {
    // SC_MOVE also comes here, possibly with no button down; a DragMover would then wait for a
    // release that belongs to no drag.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
    if (!handle || !handle->startSystemMove()) new DragMover(top);
    return;
  }
  Qt::Edges edges;
  // A corner sets two edges: HTBOTTOMRIGHT gives right and bottom. Other hit codes leave the set
  // empty, and nothing happens.
  if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT) edges |= Qt::LeftEdge;
  if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT) edges |= Qt::RightEdge;
  if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT) edges |= Qt::TopEdge;
  if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT) edges |= Qt::BottomEdge;
  if (edges && handle) handle->startSystemResize(edges);
}

}  // namespace

// ---- public handle functions ---------------------------------------------------------

namespace platform {

QWidget* WidgetFromHandle(HWND hwnd) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  return e && !e->destroying ? e->widget : nullptr;
}

HWND HandleFromWidget(QWidget* widget) {
  if (!widget) return nullptr;
  HandleTable& t = HandleTable::Get();
  if (HWND h = t.HandleOf(widget)) return h;
  HWND h = t.Add(widget, nullptr, false);
  QObject::connect(widget, &QObject::destroyed, [h] {
    if (WindowEntry* e = HandleTable::Get().Find(h)) {
      if (!e->kernel) {
        HandleTable::Get().SetDestroying(h, true);
        detail::KillTimersOf(h);
        auto gone = HandleTable::Get().Remove(h);
        if (gone && gone->standIn) gone->standIn->m_hWnd = nullptr;
      }
    }
  });
  return h;
}

// Makes no handle; it climbs past widgets that have none or whose entry is being destroyed, and
// gives null when the chain runs out.
HWND HandleOfWidgetOrAncestor(QWidget* widget) {
  HandleTable& t = HandleTable::Get();
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    HWND h = t.HandleOf(w);
    if (h && t.Find(h) && !t.Find(h)->destroying) return h;
  }
  return nullptr;
}

// False as well when there is no application object.
bool IsUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void SetMessageFilter(MessageFilter filter) { detail::g_messageFilter = filter; }

namespace {
HWND g_mainWindow = nullptr;
}  // namespace

void SetMainWindow(HWND hwnd) { g_mainWindow = hwnd; }
// The stored handle is not cleared when its window goes, so it is checked on each call.
HWND MainWindow() { return ::IsWindow(g_mainWindow) ? g_mainWindow : nullptr; }

void HoldEscape(HWND popup, HWND over) {
  if (!popup) return;
  // Removing any earlier hold keeps one entry per pop-up, and holding again moves it to the end,
  // where it is asked first.
  ReleaseEscape(popup);
  detail::g_escapeHolders.push_back(detail::EscapeHolder{popup, over, false});
}

void HoldListKeys(HWND popup, HWND over) {
  if (!popup) return;
  ReleaseEscape(popup);
  detail::g_escapeHolders.push_back(detail::EscapeHolder{popup, over, true});
}

void ReleaseEscape(HWND popup) {
  std::erase_if(detail::g_escapeHolders, [popup](const auto& held) { return held.popup == popup; });
}

}  // namespace platform

BOOL IsWindow(HWND hwnd) {
  if (hwnd && HandleTable::Get().IsValid(hwnd)) return TRUE;
  // A window of another program (platform/outside.h).
  return hwnd && platform::IsOutsideHandle(hwnd) ? platform::detail::IsOutsideWindow(hwnd) : FALSE;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  if (!e || e->destroying) return nullptr;
  if (e->owner) return e->owner;
  if (!e->standIn) {
    e->standIn = std::make_unique<CWnd>();
    e->standIn->m_hWnd = hwnd;
  }
  return e->standIn.get();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  return e && !e->destroying ? e->owner : nullptr;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace platform::detail;
  // A translated Qt event: its default is Qt's own handling.
  Frame* f = CurrentFrame();
  // A command no window's code took (the control walk tells it).
  if (message == WM_COMMAND && f && f->hwnd == hwnd && f->message == WM_COMMAND) f->commandDefaulted = true;
  // Only the innermost frame's own window and message count, so a default for some other message
  // sent meanwhile does not set off Qt's handling of this event. With deferBase set, only the call
  // is recorded here and the base is not run.
  if (f && f->hwnd == hwnd && f->message == message && f->event && f->base) {
    f->defaultCalled = true;
    if (!f->deferBase && !f->baseRan) {
      // Set before the call, so that reaching the default again from inside it does not run Qt's
      // handling twice.
      f->baseRan = true;
      f->base(f->widget, f->event);
    }
    return 0;
  }
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  if (!e) return 0;
  switch (message) {
    case WM_CLOSE:
      ::DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT:
      SetWidgetText(e->widget, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"");
      return TRUE;
    case WM_GETTEXT: {
      if (wParam == 0 || !lParam) return 0;
      std::wstring t = WidgetText(e->widget);
      // wParam counts characters including the final zero. "Hello" with wParam 4 copies "Hel" and
      // the zero, and returns 3.
      size_t n = std::min<size_t>(t.size(), wParam - 1);
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      std::wmemcpy(out, t.data(), n);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    // Leaves out the final zero, so a buffer for WM_GETTEXT needs one more character.
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(WidgetText(e->widget).size());
    case WM_NCLBUTTONDOWN:
      NonClientPress(e->widget, wParam);
      return 0;
    case WM_SETICON: {
      // One icon for the window, with a picture per size given.
      QWidget* top = e->widget->window();
      const QImage* image = platform::ImageOfIcon(reinterpret_cast<HICON>(lParam));
      if (!image || image->isNull()) return 0;
      QIcon icon = top->windowIcon();
      icon.addPixmap(QPixmap::fromImage(*image));
      top->setWindowIcon(icon);
      return 0;
    }
    case WM_SHOWWINDOW:
      // Acts only when the owner is closing or opening; for other causes there is nothing left to
      // do.
      if (lParam == SW_PARENTCLOSING || lParam == SW_PARENTOPENING) ShowWithOwner(hwnd, wParam != 0);
      return 0;
    case WM_SETREDRAW:
      e->widget->setUpdatesEnabled(wParam != 0);
      if (wParam) e->widget->update();
      return 0;
    case WM_SYSCOMMAND: {
      QWidget* top = e->widget->window();
      // Windows uses the low four bits itself: 0xF012, a move begun on the caption, must match
      // SC_MOVE, 0xF010.
      switch (wParam & 0xFFF0) {
        case SC_MOVE:
          NonClientPress(e->widget, HTCAPTION);
          break;
        case SC_MINIMIZE:
          Minimise(top);
          break;
        case SC_MAXIMIZE:
          Maximise(top);
          break;
        case SC_RESTORE:
          Restore(top);
          break;
        case SC_CLOSE:
          ::SendMessageW(platform::HandleOfWidgetOrAncestor(top), WM_CLOSE, 0, 0);
          break;
        default:
          break;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Pushes no frame, so a procedure that chains to an earlier one stays in the same dispatch and
// DefWindowProcW still finds its event.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return proc(hwnd, message, wParam, lParam);
}
