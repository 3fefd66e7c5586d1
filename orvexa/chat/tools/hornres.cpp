// Makes the big horn's background cards of this installation: the two
// catalogues of the card chooser (Broad/card.xml: four groups of cards;
// Broad/broadbkpicture.xml: four groups of background pictures), each
// item's thumbnail (Broad/card/<number>.png) and the background a horn line
// shows behind its text (broad/<number>_1.jpg, 210 x 100).
// Usage: morvia_hornres <room-resource folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

struct Group {
  const char* name;
  int key;        // the group's "type"
  int firstCard;  // the number of its first card
  int hue;
};

// A soft gradient with a few circles or stars, varied by the card's number.
QImage DrawBackground(int number, int hue, int w, int h) {
  // RGB32 has no alpha, which suits the JPEG made from it; the translucent circles are blended
  // into the gradient here.
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, w, h);
  fill.setColorAt(0, QColor::fromHsv(hue, 40, 255));
  // The second stop turns the hue by 0 to 100 degrees. The modulo keeps it in the 0 to 359 that
  // fromHsv accepts: hue 330 with number 3004 gives 330 + 25 * 4 = 430, so 70. The first stop uses
  // the hue as it is, so a group's hue must already lie in that range.
  fill.setColorAt(1, QColor::fromHsv((hue + 25 * (number % 5)) % 360, 110, 245));
  p.fillRect(img.rect(), fill);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 6; ++i) {
    // Positions come from the number alone, so every run draws the same card. For card 1001 the
    // first circle sits at x = 37037 mod 210 = 77 and y = 17017 mod 100 = 17, with radius 6 + 1 *
    // 5 = 11; radii are 6, 11, 16 or 21.
    const double x = std::fmod(number * 37.0 + i * 53.0, w);
    const double y = std::fmod(number * 17.0 + i * 29.0, h);
    const double r = 6 + (number + i) % 4 * 5;
    p.setBrush(QColor::fromHsv((hue + i * 20) % 360, 90, 255, 110));
    p.drawEllipse(QPointF(x, y), r, r);
  }
  p.setPen(QPen(QColor::fromHsv(hue, 160, 200), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 6, 6);
  return img;
}

// Names and tips go into the XML unescaped, so they must not contain quotes, ampersands or angle
// brackets.
bool WriteCatalogue(const QString& path, const char* root, const char* group, const Group* groups, int count,
                    int itemsPerGroup, const char* tip) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&file);
  out.setEncoding(QStringConverter::Utf8);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<" << root << ">\n";
  for (int g = 0; g < count; ++g) {
    out << "  <" << group << " name=\"" << QString::fromUtf8(groups[g].name) << "\" type=\"" << groups[g].key
        << "\">\n";
    for (int i = 0; i < itemsPerGroup; ++i) {
      const int number = groups[g].firstCard + i;
      // The tip counts from 1 again in each group, while pic and index carry the card's own
      // number, which ties the entry to the files of DrawGroups.
      out << "    <item pic=\"card/" << number << ".png\" tip=\"" << QString::fromUtf8(tip) << (i + 1) << "\" index=\""
          << number << "\"/>\n";
    }
    out << "  </" << group << ">\n";
  }
  out << "</" << root << ">\n";
  return out.status() == QTextStream::Ok;
}

// Cards and background pictures share both folders, so their number ranges must not overlap. The
// picture groups start ten apart (1, 11, 21, 31), which leaves room for at most ten items each.
bool DrawGroups(const QDir& root, const Group* groups, int count, int itemsPerGroup) {
  for (int g = 0; g < count; ++g)
    for (int i = 0; i < itemsPerGroup; ++i) {
      const int number = groups[g].firstCard + i;
      const QImage background = DrawBackground(number, groups[g].hue, 210, 100);
      if (!background.save(root.filePath(QStringLiteral("broad/%1_1.jpg").arg(number)), "JPG", 90)) return false;
      // 210 x 100 and 75 x 36 have nearly the same proportions (2.10 and 2.08), so ignoring the
      // aspect ratio gives the exact size with no visible distortion.
      if (!background.scaled(75, 36, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
               .save(root.filePath(QStringLiteral("Broad/card/%1.png").arg(number))))
        return false;
    }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: morvia_hornres <room-resource folder>\n");
    return 2;
  }
  const QDir root(QString::fromLocal8Bit(argv[1]));
  // QImage::save creates no folders, so both must exist before drawing; mkpath also succeeds when
  // they already do.
  for (const char* sub : {"broad", "Broad/card"})
    if (!root.mkpath(QString::fromLatin1(sub))) return 1;
  const Group cards[] = {
      {"节日", 1000, 1001, 0}, {"祝福", 2000, 2001, 40}, {"爱心", 3000, 3001, 330}, {"炫彩", 4000, 4001, 200}};
  const Group pictures[] = {{"清新", 0, 1, 120}, {"浪漫", 1, 11, 300}, {"星空", 2, 21, 230}, {"阳光", 3, 31, 50}};
  // The counts 8 and 9 must match those given to WriteCatalogue below, or a catalogue would name
  // pictures that were not drawn.
  if (!DrawGroups(root, cards, 4, 8) || !DrawGroups(root, pictures, 4, 9)) return 1;
  if (!WriteCatalogue(root.filePath(QStringLiteral("Broad/card.xml")), "cards", "card", cards, 4, 8, "卡片") ||
      !WriteCatalogue(root.filePath(QStringLiteral("Broad/broadbkpicture.xml")), "Bkpictures", "Bkpicture", pictures, 4,
                      9, "背景"))
    return 1;
  return 0;
}
