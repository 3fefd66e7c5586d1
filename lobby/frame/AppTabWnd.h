// The tab strip along the top of the main frame: one tab per open room, game
// or web frame, laid out after a 255-pixel gap left for the site's title
// image. A click on a tab brings its frame to the front; its buttons close
// the frame, go back to the hall, or mark the room a favourite. The same
// classes serve a room's own title strip (clicks to the parent).
#pragma once

#include <list>

#include <platform/window.h>

#include "BMPButton.h"
#include "BitmapEx.h"

inline constexpr UINT WM_APPTAB_SHOW = WM_USER + 55;   // 1079: wParam frame (0 the lobby), lParam the tab
inline constexpr UINT WM_APPTAB_CLOSE = WM_USER + 56;  // 1080: wParam frame, lParam the tab
inline constexpr UINT ID_COLLECT_ROOM = 52829;         // WM_COMMAND to the frame, lParam 1 favourite / 0 not

class CAppTabItemWnd : public CWnd {
 public:
  static constexpr UINT kCloseId = 100;
  static constexpr UINT kFavouriteId = 101;
  static constexpr UINT kBackId = 102;
  static constexpr UINT_PTR kHoverTimer = 1;
  static constexpr UINT_PTR kScrollTimer = 2;
  // The room the close button takes right of the back button, and the bar
  // under the tab of the frame shown.
  static constexpr int kCloseRoom = 16;
  static constexpr int kSelectedBar = 3;
  static constexpr COLORREF kSelectedBarColour = RGB(0x1E, 0x88, 0xE5);

  CAppTabItemWnd(HWND frame, const CString& title, int hasClose, int hasFavourite, int mode);
  ~CAppTabItemWnd() override;

  CString GetTitle() const { return m_strTitle; }
  void SetTitle(const CString& title) { m_strTitle = title; }
  HWND GetFrame() const { return m_hFrame; }
  bool IsScrolling() const { return m_bScrolling != 0; }
  bool IsFavourite() const { return m_bFavourite != 0; }
  void ShowBackButton(int show);
  bool IsBackShown() const { return m_bBackShown != 0; }
  CBMPButton& BackButton() { return m_btnBack; }
  void SetSelected(bool selected);
  bool IsSelected() const { return m_bSelected; }
  void RestartScroll();
  CBMPButton& CloseButton() { return m_btnClose; }
  CBMPButton& FavouriteButton() { return m_btnFavourite; }
  // Where an ordinary tab draws its title: the tab less its favourite and
  // back (or close) buttons, so no button covers a character of it.
  CRect TitleRect() const;

  int m_bClicksToParent = 1;
  HWND m_hMainFrame = nullptr;  // where clicks go when not to the parent

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT_PTR id) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int BackButtonInset() const;

  int m_bHasClose;
  int m_bHasFavourite;
  bool m_bSelected = false;
  int m_bBackShown = 1;
  int m_bHover = 0;
  int m_bScrolling;
  int m_bFavourite = 0;
  int m_nScrollStep = 2;
  int m_nScrollOffset = 0;
  int m_nTitleWidth = 0;
  CBitmapEx m_bmpBack;
  CBitmapEx m_bmpBadge;
  CString m_strTitle;
  HWND m_hFrame;
  CBMPButton m_btnFavourite;
  CBMPButton m_btnClose;
  CBMPButton m_btnBack;
};

class CAppTabWnd : public CWnd {
 public:
  CAppTabWnd();
  ~CAppTabWnd() override;

  void AddItem(HWND frame, const CString& title, int hasClose, int hasFavourite, int mode);
  void RemoveItem(HWND frame);
  void RemoveAll();
  void SelectItem(HWND frame);
  void LayoutItems();

  const std::list<CAppTabItemWnd*>& Items() const { return m_items; }
  HWND SelectedFrame() const { return m_hSelected; }
  // The site's title image, drawn in the room the strip leaves before its
  // first tab (the strip lies over the frame's caption, where the frame
  // draws it too). Not owned; none by default.
  void SetTitleImage(CBitmapEx* image);

  int m_nStripWidth = 0;
  int m_bClicksToParent = 1;
  HWND m_hMainFrame = nullptr;

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnSize(UINT type, int cx, int cy) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::list<CAppTabItemWnd*> m_items;
  HWND m_hSelected = nullptr;
  CBitmapEx m_bmpCaption;
  CBitmapEx* m_titleImage = nullptr;
};
