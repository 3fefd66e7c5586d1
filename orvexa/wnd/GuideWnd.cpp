#include "GuideWnd.h"

#include <algorithm>

GuideStepChange NextHallGuideStep(int step) {
  return step == 10 ? GuideStepChange{11, false} : GuideStepChange{step, true};
}

GuideStepChange NextRoomGuideStep(int step) {
  if (step == 0 || step == 1) return {step + 1, false};
  return {step, true};
}

bool ShouldShowRoomGuide(bool hasOwnUser, bool hasLobby, int loginCount, bool shown, int lobbyLevelIndex) {
  return hasOwnUser && hasLobby && loginCount < 1 && !shown && (lobbyLevelIndex == 0 || lobbyLevelIndex == 1);
}

const wchar_t* RoomGuidePicture(int step) {
  switch (step) {
    case 0:
      return L"guide/video.png";
    case 1:
      return L"guide/chat.png";
    case 2:
      return L"guide/gifts.png";
    default:
      return L"";
  }
}

GuidePlaces RoomGuidePlaces(int step, const RoomGuideInput& in, SIZE close) {
  GuidePlaces out;
  auto boundRight = [&](PanelBox& b) {
    if (in.screenWidth > 0 && b.x + b.cx > in.screenWidth) b.cx = in.screenWidth - b.x;
  };
  if (step == 0) {
    out.highlight = in.firstVideo;
    if (in.style == 5) {
      out.highlight.cx += 5;
      out.highlight.cy += 71;
    }
    boundRight(out.highlight);
    out.closeCorner = {out.highlight.x + out.highlight.cx - 12, std::max<LONG>(0, out.highlight.y - close.cy + 3)};
    out.draw = true;
  } else if (step == 1) {
    const int t = in.mainBottom - in.chatInputHeight - in.toolBar.cy;
    out.highlight = {in.toolBar.x, t - 60, in.toolBar.cx, in.mainBottom - (t - 60)};
    boundRight(out.highlight);
    out.closeCorner = {in.toolBar.x + in.toolBar.cx - close.cx / 2, std::max<LONG>(0, t - close.cy - 10)};
    out.draw = true;
  } else if (step == 2 && in.hasGiftPanel) {
    out.highlight = {in.giftPanel.x - 3, in.giftPanel.y, in.giftPanel.cx + 6, in.giftPanel.cy};
    boundRight(out.highlight);
    out.closeCorner = {in.giftPanel.x + in.giftPanel.cx + 3 - close.cx - 2,
                       std::max<LONG>(0, in.giftPanel.y - close.cy)};
    out.draw = true;
  }
  return out;
}

int CHallGuideWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CAlphaWnd::OnCreate(cs) == -1) return -1;
  KillTimer(100);
  SetTimer(100, 3000, nullptr);
  return 0;
}

void CHallGuideWnd::OnTimer(UINT_PTR id) {
  if (id == 100) {
    NextStep();
    return;
  }
  CAlphaWnd::OnTimer(id);
}

void CHallGuideWnd::OnLButtonDown(UINT flags, CPoint point) {
  if (m_closeRect.PtInRect(point))
    PostMessage(WM_CLOSE);
  else
    NextStep();
  CAlphaWnd::OnLButtonDown(flags, point);
}

void CHallGuideWnd::NextStep() {
  const GuideStepChange change = NextHallGuideStep(m_step);
  if (change.close) {
    PostMessage(WM_CLOSE);
    return;
  }
  m_step = change.step;
  UpdateLayered();
}

void CRoomGuideWnd::NextStep() {
  const GuideStepChange change = NextRoomGuideStep(m_step);
  if (change.close) {
    PostMessage(WM_CLOSE);
    return;
  }
  m_step = change.step;
  UpdateLayered();
  SetTimer(100, 3000, nullptr);
}
