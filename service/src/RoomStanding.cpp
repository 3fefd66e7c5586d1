#include "RoomStanding.h"

#include "Log.h"
#include "Text.h"

namespace svc {

void sendOwnBalance(const std::vector<RoomServer*>& servers, Store& store, std::int64_t userId) {
  const auto account = store.findAccount(userId);
  if (!account) return;
  MSG_KTV_CHANGE_NOTIFY note;
  note.key = u"uown";
  note.userId = userId;
  note.value = utf16("value=" + std::to_string(account->coins) + ";score=" + std::to_string(account->points));
  for (RoomServer* server : servers)
    for (int roomId : server->roomsOf(userId)) server->sendToUser(roomId, userId, E_MSG_KTV_CHANGE_NOTIFY, note);
}

records::List<IE_RANKLIST> roomRankLists(Store& store, int roomId) {
  records::List<IE_RANKLIST> lists;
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
    lists[row.kind == 0 ? 0 : row.kind == 2 ? 1 : 2].items.push_back(item);
  }
  return lists;
}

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

std::string mayorNoticeValue(const RoomMayors& mayors) {
  return "name=major;majoruid=" + std::to_string(mayors.mayor) + ";madamuid=" + std::to_string(mayors.madam) + ";";
}

void addRoomSpending(RoomServer& server, Store& store, int roomId, std::int64_t userId, std::int64_t coins) {
  if (coins <= 0) return;
  const auto account = store.findAccount(userId);
  if (!account) return;
  const RoomMayors before = roomMayors(store, roomId);
  store.addRankValue(roomId, userId, account->nickname, account->level, coins);
  MSG_KTV_ROOMRANK_NOTIFY ranks;
  ranks.ranks = roomRankLists(store, roomId);
  server.broadcastToRoom(roomId, E_MSG_KTV_ROOMRANK_NOTIFY, ranks);
  const RoomMayors after = roomMayors(store, roomId);
  if (after == before) return;
  MSG_KTV_CHANGE_NOTIFY note;
  note.key = u"mjor";
  note.value = utf16(mayorNoticeValue(after));
  server.broadcastToRoom(roomId, E_MSG_KTV_CHANGE_NOTIFY, note);
  logInfo("room ", roomId, ": mayor ", after.mayor, ", mayoress ", after.madam);
}

}  // namespace svc
