// The guide overlays: the lobby's one-picture guide over its room list and
// the room's three-step guide (video, chat input, gifts) shown once to a new
// user. The step rules and the places are plain functions; the windows are
// layered pop-ups that draw them.
#pragma once

#include "AlphaWnd.h"
#include "LayoutGeometry.h"
#include "RoomOwner.h"
#include "ScreenVeil.h"

// What a step change does: the new step, or close.
struct GuideStepChange {
  int step;
  bool close;
};
GuideStepChange NextHallGuideStep(int step);  // 10 -> 11, else close
GuideStepChange NextRoomGuideStep(int step);  // 0 -> 1 -> 2 -> close

// Whether the room shows its guide after login.
bool ShouldShowRoomGuide(bool hasOwnUser, bool hasLobby, int lobbyLoginCount, bool lobbyShownGuide,
                         int lobbyLevelIndex);

// The places of one room-guide step (screen coordinates).
struct GuidePlaces {
  bool draw = false;
  PanelBox highlight;
  POINT closeCorner{0, 0};
};
struct RoomGuideInput {
  int style = 0;
  PanelBox firstVideo;        // step 0
  PanelBox toolBar;           // step 1
  int chatInputHeight = 0;    // step 1
  int mainBottom = 0;         // step 1: the main window's bottom
  bool hasGiftPanel = false;  // step 2
  PanelBox giftPanel;
  int screenWidth = 0;  // bounds every right edge
};
GuidePlaces RoomGuidePlaces(int step, const RoomGuideInput& in, SIZE closePicture);
// One copy of a part of a step picture (source) onto the overlay (target),
// stretched where the two sizes differ.
struct GuidePiece {
  PanelBox target;
  PanelBox source;
  bool operator==(const GuidePiece&) const = default;
};
// How a step picture of `picture` size is laid round the highlight (in the
// overlay's coordinates): the chat step stretches its middle column across
// the tool bar's width, the first step of room style 5 stretches its edges
// round the larger video, every other step is drawn once at its own size.
std::vector<GuidePiece> RoomGuidePieces(int step, int style, const PanelBox& highlight, SIZE picture);
// The step picture of the room guide ("" for no picture).
const wchar_t* RoomGuidePicture(int step);

class CHallGuideWnd : public CAlphaWnd {
 public:
  int m_step = 10;
  CRect m_closeRect;

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnTimer(UINT_PTR id) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  virtual void NextStep();
};

class CRoomGuideWnd : public CHallGuideWnd, public IRoomOwner {
 public:
  CRoomGuideWnd() { m_step = 0; }
  // The places of the current step, from the room's layout (screen).
  GuidePlaces CurrentPlaces() const;

 protected:
  void NextStep() override;
  void OnDrawLayer(CDC* buffer, HBITMAP bufferBitmap) override;

 private:
  // The darkening over the main window, which shows the room under it
  // where the screen does not compose as well.
  CScreenVeil m_veil;
};
