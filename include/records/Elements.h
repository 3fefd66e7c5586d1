#pragma once
// Information elements: the element types that the records' lists carry.
// Members keep the order and widths of the protocol; members whose meaning
// is the servers' own are named after their position (valNN, textNN, listNN)
// and carried unchanged. Every number starts at 0, every text and list empty.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/Fields.h"

// ---- Shared by several message families ----

// A key and value pair: the element of every list of extra parameters.
struct MsgParam {
  std::u16string name;
  std::u16string value;
  MORVIA_FIELDS(name, value)
};

struct IE_STRING {
  std::u16string text;
  MORVIA_FIELDS(text)
};

// One server address. In lists that come from a server the first byte is the
// server's transport-layer value; a session keeps its dial state there
// (0 usable, 255 failed).
struct ServerAddr {
  uint8_t state = 0;
  uint8_t ipclass = 0;
  uint16_t port = 0;
  std::u16string host;
  MORVIA_FIELDS(state, ipclass, port, host)
};
using ie_socket_addr = ServerAddr;

// One platform (a partner site of the service).
struct IE_PLATFORM {
  int32_t platformId = 0;
  std::u16string text4;
  std::u16string text28;
  std::u16string text52;
  std::u16string text76;
  std::u16string text100;
  MORVIA_FIELDS(platformId, text4, text28, text52, text76, text100)
};

// The address of a media server.
struct IE_MEDIAADDR {
  uint8_t translayer = 0;
  uint8_t val1 = 0;
  uint8_t val2 = 0;
  uint8_t val3 = 0;
  uint8_t val4 = 0;
  uint8_t val5 = 0;
  uint16_t port = 0;
  std::u16string ip;
  std::vector<uint8_t> extra;
  MORVIA_FIELDS(translayer, val1, val2, val3, val4, val5, port, ip, extra)
};

// One room-information item.
struct IE_ADMINPOST {
  uint32_t itemIndex = 0;
  int64_t userId = 0;
  uint32_t val16 = 0;
  int64_t val24 = 0;
  uint32_t val32 = 0;
  uint32_t val36 = 0;
  uint32_t val40 = 0;
  std::u16string text;
  MORVIA_FIELDS(itemIndex, userId, val16, val24, val32, val36, val40, text)
};

// One room as the room lists carry it.
struct IE_ROOM {
  int32_t roomId = 0;
  uint32_t val4 = 0;
  std::u16string roomName;
  uint32_t val32 = 0;
  std::array<uint32_t, 6> values40{};
  uint8_t val64 = 0;
  std::u16string text68;
  uint32_t val92 = 0;
  uint32_t val96 = 0;
  MORVIA_FIELDS(roomId, val4, roomName, val32, values40, val64, text68, val92, val96)
};

struct IE_ROOMEX : IE_ROOM {
  records::List<IE_ADMINPOST> posts;
  MORVIA_FIELDS_EXT(IE_ROOM, posts)
};

// A user's profile as the login server keeps it.
struct IE_USERINFO {
  int64_t userId = 0;
  std::vector<uint8_t> sessionKey;  // 16 bytes for the signed-in user
  std::u16string text20;
  std::u16string nickname;
  int32_t levelCode = 0;
  uint16_t avatar = 0;
  uint16_t val74 = 0;
  uint8_t level2 = 0;
  uint16_t birthYear = 0;
  uint8_t birthMonth = 0;
  uint8_t birthDay = 0;
  uint8_t gender = 0;
  uint8_t val83 = 0;
  uint16_t val84 = 0;
  uint8_t val86 = 0;
  uint8_t val87 = 0;
  uint32_t val88 = 0;
  uint32_t val92 = 0;
  std::u16string text96;
  std::u16string province;
  std::u16string city;
  std::array<uint32_t, 4> values168{};
  std::u16string text184;
  std::u16string text208;
  std::u16string text232;
  MORVIA_FIELDS(userId, sessionKey, text20, nickname, levelCode, avatar, val74, level2, birthYear, birthMonth, birthDay,
                gender, val83, val84, val86, val87, val88, val92, text96, province, city, values168, text184, text208,
                text232)
};

// ---- Login server and site query ----

