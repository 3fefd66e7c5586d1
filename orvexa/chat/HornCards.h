// The background cards of a big horn (CBroadCardDlg): a chooser with up to
// four group tabs over a grid of numbered pictures (CBroadCardPage), one
// page at a time. The chosen card's record goes to the composer, which
// keeps its number, shows it in the preview and sends it with the horn.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <BMPButton.h>
#include <SkinList.h>

#include <platform/cstring.h>
#include <platform/dc.h>

namespace chat {

struct BroadCardItem {
  int index = 0;      // the card number the horn carries
  int groupType = 0;  // the group's "type"
  CString tip;
  CString pictureName;  // relative to "Broad/"
  CString fullPath;
  std::shared_ptr<CBitmap> picture;  // loaded on first drawing
};

// A catalogue: groups by key (the later of a repeated key wins) and the tab
// names in file order. Mode 1 the background pictures, 2 the cards.
struct BroadCardCatalogue {
  std::map<CString, std::vector<BroadCardItem>> groups;
  std::vector<CString> tabNames;
};
// The catalogue's file name (relative to the site or room-resource folder).
const wchar_t* BroadCardFile(int mode);
// Reads a catalogue; false for an empty path or a file that does not load.
// `siteFolder` and `resFolder` resolve the pictures.
bool LoadBroadCards(const CString& path, int mode, const CString& siteFolder, const CString& resFolder,
                    BroadCardCatalogue* out);
// The group key of tab i: "i" (mode 1) or (i + 1) x 1000 (mode 2).
CString BroadCardTabKey(int mode, int tab);
// Pages of a group: ceiling of items / page size; 0 for an empty group.
int BroadCardPageCount(int items, int pageSize);

class CBroadCardPage : public CSkinList {
 public:
  CBroadCardPage();
  void AddCard(const BroadCardItem& item);
  void RemoveAllCards();
  const std::vector<BroadCardItem>& Cards() const { return m_cards; }
  int m_cellWidth = 60;
  int m_cellHeight = 70;
  int m_hover = -1;
  // A click on a cell (client point); the card chosen or -1.
  int ClickAt(POINT point);

 protected:
  void DrawItem(CDC* dc, int index, RECT* itemRect) override;
  void DrawBackground(CDC* dc) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::vector<BroadCardItem> m_cards;
  bool m_tracking = false;
};

class CBroadCardDlg : public CDialog {
 public:
  enum : UINT { kPageId = 7301, kPreviousId = 7302, kNextId = 7303, kFirstTabId = 7304 };
  CBroadCardDlg() = default;
  void SetMode(int mode) { m_mode = mode; }
  int Mode() const { return m_mode; }
  void SelectGroup(const CString& key);
  void SelectTab(int tab);
  void PreviousPage();
  void NextPage();
  int CurrentPage() const { return m_page; }
  int PageCount() const { return m_pages; }
  int TabCount() const { return m_tabCount; }
  CBroadCardPage& Grid() { return m_grid; }
  CBMPButton& PreviousButton() { return m_previous; }
  CBMPButton& NextButton() { return m_next; }
  const BroadCardCatalogue& Catalogue() const { return m_catalogue; }

 protected:
  CSize InitialSize() const override { return CSize(300, 220); }
  DWORD DialogStyle() const override { return WS_POPUP; }
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }

 private:
  void ShowPage();
  void UpdatePageButtons();

  int m_mode = 2;
  int m_pageSize = 6;
  BroadCardCatalogue m_catalogue;
  CString m_key = L"-1";
  const std::vector<BroadCardItem>* m_current = nullptr;
  int m_page = 1;
  int m_pages = 1;
  int m_tabCount = 4;
  CBroadCardPage m_grid;
  CBMPButton m_previous, m_next;
  CBMPButton m_tabs[6];
};

}  // namespace chat
