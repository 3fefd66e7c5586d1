#pragma once
// Records of the messages between a room and its room server. Ids are 64-bit
// user ids unless a member says otherwise.

#include "records/LoginRecords.h"

// ---- Room login and the room's notices ----

MORVIA_RECORD(MSG_KTV_LOGIN_REQ) {
  IE_LOGINEX loginEx;
  records::List<MsgParam> params;
  MORVIA_FIELDS(loginEx, params)
};

MORVIA_RECORD(MSG_KTV_LOGIN_RES) {
  int32_t result = 0;
  std::u16string text4;
  records::List<int32_t> times;       // the first is the server's time in seconds since 1970
  records::List<uint16_t> intervals;  // the first is the heartbeat interval in seconds
  records::List<records::List<IE_USER>> userGroups;
  records::List<MsgParam> params;  // room options
  records::List<IE_PLATFORM> platforms;
  records::List<records::List<int64_t>> micQueue;
  records::List<IE_ROOMINFO> rooms;
  records::List<IE_PLAIN24> list112;
  records::List<IE_SONG> songs;
  records::List<IE_POSTEX> posts;
  records::List<IE_RANKLIST> ranks;
  MORVIA_FIELDS(result, text4, times, intervals, userGroups, params, platforms, micQueue, rooms, list112, songs, posts,
                ranks)
};

MORVIA_RECORD(MSG_KTV_USER_NOTIFY) {
  int32_t flag = 0;  // 0 entered, 2 left, 7 went hidden; 1, 4, 5 other changes
  records::List<records::List<IE_USERSPECEX>> specs;
  records::List<records::List<IE_USER>> users;  // the user concerned first
  MORVIA_FIELDS(flag, specs, users)
};

MORVIA_RECORD(MSG_TYPE_261) {
  int32_t val0 = 0;
  records::List<uint16_t> list4;
  records::List<records::List<IE_USERSPECEX>> list16;
  records::List<IE_ROOMEX> list28;
  records::List<MsgParam> params;
  records::List<IE_PLATFORM> platforms;
  records::List<records::List<int64_t>> list64;
  records::List<IE_ROOMINFO> rooms;
  records::List<IE_PLAIN24> list88;
  records::List<IE_SONG> songs;
  MORVIA_FIELDS(val0, list4, list16, list28, params, platforms, list64, rooms, list88, songs)
};

MORVIA_RECORD(MSG_KTV_ONLINESTATE_REQ) {
  int64_t val0 = 0;
  int64_t val8 = 0;
  std::u16string text16;
  uint32_t state = 0;  // the requested online state
  uint32_t val44 = 0;
  MORVIA_FIELDS(val0, val8, text16, state, val44)
};
MORVIA_RESULT_ONLY(MSG_KTV_ONLINESTATE_RES);

MORVIA_RECORD(MSG_KTV_CHANGE_NOTIFY) {
  std::u16string key;  // the kind of notice
  int64_t userId = 0;  // read for the key "uown" only
  std::u16string value;
  MORVIA_FIELDS(key, userId, value)
};

MORVIA_RECORD(MSG_KTV_QUERYROOM_RES) {
  int32_t result = 0;
  records::List<IE_ROOMEX> rooms;
  records::List<IE_PLATFORM> platforms;
  MORVIA_FIELDS(result, rooms, platforms)
};

MORVIA_RECORD(MSG_KTV_ROOMRANK_NOTIFY) {
  records::List<IE_RANKLIST> ranks;
  MORVIA_FIELDS(ranks)
};

MORVIA_RECORD(MSG_KTV_QUERY_NETSTATUS_REQ) {
  uint32_t val0 = 0;
  uint32_t val4 = 0;
  records::List<MsgParam> params;
  MORVIA_FIELDS(val0, val4, params)
};

MORVIA_RECORD(MSG_KTV_QUERY_NETSTATUS_RES) {
  int32_t result = 0;
  std::array<uint32_t, 6> values8{};
  std::u16string text32;
  std::u16string text56;
  records::List<MsgParam> params;
  MORVIA_FIELDS(result, values8, text32, text56, params)
};