struct IE_NEGOTIATE {
  uint32_t val0 = 0;
  uint16_t val4 = 0;
  std::vector<uint8_t> sessionKey;  // 16 bytes
  std::vector<uint8_t> bytes20;
  uint8_t val32 = 0;
  std::vector<uint8_t> keyBlock2;  // its first 16 bytes enter the sign-in digest
  uint8_t val48 = 0;
  uint8_t ipclass = 0;  // 0 and 3 count as class 1
  uint16_t val50 = 0;
  std::u16string clientAddress;
  std::u16string text76;
  MORVIA_FIELDS(val0, val4, sessionKey, bytes20, val32, keyBlock2, val48, ipclass, val50, clientAddress, text76)
};

struct IE_ROOMGROUP {
  uint32_t val0 = 0;
  std::u16string text4;
  std::u16string text28;
  std::u16string text52;
  uint32_t val76 = 0;
  uint32_t val80 = 0;
  uint8_t val84 = 0;
  uint8_t val85 = 0;
  uint16_t val86 = 0;
  std::u16string text88;
  records::List<IE_ROOM> rooms;
  MORVIA_FIELDS(val0, text4, text28, text52, val76, val80, val84, val85, val86, text88, rooms)
};

struct IE_GROUP {
  uint32_t val0 = 0;
  std::u16string text4;
  std::u16string text28;
  std::u16string text52;
  uint32_t val76 = 0;
  uint32_t val80 = 0;
  records::List<IE_ROOMGROUP> roomGroups;
  MORVIA_FIELDS(val0, text4, text28, text52, val76, val80, roomGroups)
};

struct IE_CATEGORY {
  std::u16string text0;
  std::u16string text24;
  std::u16string text48;
  uint32_t val72 = 0;
  records::List<IE_GROUP> groups;
  MORVIA_FIELDS(text0, text24, text48, val72, groups)
};

// One node of the room list.
struct RoomListNode {
  int32_t id = 0;
  int32_t kind = 0;    // the open kind when the node is activated
  uint32_t flags = 0;  // bit 0x2 is read by the room tree
  std::u16string name;
  std::u16string text2;
  std::u16string link;  // the address opened when the node is activated
  std::u16string text3;
  std::u16string text4;
  uint32_t value = 0;
  uint8_t byte1 = 0;
  uint8_t byte2 = 0;
  uint8_t byte3 = 0;
  std::u16string text5;
  int32_t onlineCount = 0;  // -1 = not counted
  MORVIA_FIELDS(id, kind, flags, name, text2, link, text3, text4, value, byte1, byte2, byte3, text5, onlineCount)
};

// A category of the room tree: its children are rooms.
struct RoomCategoryNode : RoomListNode {
  records::List<RoomListNode> children;
  MORVIA_FIELDS_EXT(RoomListNode, children)
};

// The root of a room list: its children are categories. A room list is three
// levels deep (root, categories, rooms).
struct RoomTreeNode : RoomListNode {
  records::List<RoomCategoryNode> children;
  MORVIA_FIELDS_EXT(RoomListNode, children)
};

struct IE_USERSITE {
  int64_t userId = 0;
  std::u16string text8;
  std::u16string siteName;
  uint32_t val56 = 0;
  uint8_t online = 0;  // 1 = online
  MORVIA_FIELDS(userId, text8, siteName, val56, online)
};

struct IE_SERVADDR {
  int32_t serverid = 0;  // 11: login-server list in text form; 1: the site's web domain
  std::u16string servaddr;
  MORVIA_FIELDS(serverid, servaddr)
};

struct IE_SERVICE {
  std::u16string text0;
  std::u16string text24;
  records::List<IE_SERVADDR> addrs;
  MORVIA_FIELDS(text0, text24, addrs)
};
using ie_service = IE_SERVICE;

struct IE_USERSPEC {
  int64_t userId = 0;
  std::u16string text8;
  uint32_t val32 = 0;
  std::array<uint32_t, 5> values40{};
  std::u16string ip;  // the user's IP address
  uint16_t val84 = 0;
  uint8_t val86 = 0;
  uint8_t val87 = 0;
  uint32_t val88 = 0;
  MORVIA_FIELDS(userId, text8, val32, values40, ip, val84, val86, val87, val88)
};

struct IE_GAMEINFO {
  std::u16string text0;
  std::u16string text24;
  std::u16string text48;
  uint32_t val72 = 0;
  uint32_t val76 = 0;
  uint32_t val80 = 0;
  std::u16string text84;
  std::u16string text108;
  MORVIA_FIELDS(text0, text24, text48, val72, val76, val80, text84, text108)
};

