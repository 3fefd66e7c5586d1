/*
 * Implements the Win32 tray icon call on top of QSystemTrayIcon. Each icon is kept in one map
 * under its window and id; adding creates and shows it, modifying changes it in place, and
 * deleting drops it. Clicks travel back as posted messages to the owning window. A separate helper
 * opens the D-Bus session connection early on a background thread.
 */
#include <platform/tray.h>

#include <QDBusConnection>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <map>
#include <memory>
#include <thread>
#include <utility>

#include <platform/dc.h>
#include <platform/window.h>

namespace {

using Key = std::pair<HWND, UINT>;

std::map<Key, std::unique_ptr<QSystemTrayIcon>>& Icons() {
  static std::map<Key, std::unique_ptr<QSystemTrayIcon>> icons;
  return icons;
}

// Touches only the parts flagged in uFlags, so a tooltip change leaves the picture alone. An icon
// handle without an image also keeps the old picture.
void Apply(QSystemTrayIcon& icon, const NOTIFYICONDATAW& data) {
  if (data.uFlags & NIF_ICON) {
    if (const QImage* image = platform::ImageOfIcon(data.hIcon)) icon.setIcon(QIcon(QPixmap::fromImage(*image)));
  }
  if (data.uFlags & NIF_TIP) {
    // The length is bounded in case the text fills the array without a terminator.
    size_t n = 0;
    while (n < 127 && data.szTip[n]) ++n;
    icon.setToolTip(QString::fromWCharArray(data.szTip, static_cast<int>(n)));
  }
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
  if (!data) return FALSE;
  const Key key{data->hWnd, data->uID};
  auto& icons = Icons();
  switch (message) {
    case NIM_ADD: {
      // A second add under the same window and id fails and leaves the first icon as it is.
      if (!::IsWindow(data->hWnd) || icons.count(key) || !QSystemTrayIcon::isSystemTrayAvailable()) return FALSE;
      auto icon = std::make_unique<QSystemTrayIcon>();
      Apply(*icon, *data);
      // The lambda outlives this call, so it takes copies instead of the caller's struct.
      const HWND owner = data->hWnd;
      const UINT id = data->uID;
      const UINT callback = (data->uFlags & NIF_MESSAGE) ? data->uCallbackMessage : 0;
      if (callback)
        QObject::connect(icon.get(), &QSystemTrayIcon::activated, [owner, id, callback](auto reason) {
          // Activations other than a double click or a context request are reported as a left
          // button press.
          LPARAM mouse = WM_LBUTTONDOWN;
          if (reason == QSystemTrayIcon::DoubleClick) mouse = WM_LBUTTONDBLCLK;
          if (reason == QSystemTrayIcon::Context) mouse = WM_RBUTTONDOWN;
          ::PostMessageW(owner, callback, id, mouse);
        });
      icon->show();
      icons.emplace(key, std::move(icon));
      return TRUE;
    }
    case NIM_MODIFY: {
      const auto it = icons.find(key);
      if (it == icons.end()) return FALSE;
      Apply(*it->second, *data);
      return TRUE;
    }
    case NIM_DELETE:
      // Erasing the entry destroys the QSystemTrayIcon, which takes it off the tray.
      return icons.erase(key) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

namespace platform {
bool TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }
int TrayIconCount() { return static_cast<int>(Icons().size()); }
void ConnectSessionBusAhead() {
  // A thread of its own, waited for at exit, not one of the pool's: a pool
  // thread handed a second task through Qt's own wait condition would hide
  // from the thread checker that the task was made before it ran.
  static struct Connecting {
    std::thread worker;
    ~Connecting() {
      if (worker.joinable()) worker.join();
    }
  } connecting;
  // A repeated call must not assign over a running thread: that would end the program through
  // std::terminate.
  if (!connecting.worker.joinable()) connecting.worker = std::thread([] { (void)QDBusConnection::sessionBus(); });
}
}  // namespace platform
