// Makes the room's chat resources of this installation: our own face
// pictures and their catalogue face/face.xml, the colour-word list
// (enciphered as the room's reader expects) with its pictures, and the
// whisper icon, the member list's level badges head/<level code>.gif and the
// mayor's and mayoress's badges (head/Mayor.gif, MrsMayor.gif, Major.png, Madam.png),
// the state pictures, head/head.xml, the enter-room tips head/enterroomtip.xml
// and the avatars with imageheader/imageheader.xml.
// Usage: morvia_chatres <room-resource folder>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <util/EncryptedFileBuffer.h>

namespace {

// A round face: hue by number, eyes and mouth varied so that neighbours
// differ at a glance.
QImage DrawFace(int n, bool vip) {
  QImage img(24, 24, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor face = QColor::fromHsv((n * 37) % 360, vip ? 200 : 140, 250);
  p.setPen(QPen(face.darker(160), 1.2));
  p.setBrush(face);
  p.drawEllipse(QRectF(1.5, 1.5, 21, 21));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 40, 40));
  const double eye = 1.6 + (n % 3) * 0.5;
  p.drawEllipse(QPointF(8.5, 9.5), eye, eye + (n % 2));
  p.drawEllipse(QPointF(15.5, 9.5), eye, eye + (n % 2));
  QPainterPath mouth;
  const double curve = ((n % 5) - 2) * 2.5;
  mouth.moveTo(7, 15.5);
  mouth.quadTo(12, 15.5 + curve, 17, 15.5);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(60, 30, 30), 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(mouth);
  if (vip) {
    p.setPen(QPen(QColor(255, 200, 0), 1.5));
    p.drawLine(QPointF(6, 3), QPointF(18, 3));
  }
  return img;
}

QImage DrawColourWord(const QString& text, QColor colour) {
  QImage img(96, 28, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 96, 0);
  g.setColorAt(0, colour.lighter(140));
  g.setColorAt(1, colour);
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(0.5, 0.5, 95, 27), 8, 8);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(14);
  f.setBold(true);
  p.setFont(f);
  p.drawText(img.rect(), Qt::AlignCenter, text);
  return img;
}