MORVIA_RECORD(MSG_KTV_VERIFYCODE_REQ) {
  records::List<MsgParam> params;
  MORVIA_FIELDS(params)
};

MORVIA_RESULT_AND_LIST(MSG_KTV_VERIFYCODE_RES, MsgParam, params);

MORVIA_RECORD(MSG_TYPE_332) {
  std::array<uint32_t, 6> values0{};  // the first 24 bytes of a chat record
  std::u16string text24;
  std::u16string text48;
  records::List<MsgParam> params;
  MORVIA_FIELDS(values0, text24, text48, params)
};

MORVIA_RESULT_AND_LIST(MSG_TYPE_333, MsgParam, params);

// ---- Chat and gifts ----

MORVIA_RECORD(MSG_KTV_MESSEGE_REQ) {
  int64_t senderId = 0;
  int64_t targetId = 0;  // 0 for all
  uint32_t time = 0;
  uint32_t kind = 0;  // 0 public, 1 addressed, 2 small horn, 3 bulletin, 4 area horn
  std::u16string senderName;
  std::u16string message;  // chat rich-text format
  records::List<IE_TEXTITEM> titles;
  records::List<MsgParam> extras;
  MORVIA_FIELDS(senderId, targetId, time, kind, senderName, message, titles, extras)
};

MORVIA_RESULT_AND_LIST(MSG_KTV_MESSEGE_RES, int64_t, values);

MORVIA_RECORD(MSG_KTV_PROP_REQ) {
  IE_PROP ie_prop;
  records::List<std::u16string> extras;  // e.g. the words of a words gift
  std::vector<uint8_t> bytes124;
  MORVIA_FIELDS(ie_prop, extras, bytes124)
};

MORVIA_RESULT_AND_LIST(MSG_KTV_PROP_RES, int64_t, values);

// ---- Microphones and media ----

MORVIA_RECORD(MSG_KTV_UPMIC_REQ) {
  int32_t ie_index = 0;  // microphone index; 13 is the performance microphone
  records::List<IE_PLAIN24> list4;
  int64_t srcuid = 0;
  records::List<IE_MIC> mics;
  records::List<std::u16string> texts;
  records::List<IE_PLAIN24> list48;
  MORVIA_FIELDS(ie_index, list4, srcuid, mics, texts, list48)
};

MORVIA_RESULT_AND_LIST(MSG_KTV_UPMIC_RES, int32_t, values);

MORVIA_RECORD(MSG_KTV_DOWNMIC_REQ) {
  int64_t targetid = 0;
  int64_t sourceid = 0;
  MORVIA_FIELDS(targetid, sourceid)
};
MORVIA_RESULT_ONLY(MSG_KTV_DOWNMIC_RES);

MORVIA_RECORD(MSG_KTV_WATCHMIC_REQ) {
  int64_t srcid = 0;
  int64_t targetid = 0;
  uint32_t micidx = 0;
  uint32_t closedMedia = 0;  // bits 2 and 4: video and audio
  MORVIA_FIELDS(srcid, targetid, micidx, closedMedia)
};
MORVIA_RESULT_ONLY(MSG_KTV_WATCHMIC_RES);

MORVIA_RECORD(MSG_KTV_CLOSEMIC_REQ) {
  int64_t ownId = 0;
  int64_t targetId = 0;
  uint32_t channel = 0;
  MORVIA_FIELDS(ownId, targetId, channel)
};
MORVIA_RESULT_ONLY(MSG_KTV_CLOSEMIC_RES);

MORVIA_RECORD(MSG_KTV_SETMIC_REQ) {
  int64_t userId = 0;
  int64_t userId2 = 0;  // the same user id
  uint32_t val16 = 0;
  uint32_t closedMedia = 0;  // 2, 4 or 6
  MORVIA_FIELDS(userId, userId2, val16, closedMedia)
};
MORVIA_RESULT_ONLY(MSG_KTV_SETMIC_RES);

