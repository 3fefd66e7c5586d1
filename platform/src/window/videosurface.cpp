/*
 * Keeps the latest video picture for each window and paints it beneath whatever the window draws
 * itself. Frames may arrive on a decoder's thread: they are copied into a map guarded by one
 * mutex, and a repaint is handed to the UI thread. There an event filter paints the surface before
 * the widget's own paint, unless the window uses a paint DC, whose back buffer then receives the
 * picture instead. The mutex is not recursive, so it is released before any call that locks it
 * again.
 */
#include <platform/videosurface.h>
#include <platform/window.h>

#include "handover.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <map>
#include <mutex>

namespace platform {
namespace {

struct Surface {
  QImage frame;
  VideoSurfaceState state = VideoSurfaceState::None;
  bool autoPaint = true;
  bool filterInstalled = false;
  // True from the time a repaint is requested until repaintNow starts. It lets a fast decoder
  // queue one repaint for several frames.
  bool repaintQueued = false;
  bool paintedByDc = false;  // the window's paint DC starts from the surface
  std::uint64_t frames = 0;
};

std::mutex g_mutex;
std::map<HWND, Surface> g_surfaces;
QImage g_waitPicture, g_noVideoPicture;

class PaintFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    HWND h = widget ? HandleFromWidget(widget) : nullptr;
    if (!h) return false;
    {
      std::lock_guard lock(g_mutex);
      auto it = g_surfaces.find(h);
      // A window painting through a paint DC gets the surface in the DC.
      if (it == g_surfaces.end() || !it->second.autoPaint || it->second.paintedByDc) return false;
    }
    // The lock has ended by now, as VideoSurfacePaint takes the same mutex.
    QPainter painter(widget);
    VideoSurfacePaint(h, painter, widget->rect());
    return false;  // the window paints its overlays afterwards
  }
};

// One filter serves all windows, since it looks up the surface by handle on each event. It is
// first created from repaintNow, so it lives on the UI thread, as Qt requires of a filter and the
// objects it watches.
PaintFilter* filter() {
  static PaintFilter* f = new PaintFilter;
  return f;
}

// Repaints the handle's window on the UI thread (installing the painter on first use).
void repaintNow(HWND hwnd) {
  bool install = false;
  bool covered = false;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_surfaces.find(hwnd);
    if (it != g_surfaces.end()) {
      // Cleared before the update, so a frame arriving from now on queues a fresh repaint instead
      // of being missed.
      it->second.repaintQueued = false;
      install = !it->second.filterInstalled;
      it->second.filterInstalled = true;
      covered = it->second.state != VideoSurfaceState::None && (it->second.autoPaint || it->second.paintedByDc);
    }
  }
  QWidget* w = WidgetFromHandle(hwnd);
  if (!w) return;
  if (install) w->installEventFilter(filter());
  // A surface with a picture (or its black) covers the whole window, so a
  // new picture need not repaint the windows beneath it: without this every
  // picture repainted the room and the main frame under the video.
  w->setAttribute(Qt::WA_OpaquePaintEvent, covered);
  w->update();
}

// Asks the UI thread to repaint the handle's window (from a decoder's thread).
void scheduleRepaint(HWND hwnd) {
  detail::RunOnAppThread([hwnd] { repaintNow(hwnd); });
}

QImage loadPicture(const std::wstring& path) {
  if (path.empty()) return {};
  QImage img(QString::fromStdWString(path));
  return img;
}

}  // namespace

// Stores a frame and asks for a repaint only if none is pending. If three frames arrive before the
// UI thread runs, the first queues the repaint, the next two just replace the picture, and the
// third is shown; the frame count still rises by 3.
void VideoSurfacePresent(HWND hwnd, const QImage& frame) {
  if (!hwnd || frame.isNull()) return;
  QImage copy = frame.copy();  // owned here: nothing of the caller's buffer is read later
  bool queue = false;
  {
    std::lock_guard lock(g_mutex);
    Surface& s = g_surfaces[hwnd];
    s.frame = std::move(copy);
    s.state = VideoSurfaceState::Playing;
    ++s.frames;
    queue = !s.repaintQueued;
    s.repaintQueued = true;
  }
  if (queue) scheduleRepaint(hwnd);
}

