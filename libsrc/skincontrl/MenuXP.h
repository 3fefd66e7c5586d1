// The pop-up menu of the client's context menus: every entry is drawn from
// an item object, in a flat style with a light background, a tinted icon
// column, a coloured selection bar, optional icons, check marks,
// accelerator texts (after a tab), separators and an optional vertical side
// bar. The owner builds it with the Append operations and shows it with
// TrackPopupMenu; the chosen command reaches the owner as WM_COMMAND (or is
// returned with TPM_RETURNCMD).
#pragma once

#include <memory>
#include <vector>

#include <platform/dc.h>
#include <platform/window.h>

#include "OwnerDraw.h"

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_MENUBARBREAK = 0x0020;
constexpr UINT MF_MENUBREAK = 0x0040;
constexpr UINT MF_OWNERDRAW = 0x0100;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_DEFAULT = 0x1000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

class CMenuXPItem {
 public:
  static constexpr DWORD kTag = 0x505A0A0;
  CMenuXPItem() = default;
  virtual ~CMenuXPItem();
  CMenuXPItem(const CMenuXPItem&) = delete;
  CMenuXPItem& operator=(const CMenuXPItem&) = delete;

  DWORD m_dwMagicNum = kTag;
  UINT m_dwID = 0;
  bool m_bSeparator = false;
  bool m_bSideBar = false;
  bool m_bButtonOnly = false;  // icon only, as wide as high
  CString m_strText;
  HICON m_hIcon = nullptr;  // owned
  int m_nSize = 16;
};

class CMenuXPText : public CMenuXPItem {
 public:
  CMenuXPText(UINT id, LPCWSTR text) {
    m_dwID = id;
    m_strText = text ? text : L"";
  }
};

class CMenuXPSeparator : public CMenuXPItem {
 public:
  CMenuXPSeparator() { m_bSeparator = true; }
};

class CMenuXPPopupWnd;

class CMenuXP {
 public:
  CMenuXP();
  virtual ~CMenuXP();
  CMenuXP(const CMenuXP&) = delete;
  CMenuXP& operator=(const CMenuXP&) = delete;

  // Building.
  BOOL AppendItem(CMenuXPItem* item);
  BOOL AppendText(UINT id, LPCWSTR text);
  void AppendSeparator();
  BOOL AppendPopup(CMenuXP* popup, CMenuXPItem* item);
  // Always asks for position 5 (past the end: appended).
  BOOL InsertPopup(CMenuXP* popup, CMenuXPItem* item);
  BOOL SetItemText(UINT id, LPCWSTR text);
  BOOL SetItemText(UINT id, UINT, LPCWSTR text) { return SetItemText(id, text); }
  // The same with a new text item.
  BOOL InsertPopup(CMenuXP* popup, LPCWSTR text) { return popup && InsertPopup(popup, new CMenuXPText(0, text)); }
  void DestroyItems();
  // Entry state: MF_GRAYED, MF_CHECKED, MF_DEFAULT by command id.
  BOOL EnableMenuItem(UINT id, UINT flags);
  BOOL CheckMenuItem(UINT id, UINT flags);

  int GetMenuItemCount() const { return static_cast<int>(m_entries.size()); }
  UINT GetMenuItemID(int pos) const;
  CMenuXPItem* GetItem(int pos) const;
  UINT GetMenuState(int pos) const;
  CMenuXP* GetSubMenu(int pos) const;

  // Shows the menu at (x, y) in screen coordinates and runs until an entry
  // is chosen or the menu is dismissed. With TPM_RETURNCMD the chosen id
  // (0 for none) is returned; otherwise it is posted to the owner as
  // WM_COMMAND and the result is TRUE when one was chosen.
  UINT TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);
  // The window of a running TrackPopupMenu (for tests and hosts).
  CWnd* GetPopupWindow() const;
  // Where a menu of `size` opened at `at` lies within `area` (the available
  // area of the screen it opens on): opened leftwards or upwards so that it
  // ends at `flipEnd` when it does not fit rightwards or downwards and does
  // that way, else pushed back inside the area's edge.
  static CRect PlacePopup(CPoint at, CSize size, const CRect& area, POINT flipEnd);
  // The available area (without panels) of the screen holding the point,
  // or of the primary screen when none does.
  static CRect AvailableAreaAt(int x, int y);

  virtual void MeasureItem(LPMEASUREITEMSTRUCT mis);
  virtual void DrawItem(LPDRAWITEMSTRUCT dis);

  // Look.
  COLORREF m_clrBackGround = 0xFAFAFA;
  COLORREF m_clrSelectedBar = 0xDEAD3F;
  COLORREF m_clrText;
  COLORREF m_clrSelectedText;
  COLORREF m_clrDisabledText;
  COLORREF m_clrSideBarStart = 0xC00000;
  COLORREF m_clrSideBarEnd = 0;
  COLORREF m_clrIconArea = 0xF1EFE7;
  BOOL m_bBreak = FALSE;
  BOOL m_bBreakBar = FALSE;
  HBITMAP m_hBitmap = nullptr;  // background, owned
  CDC m_memDC;                  // holds the background bitmap
  int m_nType = 2;              // 2 flat with icon column, 0 classic
  int m_nIconColumn = 26;

  // The system's check-mark width that owner-drawn widths give back.
  static constexpr int kMenuCheck = 13;

 protected:
  virtual void DrawBackground(CDC* dc, CRect rect, BOOL selected, BOOL grayed);
  virtual void DrawButton(CDC* dc, CRect rect, BOOL selected, BOOL grayed, BOOL checked);
  virtual void DrawIcon(CDC* dc, CRect rect, HICON icon, BOOL selected, BOOL grayed, BOOL checked);
  virtual void DrawSideBar(CDC* dc, CRect rect, HICON icon, const CString& text);
  virtual void DrawText(CDC* dc, CRect rect, const CString& text, BOOL selected, BOOL grayed, BOOL isDefault);
  virtual void DrawCheckMark(CDC* dc, CRect rect, BOOL selected);
  virtual void DrawMenuText(CDC* dc, CRect rect, const CString& text, COLORREF color);
  virtual void DrawIconColumn(CDC* dc, CRect rect, BOOL selected, BOOL grayed, BOOL checked);

 private:
  friend class CMenuXPPopupWnd;
  struct Entry {
    UINT flags = 0;  // MF_ flags of the entry
    UINT id = 0;
    CMenuXPItem* item = nullptr;  // not owned by the entry: DestroyItems frees tagged ones
    CMenuXP* popup = nullptr;     // owned: destroyed with this menu
  };
  UINT PendingBreaks();
  Entry* FindById(UINT id);
  BOOL AddEntry(int position, UINT flags, UINT id, CMenuXPItem* item, CMenuXP* popup);

  std::vector<Entry> m_entries;
  CFont m_fontMenu;
  CMenuXPPopupWnd* m_pPopup = nullptr;
};
