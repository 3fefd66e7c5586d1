// What the screen shows in a rectangle, as a picture.
#include <platform/image.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace platform {

std::unique_ptr<Picture> ScreenPicture(const RECT& rect) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0 || !QGuiApplication::instance()) return nullptr;
  QScreen* screen = QGuiApplication::screenAt(QPoint(rect.left, rect.top));
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return nullptr;
  // Window 0: the whole desktop, in the screen's own coordinates.
  const QRect area = screen->geometry();
  const QPixmap shot = screen->grabWindow(0, rect.left - area.x(), rect.top - area.y(), w, h);
  if (shot.isNull()) return nullptr;
  return Picture::FromImage(shot.toImage());
}

}  // namespace platform
