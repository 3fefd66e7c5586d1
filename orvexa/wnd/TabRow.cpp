/*
 * Keeps owner-drawn tab buttons in fixed slots by index and applies selection and placement to the
 * slots below m_count that hold a button.
 */
#include "TabRow.h"

void CTabRow::Make(CWnd* parent, UINT firstId, int index, const CString& caption) {
  if (index < 0 || index >= kMaxTabs) return;
  auto tab = std::make_unique<CBMPButton>();
  tab->Create(caption, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{6 + 70 * index, 36, 76 + 70 * index, 63}, parent,
              firstId + static_cast<UINT>(index));
  tab->SetBitmap(L"controls/tab/defaultTab.bmp", 4);
  m_tabs[index] = std::move(tab);
  // The count is the highest index made plus one: making only tab 3 gives 4.
  m_count = std::max(m_count, index + 1);
}

void CTabRow::Clear() {
  for (auto& tab : m_tabs) tab.reset();
  m_count = 0;
}

void CTabRow::Select(int index) {
  for (int i = 0; i < m_count; ++i)
    if (m_tabs[i]) m_tabs[i]->SetSelected(i == index);
}

void CTabRow::Place() {
  for (int i = 0; i < m_count; ++i)
    if (m_tabs[i] && m_tabs[i]->GetSafeHwnd()) m_tabs[i]->MoveWindow(6 + 70 * i, 36, 70, 27);
}
