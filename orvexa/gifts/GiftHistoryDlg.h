// The gift history dialog (CGiftDetailDlg, "消费明细"): the room's gift
// records in four lists (gifts sent, gifts received, shells obtained,
// shells spent) with the list's total in units of ten thousand. Opened
// modally from the gift panel's history button and when the room's frame
// closes with a history that is not empty.
#pragma once

#include <array>

#include "BMPButton.h"
#include "BaseDlg.h"
#include "BitmapEx.h"
#include "GiftHistory.h"
#include "SmpList.h"

namespace gifts {

class CGiftDetailDlg : public CBaseDlg {
 public:
  static constexpr UINT kTabSent = 3601;
  static constexpr UINT kTabReceived = 3602;
  static constexpr UINT kListId = 3603;
  static constexpr UINT kOkId = 3604;
  static constexpr UINT kTabShellsGot = 3605;
  static constexpr UINT kTabShellsSpent = 3606;

  explicit CGiftDetailDlg(CWnd* parent);

  void AddRecord(const GiftDetailItem& item) { m_table.AddRecord(item); }
  int AddEntry(const std::wstring& giftName, const std::wstring& userName, std::int32_t userId, std::int64_t amount,
               std::int32_t score, std::int32_t count, std::int32_t type, std::int32_t noMerge) {
    return m_table.AddEntry(giftName, userName, userId, amount, score, count, type, noMerge);
  }
  // Fills the report list with the list of a type and sets the total.
  void Fill(int type);
  // A selecting command (3601, 3602, 3605, 3606), as its button does.
  void Select(UINT command);

  int SelectedType() const { return m_selected; }
  const std::wstring& TotalText() const { return m_total; }
  std::wstring TotalLine() const;
  CSmpList& List() { return m_list; }
  const GiftHistoryTable& Table() const { return m_table; }

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnShowWindow(BOOL show, UINT status) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void DrawBody(CDC* dc, RECT* content) override;

 private:
  void Layout();
  CBMPButton& TabOf(UINT command);

  GiftHistoryTable m_table;
  int m_selected = kHistoryReceived;
  std::wstring m_total = L"0";
  CBMPButton m_sent, m_received, m_ok, m_shellsGot, m_shellsSpent;
  CSmpList m_list;
  CBitmapEx m_tabBar;
  bool m_hasTabBar = false;
};

}  // namespace gifts
