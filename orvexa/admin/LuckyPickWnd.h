// The lucky pick strip (panel 14): the prompt, the start/stop button and
// the picked user with his level picture; a right click on a stopped pick
// opens the user menu of that user.
#pragma once

#include <functional>
#include <memory>
#include <random>

#include "BMPButton.h"
#include "BitmapEx.h"
#include "admin/LuckyPick.h"

#include <platform/window.h>

namespace admin {

class CCheckWnd : public CWnd {
 public:
  static constexpr UINT kButtonId = 6001;

  CCheckWnd();
  ~CCheckWnd() override;

  // The room window the strip reports to, whether the own user is on a
  // microphone and whether the room is an ordinary one.
  void SetRoom(HWND room, std::function<bool()> ownOnMicrophone, std::function<bool()> ordinaryRoom);
  void SetCandidates(std::vector<LuckyCandidate> set, int mode);
  LuckyPick& Pick() { return m_pick; }
  // The button's command: starts or stops the pick.
  void OnStartStop();
  // The right click at a point of the strip.
  void OnRightClick(CPoint point);

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowPickedLevel();
  LuckyPick m_pick;
  CBMPButton m_button;
  CBitmapEx m_level;  // pooled: shared with the member list and others
  bool m_hasLevel = false;
  HWND m_room = nullptr;
  std::function<bool()> m_onMicrophone;
  std::function<bool()> m_ordinary;
  std::mt19937 m_random;
};

}  // namespace admin