MORVIA_RECORD(MSG_KTV_WAITMIC_REQ) {
  uint8_t leave = 0;  // 1 leave the queue, 0 join
  int64_t userId = 0;
  records::List<records::List<int64_t>> queue;
  MORVIA_FIELDS(leave, userId, queue)
};
MORVIA_RESULT_ONLY(MSG_KTV_WAITMIC_RES);

MORVIA_RECORD(MSG_KTV_RESCHEDULE_REQ) {
  records::List<IE_MEDIAADDR> addrs;  // media servers
  records::List<IE_PLAIN24> ie_video;
  records::List<IE_PLAIN24> ie_audio;
  MORVIA_FIELDS(addrs, ie_video, ie_audio)
};

// Sent without a body, under the header of the request it answers.
MORVIA_RECORD(MSG_KTV_RESCHEDULE_RES){MORVIA_NO_FIELDS};

MORVIA_RECORD(MSG_KTV_REOPENSCHEDULE_REQ) {
  uint8_t mediaRecvMode = 0;
  uint8_t ipclass = 0;
  uint16_t port = 0;
  std::u16string address;
  records::List<MsgParam> params;
  MORVIA_FIELDS(mediaRecvMode, ipclass, port, address, params)
};

MORVIA_RECORD(MSG_KTV_REOPENSCHEDULE_RES) {
  int32_t result = 0;
  records::List<IE_MEDIAADDR> addrs;
  records::List<IE_PLAIN24> list16;
  std::vector<uint8_t> bytes28;
  records::List<IE_MICWINDOW> ie_ktvwindowex;
  MORVIA_FIELDS(result, addrs, list16, bytes28, ie_ktvwindowex)
};

MORVIA_RECORD(MSG_KTV_RECONNMIC_REQ) {
  uint32_t val0 = 0;
  uint32_t val8 = 0;
  uint32_t val12 = 0;
  records::List<IE_MICWINDOW> list16;
  records::List<std::u16string> texts;
  records::List<IE_MICWINDOW> list40;
  MORVIA_FIELDS(val0, val8, val12, list16, texts, list40)
};

MORVIA_RESULT_AND_LIST(MSG_KTV_RECONNMIC_RES, int32_t, values);

MORVIA_RECORD(MSG_KTV_WATCHP2PMIC_REQ) {
  int64_t ownId = 0;
  int64_t targetId = 0;
  uint32_t val16 = 0;
  uint32_t val20 = 0;
  records::List<std::u16string> texts;
  MORVIA_FIELDS(ownId, targetId, val16, val20, texts)
};
MORVIA_RESULT_ONLY(MSG_KTV_WATCHP2PMIC_RES);

MORVIA_RECORD(MSG_KTV_VCHATSTART_REQ) {
  uint32_t val0 = 0;
  int64_t id8 = 0;
  int64_t id16 = 0;
  records::List<IE_PLAIN24> list24;
  records::List<std::u16string> texts;
  records::List<IE_MEDIAADDR> addrs48;
  records::List<IE_MEDIAADDR> addrs60;
  records::List<IE_PLAIN24> list72;
  records::List<IE_PLAIN24> list84;
  MORVIA_FIELDS(val0, id8, id16, list24, texts, addrs48, addrs60, list72, list84)
};

MORVIA_RESULT_AND_LIST(MSG_KTV_VCHATSTART_RES, int32_t, values);

// ---- Administration ----

MORVIA_RECORD(MSG_KTV_KICKUSER_REQ) {
  int64_t targetId = 0;
  int64_t ownId = 0;
  uint32_t kind = 0;  // kick, room blacklist or site blacklist
  std::u16string text20;
  MORVIA_FIELDS(targetId, ownId, kind, text20)
};
MORVIA_RESULT_ONLY(MSG_KTV_KICKUSER_RES);

MORVIA_RECORD(MSG_KTV_SETSPEAK_REQ) {
  int64_t targetId = 0;
  int64_t ownId = 0;
  uint32_t allow = 0;  // 1 may speak, 0 muted
  uint32_t scope = 0;  // 0 the room's chat, 1 the site-wide horn
  MORVIA_FIELDS(targetId, ownId, allow, scope)
};
MORVIA_RESULT_ONLY(MSG_KTV_SETSPEAK_RES);

