// Makes the room's stamp resources from our own sources at build time:
//
//   sealres <room-resource folder> <skin folder>
//
// writes <room-resource folder>/Seal/seal.xml (the four shipped groups of
// include/props/ShippedStamps.h), each stamp's catalogue picture
// seal/<id>.png (48 x 36) and its worn picture seal/<id>_a.png (a small
// seal drawn beside names, 34 x 16), and the rank page's style sheet and
// scripts under <skin folder>/rank/.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QTextStream>

#include <cstdio>

#include <props/ShippedStamps.h>

namespace {

QColor GroupColour(int group) {
  const std::uint32_t rgb = shipped_stamps::kGroups[group].colour;
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A seal: a rounded frame with the title inside, in the group's colour.
QImage DrawSeal(const QString& title, const QColor& colour, int width, int height, int fontPixels, bool filled) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF frame(1, 1, width - 2, height - 2);
  p.setPen(QPen(colour, filled ? 1.0 : 1.6));
  p.setBrush(filled ? QBrush(colour) : QBrush(QColor(255, 255, 255, 230)));
  p.drawRoundedRect(frame, 4, 4);
  if (!filled) {
    p.setPen(QPen(colour, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame.adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
  }
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(fontPixels);
  font.setBold(true);
  p.setFont(font);
  p.setPen(filled ? QColor(Qt::white) : colour);
  p.drawText(frame, Qt::AlignCenter, title);
  return image;
}

bool WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(text) == text.size();
}

QString Escaped(const char* text) { return QString::fromUtf8(text).toHtmlEscaped(); }

// The compere room places the page 20 pixels wider than its column (where a
// scroll bar would stand), so the content keeps clear of that strip.
const char kStyle[] = R"(body{margin:0;font:12px "WenQuanYi Micro Hei",sans-serif;color:#33414f;background:#fff}
.rank{padding:4px 26px 4px 6px}
.tit{display:flex;justify-content:space-between;align-items:center;border-bottom:2px solid #1e88e5;height:28px}
.tit h4{margin:0;font-size:14px;color:#1565c0}
.right_link a{display:inline-block;padding:2px 8px;margin-left:2px;color:#33414f;text-decoration:none;border-radius:3px}
.right_link a.on{background:#1e88e5;color:#fff}
.userinfo ul{list-style:none;margin:0;padding:0}
.userinfo li{display:flex;align-items:center;height:26px;border-bottom:1px dashed #e3eaf1}
.l{flex:none}.r{margin-left:auto}
.rank_num,.rank_num1,.rank_num2,.rank_num3{width:22px;text-align:center}
.rank_num span{color:#8a97a5}
.rank_num1 span,.rank_num2 span,.rank_num3 span{display:inline-block;width:16px;height:16px;line-height:16px;border-radius:8px;color:#fff}
.rank_num1 span{background:#e53935}.rank_num2 span{background:#fb8c00}.rank_num3 span{background:#fdd835;color:#5d4a00}
.user_head{width:26px;text-align:center}.user_head img{max-width:20px;max-height:20px;vertical-align:middle}
.user_info{overflow:hidden;white-space:nowrap;text-overflow:ellipsis;max-width:60%}
.user_id{color:#e53935;font-weight:bold;padding-right:4px}
.clear{clear:both}
)";

// The page's tabs without a library: the page names a "jquery.min.js" and a
// "tab.js"; ours are small scripts of our own (the first an empty stand-in
// the page loads first).
const char kJquery[] = "/* The rank page's helpers are in tab.js. */\n";
const char kTab[] = R"((function () {
  function show(n) {
    for (var i = 1; i <= 3; i++) {
      var t = document.getElementById('rank_t' + i), b = document.getElementById('rank_b' + i);
      if (t) t.className = i === n ? 'on' : '';
      if (b) b.style.display = i === n ? '' : 'none';
    }
  }
  document.addEventListener('DOMContentLoaded', function () {
    for (var i = 1; i <= 3; i++) {
      (function (n) {
        var t = document.getElementById('rank_t' + n);
        if (t) t.addEventListener('click', function (e) { e.preventDefault(); show(n); });
      })(i);
    }
  });
})();
)";

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: sealres <room-resource folder> <skin folder>\n");
    return 2;
  }
  const QDir res(QString::fromLocal8Bit(argv[1]));
  const QDir skin(QString::fromLocal8Bit(argv[2]));
  if (!res.mkpath("Seal") || !res.mkpath("seal") || !skin.mkpath("rank/js")) {
    std::fprintf(stderr, "sealres: cannot make the output folders\n");
    return 1;
  }
  QString xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Seals>\n";
  auto addStamp = [&](const shipped_stamps::Stamp& s) {
    xml += QString("    <Picture id=\"%1\" name=\"%2\" price=\"%3\" type=\"%4\" tip=\"时效:30分钟\"/>\n")
               .arg(s.id)
               .arg(Escaped(s.name))
               .arg(s.price)
               .arg(s.stampType);
    const QString title = QString::fromUtf8(s.name);
    const QColor colour = GroupColour(s.group);
    const QImage picture = DrawSeal(title, colour, 48, 36, title.size() > 2 ? 11 : 14, false);
    const QImage worn = DrawSeal(title, colour, 34, 16, title.size() > 2 ? 9 : 11, true);
    return picture.save(res.filePath(QString("seal/%1.png").arg(s.id))) &&
           worn.save(res.filePath(QString("seal/%1_a.png").arg(s.id)));
  };
  for (int g = 0; g < static_cast<int>(shipped_stamps::kGroups.size()); ++g) {
    const shipped_stamps::Group& group = shipped_stamps::kGroups[g];
    xml += QString("  <seal type=\"%1\" index=\"%2\">\n").arg(Escaped(group.caption)).arg(group.index);
    if (group.stampType == 0 && !addStamp(*shipped_stamps::Find(shipped_stamps::kCrownId))) return 1;
    for (int i = 0; i < group.count; ++i)
      if (!addStamp(*shipped_stamps::Find(group.firstId + 2 * i))) {
        std::fprintf(stderr, "sealres: cannot write the pictures of stamp %d\n", group.firstId + 2 * i);
        return 1;
      }
    xml += "  </seal>\n";
  }
  xml += "</Seals>\n";
  if (!WriteText(res.filePath("Seal/seal.xml"), xml.toUtf8()) ||
      !WriteText(skin.filePath("rank/style.css"), QByteArray(kStyle)) ||
      !WriteText(skin.filePath("rank/js/jquery.min.js"), QByteArray(kJquery)) ||
      !WriteText(skin.filePath("rank/js/tab.js"), QByteArray(kTab))) {
    std::fprintf(stderr, "sealres: cannot write the catalogue or the rank page's files\n");
    return 1;
  }
  return 0;
}
