// What the gift show tests share: the application object, the settings with
// the installed skin and room resources, and a site folder of the test's own
// holding gift pictures drawn here.
#pragma once

#include <filesystem>
#include <string>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "RoomTestHome.h"
#include "core/AppConfig.h"

namespace giftstest {

inline std::filesystem::path SiteFolder() { return roomtest::Home() / "site"; }

// A gift picture: a round sweet of the colour, w x h pixels.
inline void DrawGift(int id, QColor colour, int w = 24, int h = 24) {
  std::filesystem::create_directories(SiteFolder() / "gift");
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(QPen(colour.darker(150), 2));
  p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
  p.end();
  char name[32];
  std::snprintf(name, sizeof name, "%06d.png", id);
  image.save(QString::fromStdString((SiteFolder() / "gift" / name).string()), "PNG");
}

// The settings of the whole test program, set once before any folder is
// asked for (the client keeps its folders from the first call).
inline CAppConfig& Config() {
  static CAppConfig* config = [] {
    roomtest::EnsureApp();
    auto* c = new CAppConfig();
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/";
    c->m_strSkinFolder = CString(out + "skin/skin_blue/");
    c->m_strInstallRoot = CString(out);
    c->m_strKtvResFolder = CString(out + "ktvres");
    c->m_strSiteFolder = CString(QString::fromStdString(SiteFolder().string()));
    std::filesystem::create_directories(SiteFolder());
    g_pAppConfig = c;
    DrawGift(406, QColor(255, 80, 140));
    DrawGift(417, QColor(80, 160, 255));
    return c;
  }();
  return *config;
}

inline std::string ShotsFolder() {
  std::filesystem::create_directories(MORVIA_SHOTS_DIR);
  return MORVIA_SHOTS_DIR;
}

}  // namespace giftstest
