// The avatar picker of the personal settings: a drop-down with the
// catalogue's avatars one category at a time ("男性", "女性", "生肖") in a
// grid of 60 x 60 cells. A click on an avatar hides it and reports the
// avatar's index to its notify window; losing activation hides it.
#pragma once

#include <platform/window.h>

#include <string>
#include <vector>

#include "BMPButton.h"
#include "BitmapEx.h"
#include "SkinList.h"

// The page's report and the picker's: wParam the page, lParam the chosen
// avatar's index as text (valid until the page is refilled).
inline constexpr UINT WM_AVATAR_PICKED = WM_USER + 102;  // 1126

class CHeaderPage : public CSkinList {
 public:
  CHeaderPage() : CSkinList(TRUE) {}
  ~CHeaderPage() override;
  // False when the index is shown already or its large picture does not load.
  BOOL AddAvatar(const std::wstring& index);
  void Clear();
  int Selected() const { return m_selected; }
  int Count() const { return static_cast<int>(m_items.size()); }
  const std::wstring& IndexText(int i) const { return m_items[static_cast<size_t>(i)].index; }

 protected:
  void DrawItem(CDC* dc, int index, RECT* itemRect) override;
  void DrawBackground(CDC* dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

 private:
  struct Item {
    std::wstring index;
    HBITMAP picture = nullptr;  // a reference of the member pictures
  };
  int m_selected = -1;
  std::vector<Item> m_items;
};

class CHeaderDlg : public CDialog {
 public:
  static constexpr UINT kPageId = 3701;
  static constexpr UINT kFirstTabId = 3702;

  CHeaderDlg() : CDialog(1002, nullptr) {}
  ~CHeaderDlg() override;
  void SetNotifyWindow(HWND notify) { m_notify = notify; }
  // Fills the page with one category (1 men, 2 women, 3 the zodiac); a
  // category the catalogue lacks leaves the page as it was.
  void ShowCategory(int category);
  CHeaderPage& Page() { return m_page; }
  CBMPButton& Tab(int i) { return m_tabs[i]; }

 protected:
  CSize InitialSize() const override { return CSize(260, 210); }
  DWORD DialogStyle() const override { return WS_POPUP | WS_SYSMENU; }
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }

 private:
  bool LoadLayout();

  HWND m_notify = nullptr;
  CHeaderPage m_page;
  CBMPButton m_tabs[3];
  CBitmapEx m_background;
};
