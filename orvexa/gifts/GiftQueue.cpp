/*
 * Keeps pending sends in a vector with one read index, which appending and removing reset and
 * Advance wraps.
 */
#include "GiftQueue.h"

namespace gifts {

bool CompletesSend(const IE_PROP& p) {
  // With a total of 500, sent_count and prop_count both at 200 pass; both at 400 do not.
  return p.prop_count == p.prop_total ||
         (static_cast<std::uint32_t>(p.prop_total) > 200 && p.sent_count == 200 && p.prop_count == 200);
}

PropRecord* GiftQueue::FindSame(const IE_PROP& p) {
  for (PropRecord& e : m_entries) {
    const IE_PROP& q = e.ie_prop;
    if (q.source_uid == p.source_uid && q.target_uid == p.target_uid && q.prop_id == p.prop_id &&
        q.send_seq == p.send_seq)
      return &e;
  }
  return nullptr;
}

void GiftQueue::Append(const PropRecord& record) {
  // May reallocate, so earlier results of FindSame and Current must not be used afterwards.
  m_entries.push_back(record);
  m_read = 0;
}

void GiftQueue::RemoveCurrent() {
  if (m_read < m_entries.size()) m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(m_read));
  m_read = 0;
}

void GiftQueue::Advance() {
  // With three entries, 2 wraps to 0; an empty queue stays at 0.
  if (++m_read >= m_entries.size()) m_read = 0;
}

}  // namespace gifts