MORVIA_RECORD(MSG_KTV_SETLEVEL_REQ) {
  int64_t targetId = 0;
  int64_t ownId = 0;
  uint32_t levelCode = 0;  // the new room level code
  uint32_t val20 = 0;
  MORVIA_FIELDS(targetId, ownId, levelCode, val20)
};
MORVIA_RESULT_ONLY(MSG_KTV_SETLEVEL_RES);

MORVIA_RECORD(MSG_KTV_ADMIN_SETPOST_REQ) {
  records::List<IE_ADMINPOST> posts;
  MORVIA_FIELDS(posts)
};
MORVIA_RESULT_ONLY(MSG_KTV_ADMIN_SETPOST_RES);

MORVIA_RECORD(MSG_KTV_SETROOM_REQ) {
  int64_t roomId = 0;
  std::u16string text8;
  std::u16string text32;
  uint32_t val56 = 0;
  records::List<IE_ROOMSETTING> settings;
  MORVIA_FIELDS(roomId, text8, text32, val56, settings)
};
MORVIA_RESULT_ONLY(MSG_KTV_SETROOM_RES);

MORVIA_RECORD(MSG_KTV_STAMPSEAL_REQ) {
  int64_t srcuid = 0;    // the member who stamps or clears
  int64_t uid = 0;       // the stamped user
  uint8_t type = 0;      // 1 room stamp, 0 site-wide stamp
  uint32_t stampid = 0;  // lowest bit tells a stamp from a removal
  int64_t expr = 0;      // expiry, set by the server in the notice
  std::u16string text;
  MORVIA_FIELDS(srcuid, uid, type, stampid, expr, text)
};

MORVIA_RECORD(MSG_KTV_STAMPSEAL_RES) {
  int32_t result = 0;  // then the request's numbers
  int64_t srcuid = 0;
  int64_t uid = 0;
  uint8_t type = 0;
  uint32_t stampid = 0;
  MORVIA_FIELDS(result, srcuid, uid, type, stampid)
};

// ---- Songs, bag, one-on-one video and games ----

// The one-on-one video requests: own id, the peer's id, texts.
#define MORVIA_VCHAT_REQUEST(Name)       \
  MORVIA_RECORD(Name) {                  \
    int64_t ownId = 0;                   \
    int64_t peerId = 0;                  \
    records::List<std::u16string> texts; \
    MORVIA_FIELDS(ownId, peerId, texts)  \
  }

// The one-on-one video answers (and the answer request, whose first number
// is not a result but travels in the same place).
#define MORVIA_VCHAT_ANSWER(Name)                   \
  MORVIA_RECORD(Name) {                             \
    int32_t result = 0;                             \
    int64_t id8 = 0;                                \
    uint32_t val16 = 0;                             \
    uint32_t val20 = 0;                             \
    records::List<std::u16string> texts;            \
    MORVIA_FIELDS(result, id8, val16, val20, texts) \
  }

MORVIA_RECORD(MSG_KTV_SONGLIST_REQ) {
  int64_t requesterId = 0;
  int64_t targetId = 0;
  MORVIA_FIELDS(requesterId, targetId)
};

// One song of a user's song list.
struct SongEntry {
  int64_t songId = 0;
  std::u16string name;
  std::u16string text;  // not read by the client
  MORVIA_FIELDS(songId, name, text)
};

MORVIA_RECORD(MSG_KTV_SONGLIST_RES) {
  int32_t result = 0;
  int64_t userId = 0;
  records::List<SongEntry> songs;
  MORVIA_FIELDS(result, userId, songs)
};

MORVIA_RECORD(MSG_KTV_EDITSONG_REQ) {
  int64_t userId = 0;
  uint8_t flag = 0;  // 1 add, 2 remove
  int64_t songId = 0;
  std::u16string name;
  MORVIA_FIELDS(userId, flag, songId, name)
};

