// The room's gift queue: one entry per send (sender, receiver, gift,
// sequence) whose prop_count is the number of scrolling lines still to
// come, served round-robin one entry per tick of timer 41.
#pragma once

#include <cstddef>
#include <vector>

#include "GiftTypes.h"

namespace gifts {

inline constexpr unsigned kTimerGiftQueue = 41;
inline constexpr unsigned kGiftQueuePeriodMs = 50;

// The counts complete the send: all of it in this message, or the first
// notice of 200 of a larger send.
bool CompletesSend(const IE_PROP& prop);

class GiftQueue {
 public:
  // The entry of the same send, null when none.
  PropRecord* FindSame(const IE_PROP& prop);
  // Appends and moves the read position to the start.
  void Append(const PropRecord& record);
  bool AtEnd() const { return m_read >= m_entries.size(); }
  PropRecord& Current() { return m_entries[m_read]; }
  // Removes the current entry; reading starts again at the front.
  void RemoveCurrent();
  // The next entry, back to the front after the last.
  void Advance();
  std::size_t Size() const { return m_entries.size(); }
  std::size_t ReadPosition() const { return m_read; }
  const std::vector<PropRecord>& Entries() const { return m_entries; }

 private:
  std::vector<PropRecord> m_entries;
  std::size_t m_read = 0;
};

}  // namespace gifts
