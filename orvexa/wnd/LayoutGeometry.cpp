#include "LayoutGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// The public view's height: 60 % of the space the two chat panes share,
// plus what the user dragged the splitter by, cut toward zero.
int PublicViewHeight(int space, int splitterOffset) {
  return static_cast<int>(std::trunc(static_cast<double>(space) * 0.6 + splitterOffset));
}

void Put(LayoutPlacement& out, const LayoutInput& in, int slot, int x, int y, int cx, int cy) {
  if (slot >= kSlotCount || in.Has(slot)) out.panels[slot] = PanelBox{x, y, cx, cy};
}

// The lucky pick and the font bar stacked from the running y, each 24 high
// when its switch is on; an empty box otherwise.
void PutPickAndFontBar(LayoutPlacement& out, const LayoutInput& in, int x, int y, int cw) {
  if (in.luckyPick) {
    Put(out, in, kSlotLuckyPick, x, y, cw, 24);
    y += 24;
  } else {
    Put(out, in, kSlotLuckyPick, 0, 0, 0, 0);
  }
  if (in.fontBar)
    Put(out, in, kSlotFontBar, x, y, cw, 24);
  else
    Put(out, in, kSlotFontBar, 0, 0, 0, 0);
}

int Bars(const LayoutInput& in) { return (in.fontBar ? 24 : 0) + (in.luckyPick ? 24 : 0); }

// The layouts are drawn for a client at least 1024 wide. A narrower one
// shrinks the side columns (members, gifts, horns) in proportion with the
// chat column, never below kMinSide, instead of taking it all from the chat
// column: `fixed` is what does not shrink (the video column, the margins).
constexpr int kDesignWidth = 1024;
constexpr int kMinSide = 160;
int SideWidth(int base, int width, int fixed) {
  if (width >= kDesignWidth) return base;
  const double share = static_cast<double>(width - fixed) / (kDesignWidth - fixed);
  return std::max(kMinSide, static_cast<int>(std::lround(base * share)));
}

}  // namespace

LayoutPlacement ComputeLayoutC(const LayoutInput& in) {
  LayoutPlacement out;
  const int W = in.width, H = in.height, fk = Bars(in);
  const int L = SideWidth(249, W, 3), R = L, cw = W - L - R - 3, x = L + 1;
  Put(out, in, kSlotBigGift, 0, 0, W, 64);
  Put(out, in, kSlotMemberPanel, 1, 64, L, H - 111);
  Put(out, in, kSlotOptionBar, 1, H - 45, L, 45);
  Put(out, in, kSlotGiftPanel, W - R - 1, H - 431, R, 297);
  Put(out, in, kSlotHornStrip, W - R - 1, H - 134, R, 134);
  // 20 wider than its column: the page's right edge lies outside the client.
  Put(out, in, kSlotWebPage, W - R - 1, 68, R + 20, 390);
  out.videos.push_back({x + (cw - 362) / 2, 65, 362, 288});
  const int P = PublicViewHeight(H - 108 - fk - 352, in.splitterOffset);
  Put(out, in, kSlotPublicView, x, 352, cw, P);
  Put(out, in, kCtlSplitter, x, 352 + P, cw, 5);
  Put(out, in, kSlotSecondaryPane, x, 357 + P, cw, H - 108 - fk - 357 - P);
  Put(out, in, kSlotLuckyStrip, x + 1, 358 + P, cw - 2, 32);
  Put(out, in, kCtlActiveVideo, W - 396, 417, 130, 40);
  PutPickAndFontBar(out, in, x, H - 108 - fk, cw);
  Put(out, in, kSlotToolBar, x, H - 108, cw, 29);
  Put(out, in, kSlotChatInput, x, H - 79, cw, 42);
  Put(out, in, kSlotBottomBar, x, H - 37, cw, 37);
  out.tipsOverPublicView = true;
  out.splitterMin = 200;
  out.splitterMax = H - 200;
  return out;
}