void VideoSurfaceSetState(HWND hwnd, VideoSurfaceState state) {
  if (!hwnd) return;
  {
    std::lock_guard lock(g_mutex);
    Surface& s = g_surfaces[hwnd];
    s.state = state;
    // Leaving Playing drops the last frame, so its memory is freed and VideoSurfaceLastFrame
    // returns a null image.
    if (state != VideoSurfaceState::Playing) s.frame = QImage();
    s.repaintQueued = true;
  }
  scheduleRepaint(hwnd);
}

VideoSurfaceState VideoSurfaceGetState(HWND hwnd) {
  std::lock_guard lock(g_mutex);
  // Uses find, not the index operator, so asking about an unknown window does not create a surface
  // for it.
  auto it = g_surfaces.find(hwnd);
  return it == g_surfaces.end() ? VideoSurfaceState::None : it->second.state;
}

QImage VideoSurfaceLastFrame(HWND hwnd) {
  std::lock_guard lock(g_mutex);
  auto it = g_surfaces.find(hwnd);
  return it == g_surfaces.end() ? QImage() : it->second.frame.copy();
}

std::uint64_t VideoSurfaceFrameCount(HWND hwnd) {
  std::lock_guard lock(g_mutex);
  auto it = g_surfaces.find(hwnd);
  return it == g_surfaces.end() ? 0 : it->second.frames;
}

void VideoSurfaceSetPicture(const char* name, const std::wstring& path) {
  // The file is read before locking, so a slow disk does not hold up frames. An empty path or an
  // unreadable file gives a null image, which is later painted as black.
  QImage img = loadPicture(path);
  std::lock_guard lock(g_mutex);
  if (name && std::string(name) == "WAITPIC") g_waitPicture = img;
  if (name && std::string(name) == "NOVIDEO") g_noVideoPicture = img;
}

QImage VideoSurfacePicture(const char* name) {
  std::lock_guard lock(g_mutex);
  if (name && std::string(name) == "WAITPIC") return g_waitPicture;
  if (name && std::string(name) == "NOVIDEO") return g_noVideoPicture;
  return {};
}

void VideoSurfaceSetAutoPaint(HWND hwnd, bool on) {
  std::lock_guard lock(g_mutex);
  g_surfaces[hwnd].autoPaint = on;
}

void VideoSurfacePaint(HWND hwnd, QPainter& painter, const QRect& rect) {
  QImage img;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_surfaces.find(hwnd);
    if (it == g_surfaces.end()) return;
    switch (it->second.state) {
      case VideoSurfaceState::Playing:
        // This is a cheap shared copy, not a copy of the pixels. It keeps the picture alive after
        // unlocking, so drawing does not block the decoder and a new frame can replace the stored
        // one meanwhile.
        img = it->second.frame;
        break;
      case VideoSurfaceState::Waiting:
        img = g_waitPicture;
        break;
      case VideoSurfaceState::NoVideo:
        img = g_noVideoPicture;
        break;
      case VideoSurfaceState::None:
        return;
    }
  }
  if (img.isNull()) {
    painter.fillRect(rect, Qt::black);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // The picture is stretched to fill the rectangle; its proportions are not kept.
  painter.drawImage(rect, img);
}

namespace detail {

void PaintVideoSurfaceIntoDc(HWND hwnd, QImage& backBuffer) {
  {
    std::lock_guard lock(g_mutex);
    auto it = g_surfaces.find(hwnd);
    if (it == g_surfaces.end() || !it->second.autoPaint) return;
    // From here on the event filter leaves this window alone, otherwise the picture would be
    // painted twice. Nothing resets the flag.
    it->second.paintedByDc = true;
  }
  QPainter painter(&backBuffer);
  // The size is in logical units because the painter scales by the image's pixel ratio: a
  // 1600x1200 buffer with ratio 2 is filled as 800x600.
  VideoSurfacePaint(hwnd, painter, QRect(QPoint(0, 0), backBuffer.deviceIndependentSize().toSize()));
}

}  // namespace detail

// Empties the surface but keeps its entry, with the autoPaint and filter flags. The repaint
// matters too: it turns off the opaque attribute, so Qt again paints what lies beneath the window.
void VideoSurfaceDetach(HWND hwnd) {
  bool had = false;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_surfaces.find(hwnd);
    if (it != g_surfaces.end()) {
      it->second.frame = QImage();
      it->second.state = VideoSurfaceState::None;
      it->second.frames = 0;
      had = true;
    }
  }
  if (had) scheduleRepaint(hwnd);
}

}  // namespace platform
