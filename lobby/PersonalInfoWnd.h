// The signed-in user's panel in the lobby's header: the avatar in its frame
// with the level badge, the level icon, the name and the coins, with their
// tips. A click on the avatar opens the personal settings; the (hidden)
// rename button signs in under another name.
#pragma once

#include <platform/window.h>

#include "BMPButton.h"
#include "BitmapEx.h"

class CPersonalInfoWnd : public CWnd {
 public:
  static constexpr UINT kRenameId = 1128;

  CPersonalInfoWnd();
  ~CPersonalInfoWnd() override;

  // "金币:%d" of the coins' low 32 bits as a signed number.
  void SetCoins(std::int64_t coins);
  void SetAvatar(const CString& picturePath);
  void SetLevelIcon(const CString& picturePath);
  void SetLevelTip(int number, const CString& text);

  // Set by the lobby directly.
  CString m_strName = L"游客";
  int m_nLevel = 0;
  CString m_strSecond;

  const CString& CoinsText() const { return m_strCoins; }
  const CString& LevelTipText() const { return m_strLevelTip; }
  // Where the last painting put the avatar, its badge and the level icon
  // (empty when not drawn).
  const CRect& AvatarRect() const { return m_rcAvatar; }
  const CRect& BadgeRect() const { return m_rcBadge; }
  const CRect& LevelIconRect() const { return m_rcLevelIcon; }
  // The badge's text area for a level number: 5 pixels in at the sides
  // below 10, else 2; 1 pixel at the top and bottom.
  static CRect BadgeTextRect(const CRect& badge, int level);

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnSize(UINT type, int cx, int cy) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowTip(const CString& text, CPoint at);
  void HideTip();
  void ReleaseAvatar();

  CBMPButton m_btnRename;
  CBitmapEx m_bmpMask, m_bmpBackground, m_bmpAvatar, m_bmpLevelIcon, m_bmpCoin, m_bmpBadge;
  CString m_strCoins;
  CString m_strLevelTip;
  int m_nLevelTip = 0;
  CRect m_rcAvatar, m_rcBadge, m_rcLevelIcon;
  int m_nTipShown = 0;  // 0 none, 1 the level icon's, 2 the avatar's
};