LayoutPlacement ComputeLayoutH(const LayoutInput& in) {
  LayoutPlacement out;
  const int W = in.width, H = in.height, fk = Bars(in);
  const int L = SideWidth(249, W, 4), R = L, cw = W - L - R - 4;
  int x0, y0 = 64, y1 = 64;
  if (W > 1320) {
    x0 = 249 + (W - 1320) / 2;
  } else if (W > 1071) {
    x0 = 249 + (W - 1071) / 2;
    y1 = 315;
  } else {
    x0 = (W - 822) / 2;
    y0 = 315;
    y1 = 315;
  }
  out.videoRowX = x0;
  Put(out, in, kSlotBigGift, 0, 0, W, 64);
  for (int i = 0; i < 3; ++i) out.videos.push_back({x0 + 274 * i, 65, 274, 240});
  Put(out, in, kSlotMemberPanel, 1, y0, L, H - 47 - y0);
  Put(out, in, kSlotOptionBar, 1, H - 45, L, 45);
  Put(out, in, kSlotGiftPanel, W - R - 1, y1, R, 265);
  Put(out, in, kSlotHornStrip, W - R - 1, y1 + 265, R, H - 265 - y1);
  const int x = L + 2;
  const int P = PublicViewHeight(H - 91 - fk - 315, in.splitterOffset);
  Put(out, in, kSlotPublicView, x, 315, cw, P);
  Put(out, in, kCtlSplitter, x, 315 + P, cw, 4);
  Put(out, in, kSlotSecondaryPane, x, 320 + P, cw, H - 91 - fk - 320 - P);
  Put(out, in, kSlotLuckyStrip, x + 1, 321 + P, cw - 2, 32);
  Put(out, in, kCtlActiveVideo, W - 396, 380, 130, 40);
  PutPickAndFontBar(out, in, x, H - 91 - fk, cw);
  Put(out, in, kSlotToolBar, x, H - 91, cw, 29);
  Put(out, in, kSlotChatInput, x, H - 62, cw, 62);
  out.tipsOverPublicView = true;
  out.splitterMin = 200;
  out.splitterMax = H - 200;
  return out;
}

LayoutPlacement ComputeLayoutH2(const LayoutInput& in) {
  LayoutPlacement out;
  const int W = in.width, H = in.height, fk = Bars(in);
  const int L = SideWidth(249, W, 4), R = L, cw = W - L - R - 4, x = L + 2;
  const int a = 249 + (W - 1320) / 2;
  if (a >= L) {
    for (int i = 0; i < 3; ++i) out.videos.push_back({a + 276 * i, 65, 274, 240});
  } else {
    // The centre column is narrower than the three videos (the client's
    // default width of 1022 among them): centred there at 274 x 240 they
    // would cover the member list and the right column. They shrink to the
    // column instead, keeping their shape, in the middle of their band.
    const int w = std::max(0, (cw - 4) / 3), h = w * 240 / 274;
    const int left = x + (cw - (3 * w + 4)) / 2, top = 65 + (240 - h) / 2;
    for (int i = 0; i < 3; ++i) out.videos.push_back({left + (w + 2) * i, top, w, h});
  }
  Put(out, in, kSlotHornStrip, W - R - 1, H - 180, R, 180);
  Put(out, in, kSlotGiftPanel, W - R - 1, H - 500, R, 320);
  Put(out, in, kSlotWebPage, W - R - 1, 25, R, H - 500);
  Put(out, in, kSlotBigGift, x, 0, cw, 64);
  const int P = PublicViewHeight(H - 91 - fk - 306, in.splitterOffset);
  Put(out, in, kSlotPublicView, x, 306, cw, P);
  Put(out, in, kCtlSplitter, x, 306 + P, cw, 4);
  Put(out, in, kSlotSecondaryPane, x + 1, 312 + P, cw - 2, H - 91 - fk - 311 - P);
  Put(out, in, kSlotLuckyStrip, x, 311 + P, cw, 32);
  Put(out, in, kCtlActiveVideo, W - 396, 371, 130, 40);
  PutPickAndFontBar(out, in, x, H - 91 - fk, cw);
  Put(out, in, kSlotToolBar, x, H - 91, cw, 29);
  Put(out, in, kSlotChatInput, x, H - 62, cw, 62);
  Put(out, in, kSlotOptionBar, 1, H - 55, L, 55);
  Put(out, in, kSlotMemberPanel, 1, 0, L, H - 55);
  out.tipsOverPublicView = true;
  out.splitterMin = 200;
  out.splitterMax = H - 200;
  return out;
}

LayoutPlacement ComputeLayoutV(const LayoutInput& in) {
  LayoutPlacement out;
  const int W = in.width, H = in.height, fk = Bars(in);
  int w = in.videoPictureWidth, h = in.videoPictureHeight;
  if (w <= 0 || h <= 0) {  // no first video window: cells of 266 x 216
    w = 256;
    h = 192;
  }
  const int S = SideWidth(245, W, w + 17), cx = w + 13, cw = W - w - 17 - S;
  for (int i = 0; i < 3; ++i) out.videos.push_back({1, 1 + i * (h + 24), w + 10, h + 24});
  Put(out, in, kSlotOptionBar, 1, 3 * h + 73, w + 10, H - 3 * h - 73);
  Put(out, in, kSlotMemberPanel, W - S - 1, 1, S, H - 401);
  Put(out, in, kSlotGiftPanel, W - S - 1, H - 400, S, 265);
  Put(out, in, kSlotHornStrip, W - S - 1, H - 134, S, 134);
  Put(out, in, kSlotBigGift, cx, 3, cw, 64);
  const int t = in.Has(kSlotBigGift) ? 67 : 0;
  const int P = PublicViewHeight(H - 128 - t, in.splitterOffset);
  Put(out, in, kSlotPublicView, cx, t, cw, P);
  Put(out, in, kCtlActiveVideo, W - 392, 132, 130, 40);
  Put(out, in, kCtlSplitter, cx, t + P, cw, 4);
  if (in.Has(kSlotSecondaryPane)) {
    Put(out, in, kSlotLuckyStrip, w + 14, t + P + 5, cw - 2, 32);
    Put(out, in, kSlotSecondaryPane, cx, t + P + 4, cw, H - 129 - fk - t - P - 4);
  }
  PutPickAndFontBar(out, in, cx, H - 129 - fk, cw);
  Put(out, in, kSlotToolBar, cx, H - 129, cw, 29);
  Put(out, in, kSlotChatInput, cx, H - 100, cw, 62);
  Put(out, in, kSlotBottomBar, cx, H - 37, cw, 37);
  out.tipsOverPublicView = in.Has(kSlotPublicView);
  out.splitterMin = 200;
  out.splitterMax = H - 200;
  return out;
}