struct IE_CONTACTREQ {
  int64_t userId = 0;
  uint8_t val8 = 0;
  uint8_t val9 = 0;
  uint16_t val10 = 0;
  uint32_t val12 = 0;
  uint32_t val16 = 0;
  uint32_t val20 = 0;
  std::u16string text24;
  std::u16string text48;
  std::u16string text72;
  MORVIA_FIELDS(userId, val8, val9, val10, val12, val16, val20, text24, text48, text72)
};

struct IE_CONTACT {
  int64_t userId = 0;
  std::u16string text8;
  std::u16string text32;
  uint32_t val56 = 0;
  uint32_t val60 = 0;
  std::u16string text64;
  uint32_t val88 = 0;
  uint32_t val92 = 0;
  std::u16string text96;
  MORVIA_FIELDS(userId, text8, text32, val56, val60, text64, val88, val92, text96)
};

struct IE_ENTRY88 {
  std::array<uint32_t, 8> values0{};
  std::u16string text32;
  uint32_t val56 = 0;
  uint32_t val60 = 0;
  std::u16string text64;
  MORVIA_FIELDS(values0, text32, val56, val60, text64)
};

struct IE_MEDIANODE : IE_MEDIAADDR {
  int64_t val48 = 0;
  MORVIA_FIELDS_EXT(IE_MEDIAADDR, val48)
};

// ---- Room server ----

struct IE_LOGIN {
  int64_t userId = 0;
  int64_t roomId = 0;
  std::vector<uint8_t> sessionKey;
  std::vector<uint8_t> bytes28;
  std::vector<uint8_t> bytes40;
  uint8_t visible = 0;
  uint8_t hasCamera = 0;
  uint8_t hasMicrophone = 0;
  MORVIA_FIELDS(userId, roomId, sessionKey, bytes28, bytes40, visible, hasCamera, hasMicrophone)
};

struct IE_LOGINEX {
  IE_LOGIN login;
  uint32_t clientVersion = 0;
  uint8_t mediaSendMode = 0;
  uint8_t ipclass = 0;
  uint16_t sequence = 0;
  std::u16string address;
  MORVIA_FIELDS(login, clientVersion, mediaSendMode, ipclass, sequence, address)
};

struct IE_USERITEM {
  uint32_t val0 = 0;
  std::u16string text4;
  uint32_t val28 = 0;
  std::u16string text32;
  uint32_t val56 = 0;
  uint8_t val60 = 0;
  MORVIA_FIELDS(val0, text4, val28, text32, val56, val60)
};

// A title item of a user.
struct IE_TEXTITEM {
  int64_t id = 0;
  std::u16string text;
  uint32_t val32 = 0;
  uint32_t val36 = 0;
  MORVIA_FIELDS(id, text, val32, val36)
};

// A plain 64-byte element of a member record, carried unchanged.
struct IE_PLAIN64 {
  std::array<uint32_t, 16> words{};
  MORVIA_FIELDS(words)
};

// A plain 24-byte element (media parameters `ie_video` / `ie_audio` and the
// other 24-byte lists), carried unchanged.
struct IE_PLAIN24 {
  std::array<uint32_t, 6> words{};
  MORVIA_FIELDS(words)
};

// One item of the bag (16 bytes).
struct IE_BAGITEM {
  int64_t itemId = 0;
  int32_t category = 0;
  int32_t count = 0;
  MORVIA_FIELDS(itemId, category, count)
};

// One room member.
struct IE_USER {
  std::u16string text0;
  int64_t userId = 0;
  std::u16string nickname;
  int32_t levelCode = 0;  // site-wide level code
  int64_t coins = 0;
  int64_t points = 0;
  uint32_t val80 = 0;
  uint32_t val84 = 0;
  uint32_t roomValue1 = 0;
  uint32_t roomValue2 = 0;
  uint32_t val96 = 0;
  uint32_t val100 = 0;
  std::u16string text104;
  uint16_t avatar = 0;
  uint16_t val130 = 0;
  uint8_t gender = 0;
  uint8_t val133 = 0;
  uint8_t state = 0;  // bit 0: has a camera
  uint8_t val135 = 0;
  uint32_t val136 = 0;
  uint32_t val140 = 0;
  uint32_t roomLevelCode = 0;
  uint32_t flags = 0;  // bit 0: member flag
  uint32_t val152 = 0;
  uint32_t val156 = 0;
  uint32_t val160 = 0;
  uint32_t val164 = 0;
  std::u16string text168;
  records::List<IE_PLAIN64> list192;
  records::List<IE_USERITEM> items;
  records::List<IE_TEXTITEM> titles;
  MORVIA_FIELDS(text0, userId, nickname, levelCode, coins, points, val80, val84, roomValue1, roomValue2, val96, val100,
                text104, avatar, val130, gender, val133, state, val135, val136, val140, roomLevelCode, flags, val152,
                val156, val160, val164, text168, list192, items, titles)
};

