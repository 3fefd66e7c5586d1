// Two small drawn controls of the room: CMainTab, a row of equal-width text
// tabs that tells its parent which tab was chosen, and CMySongList, the list
// of requested songs with a red "删除" on the selected line.
#pragma once

#include <cstdint>
#include <vector>

#include "SkinList.h"

#include <platform/window.h>

struct MainTabItem {
  int data = 0;
  CString text;
};

class CMainTab : public CWnd {
 public:
  // Appends unless an equal text is listed; the item count.
  int AddItem(const CString& text);
  // Empties the strip: no items, no selection, no hot tab.
  void RemoveAll();
  void SelectFirstItem();
  // The selected item's text, empty when none is selected.
  CString SelectedText() const;
  std::vector<CString> Texts() const;
  int HitTest(int x) const { return m_tabWidth > 0 ? x / m_tabWidth : -1; }
  // A click on tab index: true (and the parent told) when it changed.
  bool ClickTab(int index);
  int GetSelected() const { return m_selected; }
  const std::vector<MainTabItem>& Items() const { return m_items; }

  int m_tabWidth = 80;
  COLORREF m_background = 0xFFF3ED;
  COLORREF m_normalText = 0;
  COLORREF m_hotText = 0;
  COLORREF m_selectedColor = 0xFFFFFF;
  UINT m_notifyMessage = 0;

 protected:
  virtual void DrawItem(CDC* dc, int index, int state);
  virtual void DrawBackground(CDC* dc, RECT* rect);
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;

 private:
  std::vector<MainTabItem> m_items;
  int m_selected = -1;
  int m_hot = -1;
  int m_tracking = 0;
};

struct SongItem {
  CString name;
  std::int64_t songId = 0;
};

constexpr UINT WM_SONG_DELETE = WM_USER + 101;

class CMySongList : public CSkinList {
 public:
  CMySongList();
  void AddSong(const CString& name, std::int64_t id);
  // The owning dialog's fill: the songs replace the list's, no selection.
  void SetSongs(std::vector<SongItem> songs);
  // Removes the first song of that id; the item count.
  int RemoveSong(std::int64_t id);
  int GetSelected() const { return m_selected; }
  void SetSelected(int index) { m_selected = index; }
  const std::vector<SongItem>& Songs() const { return m_songs; }
  // The delete area of a line in client x: right - 50 to right - 25.
  static bool InDeleteArea(int x, int clientRight) { return x >= clientRight - 50 && x <= clientRight - 25; }
  int m_ownerTag = 0;

 protected:
  void DrawItem(CDC* dc, int index, RECT* rect) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;

 public:
  bool IsDeleteHover() const { return m_deleteHover != 0; }

 private:
  int m_selected = -1;
  int m_deleteHover = 0;
  std::vector<SongItem> m_songs;
};