bool Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A still GIF of a small picture: a palette of the picture's colours (at
// most 255, index 255 transparent) and LZW codes written as literals of
// nine bits, with a clear code before the table would grow to ten: valid
// for every reader and small enough for badges. Qt reads GIFs but has no
// writer.
bool SaveGif(const QImage& source, const QString& path) {
  const QImage img = source.convertToFormat(QImage::Format_ARGB32);
  QList<QRgb> palette;
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      if (qAlpha(c) < 128) {
        pixels.push_back(255);
        continue;
      }
      const QRgb opaque = c | 0xFF000000u;
      int at = palette.indexOf(opaque);
      if (at < 0) {
        if (palette.size() >= 255)
          at = 0;
        else {
          palette << opaque;
          at = static_cast<int>(palette.size()) - 1;
        }
      }
      pixels.push_back(static_cast<std::uint8_t>(at));
    }
  QByteArray out("GIF89a");
  auto word = [&](int v) { out += char(v & 0xFF), out += char((v >> 8) & 0xFF); };
  word(img.width());
  word(img.height());
  out += char(0xF7);  // global table of 256 colours
  out += char(255);
  out += char(0);
  for (int i = 0; i < 256; ++i) {
    const QRgb c = i < palette.size() ? palette[i] : qRgb(255, 255, 255);
    out += char(qRed(c)), out += char(qGreen(c)), out += char(qBlue(c));
  }
  out += QByteArray("\x21\xF9\x04\x01\x00\x00\xFF\x00", 8);  // transparent index 255
  out += char(0x2C);
  word(0), word(0), word(img.width()), word(img.height());
  out += char(0);
  out += char(8);  // minimum code size
  QByteArray data;
  std::uint32_t bits = 0;
  int count = 0;
  auto code = [&](int c) {
    bits |= static_cast<std::uint32_t>(c) << count;
    count += 9;
    while (count >= 8) {
      data += char(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  int sinceClear = 0;
  code(256);
  for (std::uint8_t p : pixels) {
    if (sinceClear == 250) {
      code(256);
      sinceClear = 0;
    }
    code(p);
    ++sinceClear;
  }
  code(257);
  if (count > 0) data += char(bits & 0xFF);
  for (int i = 0; i < data.size(); i += 255) {
    const QByteArray block = data.mid(i, 255);
    out += char(block.size());
    out += block;
  }
  out += char(0);
  out += char(0x3B);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// A level badge: a rounded tag in the colour of the level's bracket with
// its index, 20 x 16.
QImage DrawLevelBadge(int index) {
  QImage img(20, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor colour = index <= 1    ? QColor(150, 150, 150)
                        : index <= 5  ? QColor(230, 150, 0)
                        : index <= 12 ? QColor(40, 150, 230)
                        : index <= 19 ? QColor(40, 170, 90)
                                      : QColor(220, 50, 60);
  p.setBrush(colour);
  p.setPen(colour.darker(130));
  p.drawRoundedRect(QRect(0, 1, 19, 14), 3, 3);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setPixelSize(10);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(0, 1, 20, 14), Qt::AlignCenter, QString::number(index));
  return img;
}

// An avatar of `size` pixels: a head and shoulders on a background whose
// hue follows the number; 0 (the visitor's) in grey.
QImage DrawAvatar(int n, int size) {
  QImage img(size, size, QImage::Format_RGB32);
  const QColor back = n == 0 ? QColor(200, 205, 212) : QColor::fromHsv((n * 47) % 360, 90, 235);
  img.fill(back);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 50.0, size / 50.0);
  const QColor figure = n == 0 ? QColor(245, 246, 248) : QColor::fromHsv((n * 47 + 180) % 360, 60, 250);
  if (n >= 17 && n <= 28) {
    // The zodiac: the animal's character.
    static const char* const kAnimals[12] = {"鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊", "猴", "鸡", "狗", "猪"};
    QFont font = p.font();
    font.setPixelSize(30);
    font.setBold(true);
    p.setFont(font);
    p.setPen(figure.darker(170));
    p.drawText(QRectF(0, 0, 50, 50), Qt::AlignCenter, QString::fromUtf8(kAnimals[n - 17]));
    return img;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(figure);
  p.drawEllipse(QPointF(25, 19), 9.5, 10);
  QPainterPath body;
  body.moveTo(7, 50);
  body.cubicTo(7, 33, 43, 33, 43, 50);
  p.drawPath(body);
  return img;
}

// The badge of the room's mayor or mayoress: a small crown over a ribbon
// with the title's first character.
QImage DrawTitleBadge(const QColor& colour, const QString& mark) {
  QImage img(20, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  QPolygon crown;
  crown << QPoint(2, 6) << QPoint(2, 1) << QPoint(6, 4) << QPoint(10, 0) << QPoint(14, 4) << QPoint(18, 1)
        << QPoint(18, 6);
  p.setBrush(QColor(250, 200, 30));
  p.setPen(QColor(190, 140, 0));
  p.drawPolygon(crown);
  p.setBrush(colour);
  p.setPen(colour.darker(130));
  p.drawRect(QRect(1, 6, 18, 9));
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setPixelSize(9);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(1, 6, 19, 10), Qt::AlignCenter, mark);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: morvia_chatres <room-resource folder>\n");
    return 2;
  }
  const QDir root(QString::fromLocal8Bit(argv[1]));
  for (const char* sub : {"face", "colorword", "icon", "head"})
    if (!root.mkpath(QString::fromLatin1(sub))) return 1;

  // Faces: two groups; the first holds a set of 60 (two pages) and a set of
  // 12, the second a VIP set (face numbers above 500).
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<Faces>\n";
  auto set = [&](const QString& name, const QString& group, int type, int first, int count, bool vip) {
    xml += QStringLiteral("  <Face name=\"%1\" group=\"%2\" type=\"%3\">\n").arg(name, group).arg(type).toUtf8();
    for (int n = first; n < first + count; ++n) {
      const QString pic = QStringLiteral("%1.png").arg(n);
      if (!DrawFace(n, vip).save(root.filePath(QStringLiteral("face/") + pic))) std::exit(1);
      xml += QStringLiteral("    <Item pic=\"%1\" tip=\"表情%2\" index=\"%2\"/>\n").arg(pic).arg(n).toUtf8();
    }
    xml += "  </Face>\n";
  };
  set(QStringLiteral("经典"), QStringLiteral("默认"), 0, 1, 60, false);
  set(QStringLiteral("心情"), QStringLiteral("默认"), 0, 61, 12, false);
  set(QStringLiteral("会员"), QStringLiteral("会员"), 1, 501, 10, true);
  xml += "</Faces>\n";
  if (!Write(root.filePath(QStringLiteral("face/face.xml")), xml)) return 1;

  // Colour words.
  struct Word {
    int index;
    const char* name;
    QColor colour;
  };
  const Word words[] = {{1, "欢迎", QColor(230, 80, 120)},  {2, "鼓掌", QColor(240, 140, 30)},
                        {3, "好听", QColor(60, 160, 220)},  {4, "加油", QColor(80, 180, 90)},
                        {5, "晚安", QColor(120, 100, 200)}, {12, "生日快乐", QColor(220, 60, 60)}};
  QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<Colorword>\n";
  for (const Word& w : words) {
    const QString pic = QStringLiteral("cw%1.png").arg(w.index);
    if (!DrawColourWord(QString::fromUtf8(w.name), w.colour).save(root.filePath(QStringLiteral("colorword/") + pic)))
      return 1;
    list +=
        QStringLiteral(
            "  <word index=\"%1\" name=\"%2\" html=\"&lt;img src=&quot;images/%3&quot; alt=&quot;%2&quot;/&gt;\"/>\n")
            .arg(w.index)
            .arg(QString::fromUtf8(w.name), pic)
            .toUtf8();
  }
  list += "</Colorword>\n";
  if (!EncryptFile(list.toStdString(),
                   root.filePath(QStringLiteral("colorword/colorword.xml")).toLocal8Bit().constData(),
                   DataFileKeyPhrase()))
    return 1;

  // The whisper icon.
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  {
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(222, 0, 255));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 2, 14, 10), 4, 4);
    QPolygonF tail;
    tail << QPointF(4, 11) << QPointF(4, 15) << QPointF(8, 11);
    p.drawPolygon(tail);
  }
  if (!icon.save(root.filePath(QStringLiteral("icon/qiaoqiao.png")))) return 1;

  // The member list's level badges, one per level code of the level table.
  const int codes[28] = {0,    100,  150,  200,  210,  230,  260,  300,  400,  500,  600,  700,  800,  900,
                         1000, 1010, 1020, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1750, 1800, 1820, 1850};
  for (int index = 0; index < 28; ++index)
    if (!SaveGif(DrawLevelBadge(index), root.filePath(QStringLiteral("head/%1.gif").arg(codes[index])))) return 1;
  // The mayor's and mayoress's badges of the chat lines, and the marks of
  // the mayor notices.
  const QImage mayor = DrawTitleBadge(QColor(200, 40, 40), QStringLiteral("M"));
  const QImage mayoress = DrawTitleBadge(QColor(220, 60, 150), QStringLiteral("F"));
  if (!SaveGif(mayor, root.filePath(QStringLiteral("head/Mayor.gif"))) ||
      !SaveGif(mayoress, root.filePath(QStringLiteral("head/MrsMayor.gif"))) ||
      !mayor.save(root.filePath(QStringLiteral("head/Major.png"))) ||
      !mayoress.save(root.filePath(QStringLiteral("head/Madam.png"))))
    return 1;

  // head.xml: each level code's picture and tip, and the state pictures
  // under negative codes. The level's picture is its animation too: the
  // member list draws the animation for every member from the black VIPs on
  // (the still picture only for registered members and VIPs), the lobby's
  // header and the chat lines the still one.
  QByteArray heads = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Heads>\n";
  for (int index = 0; index < 28; ++index) {
    const QString tip = index == 0 ? QStringLiteral("游客") : QStringLiteral("%1级会员").arg(index);
    heads +=
        QStringLiteral(
            "  <Head index=\"%1\" level=\"%2\" tip=\"%3\" pic=\"%2.gif\" gif=\"%2.gif\" lobbylevelpic=\"%2.gif\"/>\n")
            .arg(index)
            .arg(codes[index])
            .arg(tip)
            .toUtf8();
  }
  struct State {
    int code;
    const char* file;
    const char* mark;
    const char* tip;
    QColor colour;
  };
  const State states[] = {{-1, "camera", "视", "有摄像头", QColor(40, 150, 230)},
                          {-2, "publicmic", "麦", "公麦", QColor(230, 120, 0)},
                          {-3, "queue", "排", "排麦中", QColor(120, 120, 120)},
                          {-4, "perform", "演", "表演中", QColor(200, 40, 120)},
                          {-5, "private", "私", "私麦", QColor(120, 80, 200)},
                          {-6, "consent", "许", "私麦（需同意）", QColor(90, 60, 170)},
                          {-9, "autoqueue", "自", "自动排麦", QColor(60, 160, 120)},
                          {-10, "oneonone", "单", "一对一视频", QColor(30, 130, 180)}};
  for (const State& st : states) {
    const QString file = QStringLiteral("%1.gif").arg(QLatin1String(st.file));
    if (!SaveGif(DrawTitleBadge(st.colour, QString::fromUtf8(st.mark)), root.filePath(QStringLiteral("head/") + file)))
      return 1;
    heads += QStringLiteral("  <Head index=\"%1\" level=\"%1\" tip=\"%2\" pic=\"%3\"/>\n")
                 .arg(st.code)
                 .arg(QString::fromUtf8(st.tip), file)
                 .toUtf8();
  }
  // The mayor's and mayoress's badges take a member's level cell, which
  // shows their animation: they name it as well as the still picture.
  heads += "  <Head index=\"-7\" level=\"-7\" tip=\"市长\" pic=\"Mayor.gif\" gif=\"Mayor.gif\"/>\n";
  heads += "  <Head index=\"-8\" level=\"-8\" tip=\"市长夫人\" pic=\"MrsMayor.gif\" gif=\"MrsMayor.gif\"/>\n";
  heads += "</Heads>\n";
  {
    QFile out(root.filePath(QStringLiteral("head/head.xml")));
    if (!out.open(QIODevice::WriteOnly) || out.write(heads) != heads.size()) return 1;
  }

  // enterroomtip.xml: the rich members whose presence at the room's login
  // gets a line of its own, by their kind ids 0, 1, 2 (the level indexes 14,
  // 17, 22: 大亨, 超亨, 财主), each with its colour and its level badge. A
  // star id (a title a member carries) would get an entry of its own; this
  // site's service gives none.
  {
    struct Tip {
      int id;
      const char* name;
      const char* rgb;
      int level;  // whose badge is the tip's picture
    };
    const Tip tips[] = {{0, "大亨", "#FF6600", 14}, {1, "超亨", "#FF3300", 17}, {2, "财主", "#CC0066", 22}};
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Enterroomtips>\n";
    for (const Tip& t : tips) {
      list += QStringLiteral("  <Enterroomtip name=\"%1\" id=\"%2\" rgb=\"%3\" stargif=\"%4.gif\"/>\n")
                  .arg(QString::fromUtf8(t.name))
                  .arg(t.id)
                  .arg(QLatin1String(t.rgb))
                  .arg(codes[t.level])
                  .toUtf8();
    }
    list += "</Enterroomtips>\n";
    QFile out(root.filePath(QStringLiteral("head/enterroomtip.xml")));
    if (!out.open(QIODevice::WriteOnly) || out.write(list) != list.size()) return 1;
  }

  // imageheader.xml: the avatars (large 50 x 50 and small 20 x 20) by
  // category: 0 the visitor's, 1 men, 2 women, 3 the zodiac.
  if (!QDir(root.path()).mkpath(QStringLiteral("imageheader"))) return 1;
  QByteArray avatars = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<ImageHeaders>\n";
  const int categories[][2] = {{0, 0}, {1, 1}, {9, 2}, {17, 3}};  // first index, type
  const int ends[] = {1, 9, 17, 29};
  for (int c = 0; c < 4; ++c) {
    if (c > 0) avatars += "  </ImageHeader>\n";
    avatars += QStringLiteral("  <ImageHeader type=\"%1\">\n").arg(categories[c][1]).toUtf8();
    for (int n = categories[c][0]; n < ends[c]; ++n) {
      const QString stem = QStringLiteral("avatar%1").arg(n);
      if (!DrawAvatar(n, 50).save(root.filePath(QStringLiteral("imageheader/%1.bmp").arg(stem)), "BMP") ||
          !DrawAvatar(n, 20).save(root.filePath(QStringLiteral("imageheader/%1-1.bmp").arg(stem)), "BMP"))
        return 1;
      avatars += QStringLiteral("    <Item index=\"%1\" pic=\"%2\"/>\n").arg(n).arg(stem).toUtf8();
    }
  }
  avatars += "  </ImageHeader>\n</ImageHeaders>\n";
  QFile out(root.filePath(QStringLiteral("imageheader/imageheader.xml")));
  return out.open(QIODevice::WriteOnly) && out.write(avatars) == avatars.size() ? 0 : 1;
}
