// Makes the gift effects' content of the installation from our own
// drawing: the label card (card.png, 287 x 273), and for every effect of
// dynamic_config.xml its background (<index>.png, translucent outside its
// glow) and its shape file (<index>.ds): the effect's number drawn with
// segment digits, the points spread evenly along the strokes.
//
//   morvia_giftfx <dynamic_config.xml> <output folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "EffectShape.h"

namespace {

struct EffectLook {
  int points;  // how many pictures land in the shape
  int width, height;
  QColor glow;
};

// The shapes' point counts and the backgrounds' sizes (each holds its card).
const std::map<int, EffectLook> kLooks = {
    {520, {241, 760, 600, QColor(255, 92, 160)}},  {666, {121, 700, 643, QColor(120, 180, 255)}},
    {777, {89, 680, 600, QColor(255, 196, 64)}},   {888, {116, 720, 630, QColor(255, 120, 60)}},
    {999, {117, 627, 636, QColor(180, 110, 255)}}, {1314, {86, 700, 650, QColor(255, 80, 120)}},
    {9999, {87, 906, 560, QColor(80, 210, 170)}},
};

// One digit as strokes in a 1 x 2 cell (segment digits).
std::vector<std::pair<QPointF, QPointF>> DigitStrokes(char digit) {
  const QPointF tl(0, 0), tr(1, 0), ml(0, 1), mr(1, 1), bl(0, 2), br(1, 2);
  // Segments a..g: top, upper right, lower right, bottom, lower left, upper left, middle.
  const std::pair<QPointF, QPointF> seg[7] = {{tl, tr}, {tr, mr}, {mr, br}, {bl, br}, {ml, bl}, {tl, ml}, {ml, mr}};
  static const std::map<char, const char*> kOn = {{'0', "abcdef"},  {'1', "bc"},    {'2', "abdeg"},  {'3', "abcdg"},
                                                  {'4', "bcfg"},    {'5', "acdfg"}, {'6', "acdefg"}, {'7', "abc"},
                                                  {'8', "abcdefg"}, {'9', "abcdfg"}};
  std::vector<std::pair<QPointF, QPointF>> strokes;
  for (const char* s = kOn.at(digit); *s; ++s) strokes.push_back(seg[*s - 'a']);
  return strokes;
}

// n points spread evenly along the strokes of the number, fitted into box.
std::vector<gifts::ShapePoint> NumberShape(int number, int n, const QRectF& box) {
  const std::string text = std::to_string(number);
  const double gap = 0.6;
  const double cellsW = text.size() + gap * (text.size() - 1);
  const double scale = std::min(box.width() / cellsW, box.height() / 2.0);
  const double x0 = box.left() + (box.width() - cellsW * scale) / 2;
  const double y0 = box.top() + (box.height() - 2 * scale) / 2;
  std::vector<std::pair<QPointF, QPointF>> lines;
  for (size_t i = 0; i < text.size(); ++i)
    for (auto [a, b] : DigitStrokes(text[i])) {
      const QPointF off(x0 + i * (1 + gap) * scale, y0);
      lines.push_back({off + a * scale, off + b * scale});
    }
  double total = 0;
  for (auto& [a, b] : lines) total += std::hypot(b.x() - a.x(), b.y() - a.y());
  std::vector<gifts::ShapePoint> points;
  for (int k = 0; k < n; ++k) {
    double at = (k + 0.5) * total / n;
    for (auto& [a, b] : lines) {
      const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
      if (at <= len) {
        const QPointF p = a + (b - a) * (at / len);
        points.push_back(
            {static_cast<std::int32_t>(std::lround(p.x())), static_cast<std::int32_t>(std::lround(p.y()))});
        break;
      }
      at -= len;
    }
  }
  return points;
}

QImage Background(const EffectLook& look) {
  QImage image(look.width, look.height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(8, 8, look.width - 16, look.height - 16);
  QRadialGradient glow(r.center(), std::max(r.width(), r.height()) / 1.6);
  QColor inner = look.glow;
  inner.setAlpha(170);
  QColor outer = look.glow;
  outer.setAlpha(0);
  glow.setColorAt(0, inner);
  glow.setColorAt(0.7, QColor(look.glow.red(), look.glow.green(), look.glow.blue(), 90));
  glow.setColorAt(1, outer);
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawRoundedRect(r, 60, 60);
  // Sparkles: small four-pointed stars on a fixed pattern.
  for (int i = 0; i < 40; ++i) {
    const double x = r.left() + std::fmod(i * 137.5, r.width());
    const double y = r.top() + std::fmod(i * 89.3 + 31, r.height());
    const double s = 3 + (i % 4) * 2;
    QPainterPath star;
    star.moveTo(x, y - s);
    star.quadTo(x, y, x + s, y);
    star.quadTo(x, y, x, y + s);
    star.quadTo(x, y, x - s, y);
    star.quadTo(x, y, x, y - s);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawPath(star);
  }
  return image;
}

QImage Card() {
  QImage image(287, 273, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient face(0, 0, 0, 273);
  face.setColorAt(0, QColor(255, 246, 250));
  face.setColorAt(1, QColor(255, 214, 232));
  p.setPen(QPen(QColor(232, 7, 108), 3));
  p.setBrush(face);
  p.drawRoundedRect(QRectF(4, 4, 279, 265), 24, 24);
  // The ribbon behind the title.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(232, 7, 108));
  p.drawRoundedRect(QRectF(20, 14, 247, 30), 15, 15);
  // The bands the texts are drawn on (the rectangles of dynamic_config.xml).
  p.setBrush(QColor(255, 255, 255, 220));
  p.drawRoundedRect(QRectF(38, 52, 172, 26), 8, 8);
  p.drawRoundedRect(QRectF(24, 106, 188, 32), 8, 8);
  p.setBrush(QColor(232, 7, 108));
  p.drawRoundedRect(QRectF(118, 156, 70, 28), 14, 14);
  p.setBrush(QColor(255, 255, 255, 220));
  p.drawRoundedRect(QRectF(104, 188, 102, 34), 8, 8);
  // A heart beside the count.
  QPainterPath heart;
  heart.moveTo(70, 200);
  heart.cubicTo(40, 178, 50, 150, 70, 166);
  heart.cubicTo(90, 150, 100, 178, 70, 200);
  p.setBrush(QColor(250, 84, 178));
  p.drawPath(heart);
  return image;
}

// The effects of dynamic_config.xml: index -> the card's top edge. (The
// client's own reader checks the file in the tests; this tool is built
// apart from the client's libraries.)
std::map<int, int> EffectCards(const QByteArray& xml, bool* ok) {
  std::map<int, int> cards;
  QXmlStreamReader reader(xml);
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("effect")) {
      const auto a = reader.attributes();
      cards.emplace(a.value("index").toInt(), a.value("cardypos").toInt());
    }
  }
  *ok = !reader.hasError();
  return cards;
}

bool Save(const QImage& image, const QString& path) {
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: morvia_giftfx <dynamic_config.xml> <output folder>\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);
  QFile config(QString::fromLocal8Bit(argv[1]));
  if (!config.open(QIODevice::ReadOnly)) return 1;
  const QByteArray xml = config.readAll();
  bool parsed = false;
  const std::map<int, int> cards = EffectCards(xml, &parsed);
  if (!parsed || cards.empty()) {
    std::fprintf(stderr, "dynamic_config.xml: no effects read\n");
    return 1;
  }
  QFile copy(out + "/dynamic_config.xml");
  if (!copy.open(QIODevice::WriteOnly) || copy.write(xml) != xml.size()) return 1;
  copy.close();
  if (!Save(Card(), out + "/card.png")) return 1;
  for (const auto& [index, cardTop] : cards) {
    const auto look = kLooks.find(index);
    if (look == kLooks.end()) continue;
    if (!Save(Background(look->second), out + QString("/%1.png").arg(index))) return 1;
    // The number above the card.
    const QRectF box(40, 30, look->second.width - 80, std::max(120, cardTop - 50));
    const std::string bytes = gifts::EncodeEffectShape(NumberShape(index, look->second.points, box));
    QFile shape(out + QString("/%1.ds").arg(index));
    if (!shape.open(QIODevice::WriteOnly) ||
        shape.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
      return 1;
  }
  return 0;
}
