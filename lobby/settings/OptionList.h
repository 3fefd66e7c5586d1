// The page list at the left of the settings dialogs: rows of an icon and a
// caption, 30 pixels high; a click selects a row and tells the parent
// (WM_USER+107, the list and the row) which page to show. On a dialog the
// list is a stop of the Tab key, at its selected row, and the arrow keys
// select the rows as clicks do.
#pragma once

#include <memory>
#include <vector>

#include <platform/window.h>

#include "BitmapEx.h"
#include "KeyAreas.h"

inline constexpr UINT WM_OPTIONLIST_SELECT = 0x400 + 107;

class COptionList : public CWnd {
 public:
  struct Row {
    int number = 0;
    int key = 0;  // the page the row shows
    CString caption;
    std::unique_ptr<CBitmapEx> icon;
  };
  static constexpr int kRowHeight = 30;

  BOOL Create(const RECT& rect, CWnd* parent, UINT id);
  // Adds a row unless its key is listed already; the icon comes from
  // "<skin>/UserOption/<icon>".
  void AddRow(int number, int key, const CString& caption, const CString& icon);
  // Selected and hovered row together (-1: none), repainted.
  void SelectRow(int index);
  int Selected() const { return m_selected; }
  int Hovered() const { return m_hovered; }
  int RowAt(CPoint point) const;
  const std::vector<std::unique_ptr<Row>>& Rows() const { return m_rows; }

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void NameRowsForKeys();

  std::vector<std::unique_ptr<Row>> m_rows;
  int m_selected = 0;
  int m_hovered = 0;
  bool m_tracking = false;
  CBitmapEx m_selectedBg;
  CKeyAreas m_keys{this};
};

// "<skin folder>/<name>" loaded into bitmap; false when missing.
bool LoadSkinPicture(CBitmapEx& bitmap, const CString& name);

// A page of the settings dialogs: painted off-screen on the pages'
// background with the 12-pixel font, transparent text in black. The check
// boxes and options a page draws itself are reached by the keyboard
// (KeyAreas.h) once the page names them.
class CSettingsPage : public CWnd {
 public:
  COLORREF m_back = RGB(227, 237, 247);
  const CKeyAreas& KeyAreas() const { return m_keys; }

 protected:
  void OnPaint() final;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual void DrawPage(CDC& dc) = 0;
  // The drawn choices a click toggles or picks, in the order of the Tab key.
  void SetKeyAreas(std::vector<CRect> areas) { m_keys.SetAreas(std::move(areas)); }
  // A drawn choice shown greyed: the keys pass it.
  void SetKeyAreaEnabled(int index, bool enabled) { m_keys.SetEnabled(index, enabled); }
  // The drawn choices come after `control` in the order of the Tab key.
  void KeyAreasAfter(CWnd* control) { m_keys.StopAfter(control); }

 private:
  CKeyAreas m_keys{this};
};

// The bands of a settings dialog's client area: the page list's column
// and the two strips above the buttons.
void DrawSettingsBands(CDC* dc, const CRect& client);
