// The wizard's look and language: the skin's colours and Qt's own Chinese
// texts (its file dialog, its standard buttons and messages).
#pragma once

#include <QPalette>

class QApplication;
class QCoreApplication;

namespace palvex {

// Loads Qt's Chinese translations (Debian package qt6-translations-l10n)
// whatever the system's language, since the interface is Chinese; false when
// they are not installed.
bool InstallQtTranslations(QCoreApplication* app);

// The skin's palette for the wizard's widgets.
QPalette SkinPalette();

// Fusion style with the skin's palette and the Chinese translations.
void ApplyLook(QApplication* app);

}  // namespace palvex
