/*
 * Gives the wizard one look and one language whatever the desktop is set to. ApplyLook needs an
 * existing application and sets the style, then the palette built from the skin's constants, then
 * Qt's translations.
 */
#include "appearance.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include "skin_palette.h"

namespace palvex {

bool InstallQtTranslations(QCoreApplication* app) {
  // installTranslator takes no ownership, so the application, as parent, keeps the translator
  // alive after this function returns.
  auto* translator = new QTranslator(app);
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

QPalette SkinPalette() {
  QPalette palette;
  const QColor body = QColor::fromRgb(skin_palette::kBody);
  const QColor glyph = QColor::fromRgb(skin_palette::kGlyph);
  palette.setColor(QPalette::Window, QColor::fromRgb(skin_palette::kFooter));
  palette.setColor(QPalette::WindowText, glyph);
  palette.setColor(QPalette::Base, body);
  palette.setColor(QPalette::AlternateBase, QColor::fromRgb(skin_palette::kAccentSoft));
  palette.setColor(QPalette::Text, glyph);
  palette.setColor(QPalette::Button, body);
  palette.setColor(QPalette::ButtonText, glyph);
  palette.setColor(QPalette::Highlight, QColor::fromRgb(skin_palette::kAccent));
  palette.setColor(QPalette::HighlightedText, body);
  palette.setColor(QPalette::Link, QColor::fromRgb(skin_palette::kAccentDark));
  palette.setColor(QPalette::Light, body);
  palette.setColor(QPalette::Midlight, QColor::fromRgb(skin_palette::kSeparator));
  palette.setColor(QPalette::Mid, QColor::fromRgb(skin_palette::kBorder));
  palette.setColor(QPalette::Dark, QColor::fromRgb(skin_palette::kBorder));
  // The calls above set a colour for every group, disabled included, so these must come after them
  // or be overwritten.
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, QColor::fromRgb(skin_palette::kGlyphDisabled));
  }
  return palette;
}

void ApplyLook(QApplication* app) {
  // The style goes first because setting one can reset the palette. A null style leaves the
  // current one.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  QApplication::setPalette(SkinPalette());
  // The result is ignored on purpose of going on: without the translations only Qt's own texts are
  // affected.
  InstallQtTranslations(app);
}

}  // namespace palvex
