/*
 * Works out where the room guide's pictures go, draws them on a layered overlay and steps both
 * guides on by timer or click. CHallGuideWnd owns the timer and the mouse handling and calls the
 * virtual NextStep, which CRoomGuideWnd replaces with its own step order. For drawing,
 * CurrentPlaces reads the panels' screen rectangles, RoomGuidePlaces turns them into a highlight
 * and a close corner, and OnDrawLayer shifts these into the overlay and paints the pieces from
 * RoomGuidePieces. Drawing also sets m_closeRect, which the click handler tests.
 */
#include "GuideWnd.h"

#include <algorithm>
#include <memory>

#include "BitmapPool.h"
#include "RoomWnd.h"
#include "util/Folders.h"

#include <platform/image.h>
#include <platform/system.h>

GuideStepChange NextHallGuideStep(int step) {
  return step == 10 ? GuideStepChange{11, false} : GuideStepChange{step, true};
}

GuideStepChange NextRoomGuideStep(int step) {
  if (step == 0 || step == 1) return {step + 1, false};
  return {step, true};
}

// Every condition must hold: login count 0 with level index 1 shows the guide, count 1 or index 2
// does not.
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
    // A box at 1800 and 200 wide on a 1920 screen is cut to 120. A width of 0 turns the limit off.
    // A box wholly beyond the edge gets a negative width.
    if (in.screenWidth > 0 && b.x + b.cx > in.screenWidth) b.cx = in.screenWidth - b.x;
  };
  if (step == 0) {
    out.highlight = in.firstVideo;
    if (in.style == 5) {
      out.highlight.cx += 5;
      out.highlight.cy += 71;
    }
    boundRight(out.highlight);
    // Uses the width after the cut, so the close picture follows the visible edge. The lower limit
    // of 0 keeps it from rising above the screen's top.
    out.closeCorner = {out.highlight.x + out.highlight.cx - 12, std::max<LONG>(0, out.highlight.y - close.cy + 3)};
    out.draw = true;
  } else if (step == 1) {
    // The tool bar's top, counted up from the main window's bottom. With a bottom of 1000, an
    // input 60 high and a bar 30 high, t is 910 and the highlight runs from 850 to 1000.
    const int t = in.mainBottom - in.chatInputHeight - in.toolBar.cy;
    out.highlight = {in.toolBar.x, t - 60, in.toolBar.cx, in.mainBottom - (t - 60)};
    boundRight(out.highlight);
    out.closeCorner = {in.toolBar.x + in.toolBar.cx - close.cx / 2, std::max<LONG>(0, t - close.cy - 10)};
    out.draw = true;
  } else if (step == 2 && in.hasGiftPanel) {
    // Three pixels wider than the panel on each side. Without a gift panel draw stays false, and
    // OnDrawLayer then paints only the veil.
    out.highlight = {in.giftPanel.x - 3, in.giftPanel.y, in.giftPanel.cx + 6, in.giftPanel.cy};
    boundRight(out.highlight);
    out.closeCorner = {in.giftPanel.x + in.giftPanel.cx + 3 - close.cx - 2,
                       std::max<LONG>(0, in.giftPanel.y - close.cy)};
    out.draw = true;
  }
  return out;
}

std::vector<GuidePiece> RoomGuidePieces(int step, int style, const PanelBox& highlight, SIZE picture) {
  const int L = highlight.x, T = highlight.y, R = highlight.x + highlight.cx, B = highlight.y + highlight.cy;
  const int W = picture.cx, H = picture.cy;
  // Columns 420 to 429 of the picture are stretched and the parts beside them keep their size. A
  // picture 900 wide over a highlight 1000 wide spreads these 10 columns over 110. If the
  // highlight is too narrow the middle width falls to 0 or below, and OnDrawLayer skips that
  // piece.
  if (step == 1)
    return {{{L + 2, T + 2, 420, B - T}, {0, 0, 420, B - T}},
            {{L + 422, T + 2, R - L - (W - 430) - 420, B - T}, {420, 0, 10, B - T}},
            {{R - (W - 430), T + 2, W - 430, B - T}, {430, 0, W - 430, B - T}}};
  // The first four pieces are the corners at their own size. The other four stretch a strip of 5
  // rows or 10 columns along the edges between them: in a highlight 500 high the side strips
  // become 340 high.
  if (step == 0 && style == 5)
    return {{{L + 2, T + 2, 15, 15}, {0, 0, 15, 15}},
            {{R - 230, T + 2, 230, 15}, {W - 230, 0, 230, 15}},
            {{L + 2, B - 145, 15, 145}, {0, H - 145, 15, 145}},
            {{R - 230, B - 145, 230, 145}, {W - 230, H - 145, 230, 145}},
            {{L + 2, T + 17, W - 50, B - T - 160}, {0, 30, W - 50, 5}},
            {{R - W + 50, T + 17, W - 50, B - T - 160}, {50, 30, W - 50, 5}},
            {{L + 17, T + 2, R - L - 245, 100}, {15, 0, 10, 100}},
            {{L + 17, B - 171, R - L - 245, 100}, {15, H - 171, 10, 100}}};
  // A picture wider than the highlight loses its right part instead of being scaled, while its
  // height is kept whole.
  const int w = std::min(W, R - L);
  return {{{L + 2, T + 2, w, H}, {0, 0, w, H}}};
}

int CHallGuideWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CAlphaWnd::OnCreate(cs) == -1) return -1;
  KillTimer(100);
  // CRoomGuideWnd inherits this, so its first step also lasts three seconds.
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
  // Both are client coordinates. The rectangle is empty while no close picture is drawn, so then a
  // click anywhere moves on. Closing is posted, so the window still exists for the base call
  // below.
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
  // Setting the same timer id again restarts its period, so a step reached by a click also gets
  // its full three seconds.
  SetTimer(100, 3000, nullptr);
}

namespace {

// A missing panel gives an empty box, so it counts as 0 in the sums of RoomGuidePlaces.
PanelBox ScreenBox(CWnd* wnd) {
  if (!wnd || !wnd->GetSafeHwnd()) return {};
  CRect rc;
  wnd->GetWindowRect(&rc);
  return {rc.left, rc.top, rc.Width(), rc.Height()};
}

std::unique_ptr<platform::Picture> SkinPicture(const wchar_t* name) {
  return platform::Picture::FromFile(GetSkinFolder() + name);
}

}  // namespace

GuidePlaces CRoomGuideWnd::CurrentPlaces() const {
  UIStore* store = m_pRoom ? m_pRoom->GetUIStore() : nullptr;
  if (!store || !HasRoomWindow()) return {};
  RoomGuideInput in;
  in.style = m_pRoom->GetStyle();
  in.firstVideo = ScreenBox(store->GetVideoWnd(0));
  in.toolBar = ScreenBox(store->GetLivePanel(kSlotToolBar));
  in.chatInputHeight = ScreenBox(store->GetLivePanel(kSlotChatInput)).cy;
  CRect main;
  ::GetWindowRect(::GetAncestorTopLevel(m_pRoom->GetRoomHwnd()), &main);
  in.mainBottom = main.bottom;
  in.hasGiftPanel = store->GetLivePanel(kSlotGiftPanel) != nullptr;
  in.giftPanel = ScreenBox(store->GetLivePanel(kSlotGiftPanel));
  in.screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
  std::unique_ptr<platform::Picture> close = SkinPicture(L"guide/close.png");
  // If the close picture cannot be loaded, 28 by 28 stands in so that the places can still be
  // computed.
  const SIZE closeSize{close ? static_cast<LONG>(close->GetWidth()) : 28,
                       close ? static_cast<LONG>(close->GetHeight()) : 28};
  return RoomGuidePlaces(m_step, in, closeSize);
}

void CRoomGuideWnd::OnDrawLayer(CDC* buffer, HBITMAP bufferBitmap) {
  if (!bufferBitmap) return;
  // The veil: the darkening picture over the whole main window, already in
  // the buffer (see-through as it stands where the screen composes).
  if (buffer) m_veil.DrawLayer(*this, *buffer, bufferBitmap, m_strImagePath);
  const GuidePlaces places = CurrentPlaces();
  // Cleared before the early return, so a close rectangle from the step before cannot still take
  // clicks.
  m_closeRect.SetRectEmpty();
  if (!places.draw) return;
  CRect window;
  GetWindowRect(&window);
  // Screen places into the overlay's own coordinates.
  const int left = places.highlight.x - window.left, top = places.highlight.y - window.top;
  platform::Graphics g(*buffer);
  // The step picture in its pieces.
  if (std::unique_ptr<platform::Picture> step = SkinPicture(RoomGuidePicture(m_step))) {
    const SIZE size{static_cast<LONG>(step->GetWidth()), static_cast<LONG>(step->GetHeight())};
    const PanelBox highlight{left, top, places.highlight.cx, places.highlight.cy};
    // The room pointer is set here, since CurrentPlaces allows drawing only when it found a room.
    for (const GuidePiece& p : RoomGuidePieces(m_step, m_pRoom->GetStyle(), highlight, size)) {
      if (p.target.cx <= 0 || p.target.cy <= 0 || p.source.cx <= 0 || p.source.cy <= 0) continue;
      g.DrawImage(step.get(), p.target.x, p.target.y, p.target.cx, p.target.cy, p.source.x, p.source.y, p.source.cx,
                  p.source.cy);
    }
  }
  if (std::unique_ptr<platform::Picture> close = SkinPicture(L"guide/close.png")) {
    const int x = places.closeCorner.x - window.left, y = places.closeCorner.y - window.top;
    const int w = static_cast<int>(close->GetWidth()), h = static_cast<int>(close->GetHeight());
    g.DrawImage(close.get(), x, y, w, h);
    // Set only once the picture is drawn, so the clickable area is exactly what the user sees.
    m_closeRect.SetRect(x, y, x + w, y + h);
  }
}
