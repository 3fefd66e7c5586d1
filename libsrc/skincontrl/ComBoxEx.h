// The skinned combo box (the gift-quantity box among others): a flat box
// with a 1-pixel coloured border, a drop arrow from a 4-frame strip, and a
// drop-down list whose items can show a grey caption after a number.
// The items live in the control; the drop-down list is a pop-up of its own.
#pragma once

#include <memory>
#include <vector>

#include <platform/escape.h>
#include <platform/window.h>

#include "BitmapEx.h"
#include "OwnerDraw.h"

constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_DROPDOWN = 7;
constexpr UINT CBN_CLOSEUP = 8;
constexpr int CB_ERR = -1;

namespace combo {
// The arrow frame: 2 while the list is open, 3 disabled, 1 hovered, else 0.
int ArrowFrame(bool droppedDown, bool enabled, bool hovered);
// The grey caption a list item shows after its text: the gift-quantity
// preset of the number the text reads as ("520", " 520", "520朵"); null
// when that number has no preset.
const wchar_t* ItemCaption(const CString& text);
// Where the selected item's text is drawn in the box.
RECT TextRect(const RECT& client, int stripWidth);
}  // namespace combo

class CComboDropList;

class CComBoxEx : public CWnd {
 public:
  CComBoxEx();
  ~CComBoxEx() override;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetArrowBitmap(LPCWSTR path);

  int AddString(LPCWSTR text);
  void ResetContent();
  int GetCount() const { return static_cast<int>(m_items.size()); }
  int GetCurSel() const { return m_nCurSel; }
  int SetCurSel(int index);
  void GetLBText(int index, CString& text) const;
  // Opens or closes the drop-down list (CBN_DROPDOWN / CBN_CLOSEUP).
  void ShowDropDown(BOOL show = TRUE);
  BOOL GetDroppedState() const { return m_bDroppedDown; }
  int GetMinVisible() const { return m_nMinVisible; }
  int GetItemHeight() const { return m_nItemHeight; }
  CComboDropList* DropList() const { return m_pList.get(); }

  // TRUE when it painted the background and chose the text colour.
  virtual BOOL DrawBackground(CDC* dc);
  // Paints one item of the drop-down list.
  virtual void DrawItem(LPDRAWITEMSTRUCT item);

  CBitmapEx* m_pArrow = nullptr;
  COLORREF m_crBorder = RGB(0x53, 0xA6, 0xCE);
  BOOL m_bTracking = FALSE;
  BOOL m_bHovered = FALSE;
  BOOL m_bDroppedDown = FALSE;
  BOOL m_bWheelAllowed = TRUE;
  int m_nStripWidth = 0;
  int m_nStripHeight = 0;

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // The keys of the box with the keyboard (on a dialog, reached by Tab):
  // the arrows, Home, End and the page keys choose without opening the list,
  // a letter chooses the next item starting with it, F4 or Alt+Down/Up open
  // or close the list; each choice tells the parent CBN_SELCHANGE.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
  void OnEnable(BOOL enable) override;
  void OnDestroy() override;

 private:
  friend class CComboDropList;
  // An item was chosen in the list: select it, close the list, tell the parent.
  void Choose(int index);
  void Notify(UINT code);
  bool HasKeyboard() const;
  bool OnBoxKey(UINT message, WPARAM key);
  void SelectByKey(int index);
  void SelectByLetter(wchar_t c);
  void FreeArrow();
  void StopWatch();

  std::vector<CString> m_items;
  int m_nCurSel = -1;
  int m_nMinVisible = 30;
  int m_nItemHeight = 18;
  HFONT m_hFont = nullptr;
  std::unique_ptr<CComboDropList> m_pList;
  // Present while the list is open: closes it on a press elsewhere (the box
  // toggles the list itself, the list chooses) or when the application or
  // another of its windows becomes active.
  std::unique_ptr<platform::PopupWatch> m_pWatch;
};

// The drop-down list of a CComBoxEx: a top-most pop-up below the box whose
// items the box draws.
class CComboDropList : public CWnd {
 public:
  explicit CComboDropList(CComBoxEx* box) : m_pBox(box) {}
  int HotItem() const { return m_nHot; }
  int m_nTop = 0;

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
  // Escape (held for the list while it is open) closes it.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int ItemAt(CPoint point) const;
  CComBoxEx* m_pBox;
  int m_nHot = -1;
};
