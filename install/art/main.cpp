// tarnel_art: draws the progress window's pictures at build time.
//   tarnel_art FRAME.png ANIMATION.png
// The frame is a 64 x 56 picture cut into nine pieces at 5 pixels: a thin
// border with an accent band along the top, in the client skin's colours.
// The animation is a strip of twelve 50 x 50 frames of a ring of dots
// turning, on RGB(254,254,254), the colour the window treats as transparent.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include <cstdio>

#include "skin_palette.h"

namespace {

// The client skin's accent and border, as the wizard uses them; the
// background is the window's own fill.
const QColor kAccent = QColor::fromRgb(skin_palette::kAccent);
const QColor kBorder = QColor::fromRgb(skin_palette::kBorder);
const QColor kBackground(255, 250, 251);
const QColor kKey(254, 254, 254);

QColor Mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                          a.blueF() * (1 - t) + b.blueF() * t);
}

QImage Frame() {
  QImage image(64, 56, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);
  p.setPen(kBorder);
  p.drawRect(0, 0, image.width() - 1, image.height() - 1);
  p.fillRect(0, 0, image.width(), 3, kAccent);
  p.fillRect(0, 3, image.width(), 1, Mix(kAccent, kBackground, 0.6));
  return image;
}

QImage Animation() {
  constexpr int kSide = 50;
  constexpr int kFrames = 12;
  constexpr int kDots = 12;
  QImage image(kSide * kFrames, kSide, QImage::Format_RGB32);
  image.fill(kKey);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int f = 0; f < kFrames; ++f) {
    const QPointF centre(f * kSide + kSide / 2.0, kSide / 2.0);
    for (int d = 0; d < kDots; ++d) {
      const int age = (f - d + kDots) % kDots;  // 0 is the leading dot
      const double angle = 2 * M_PI * d / kDots - M_PI / 2;
      const double radius = 4.2 - 0.18 * age;
      p.setBrush(Mix(kAccent, kKey, std::min(0.85, age / double(kDots - 2))));
      p.drawEllipse(centre + QPointF(17 * std::cos(angle), 17 * std::sin(angle)), radius, radius);
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FRAME.png ANIMATION.png\n", argv[0]);
    return 2;
  }
  if (!Frame().save(QString::fromLocal8Bit(argv[1]), "PNG") ||
      !Animation().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "tarnel_art: cannot write the pictures\n");
    return 1;
  }
  return 0;
}