LayoutPlacement ComputeLayoutT(const LayoutInput& in) {
  LayoutPlacement out;
  const int W = in.width, H = in.height;
  if (W <= 0 || H <= 0) return out;
  const int X = W - 266, Y = H - 216;
  out.videos = {{0, 0, 266, 216}, {X, 0, 266, 216}, {0, Y, 266, 216}, {X, Y, 266, 216}};
  out.videoCorners = {3, 4, 2, 1};
  Put(out, in, kSlotWebPage, 268, 0, W - 536, 100);
  Put(out, in, kSlotGameHost, 268, 100, W - 536, H - 318);
  // The member and gift tabs head the right column; the member list below.
  Put(out, in, kCtlTabMembers, X, 218, 133, 25);
  Put(out, in, kCtlTabGifts, X + 133, 218, 133, 25);
  Put(out, in, kSlotMemberPanel, X, 243, 266, H - 461);
  // The left column between the two videos: the gift panel over the horn
  // strip. A client under 749 high would leave the strip a line or less;
  // it keeps kMinHornT and the gift panel gives up the difference.
  constexpr int kMinHornT = 100;
  const int horn = std::max(H - 649, std::min(kMinHornT, H - 434));
  Put(out, in, kSlotGiftPanel, 0, 218, 266, 215 - (horn - (H - 649)));
  Put(out, in, kSlotHornStrip, 0, H - 218 - horn, 266, horn);
  Put(out, in, kSlotChatView, 268, Y, W - 776, 216);
  Put(out, in, kSlotToolBar, W - 506, Y, 238, 29);
  if (in.fontBar)
    Put(out, in, kSlotFontBar, W - 506, Y - 24, 238, 24);
  else
    Put(out, in, kSlotFontBar, 0, 0, 0, 0);
  Put(out, in, kSlotChatInput, W - 506, Y + 29, 238, 187);
  return out;
}

LayoutPlacement ComputeLayoutG(const LayoutInput& in) {
  LayoutPlacement out;
  if (in.width <= 0 || in.height <= 0) return out;
  Put(out, in, kSlotWebPage, 0, 0, in.width, in.height);
  return out;
}

LayoutPlacement ComputeLayout(int style, const LayoutInput& in) {
  switch (style) {
    case 0:
      return ComputeLayoutV(in);
    case 1:
      return ComputeLayoutH(in);
    case 2:
      return ComputeLayoutT(in);
    case 3:
      return ComputeLayoutG(in);
    case 4:
      return ComputeLayoutH2(in);
    case 5:
      return ComputeLayoutC(in);
    default:
      return {};
  }
}

PanelBox TipsBannerBox(const PanelBox& view) { return {view.x + 2, view.y + 25, view.cx - 22, 54}; }

std::array<PanelBox, 10> FloatingVideoSlots(int x0) {
  static const int kOffsets[10][2] = {{8, 65},    {244, 65}, {480, 65},  {8, 255},   {244, 255},
                                      {480, 255}, {8, 445},  {244, 445}, {480, 445}, {716, 65}};
  std::array<PanelBox, 10> boxes;
  for (int i = 0; i < 10; ++i) boxes[i] = {x0 + kOffsets[i][0], kOffsets[i][1], 236, 218};
  return boxes;
}

std::array<PanelBox, 10> InitialVideoSlots() { return FloatingVideoSlots(242); }

FrameDialogPlacement ComputeFrameDialog(int w, int h) {
  FrameDialogPlacement out;
  out.maximizeButton = {w - 60, 2, 30, 30};
  out.minimizeButton = {w - 90, 2, 30, 30};
  out.tabRightLimit = out.minimizeButton.x - 5;
  out.room = {2, 32, w - 4, h - 36};
  return out;
}
