// The lucky pick: a host on a microphone draws a lucky user among the
// room's members of a mode (all users, VIP and above, one-star hosts and
// above, tycoons and above). While it runs the shown user changes every
// tick; stopping leaves the last pick shown with its level title.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace admin {

struct LuckyCandidate {
  std::int64_t userId = 0;
  std::wstring idText;
  std::wstring nickname;
  int roomLevelIndex = 0;
  int role = 0;
  std::wstring levelPicture;  // the level picture's path, empty for none
};

// The prompt of a mode with candidates, or without any (empty for a mode
// outside 0..3).
std::wstring LuckyPrompt(int mode, bool empty);

class LuckyPick {
 public:
  static constexpr unsigned kTimer = 211;
  static constexpr unsigned kTickMs = 10;

  LuckyPick();
  // The mode's members (mode -1: nothing). While a pick runs only the
  // candidates change; stopped, the pick is cleared and the prompt follows.
  void SetCandidates(std::vector<LuckyCandidate> set, int mode);
  // The start/stop button; returns whether the pick now runs.
  bool Toggle();
  // Stops at once (the room refused the start).
  void Stop();
  // The host chose the current mode again: no mode.
  void ClearMode() { m_mode = -1; }
  // One tick: the candidate at random modulo their count.
  void Tick(unsigned random);

  bool Running() const { return m_running; }
  int Mode() const { return m_mode; }
  int PickedIndex() const { return m_picked; }
  const LuckyCandidate* Picked() const;
  const std::vector<LuckyCandidate>& Candidates() const { return m_candidates; }
  const std::wstring& Prompt() const { return m_prompt; }
  // "开始" or "停止".
  std::wstring ButtonText() const;
  // The pick's text: nickname and id, with the level title once stopped.
  std::wstring PickText(bool ordinaryRoom) const;
  // Managers other than temporary ones are shown in red.
  bool PickInRed() const;
  // The user link the right click hands the room ("userid=<id>&"); empty
  // while running or without a pick.
  std::wstring RightClickLink() const;

 private:
  std::vector<LuckyCandidate> m_candidates;
  std::wstring m_prompt;
  bool m_running = false;
  int m_picked = -1;
  int m_mode = -1;
};

}  // namespace admin
