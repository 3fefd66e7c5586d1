// Small windows go with their owner. A tool window with an owner (a tip, the
// logo or button bar over a video, a banner, a guide) is hidden when its
// owner is no longer seen: hidden itself or inside a hidden window (a room
// tab left for another), or shrunk to nothing. It comes back, without taking
// the keyboard, when the owner is seen again, unless the program hid it
// meanwhile; a small window the program shows while its owner is not seen
// waits for the owner. It is destroyed with its owner (as every window below
// it). A minimised frame is the window manager's: the small windows are
// transients of the frame, which it minimises and brings back with the
// frame (without one a minimised frame stays on the screen, and so do they).
// A tab page hidden under the frame, which Windows leaves to the program, is
// the same here as a closed owner, so no tip or badge is left over the
// lobby or another room.
//
// The window hears it as on Windows: WM_SHOWWINDOW with SW_PARENTCLOSING
// before it goes and SW_PARENTOPENING before it comes back; the default
// (DefWindowProc) hides or shows it, so a window that has nothing to show
// any more (a tip) keeps itself hidden by not passing the second on.
// A dialog made to go with its owner (platform::GoWithOwner: a room's
// dialog over its room) follows the same rule with one difference: it goes
// when its owner leaves the screen and comes back with it, but a dialog the
// program shows while the owner is away is shown (it asks something now; a
// modal one would otherwise wait unseen).
// Menus and drop-downs are pop-ups of another kind: they close by their own
// rules (<platform/escape.h>).
#include "kernel.h"

#include <platform/owner.h>

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace platform::detail {

namespace {

bool IsSmallWindow(const QWidget* w) {
  return w && w->isWindow() && (w->windowType() == Qt::Tool || w->windowType() == Qt::ToolTip) && w->parentWidget();
}

// Whether the owner is on the screen at all (not whether anything covers it).
bool OwnerSeen(const QWidget* owner) { return owner->isVisible() && owner->width() > 0 && owner->height() > 0; }

class OwnerFollower : public QObject {
 public:
  // `waits`: a window the program shows while its owner is not seen waits
  // for the owner (a small window); else it is shown (a dialog).
  OwnerFollower(QWidget* window, bool waits) : QObject(window), m_window(window), m_waits(waits) {
    window->installEventFilter(this);
    Attach();
    m_ownerWasSeen = m_window->parentWidget() && OwnerSeen(m_window->parentWidget());
  }

  // Hidden because its owner was not seen: shown again with the owner.
  bool hiddenWithOwner = false;
  // The follower itself hides or shows the window now.
  bool acting = false;

  // Looks again once control is back in the event loop: what hides the
  // owner often shows it again at once (a pane hidden and shown to repaint),
  // and the owner's own handling of the change runs first.
  void Schedule() {
    if (m_scheduled) return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
      m_scheduled = false;
      Follow();
    });
  }

 protected:
  bool eventFilter(QObject* target, QEvent* e) override {
    if (target == m_window) {
      switch (e->type()) {
        case QEvent::ParentChange:
          Attach();
          Schedule();
          break;
        case QEvent::Show:
          if (!acting) {
            hiddenWithOwner = false;
            if (m_waits)
              Schedule();  // shown by the program: it still waits for an owner not seen
            else
              m_ownerWasSeen = OwnerSeen(m_window->parentWidget());  // a dialog goes when the owner leaves from now on
          }
          break;
        case QEvent::Hide:
          if (!acting && !e->spontaneous()) hiddenWithOwner = false;  // hidden by the program: it stays so
          break;
        default:
          break;
      }
      return false;
    }
    switch (e->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Resize:
        if (!e->spontaneous()) Schedule();  // the window manager's doing (a minimised frame) is its own
        break;
      case QEvent::ParentChange:
        if (target == m_owner) {
          Attach();
          Schedule();
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // Watches the owner: its hide and show also come when a window it lies in
  // is hidden or shown.
  void Attach() {
    if (m_owner) m_owner->removeEventFilter(this);
    m_owner = m_window->parentWidget();
    if (m_owner) m_owner->installEventFilter(this);
  }

  void Follow() {
    if (!m_window->isWindow() || !m_window->parentWidget() || (m_waits && !IsSmallWindow(m_window))) return;
    const HWND hwnd = HandleTable::Get().HandleOf(m_window);
    WindowEntry* entry = hwnd ? HandleTable::Get().Find(hwnd) : nullptr;
    if (!entry || entry->dying || entry->destroying) return;
    const bool seen = OwnerSeen(m_window->parentWidget());
    // A dialog goes only as its owner leaves the screen.
    const bool left = m_waits || m_ownerWasSeen;
    m_ownerWasSeen = seen;
    if (!seen && left && !m_window->isHidden())
      ::SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, SW_PARENTCLOSING);
    else if (seen && hiddenWithOwner && m_window->isHidden())
      ::SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, SW_PARENTOPENING);
  }

  QWidget* m_window;
  const bool m_waits;
  bool m_ownerWasSeen = false;
  QPointer<QWidget> m_owner;
  bool m_scheduled = false;
};

OwnerFollower* FollowerOf(const QWidget* w) {
  if (!w) return nullptr;
  for (QObject* child : w->children())
    if (auto* follower = dynamic_cast<OwnerFollower*>(child)) return follower;
  return nullptr;
}

}  // namespace

void FollowOwner(QWidget* window, bool waits) {
  if (window && !FollowerOf(window)) new OwnerFollower(window, waits);
}

bool ShowingWithOwner(const QWidget* window) {
  const OwnerFollower* follower = FollowerOf(window);
  return follower && follower->acting;
}

void HiddenByProgram(QWidget* window) {
  if (OwnerFollower* follower = FollowerOf(window); follower && !follower->acting) follower->hiddenWithOwner = false;
}

void ShowWithOwner(HWND hwnd, bool show) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  if (!w || !w->isWindow()) return;
  OwnerFollower* follower = FollowerOf(w);
  if (!show) {
    if (w->isHidden()) return;
    if (follower) follower->acting = true;
    ::ShowWindow(hwnd, SW_HIDE);
    if (!(follower = FollowerOf(platform::WidgetFromHandle(hwnd)))) return;
    follower->acting = false;
    follower->hiddenWithOwner = true;
    return;
  }
  // Only what went with the owner comes back with it.
  if (!follower || !follower->hiddenWithOwner || !w->isHidden()) return;
  follower->acting = true;
  ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  if (!(follower = FollowerOf(platform::WidgetFromHandle(hwnd)))) return;
  follower->acting = false;
  follower->hiddenWithOwner = false;
}

}  // namespace platform::detail

void platform::GoWithOwner(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  if (w && w->isWindow() && w->parentWidget()) platform::detail::FollowOwner(w, false);
}
