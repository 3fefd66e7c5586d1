// The gift effect player.
//
//   flash file=<path>&width=<w>&height=<h>&playtime=<t>
//
// Plays the animated picture (read by its content, whatever its name) at
// w x h (its own size where a value is 0 or less) in a frameless, top-most,
// translucent window that lets every click through and never takes the
// focus, centred on the screen, then ends by itself: after t seconds when t
// is above 0 (at most 60), else after one pass of the animation. A file that
// cannot be read ends the player at once with exit code 2; a bad command
// line with exit code 1. The parameters may arrive split over several
// arguments (a path with blanks); they are joined again with blanks.
#include <platform/dc.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <vector>

namespace {

struct Params {
  QString file;
  int width = 0;
  int height = 0;
  int playTime = 0;
};

// Reads "file=...&width=..&height=..&playtime=..". The numbers are taken
// from the end, so a '&' inside the file's path does no harm.
bool Parse(const QString& text, Params& out) {
  const int w = text.lastIndexOf(QStringLiteral("&width="));
  if (!text.startsWith(QStringLiteral("file=")) || w < 0) return false;
  out.file = text.mid(5, w - 5);
  out.file.replace('\\', '/');
  const QStringList rest = text.mid(w + 1).split('&');
  bool okW = false, okH = false, okT = false;
  for (const QString& kv : rest) {
    if (kv.startsWith(QStringLiteral("width="))) out.width = kv.mid(6).toInt(&okW);
    if (kv.startsWith(QStringLiteral("height="))) out.height = kv.mid(7).toInt(&okH);
    if (kv.startsWith(QStringLiteral("playtime="))) out.playTime = kv.mid(9).toInt(&okT);
  }
  return okW && okH && okT && !out.file.isEmpty();
}

class EffectWindow : public QWidget {
 public:
  EffectWindow(std::vector<QImage> frames, std::vector<int> delays)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                             Qt::WindowDoesNotAcceptFocus),
        frames_(std::move(frames)),
        delays_(std::move(delays)) {
    platform::MakeTranslucentWindow(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Next(); });
  }
  void Start() {
    index_ = 0;
    update();
    timer_.start(delays_[0]);
  }
  int PassMs() const {
    int total = 0;
    for (int d : delays_) total += d;
    return total;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), frames_[static_cast<size_t>(index_)]);
  }

 private:
  void Next() {
    index_ = (index_ + 1) % static_cast<int>(frames_.size());
    update();
    timer_.start(delays_[static_cast<size_t>(index_)]);
  }
  std::vector<QImage> frames_;
  std::vector<int> delays_;
  QTimer timer_;
  int index_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList parts;
  for (int i = 1; i < argc; ++i) parts << QString::fromLocal8Bit(argv[i]);
  Params params;
  if (!Parse(parts.join(' '), params)) {
    std::fprintf(stderr, "flash: expected file=<path>&width=<w>&height=<h>&playtime=<t>\n");
    return 1;
  }
  QImageReader reader(params.file);
  reader.setDecideFormatFromContent(true);
  std::vector<QImage> frames;
  std::vector<int> delays;
  for (int i = 0; i < 2000; ++i) {
    QImage frame = reader.read();
    if (frame.isNull()) break;
    frames.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    const int delay = reader.nextImageDelay();
    delays.push_back(delay > 10 ? delay : 100);
    if (!reader.canRead()) break;
  }
  if (frames.empty()) {
    std::fprintf(stderr, "flash: cannot read %s\n", qPrintable(params.file));
    return 2;
  }
  EffectWindow window(std::move(frames), std::move(delays));
  const QSize own = window.PassMs() > 0 ? QImageReader(params.file).size() : QSize();
  const QSize size(params.width > 0 ? params.width : std::max(1, own.width()),
                   params.height > 0 ? params.height : std::max(1, own.height()));
  window.resize(size);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
  }
  window.show();
  window.Start();
  const int lifeMs = params.playTime > 0 ? std::min(params.playTime, 60) * 1000 : window.PassMs();
  QTimer::singleShot(std::max(lifeMs, 1), &app, &QApplication::quit);
  return app.exec();
}
