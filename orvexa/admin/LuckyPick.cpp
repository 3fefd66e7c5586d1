/*
 * Keeps the state of a random draw apart from any window or timer: the owner hands in candidates,
 * calls Toggle to start or stop, and passes a random number to Tick for each step. The pick is an
 * index into the candidate list, and the text, colour and link getters reach it through Picked(),
 * which checks it against the list as it now stands.
 */
#include "admin/LuckyPick.h"

#include "admin/AdminRequests.h"
#include "room/Rights.h"
#include "util/TextUtil.h"

namespace admin {

std::wstring LuckyPrompt(int mode, bool empty) {
  switch (mode) {
    case 0:
      return AppText(empty ? 10543 : 10542);
    case 1:
      return AppText(empty ? 10545 : 10544);
    case 2:
      return AppText(empty ? 10547 : 10546);
    case 3:
      return FormatWString(AppText(empty ? 10551 : 10550).c_str(), AppText(10548).c_str());
    default:
      return std::wstring();
  }
}

LuckyPick::LuckyPick() = default;

void LuckyPick::SetCandidates(std::vector<LuckyCandidate> set, int mode) {
  if (mode == -1) return;
  m_mode = mode;
  const bool empty = set.empty();
  m_candidates = std::move(set);
  // A running pick keeps its old index over the new list; if that list is shorter, Picked() gives
  // null until the next Tick.
  if (m_running) return;
  m_picked = -1;
  if (const std::wstring prompt = LuckyPrompt(mode, empty); !prompt.empty()) m_prompt = prompt;
}

bool LuckyPick::Toggle() {
  m_running = !m_running;
  m_prompt = AppText(10541);
  return m_running;
}

void LuckyPick::Stop() { m_running = false; }

void LuckyPick::Tick(unsigned random) {
  if (m_candidates.empty()) return;
  // With 7 candidates a random 23 gives index 2.
  m_picked = static_cast<int>(random % m_candidates.size());
}

const LuckyCandidate* LuckyPick::Picked() const {
  if (m_picked < 0 || m_picked >= static_cast<int>(m_candidates.size())) return nullptr;
  return &m_candidates[static_cast<std::size_t>(m_picked)];
}

std::wstring LuckyPick::ButtonText() const { return AppText(m_running ? 10540 : 10539); }

std::wstring LuckyPick::PickText(bool ordinaryRoom) const {
  const LuckyCandidate* c = Picked();
  if (!c) return std::wstring();
  if (m_running) return FormatWString(L"%s  %s", c->nickname.c_str(), c->idText.c_str());
  return FormatWString(L"%s  %s  -- %s", c->nickname.c_str(), c->idText.c_str(),
                       room::LevelTitle(c->roomLevelIndex, !ordinaryRoom));
}

bool LuckyPick::PickInRed() const {
  const LuckyCandidate* c = Picked();
  // Roles 1 and 3 give true, 0 and 2 false.
  return c && c->role > 0 && c->role != 2;
}

std::wstring LuckyPick::RightClickLink() const {
  const LuckyCandidate* c = Picked();
  if (m_running || !c) return std::wstring();
  return L"userid=" + c->idText + L"&";
}

}  // namespace admin
