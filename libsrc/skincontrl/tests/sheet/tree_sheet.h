// The tree's rows of the review sheet.
#pragma once

#include <utility>
#include <vector>

#include <QImage>
#include <QString>

struct SheetRow {
  QString title;
  std::vector<std::pair<QString, QImage>> tiles;
};

// Draws a tree of a few hundred items in each of its states; the caller
// owns the application and the skin.
std::vector<SheetRow> TreeSheetRows();
