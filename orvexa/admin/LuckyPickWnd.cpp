/*
 * Runs the draw in a window: the button toggles the pick, a timer feeds it random numbers, and
 * each tick loads the picked user's level picture before repainting. OnPaint reads only the state
 * left by those steps, so a stopped pick stays on view with its picture. SetRoom supplies the
 * window that gets the messages and the callback that permits a start; without that callback a
 * start is refused.
 */
#include "admin/LuckyPickWnd.h"

#include "BitmapPool.h"
#include "DrawHelpers.h"
#include "FontCreator.h"

#include <platform/dc.h>

namespace admin {

namespace {

constexpr UINT kWmSettingsMenu = WM_USER + 124;
constexpr UINT kWmHornLink = WM_USER + 31;
constexpr int kLeft = 12;
constexpr int kTop = 6;

}  // namespace

// Seeded once: ticks within one clock step would otherwise repeat a pick.
CCheckWnd::CCheckWnd() : m_random(std::random_device{}()) {}
CCheckWnd::~CCheckWnd() = default;

void CCheckWnd::SetRoom(HWND room, std::function<bool()> ownOnMicrophone, std::function<bool()> ordinaryRoom) {
  m_room = room;
  m_onMicrophone = std::move(ownOnMicrophone);
  m_ordinary = std::move(ordinaryRoom);
}

void CCheckWnd::SetCandidates(std::vector<LuckyCandidate> set, int mode) {
  m_pick.SetCandidates(std::move(set), mode);
  if (GetSafeHwnd()) Invalidate(FALSE);
}

int CCheckWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_button.Create(m_pick.ButtonText().c_str(), WS_CHILD | WS_VISIBLE, CRect(0, 1, 65, 24), this, kButtonId);
  m_button.SetBitmap(L"Common/defaultButton.bmp", 4);
  return 0;
}

void CCheckWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // The button keeps 20 pixels free at the right: a width of 500 puts it from 415 to 480.
  if (m_button.GetSafeHwnd()) m_button.MoveWindow(cx - 85, 1, 65, 23);
}

BOOL CCheckWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kButtonId) {
    OnStartStop();
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

void CCheckWnd::OnStartStop() {
  const bool running = m_pick.Toggle();
  if (running) {
    // Posted ahead of the microphone check, so the room hears of a refused start too.
    if (m_room) ::PostMessageW(m_room, kWmSettingsMenu, 0, 4);
    if (!m_onMicrophone || !m_onMicrophone()) {
      // Undoes the Toggle before the caption is read below, so the button shows the start text
      // again and no timer is set.
      m_pick.Stop();  // the room shows its refusal
    } else {
      SetTimer(LuckyPick::kTimer, LuckyPick::kTickMs, nullptr);
    }
  } else {
    KillTimer(LuckyPick::kTimer);
  }
  if (m_button.GetSafeHwnd()) m_button.SetWindowText(m_pick.ButtonText().c_str());
  Invalidate(FALSE);
}

void CCheckWnd::OnTimer(UINT_PTR id) {
  if (id != LuckyPick::kTimer) return CWnd::OnTimer(id);
  // The timer keeps going on an empty list, so candidates that arrive later are drawn from at the
  // next tick.
  if (m_pick.Candidates().empty()) return;
  m_pick.Tick(static_cast<unsigned>(m_random()));
  ShowPickedLevel();
  Invalidate(FALSE);
}

void CCheckWnd::ShowPickedLevel() {
  const LuckyCandidate* c = m_pick.Picked();
  // False for no pick, no path or a failed load, which keeps OnPaint from drawing the previous
  // user's picture.
  m_hasLevel = c && !c->levelPicture.empty() && LoadPooledBitmap(CString(c->levelPicture.c_str()), &m_level);
}

void CCheckWnd::OnRButtonDown(UINT flags, CPoint point) {
  OnRightClick(point);
  CWnd::OnRButtonDown(flags, point);
}

void CCheckWnd::OnRightClick(CPoint point) {
  // Spans x 77 to 276 and y 6 to 30, as PtInRect leaves out the right and bottom edges.
  const CRect pickArea(kLeft + 65, kTop, kLeft + 265, kTop + 25);
  const std::wstring link = m_pick.RightClickLink();
  if (link.empty() || !pickArea.PtInRect(point) || !m_room) return;
  platform::PostMessageOwned(m_room, kWmHornLink, 0, std::make_unique<CString>(link.c_str()));
}

void CCheckWnd::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(240, 247, 253));
  HFONT font = CFontCreator::Instance()->MakeFont(-12, FW_NORMAL);
  HGDIOBJ old = ::SelectObject(dc, font);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(255, 0, 0));
  const std::wstring& prompt = m_pick.Prompt();
  ::TextOutW(dc, kLeft, kTop, prompt.c_str(), static_cast<int>(prompt.size()));
  if (m_pick.Picked()) {
    if (m_hasLevel) {
      CDC source;
      source.CreateCompatibleDC(&dc);
      CBitmap* oldBitmap = source.SelectObject(&m_level);
      DrawTransparent(dc, kLeft + 69, kTop - 2, 16, 16, source, 0, 0, RGB(255, 0, 255));
      // A bitmap can be selected into only one device context at a time, so the pooled one is
      // released before the context goes.
      source.SelectObject(oldBitmap);
    }
    // With no callback the room counts as ordinary.
    const std::wstring text = m_pick.PickText(!m_ordinary || m_ordinary());
    ::SetTextColor(dc, m_pick.PickInRed() ? RGB(255, 0, 0) : RGB(0, 0, 0));
    ::TextOutW(dc, kLeft + 95, kTop, text.c_str(), static_cast<int>(text.size()));
  }
  ::SelectObject(dc, old);
  ::DeleteObject(font);
}

}  // namespace admin
