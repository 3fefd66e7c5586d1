// The row of up to six skinned tabs that the stamp picker and the bag dialog
// show above their pages: 70 x 27 each, side by side from x 6 at y 36.
#pragma once

#include <array>
#include <memory>

#include "BMPButton.h"

class CTabRow {
 public:
  static constexpr int kMaxTabs = 6;
  // Makes tab `index` (command firstId + index) with its caption; an index
  // of six or more makes nothing.
  void Make(CWnd* parent, UINT firstId, int index, const CString& caption);
  // Drops every tab.
  void Clear();
  // Draws tab `index` selected and every other one not.
  void Select(int index);
  // Puts the tabs at their places.
  void Place();
  int Count() const { return m_count; }

 private:
  std::array<std::unique_ptr<CBMPButton>, kMaxTabs> m_tabs;
  int m_count = 0;
};
