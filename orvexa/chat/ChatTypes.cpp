/*
 * Copies a message field by field between the record and the chat's own form, so both functions
 * must list the same fields.
 */
#include "ChatTypes.h"

#include <platform/unicode.h>
#include <records/Records.h>

namespace chat {

// Text is converted from UTF-16 into owned strings, so the message does not refer back to the
// record.
ChatMessage ChatMessage::FromRecord(const MSG_KTV_MESSEGE_REQ& record) {
  ChatMessage m;
  m.senderId = record.senderId;
  m.targetId = record.targetId;
  m.time = record.time;
  m.kind = record.kind;
  m.senderName = CString(platform::FromU16(record.senderName));
  m.text = CString(platform::FromU16(record.message));
  for (const auto& room : record.titles) m.rooms.push_back({room.id, room.val32});
  for (const auto& p : record.extras)
    m.extras.emplace_back(CString(platform::FromU16(p.name)), CString(platform::FromU16(p.value)));
  return m;
}

void ChatMessage::ToRecord(MSG_KTV_MESSEGE_REQ* record) const {
  record->senderId = senderId;
  record->targetId = targetId;
  record->time = time;
  record->kind = kind;
  record->senderName = platform::ToU16(senderName.str());
  record->message = platform::ToU16(text.str());
  // Both lists are cleared first, as a reused record would otherwise keep its old entries before
  // the new ones.
  record->titles.clear();
  for (const auto& r : rooms) {
    IE_TEXTITEM item;
    item.id = r.roomId;
    item.val32 = r.flags;
    record->titles.push_back(item);
  }
  record->extras.clear();
  for (const auto& [k, v] : extras) {
    MsgParam p;
    p.name = platform::ToU16(k.str());
    p.value = platform::ToU16(v.str());
    record->extras.push_back(p);
  }
}

}  // namespace chat
