// Renders the gift effects: short animations drawn as SVG, written as
// animated GIF files (the effect player reads them by content).
//
//   effectrender <effect source folder> <output folder> [manifest]
//
// The manifest (by default manifest.txt of the source folder; the skins name
// their own list of animated pictures) holds one effect a line:
//
//   <output path> <svg file> <width> <height> <frames> <delay in 1/100 s>
//
// In frame i of n every placeholder of the SVG takes its value: {{p}} the
// progress i/n (0 up to 1), {{deg}} 360 x p, {{pulse}} sin(pi x p) (0 to 1
// and back), {{fade}} 1 - p, {{grow}} 0.4 + 0.6 x pulse, {{ring}} 20 + 95 x p. Pixels less than
// half opaque become the transparent index; the rest take the nearest colour
// of a 6 x 6 x 6 cube. A missing source or bad line fails the run.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "effectrender: %s\n", qPrintable(message));
  return 1;
}

// Index 0 is transparent; 1 + r*36 + g*6 + b for the cube's colours.
uint8_t IndexOf(QRgb px) {
  if (qAlpha(px) < 128) return 0;
  const QColor c = QColor::fromRgba(qUnpremultiply(px));
  auto level = [](int v) { return (v * 5 + 127) / 255; };
  return static_cast<uint8_t>(1 + level(c.red()) * 36 + level(c.green()) * 6 + level(c.blue()));
}

class BitWriter {
 public:
  explicit BitWriter(QByteArray& out) : out_(out) {}
  void Put(int code, int bits) {
    acc_ |= static_cast<uint32_t>(code) << nbits_;
    nbits_ += bits;
    while (nbits_ >= 8) {
      Byte(static_cast<uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      nbits_ -= 8;
    }
  }
  void Finish() {
    if (nbits_ > 0) Byte(static_cast<uint8_t>(acc_ & 0xFF));
    Flush();
    out_.append('\0');
  }

 private:
  void Byte(uint8_t b) {
    block_.append(static_cast<char>(b));
    if (block_.size() == 255) Flush();
  }
  void Flush() {
    if (block_.isEmpty()) return;
    out_.append(static_cast<char>(block_.size()));
    out_.append(block_);
    block_.clear();
  }
  QByteArray& out_;
  QByteArray block_;
  uint32_t acc_ = 0;
  int nbits_ = 0;
};

// LZW with a minimum code size of 8, as GIF wants it.
void Lzw(const std::vector<uint8_t>& pixels, QByteArray& out) {
  constexpr int kClear = 256, kEnd = 257;
  out.append(static_cast<char>(8));
  BitWriter w(out);
  std::map<std::pair<int, uint8_t>, int> table;
  int next = 258, size = 9;
  w.Put(kClear, size);
  int prefix = -1;
  for (uint8_t px : pixels) {
    if (prefix < 0) {
      prefix = px;
      continue;
    }
    auto it = table.find({prefix, px});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    w.Put(prefix, size);
    if (next < 4096) {
      table[{prefix, px}] = next++;
      if (next > (1 << size) && size < 12) ++size;
    } else {
      w.Put(kClear, size);
      table.clear();
      next = 258;
      size = 9;
    }
    prefix = px;
  }
  if (prefix >= 0) w.Put(prefix, size);
  w.Put(kEnd, size);
  w.Finish();
}

void Word(QByteArray& out, int v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>((v >> 8) & 0xFF));
}

QByteArray Gif(const std::vector<QImage>& frames, int delayCs) {
  const int w = frames[0].width(), h = frames[0].height();
  QByteArray out("GIF89a");
  Word(out, w);
  Word(out, h);
  out.append(static_cast<char>(0xF7));  // global table of 256 colours
  out.append('\0');
  out.append('\0');
  for (int i = 0; i < 256; ++i) {
    int r = 0, g = 0, b = 0;
    if (i >= 1 && i <= 216) {
      r = (i - 1) / 36 * 51;
      g = (i - 1) / 6 % 6 * 51;
      b = (i - 1) % 6 * 51;
    }
    out.append(static_cast<char>(r));
    out.append(static_cast<char>(g));
    out.append(static_cast<char>(b));
  }
  out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);  // loop for ever
  Word(out, 0);
  out.append('\0');
  for (const QImage& frame : frames) {
    out.append("\x21\xF9\x04", 3);
    out.append(static_cast<char>(0x09));  // restore to background, transparent index
    Word(out, delayCs);
    out.append('\0');  // the transparent index
    out.append('\0');
    out.append(',');
    Word(out, 0);
    Word(out, 0);
    Word(out, w);
    Word(out, h);
    out.append('\0');
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
      for (int x = 0; x < w; ++x) pixels.push_back(IndexOf(line[x]));
    }
    Lzw(pixels, out);
  }
  out.append(';');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3 && argc != 4) return Fail("usage: effectrender <effect source folder> <output folder> [manifest]");
  const QDir src(QString::fromLocal8Bit(argv[1]));
  const QDir out(QString::fromLocal8Bit(argv[2]));
  const QString manifestName = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString("manifest.txt");
  if (manifestName.contains('/') || manifestName.contains('\\'))
    return Fail("the manifest must be a file of the source folder: " + manifestName);
  QFile manifest(src.filePath(manifestName));
  if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) return Fail("cannot read " + manifest.fileName());
  QTextStream in(&manifest);
  int lineNo = 0, written = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    ++lineNo;
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QString where = QString("%1:%2").arg(manifest.fileName()).arg(lineNo);
    const QStringList f = line.split(QRegularExpression("\\s+"));
    if (f.size() != 6) return Fail(where + ": expected 6 fields");
    const int w = f[2].toInt(), h = f[3].toInt(), n = f[4].toInt(), delay = f[5].toInt();
    if (w <= 0 || h <= 0 || w > 2000 || h > 2000 || n <= 0 || n > 200 || delay <= 0)
      return Fail(where + ": bad size, frame count or delay");
    if (f[0].contains("..") || f[0].startsWith('/')) return Fail(where + ": output must stay in the output folder");
    QFile svgFile(src.filePath(f[1]));
    if (!svgFile.open(QIODevice::ReadOnly)) return Fail(where + ": cannot read " + svgFile.fileName());
    const QString svg = QString::fromUtf8(svgFile.readAll());
    std::vector<QImage> frames;
    for (int i = 0; i < n; ++i) {
      const double p = static_cast<double>(i) / n;
      const double pulse = std::sin(M_PI * p);
      QString text = svg;
      text.replace("{{p}}", QString::number(p, 'f', 4));
      text.replace("{{deg}}", QString::number(360 * p, 'f', 2));
      text.replace("{{pulse}}", QString::number(pulse, 'f', 4));
      text.replace("{{fade}}", QString::number(1 - p, 'f', 4));
      text.replace("{{grow}}", QString::number(0.4 + 0.6 * pulse, 'f', 4));
      text.replace("{{ring}}", QString::number(20 + 95 * p, 'f', 2));
      QSvgRenderer renderer(text.toUtf8());
      if (!renderer.isValid()) return Fail(where + ": invalid SVG " + f[1]);
      QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      QPainter painter(&img);
      renderer.render(&painter, QRectF(0, 0, w, h));
      painter.end();
      frames.push_back(img);
    }
    const QString target = out.filePath(f[0]);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(Gif(frames, delay)) < 0)
      return Fail(where + ": cannot write " + target);
    ++written;
  }
  std::printf("effectrender: %d effects in %s\n", written, qPrintable(out.absolutePath()));
  return 0;
}
