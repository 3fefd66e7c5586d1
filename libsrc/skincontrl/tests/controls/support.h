// Shared ground of the control tests: the application object, a shown
// top-level host window that records what its children tell it, strip
// images of plain colours, and pixel reads of a window's painted surface.
#pragma once

#include <functional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/window.h>

namespace testsupport {

// The skin rendered by the build (MORVIA_OUT_DIR/resources/skin/skin_blue)
// as the skin folder, with the local site's images.
inline void UseRenderedSkin() {
  static CAppConfig config;
  if (g_pAppConfig) return;
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  if (out.isEmpty()) return;
  config.m_strSkinFolder = CString(out + "/resources/skin/skin_blue/");
  config.m_strSiteId = L"local";
  g_pAppConfig = &config;
}

inline void EnsureApp() {
  static int argc = 1;
  static char arg0[] = "test_skin_controls";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  UseRenderedSkin();
}

// Runs the event loop until the condition holds or 2 s have passed.
inline bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 2000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::DeliverPostedMessages();
  }
  return done();
}

inline void Pump() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    platform::DeliverPostedMessages();
  }
}

// A top-level window that records the messages its children send or post.
class HostWnd : public CWnd {
 public:
  struct Record {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  BOOL CreateAt(int x, int y, int w, int h) {
    return CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, 0);
  }
  int Count(UINT message) const {
    int n = 0;
    for (const Record& r : records)
      if (r.message == message) ++n;
    return n;
  }
  std::vector<Record> records;
  std::function<void(UINT, WPARAM, LPARAM)> onMessage;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND || message == WM_VSCROLL || message == WM_HSCROLL || message >= WM_USER) {
      records.push_back({message, wParam, lParam});
      if (onMessage) onMessage(message, wParam, lParam);
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A strip of equal frames side by side, each filled with its colour.
inline QString WriteStrip(const QTemporaryDir& dir, const QString& name, int frameW, int h,
                          const std::vector<QRgb>& colours, const char* format = "BMP") {
  QImage img(frameW * static_cast<int>(colours.size()), h, QImage::Format_RGB32);
  for (size_t i = 0; i < colours.size(); ++i)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < frameW; ++x) img.setPixel(static_cast<int>(i) * frameW + x, y, colours[i]);
  const QString path = dir.path() + "/" + name;
  img.save(path, format);
  return path;
}

// The window as it paints itself now.
inline QImage Grab(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  return w ? w->grab().toImage() : QImage();
}

inline QRgb PixelAt(HWND hwnd, int x, int y) { return Grab(hwnd).pixel(x, y) & 0xFFFFFF; }

inline POINT ScreenPoint(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ::ClientToScreen(hwnd, &p);
  return p;
}

inline LRESULT Mouse(HWND hwnd, UINT message, int x, int y, WPARAM flags = 0) {
  return ::SendMessageW(hwnd, message, flags, MAKELPARAM(x, y));
}

}  // namespace testsupport