struct IE_USERSPECEX : IE_USERSPEC {
  uint32_t val96 = 0;
  uint32_t val100 = 0;
  uint8_t val104 = 0;
  uint8_t val105 = 0;
  int64_t val112 = 0;
  records::List<IE_USERITEM> items;
  records::List<IE_TEXTITEM> titles;
  MORVIA_FIELDS_EXT(IE_USERSPEC, val96, val100, val104, val105, val112, items, titles)
};

struct IE_ROOMINFO : IE_ROOM {
  uint8_t val100 = 0;
  uint8_t val101 = 0;
  std::u16string text104;
  records::List<IE_ADMINPOST> posts;
  records::List<MsgParam> params;
  std::u16string text152;
  MORVIA_FIELDS_EXT(IE_ROOM, val100, val101, text104, posts, params, text152)
};

// One microphone entry of an up-mic request.
struct IE_MIC {
  int64_t userId = 0;
  uint32_t ssrc = 0;  // media stream id; 0 when requesting
  uint32_t priv = 0;  // microphone kind 0..3
  uint8_t val16 = 0;
  uint8_t val17 = 0;
  uint8_t val18 = 0;
  uint8_t flag = 0;  // 4 when requesting
  MORVIA_FIELDS(userId, ssrc, priv, val16, val17, val18, flag)
};

// A microphone window of the reschedule and reconnect messages.
struct IE_MICWINDOW {
  int32_t micidx = 0;
  int64_t srcid = 0;
  int64_t targetid = 0;
  MORVIA_FIELDS(micidx, srcid, targetid)
};
using ie_ktvwindowex = IE_MICWINDOW;

// One gift sent.
struct IE_PROP {
  int32_t time = 0;  // in a notice, the gift's time in seconds since 1970
  int64_t source_uid = 0;
  int64_t target_uid = 0;  // for a gift to everybody, the room's id
  int32_t prop_id = 0;
  int32_t send_seq = 0;  // the giver's running count of sends in the room, from 1
  int32_t prop_count = 0;
  int32_t prop_total = 0;
  int64_t sent_count = 0;
  int64_t recv_total = 0;
  int32_t send_mask = 0;
  std::u16string sender_name;
  std::u16string words;  // the gift's name or words
  MORVIA_FIELDS(time, source_uid, target_uid, prop_id, send_seq, prop_count, prop_total, sent_count, recv_total,
                send_mask, sender_name, words)
};

struct IE_ROOMSETTING {
  std::u16string text0;
  std::u16string text24;
  uint32_t flags = 0;
  uint8_t val52 = 0;  // 4-bit value
  uint8_t val53 = 0;  // 4-bit value
  MORVIA_FIELDS(text0, text24, flags, val52, val53)
};

struct IE_SONG {
  std::u16string name;
  uint32_t val24 = 0;
  uint32_t val28 = 0;
  std::u16string text32;
  MORVIA_FIELDS(name, val24, val28, text32)
};

// One row of a room's rank list.
struct IE_RANKITEM {
  int64_t userId = 0;  // 0 for a blank row
  std::u16string name;
  int64_t value = 0;  // the member's amount in the list
  int32_t level = 0;  // level code, for the head picture
  int32_t val28 = 0;
  MORVIA_FIELDS(userId, name, value, level, val28)
};

// One rank list of a room: 0 the day list, 2 the month list, 3 the top list.
struct IE_RANKLIST {
  int32_t val0 = 0;
  int32_t listKind = 0;
  records::List<IE_RANKITEM> items;  // in rank order
  MORVIA_FIELDS(val0, listKind, items)
};

// An item of the room login answer's information list.
struct IE_POSTEX {
  uint16_t val0 = 0;
  uint16_t val2 = 0;
  uint8_t val4 = 0;
  std::array<uint32_t, 4> values8{};
  uint8_t val24 = 0;
  uint16_t val26 = 0;
  std::array<uint32_t, 3> values32{};
  std::u16string text44;
  MORVIA_FIELDS(val0, val2, val4, values8, val24, val26, values32, text44)
};
