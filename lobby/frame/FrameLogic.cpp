/*
 * Computes tab places, header spacing, edge hits and the exit choice from plain numbers, and keeps
 * the registry of open frames. The registry holds two maps that meet at the window handle: room id
 * to window, and window to frame. Closing by type, by room id or room by room ends in CloseFrame,
 * which updates both maps and then tells the callbacks. CloseAllFrames works apart from it and
 * never asks for the lobby.
 */
#include "frame/FrameLogic.h"

#include <algorithm>

#include <platform/window.h>

std::vector<TabPlace> LayoutTabs(const std::vector<TabGeometryInput>& tabs, int stripWidth) {
  // Each tab keeps the width of its title whatever the others take; only a
  // tab that reaches past the strip's end is cut there (and one that starts
  // at or past the end does not show).
  std::vector<TabPlace> places(tabs.size());
  int x = kTabStripStart;
  for (size_t i = 0; i < tabs.size(); ++i) {
    const TabGeometryInput& tab = tabs[i];
    if (!tab.hasWindow) continue;
    int w;
    // A scrolling tab that is not last leaves 250 pixels free for those after it: at x 445 in a
    // strip of 1000 it gets 305, not 400.
    if (tab.scrolling)
      w = i + 1 == tabs.size() ? 400 : std::min(400, stripWidth - x - 250);
    else
      w = std::min(kTabMaxWidth, 15 * (tab.titleChars + 8));
    // A 4-character title takes 180 pixels, so the next tab starts at 445. If that one is cut at
    // the strip's end, x moves on to the end plus 10, and an ordinary tab after it gets width -10.
    if (x + w > stripWidth) w = stripWidth - x;
    places[i] = TabPlace{x, w};
    x += w + kTabGap;
  }
  return places;
}

HeaderSpacing LobbyHeaderSpacing(int clientWidth, int siteWindowWidth) {
  if (clientWidth > siteWindowWidth) return HeaderSpacing{350, 45};
  return HeaderSpacing{320, 38};
}

int FrameEdgeHit(int x, int y, int width, int height, bool maximised) {
  if (maximised || x < 0 || y < 0 || x >= width || y >= height) return HTNOWHERE;
  const bool left = x < kFrameEdge, right = x >= width - kFrameEdge;
  const bool top = y < kFrameEdge, bottom = y >= height - kFrameEdge;
  // Corners go first, since a corner point also counts as left or right and would otherwise size
  // one side only.
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTNOWHERE;
}

ExitChoice ExitChoiceOf(int result) {
  if (result == kExitResultCancel) return ExitChoice::None;
  // With several bits set the first match wins: 0x600 is quit, not change user.
  if (result & kExitResultQuit) return ExitChoice::Quit;
  if (result & kExitResultChangeUser) return ExitChoice::ChangeUser;
  if (result & kExitResultExitRoom) return ExitChoice::ExitRoom;
  return ExitChoice::None;
}

void FrameRegistry::AddAppFrame(HWND hwnd, IAppFrame* frame) { m_frames.emplace(hwnd, frame); }

void FrameRegistry::RegisterRoomFrame(int roomId, HWND hwnd) {
  if (hwnd && IsWindow(hwnd)) m_rooms.emplace(roomId, hwnd);
}

HWND FrameRegistry::RoomWindow(int roomId) const {
  const auto it = m_rooms.find(roomId);
  return it == m_rooms.end() ? nullptr : it->second;
}

IAppFrame* FrameRegistry::FindFrameByRoomId(int roomId) const {
  const HWND hwnd = RoomWindow(roomId);
  if (!hwnd) return nullptr;
  const auto it = m_frames.find(hwnd);
  return it == m_frames.end() ? nullptr : it->second;
}

std::vector<HWND> FrameRegistry::FramesToCloseByType(int style, HWND shown, HWND lobby) const {
  std::vector<HWND> out;
  // Only the low byte counts, read as signed: 255 means -1 and 254 means -2.
  const auto type = static_cast<signed char>(style);
  if (type == -2) {
    if (shown && shown != lobby)
      out.push_back(shown);
    else if (!m_rooms.empty())
      out.push_back(m_rooms.begin()->second);
  } else if (type == -1) {
    for (const auto& [id, hwnd] : m_rooms) out.push_back(hwnd);
  } else {
    for (const auto& [id, hwnd] : m_rooms) {
      const auto it = m_frames.find(hwnd);
      if (it != m_frames.end() && it->second && it->second->GetRoomType() == type) {
        out.push_back(hwnd);
        break;
      }
    }
  }
  return out;
}

void FrameRegistry::CloseFramesByType(int style, HWND shown, HWND lobby) {
  // The list is a finished copy, so CloseFrame may erase from the maps while it is walked.
  for (HWND hwnd : FramesToCloseByType(style, shown, lobby)) {
    CloseFrame(hwnd, shown);
    if (hwnd == shown) shown = lobby;
  }
}

void FrameRegistry::CloseFrame(HWND hwnd, HWND shown) {
  if (const auto it = m_frames.find(hwnd); it != m_frames.end()) {
    IAppFrame* frame = it->second;
    // Forgotten before it is destroyed, so a nested close of the same window finds no frame and
    // cannot destroy it twice.
    m_frames.erase(it);
    if (frame) {
      const AppModuleEntry* entry = frame->GetEntryTable();
      if (entry && entry->destroy) entry->destroy(frame);
    }
  }
  for (auto it = m_rooms.begin(); it != m_rooms.end(); ++it) {
    if (it->second == hwnd) {
      m_rooms.erase(it);
      break;
    }
  }
  // From here on the handle is only a key for the tab strip; its window may already be gone.
  if (m_callbacks.removeTab) m_callbacks.removeTab(hwnd);
  if (hwnd == shown && m_callbacks.showLobby) m_callbacks.showLobby();
}

void FrameRegistry::CloseFrameByRoomId(int roomId, HWND shown) {
  const HWND hwnd = RoomWindow(roomId);
  if (hwnd && IsWindow(hwnd)) CloseFrame(hwnd, shown);
}

void FrameRegistry::CloseAllFrames() {
  // Both maps are empty before the first frame is destroyed, so a lookup made during the
  // destruction finds nothing.
  auto frames = std::move(m_frames);
  m_frames.clear();
  m_rooms.clear();
  for (const auto& [hwnd, frame] : frames) {
    if (!frame) continue;
    const AppModuleEntry* entry = frame->GetEntryTable();
    if (entry && entry->destroy) entry->destroy(frame);
    if (m_callbacks.removeTab) m_callbacks.removeTab(hwnd);
  }
}

void FrameRegistry::CloseRoomFrames(HWND shown) {
  // The first entry is fetched anew each time because CloseFrame erases from the map, which would
  // invalidate a held iterator.
  while (!m_rooms.empty()) {
    const HWND hwnd = m_rooms.begin()->second;
    CloseFrame(hwnd, shown);
    if (hwnd == shown) shown = nullptr;
  }
}
