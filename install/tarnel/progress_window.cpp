/*
 * Draws a small frameless window from pictures held in a resource file and starts the worker when
 * it is first shown. A timer advances the animation, while HandleMessage takes the worker's
 * percentage, hide and end messages; both only change state and ask for a repaint, and paintEvent
 * does the drawing. Closing is refused until the end message has arrived. Pictures that are
 * missing are simply not drawn.
 */
#include "progress_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QBuffer>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <platform/nineslice.h>

#include "resources.h"
#include "worker.h"

namespace tarnel {

namespace {

// 182 x 72 dialog units of an 8-point dialog font.
constexpr int kWidth = 273;
constexpr int kHeight = 117;
constexpr int kBorder = 5;
constexpr int kTextBand = 30;
constexpr int kAnimationTimer = 100;  // ms
const QColor kBackground(255, 250, 251);
const QColor kTransparentKey(254, 254, 254);

// Gives an empty array when there is no file, no such entry or a failed read. The callers then end
// up with a null pixmap or no frames, which paintEvent checks for.
QByteArray ReadResource(const ResourceFile* resources, std::string_view type, std::uint32_t id) {
  std::string data;
  if (!resources) return {};
  const auto entry = resources->Find(type, id);
  if (!entry || !resources->Read(*entry, &data)) return {};
  return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

QPixmap Keyed(QImage image) {
  // Gives 32 bits a pixel with an alpha channel, which the cast to QRgb and the transparent value
  // below both rely on.
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Compared without the alpha byte, which is set in opaque pixels; 0 is fully transparent.
      if ((line[x] & 0xFFFFFF) == (kTransparentKey.rgb() & 0xFFFFFF)) line[x] = 0;
    }
  }
  return QPixmap::fromImage(image);
}

}  // namespace

// Only "%1" is replaced; the second '%' stays as the percent sign.
QString ProgressText(int percent) { return QString::fromUtf8("正在提取安装资源(%1%)，请稍候...").arg(percent); }

std::vector<QPixmap> AnimationFrames(const QByteArray& data) {
  std::vector<QPixmap> frames;
  QBuffer buffer;
  buffer.setData(data);
  QImageReader reader(&buffer);
  // A still image, or a format that does not tell its count, is treated as a strip below.
  if (reader.imageCount() > 1) {
    QImage image;
    while (reader.read(&image)) frames.push_back(Keyed(image));
    return frames;
  }
  const QImage strip = reader.read();
  if (strip.isNull() || strip.height() == 0) return frames;
  const int side = strip.height();
  // A strip of 170 x 32 gives five frames at x = 0, 32, 64, 96 and 128; the last 10 pixels do not
  // fill a square and are dropped.
  for (int x = 0; x + side <= strip.width(); x += side) frames.push_back(Keyed(strip.copy(x, 0, side, side)));
  return frames;
}

ProgressWindow::ProgressWindow(const ResourceFile* resources, std::function<void()> startWorker)
    : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint), startWorker_(std::move(startWorker)) {
  setWindowTitle(QString::fromUtf8(kTitle));
  setFixedSize(kWidth, kHeight);
  // Qt does not clear the background then, so paintEvent has to fill the whole window itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  frame_.loadFromData(ReadResource(resources, kFrameType, kFrameId));
  animation_ = AnimationFrames(ReadResource(resources, kAnimationType, kAnimationId));
  font_.setFamilies(
      {QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
  font_.setPixelSize(12);
  font_.setWeight(QFont::Normal);
  font_.setStyleStrategy(QFont::PreferAntialias);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void ProgressWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window may be shown again after a hide; a timer already running means the worker has been
  // started, and it must not start twice.
  if (timerId_ != 0) return;
  raise();
  activateWindow();
  timerId_ = startTimer(kAnimationTimer);
  if (startWorker_) startWorker_();
}

void ProgressWindow::HandleMessage(unsigned message, std::uintptr_t wParam) {
  switch (message) {
    case kHideWindow:
      hide();
      break;
    case kEndWindow:
      // Set before close(), because closeEvent refuses as long as this is false.
      ended_ = true;
      close();
      break;
    case kSetPercentage:
      percent_ = static_cast<int>(wParam);
      update();
      break;
    default:
      break;
  }
}

void ProgressWindow::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timerId_) return QWidget::timerEvent(event);
  frameIndex_ = animation_.empty() ? 0 : (frameIndex_ + 1) % animation_.size();
  update();
}

// The window stays until the worker has finished: closing it early would
// leave the worker's message boxes without a loop to run in.
void ProgressWindow::closeEvent(QCloseEvent* event) {
  if (ended_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void ProgressWindow::keyPressEvent(QKeyEvent* event) {
  // Escape is swallowed here and goes no further.
  if (event->key() != Qt::Key_Escape) QWidget::keyPressEvent(event);
}

void ProgressWindow::PaintFrame(QPainter& painter) const {
  const int b = kBorder;
  // A picture no larger than its two borders has no middle: with a border of 5, that is 10 pixels
  // or less.
  if (frame_.width() <= 2 * b || frame_.height() <= 2 * b) return;
  const auto pieces = platform::NinePieces(SIZE{frame_.width(), frame_.height()}, SIZE{width(), height()},
                                           platform::NinePieceInsets{b, b, b, b});
  auto rect = [](const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); };
  // Only the border pieces are drawn, so inside the frame the background filled by paintEvent
  // stays visible.
  for (int index : platform::kFrameBorderPieces)
    painter.drawPixmap(rect(pieces[size_t(index)].target), frame_, rect(pieces[size_t(index)].source));
}

void ProgressWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.fillRect(rect(), kBackground);
  if (!frame_.isNull()) PaintFrame(painter);
  if (!animation_.empty()) {
    const QPixmap& current = animation_[frameIndex_ % animation_.size()];
    painter.drawPixmap((width() - current.width()) / 2, (height() - current.height()) / 2, current);
  }
  painter.setFont(font_);
  painter.setPen(Qt::black);
  // The text has the lowest 30 of the 117 pixels, from y = 87 down, while the animation is centred
  // in the whole window.
  painter.drawText(QRect(0, height() - kTextBand, width(), kTextBand), Qt::AlignCenter | Qt::TextSingleLine,
                   ProgressText(percent_));
}

}  // namespace tarnel
