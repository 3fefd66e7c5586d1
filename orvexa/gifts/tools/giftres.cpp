// Makes the room's gift resources into the installation's room-resource
// folder: gift/gift.xml (copied from our catalogue) and for every gift of it
// the grid picture "<id>.png", the catalogue picture "<id>.gif" (tips and
// scrolling lines) and the line pictures "<id>a.gif" and "<id>b.gif", drawn
// here from the gift's id and kind. The pictures are PNG data; every reader of them (pages, Qt) goes by
// content. Every gift's pictures are also written under its six-digit name
// ("000406a.gif", "000406.png"), which the effect window and the broadcasts
// load. A gift with a "flashfile" also gets that effect file (a large
// picture the effect player shows) and its sound "<id>.wav".
//
//   giftres <gift.xml> <room-resource folder>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Gift {
  QString id;
  QString name;
  int kind = 0;
  QString flashFile;  // the effect file under "gift/", empty: none
};

int Fail(const QString& message) {
  std::fprintf(stderr, "giftres: %s\n", qPrintable(message));
  return 1;
}

// One of a few shapes in a colour taken from the gift's id, on a light disc.
QImage Draw(const Gift& gift, int size, bool framed) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QByteArray hash = QCryptographicHash::hash(gift.id.toUtf8(), QCryptographicHash::Md5);
  const int hue = static_cast<unsigned char>(hash[0]) * 360 / 256;
  const QColor main = QColor::fromHsv(hue, 170, 235);
  const QColor dark = QColor::fromHsv(hue, 200, 150);
  const qreal s = size;
  if (framed) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv(hue, 30, 255));
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
  }
  p.setPen(QPen(dark, std::max<qreal>(1.0, s / 24)));
  p.setBrush(main);
  QPainterPath path;
  const qreal m = s * 0.2, w = s - 2 * m;
  switch (gift.kind >= 6 && gift.kind <= 7 ? 4 : static_cast<unsigned char>(hash[1]) % 4) {
    case 0: {  // a heart
      path.moveTo(s / 2, m + w);
      path.cubicTo(m - w * 0.2, m + w * 0.45, m + w * 0.15, m - w * 0.1, s / 2, m + w * 0.3);
      path.cubicTo(m + w * 0.85, m - w * 0.1, m + w * 1.2, m + w * 0.45, s / 2, m + w);
      break;
    }
    case 1: {  // a star
      for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 ? 0.42 : 1.0) * w / 2;
        const qreal a = M_PI / 5 * i - M_PI / 2;
        const QPointF pt(s / 2 + r * std::cos(a), s / 2 + r * std::sin(a));
        if (i == 0)
          path.moveTo(pt);
        else
          path.lineTo(pt);
      }
      path.closeSubpath();
      break;
    }
    case 2:  // a box with a ribbon
      path.addRoundedRect(QRectF(m, m + w * 0.25, w, w * 0.75), s / 16, s / 16);
      break;
    case 3:  // a diamond
      path.moveTo(s / 2, m);
      path.lineTo(m + w, s / 2);
      path.lineTo(s / 2, m + w);
      path.lineTo(m, s / 2);
      path.closeSubpath();
      break;
    default:  // a crown
      path.moveTo(m, m + w);
      path.lineTo(m, m + w * 0.3);
      path.lineTo(m + w * 0.25, m + w * 0.6);
      path.lineTo(s / 2, m);
      path.lineTo(m + w * 0.75, m + w * 0.6);
      path.lineTo(m + w, m + w * 0.3);
      path.lineTo(m + w, m + w);
      path.closeSubpath();
      break;
  }
  p.drawPath(path);
  if (static_cast<unsigned char>(hash[1]) % 4 == 2 && !(gift.kind >= 6 && gift.kind <= 7)) {
    p.setPen(QPen(QColor(255, 255, 255, 220), std::max<qreal>(1.0, s / 16)));
    p.drawLine(QPointF(s / 2, m + w * 0.25), QPointF(s / 2, m + w));
    p.drawLine(QPointF(m, m + w * 0.6), QPointF(m + w, m + w * 0.6));
  }
  return img;
}

