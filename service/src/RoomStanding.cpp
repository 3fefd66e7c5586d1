/*
 * Works out a room's standing from the store's rank rows whenever it is needed and keeps no state
 * of its own. A spending is first added to the rows; then the VIP and the mayor pair are derived
 * again and compared with what they were before. The rank lists go to the room after every
 * recorded spending, the titles only when a holder changed. The balance notice is separate and
 * goes to the member alone.
 */
#include "RoomStanding.h"

#include "Log.h"
#include "RoomRules.h"
#include "Text.h"

namespace svc {

MSG_KTV_CHANGE_NOTIFY changeNotice(const char16_t* key, const std::string& value) {
  MSG_KTV_CHANGE_NOTIFY note;
  note.key = key;
  note.value = utf16(value);
  return note;
}

// A member in two rooms gets the notice twice, once for each room; an unknown account gets none.
void sendOwnBalance(const std::vector<RoomServer*>& servers, Store& store, std::int64_t userId) {
  const auto account = store.findAccount(userId);
  if (!account) return;
  MSG_KTV_CHANGE_NOTIFY note;
  note.key = u"uown";
  note.userId = userId;
  // 500 coins and 20 points give "value=500;score=20".
  note.value = utf16("value=" + std::to_string(account->coins) + ";score=" + std::to_string(account->points));
  for (RoomServer* server : servers)
    for (int roomId : server->roomsOf(userId)) server->sendToUser(roomId, userId, E_MSG_KTV_CHANGE_NOTIFY, note);
}

records::List<IE_RANKLIST> roomRankLists(Store& store, int roomId) {
  records::List<IE_RANKLIST> lists;
  // All three lists are made up front, so a kind without rows still goes out as an empty list.
  for (int kind : {0, 2, 3}) {
    IE_RANKLIST list;
    list.listKind = kind;
    lists.push_back(list);
  }
  for (const Store::RankRow& row : store.roomRanks(roomId)) {
    IE_RANKITEM item;
    item.userId = row.userId;
    item.name = utf16(row.name);
    item.value = row.value;
    item.level = row.level;
    // Must match the order of the loop above: kind 0 is at index 0, kind 2 at 1 and kind 3 at 2.
    lists[row.kind == 0 ? 0 : row.kind == 2 ? 1 : 2].items.push_back(item);
  }
  return lists;
}

// Takes the first rows that fit, so it relies on the store giving kind 3 biggest first. With a man
// at 300000, a man at 150000 and a woman at 120000, the first is mayor and the third is mayoress;
// a woman at 90000 would not count.
RoomMayors roomMayors(Store& store, int roomId) {
  RoomMayors out;
  for (const Store::RankRow& row : store.roomRanks(roomId)) {
    if (row.kind != 3 || row.value < kMayorSpending) continue;
    if (out.mayor == 0) {
      out.mayor = row.userId;
      continue;
    }
    if (out.madam == 0)
      if (const auto account = store.findAccount(row.userId); account && account->gender == 2) out.madam = row.userId;
  }
  return out;
}

std::int64_t roomVip(Store& store, int roomId) {
  for (const Store::RankRow& row : store.roomRanks(roomId))
    if (row.kind == 0) return row.value >= kVipSpending ? row.userId : 0;  // the day's list, biggest first
  return 0;
}

std::string vipNoticeValue(std::int64_t vip) { return "name=vip;vipuid=" + std::to_string(vip) + ";"; }

namespace {

// The room's line on its new mayor or mayoress.
void announceTitle(RoomServer& server, Store& store, int roomId, const char16_t* key, std::int64_t userId,
                   const char* title) {
  const auto account = store.findAccount(userId);
  if (!account) return;
  const std::string text = noticeItemText(account->nickname) + " 成为本房间的" + title;
  server.broadcastToRoom(
      roomId, E_MSG_KTV_CHANGE_NOTIFY,
      changeNotice(key, "name=majorActivity;text=" + text + ";time=" + std::to_string(nowSeconds()) + ";"));
}

}  // namespace

std::string mayorNoticeValue(const RoomMayors& mayors) {
  return "name=major;majoruid=" + std::to_string(mayors.mayor) + ";madamuid=" + std::to_string(mayors.madam) + ";";
}

void addRoomSpending(RoomServer& server, Store& store, int roomId, std::int64_t userId, std::int64_t coins) {
  if (coins <= 0) return;
  const auto account = store.findAccount(userId);
  if (!account) return;
  // Both old values must be read before addRankValue; read after it, they would equal the new ones
  // and no change would be told.
  const RoomMayors before = roomMayors(store, roomId);
  const std::int64_t vipBefore = roomVip(store, roomId);
  store.addRankValue(roomId, userId, account->nickname, account->level, coins);
  MSG_KTV_ROOMRANK_NOTIFY ranks;
  ranks.ranks = roomRankLists(store, roomId);
  server.broadcastToRoom(roomId, E_MSG_KTV_ROOMRANK_NOTIFY, ranks);
  // A member going from 9000 to 10500 that day, with nobody ahead, turns 0 into his id; further
  // spending by the same VIP sends nothing here.
  if (const std::int64_t vip = roomVip(store, roomId); vip != vipBefore) {
    server.broadcastToRoom(roomId, E_MSG_KTV_CHANGE_NOTIFY, changeNotice(u"mjor", vipNoticeValue(vip)));
    logInfo("room ", roomId, ": VIP ", vip);
  }
  const RoomMayors after = roomMayors(store, roomId);
  if (after == before) return;
  server.broadcastToRoom(roomId, E_MSG_KTV_CHANGE_NOTIFY, changeNotice(u"mjor", mayorNoticeValue(after)));
  // One spending can bring both lines: when a man overtakes a woman who was mayor, he becomes
  // mayor and she may become mayoress.
  if (after.mayor != 0 && after.mayor != before.mayor)
    announceTitle(server, store, roomId, u"majorActivity", after.mayor, "市长");
  if (after.madam != 0 && after.madam != before.madam)
    announceTitle(server, store, roomId, u"kpar", after.madam, "市长夫人");
  logInfo("room ", roomId, ": mayor ", after.mayor, ", mayoress ", after.madam);
}

}  // namespace svc
