// Renders the skin's images from their SVG sources.
//
//   skinrender <skin source folder> <output folder>
//
// The source folder holds palette.txt ("name = #rrggbb" lines, the skin's
// colours), manifest.txt (one image a line) and the SVG files. A manifest
// line is
//
//   <output path> <svg file> <frame width> <frame height> <frames> <mode>
//
// The SVG is drawn once per frame, side by side; in frame i every
// "{{name}}" of the SVG takes the palette's "name.i" when there is one,
// else "name"; a palette value "@other" stands for the entry "other". Modes:
//   key     a BMP whose transparent parts are the key colour 0xFF00FF
//           (half-transparent edge pixels are laid on the palette's "matte")
//   opaque  a BMP laid on the palette's "matte"
//   alpha   a PNG keeping its alpha
//   jpg     a JPEG laid on the palette's "matte" (pictures that web pages
//           of the client name as .jpg)
//   ico     an icon file keeping its alpha
// Every image but an icon is written twice: at its size and, as
// "<name>@2x.<ext>", at twice the pixels with the same frames (the key
// colour marks the same transparent parts), for screens at 2x scale.
// A missing or unreadable source, palette entry or bad line fails the run
// with a message naming it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "skinrender: %s\n", qPrintable(message));
  return 1;
}

bool ReadPalette(const QString& file, QMap<QString, QString>& palette, QString& error) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    error = "cannot read " + file;
    return false;
  }
  QTextStream in(&f);
  int lineNo = 0;
  while (!in.atEnd()) {
    QString line = in.readLine().trimmed();
    ++lineNo;
    if (line.isEmpty() || line.startsWith('#')) continue;
    int eq = line.indexOf('=');
    if (eq <= 0) {
      error = QString("%1:%2: expected name = value").arg(file).arg(lineNo);
      return false;
    }
    palette[line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
  }
  return true;
}

// The SVG of frame i with the palette's values in place.
bool Substitute(const QString& svg, const QMap<QString, QString>& palette, int frame, QByteArray& out, QString& error) {
  static const QRegularExpression kPlaceholder("\\{\\{([A-Za-z0-9_.]+)\\}\\}");
  QString result;
  qsizetype last = 0;
  auto it = kPlaceholder.globalMatch(svg);
  while (it.hasNext()) {
    auto m = it.next();
    QString name = m.captured(1);
    QString value = palette.value(name + "." + QString::number(frame), palette.value(name));
    // "@other" names another palette entry.
    for (int hops = 0; value.startsWith('@') && hops < 8; ++hops) value = palette.value(value.mid(1));
    if (value.isEmpty()) {
      error = "no palette entry " + name;
      return false;
    }
    result += svg.mid(last, m.capturedStart() - last) + value;
    last = m.capturedEnd();
  }
  result += svg.mid(last);
  out = result.toUtf8();
  return true;
}

QImage LayOnKey(const QImage& img, const QColor& matte, bool key) {
  QImage out(img.size(), QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      QColor c = QColor::fromRgba(img.pixel(x, y));
      if (key && c.alpha() < 128) {
        out.setPixel(x, y, qRgb(255, 0, 255));
        continue;
      }
      double a = c.alphaF();
      QColor blended(qRound(c.red() * a + matte.red() * (1 - a)), qRound(c.green() * a + matte.green() * (1 - a)),
                     qRound(c.blue() * a + matte.blue() * (1 - a)));
      // Never produce the key colour by accident.
      if (blended == QColor(255, 0, 255)) blended.setBlue(254);
      out.setPixel(x, y, blended.rgb());
    }
  return out;
}

// "dir/name@2x.ext" beside "dir/name.ext".
QString ScaledName(const QString& path, int scale) {
  const qsizetype dot = path.lastIndexOf('.');
  const qsizetype slash = path.lastIndexOf('/');
  const QString suffix = QString("@%1x").arg(scale);
  if (dot <= slash) return path + suffix;
  return path.left(dot) + suffix + path.mid(dot);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) return Fail("usage: skinrender <skin source folder> <output folder>");
  const QDir src(QString::fromLocal8Bit(argv[1]));
  const QDir out(QString::fromLocal8Bit(argv[2]));
  QMap<QString, QString> palette;
  QString error;
  if (!ReadPalette(src.filePath("palette.txt"), palette, error)) return Fail(error);
  QFile manifest(src.filePath("manifest.txt"));
  if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) return Fail("cannot read " + manifest.fileName());
  QTextStream in(&manifest);
  int lineNo = 0, rendered = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    ++lineNo;
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList f = line.split(QRegularExpression("\\s+"));
    const QString where = QString("%1:%2").arg(manifest.fileName()).arg(lineNo);
    bool okW = false, okH = false, okN = false;
    if (f.size() != 6) return Fail(where + ": expected 6 fields");
    const int fw = f[2].toInt(&okW), fh = f[3].toInt(&okH), frames = f[4].toInt(&okN);
    const QString mode = f[5];
    if (!okW || !okH || !okN || fw <= 0 || fh <= 0 || frames <= 0 || frames > 16)
      return Fail(where + ": bad frame size or count");
    if (f[0].contains("..") || f[0].startsWith('/')) return Fail(where + ": output must stay in the skin folder");
    QFile svgFile(src.filePath(f[1]));
    if (!svgFile.open(QIODevice::ReadOnly)) return Fail(where + ": cannot read " + svgFile.fileName());
    const QString svg = QString::fromUtf8(svgFile.readAll());
    if (mode != "key" && mode != "opaque" && mode != "alpha" && mode != "ico" && mode != "jpg")
      return Fail(where + ": unknown mode " + mode);
    const QColor matte(palette.value("matte", "#ffffff"));
    // Icons carry one size; every other image also gets its double-size
    // twin for 2x screens.
    const int scales = mode == "ico" ? 1 : 2;
    for (int scale = 1; scale <= scales; ++scale) {
      QImage strip(fw * frames * scale, fh * scale, QImage::Format_ARGB32_Premultiplied);
      strip.fill(Qt::transparent);
      QPainter p(&strip);
      for (int i = 0; i < frames; ++i) {
        QByteArray data;
        if (!Substitute(svg, palette, i, data, error)) return Fail(where + ": " + error);
        QSvgRenderer renderer(data);
        if (!renderer.isValid()) return Fail(where + ": invalid SVG " + f[1]);
        renderer.render(&p, QRectF(i * fw * scale, 0, fw * scale, fh * scale));
      }
      p.end();
      QImage result;
      QByteArray format;
      if (mode == "key" || mode == "opaque") {
        result = LayOnKey(strip, matte, mode == "key");
        format = "bmp";
      } else if (mode == "jpg") {
        result = LayOnKey(strip, matte, false);
        format = "jpg";
      } else {
        result = strip.convertToFormat(QImage::Format_ARGB32);
        format = mode == "alpha" ? "png" : "ico";
      }
      const QString target = out.filePath(scale == 1 ? f[0] : ScaledName(f[0], scale));
      QDir().mkpath(QFileInfo(target).absolutePath());
      QImageWriter writer(target, format);
      if (mode == "jpg") writer.setQuality(95);
      if (!writer.write(result)) return Fail(where + ": cannot write " + target + ": " + writer.errorString());
    }
    ++rendered;
  }
  std::printf("skinrender: %d images in %s\n", rendered, qPrintable(out.absolutePath()));
  return 0;
}