bool Save(const QImage& img, const QString& path) { return img.save(path, "PNG"); }

// The effect's sound: a short rising chime (16-bit mono PCM WAV), its
// pitch taken from the gift's id.
bool SaveChime(const Gift& gift, const QString& path) {
  constexpr int kRate = 22050;
  constexpr int kSamples = kRate * 6 / 10;
  const double base = 440.0 * (1.0 + (qHash(gift.id) % 12) / 12.0);
  QByteArray pcm;
  pcm.reserve(kSamples * 2);
  for (int i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double f = i < kSamples / 2 ? base : base * 1.5;
    const double envelope = std::exp(-4.0 * (i % (kSamples / 2)) / kRate);
    const auto v = static_cast<qint16>(12000.0 * envelope * std::sin(2 * M_PI * f * t));
    pcm.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF));
  }
  auto le32 = [](quint32 v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  auto le16 = [](quint16 v) {
    return QByteArray(1, static_cast<char>(v & 0xFF)) + QByteArray(1, static_cast<char>(v >> 8));
  };
  QByteArray wav = "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(kRate) +
                   le32(kRate * 2) + le16(2) + le16(16) + "data" + le32(pcm.size()) + pcm;
  QFile out(path);
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(wav) == wav.size();
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) return Fail("usage: giftres <gift.xml> <room-resource folder>");
  QFile source(QString::fromLocal8Bit(argv[1]));
  if (!source.open(QIODevice::ReadOnly)) return Fail("cannot read " + source.fileName());
  const QByteArray xml = source.readAll();
  std::vector<Gift> gifts;
  QXmlStreamReader reader(xml);
  int depth = 0;
  while (!reader.atEnd()) {
    const auto token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      if (depth == 3) {
        const auto a = reader.attributes();
        gifts.push_back({a.value("id").toString(), a.value("name").toString(), a.value("type").toInt(),
                         a.value("flashfile").toString()});
      }
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  if (reader.hasError()) return Fail("gift.xml does not parse: " + reader.errorString());
  if (gifts.empty()) return Fail("gift.xml names no gift");
  const QDir root(QString::fromLocal8Bit(argv[2]));
  if (!root.mkpath("gift")) return Fail("cannot make " + root.filePath("gift"));
  QFile out(root.filePath("gift/gift.xml"));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(xml) != xml.size())
    return Fail("cannot write " + out.fileName());
  out.close();
  for (const Gift& g : gifts) {
    if (g.id.isEmpty()) continue;
    // The effect window and the broadcasts load six-digit names.
    std::vector<QString> names{g.id};
    const QString six = g.id.rightJustified(6, QLatin1Char('0'));
    if (six != g.id) names.push_back(six);
    for (const QString& name : names) {
      const QString base = root.filePath("gift/" + name);
      if (!Save(Draw(g, 40, true), base + ".png") || !Save(Draw(g, 32, true), base + ".gif") ||
          !Save(Draw(g, 24, false), base + "a.gif") || !Save(Draw(g, 32, true), base + "b.gif"))
        return Fail("cannot write the pictures of gift " + g.id);
    }
    // A gift with an effect file: the effect player's picture (read by its
    // content) and the sound played after it ("<id>.wav").
    if (!g.flashFile.isEmpty()) {
      if (g.flashFile.contains(QLatin1String("..")) || QDir::isAbsolutePath(g.flashFile))
        return Fail("the effect file of gift " + g.id + " leaves gift/: " + g.flashFile);
      const QString effect = root.filePath("gift/" + g.flashFile);
      if (!QDir().mkpath(QFileInfo(effect).path()) || !Save(Draw(g, 240, true), effect) ||
          !SaveChime(g, root.filePath("gift/" + g.id + ".wav")))
        return Fail("cannot write the effect of gift " + g.id);
    }
  }
  return 0;
}