MORVIA_RECORD(MSG_KTV_EDITSONG_RES) {
  int32_t result = 0;
  int64_t userId = 0;
  uint8_t flag = 0;
  int64_t songId = 0;
  std::u16string name;
  MORVIA_FIELDS(result, userId, flag, songId, name)
};

MORVIA_RECORD(MSG_KTV_ASK_PACKET_REQ) {
  int64_t userId = 0;
  MORVIA_FIELDS(userId)
};

MORVIA_RECORD(MSG_KTV_ASK_PACKET_RES) {
  int32_t result = 0;
  int64_t userId = 0;
  records::List<IE_BAGITEM> items;
  MORVIA_FIELDS(result, userId, items)
};

MORVIA_VCHAT_REQUEST(MSG_KTV_ASKVCHAT_REQ);

MORVIA_VCHAT_ANSWER(MSG_KTV_ASKVCHAT_RES);

MORVIA_VCHAT_ANSWER(MSG_KTV_ANSWERVCHAT_REQ);

MORVIA_VCHAT_ANSWER(MSG_KTV_ANSWERVCHAT_RES);

MORVIA_VCHAT_REQUEST(MSG_KTV_ENDVCHAT_REQ);

MORVIA_VCHAT_ANSWER(MSG_KTV_ENDVCHAT_RES);

MORVIA_RECORD(MSG_KTV_GAMEINVITE_REQ) {
  int64_t inviterId = 0;
  int64_t inviteeId = 0;
  std::u16string gameKey;
  uint32_t val40 = 0;
  records::List<MsgParam> params;
  MORVIA_FIELDS(inviterId, inviteeId, gameKey, val40, params)
};

MORVIA_RECORD(MSG_KTV_GAMEINVITE_RES) {
  int32_t result = 0;
  int64_t inviterId = 0;
  int64_t inviteeId = 0;
  std::u16string gameKey;
  uint32_t val48 = 0;
  MORVIA_FIELDS(result, inviterId, inviteeId, gameKey, val48)
};

MORVIA_RECORD(MSG_KTV_GAMEANSWER_REQ) {
  int64_t inviterId = 0;
  int64_t answererId = 0;
  std::u16string gameKey;
  uint32_t val40 = 0;
  uint32_t answer = 0;
  records::List<MsgParam> params;
  MORVIA_FIELDS(inviterId, answererId, gameKey, val40, answer, params)
};

MORVIA_RECORD(MSG_KTV_GAMEANSWER_RES) {
  int32_t result = 0;  // then the request's fields
  int64_t inviterId = 0;
  int64_t answererId = 0;
  std::u16string gameKey;
  uint32_t val48 = 0;
  uint32_t answer = 0;
  records::List<MsgParam> params;
  MORVIA_FIELDS(result, inviterId, answererId, gameKey, val48, answer, params)
};

// ---- Unnamed types, carried without a handler ----

MORVIA_RECORD(MSG_TYPE_302) {
  std::array<uint32_t, 8> values0{};
  std::u16string text32;
  MORVIA_FIELDS(values0, text32)
};

MORVIA_RECORD(MSG_TYPE_303) {
  uint32_t val0 = 0;
  std::array<uint32_t, 8> values8{};
  std::u16string text40;
  MORVIA_FIELDS(val0, values8, text40)
};

MORVIA_RECORD(MSG_TYPE_308) {
  std::u16string text0;
  uint32_t val32 = 0;
  uint32_t val36 = 0;
  MORVIA_FIELDS(text0, val32, val36)
};
MORVIA_RESULT_ONLY(MSG_TYPE_309);

MORVIA_RECORD(MSG_TYPE_310) {
  std::u16string text0;
  MORVIA_FIELDS(text0)
};
MORVIA_RESULT_ONLY(MSG_TYPE_311);

MORVIA_RECORD(MSG_TYPE_312) {
  std::u16string text0;
  records::List<IE_SONG> songs;
  MORVIA_FIELDS(text0, songs)
};
MORVIA_RESULT_ONLY(MSG_TYPE_313);
