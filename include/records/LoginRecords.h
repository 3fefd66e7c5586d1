/*
 * Gives the login-server, site-query and contact messages their typed bodies. Each message is a
 * plain struct over records::Record, which supplies its type code and does encoding, decoding,
 * comparing and printing through the struct's one field list. Answers (the _RES records) put a
 * 32-bit result first and any payload after it, usually in lists that start out empty. Negotiation
 * comes before sign-in, because the sign-in digest takes in key bytes from the negotiation answer.
 */
#pragma once
// Records of the login-server, site-query and contact messages.

#include "records/Elements.h"
#include "records/Record.h"

// The name is pasted into E_Name, so MSG_LOGIN_REQ needs a compile-time constant E_MSG_LOGIN_REQ
// before it can be declared. Passing the struct to its own base lets clone() and sameAs() work on
// the concrete type.
#define MORVIA_RECORD(Name) struct Name : records::Record<Name, E_##Name>

// An answer that holds only its result.
#define MORVIA_RESULT_ONLY(Name) \
  MORVIA_RECORD(Name) {          \
    int32_t result = 0;          \
    MORVIA_FIELDS(result)        \
  }

// An answer that holds its result and one list.
#define MORVIA_RESULT_AND_LIST(Name, Element, member) \
  MORVIA_RECORD(Name) {                               \
    int32_t result = 0;                               \
    records::List<Element> member;                    \
    MORVIA_FIELDS(result, member)                     \
  }

// ---- Negotiation and sign-in ----

MORVIA_RECORD(MSG_NEGOTIATE_REQ) {
  // Held as text so that the guest mark fits the same member; test for "!" before reading it as a
  // number.
  std::u16string name;  // user id text, "!" for a guest
  std::u16string mac;
  uint32_t val48 = 0;
  uint32_t val52 = 0;
  uint8_t val56 = 0;
  uint8_t ipclass = 0;
  uint8_t val58 = 0;
  std::u16string text60;
  std::vector<uint8_t> bytes84;
  records::List<MsgParam> params;
  // The order here is the order in which members are visited. A member left out still compiles and
  // is still copied by clone(), but visit() and equality pass over it.
  MORVIA_FIELDS(name, mac, val48, val52, val56, ipclass, val58, text60, bytes84, params)
};

MORVIA_RECORD(MSG_NEGOTIATE_RES) {
  int32_t result = 0;
  // An entry's keyBlock2 must hold at least 16 bytes before the digest can be formed, and the list
  // itself may be empty.
  records::List<IE_NEGOTIATE> negotiate;
  records::List<MsgParam> params;  // "randstr", "reg", "loginurl", "userdata"
  MORVIA_FIELDS(result, negotiate, params)
};

MORVIA_RECORD(MSG_LOGIN_REQ) {
  // Two digits stand for one byte, so a 16-byte digest fills the text: the byte 0x0F becomes "0f",
  // with its leading zero kept.
  std::u16string digest;  // 32 lower-case hex digits
  records::List<IE_STRING> agents;
  records::List<MsgParam> params;
  MORVIA_FIELDS(digest, agents, params)
};

MORVIA_RECORD(MSG_LOGIN_RES) {
  int32_t result = 0;
  records::List<IE_USERINFO> users;  // the first is the signed-in user
  // Being 16 bits wide, an interval can be at most 65535 seconds, a little over 18 hours. Check
  // that the list is not empty before taking the first value.
  records::List<uint16_t> values;    // the first is the heartbeat interval in seconds
  MORVIA_FIELDS(result, users, values)
};

MORVIA_RECORD(MSG_CHGPWD_REQ) {
  std::u16string oldDigest;
  std::u16string newDigest;
  MORVIA_FIELDS(oldDigest, newDigest)
};
MORVIA_RESULT_ONLY(MSG_CHGPWD_RES);

MORVIA_RECORD(MSG_CHGINFO_REQ) {
  // Uses the same element as the sign-in answer, so a change to IE_USERINFO alters both messages.
  records::List<IE_USERINFO> users;
  MORVIA_FIELDS(users)
};
MORVIA_RESULT_ONLY(MSG_CHGINFO_RES);

// ---- Heartbeat, lists and queries ----

MORVIA_RECORD(MSG_HEART_BEAT_REQ) {
  records::List<MsgParam> params;
  MORVIA_FIELDS(params)
};

MORVIA_RECORD(MSG_HEART_BEAT_RES) {
  int32_t result = 0;
  int32_t interval = 0;  // 32-bit; the room reads it as the server's time in seconds
  records::List<IE_CATEGORY> categories;
  records::List<RoomTreeNode> roomTree;
  MORVIA_FIELDS(result, interval, categories, roomTree)
};

MORVIA_RECORD(MSG_TYPE_32) {
  uint32_t val0 = 0;
  uint32_t val4 = 0;
  std::vector<uint8_t> sessionKey;
  std::vector<uint8_t> bytes20;
  std::u16string address;
  // The braces matter: without them a default-made record would hold indeterminate words, since
  // std::array does not clear itself.
  std::array<uint32_t, 6> values56{};
  std::u16string text80;
  MORVIA_FIELDS(val0, val4, sessionKey, bytes20, address, values56, text80)
};

// With an empty field list there is nothing to visit, and two of these records compare equal.
MORVIA_RECORD(MSG_QUERY_PLATFORM_REQ){MORVIA_NO_FIELDS};

MORVIA_RESULT_AND_LIST(MSG_QUERY_PLATFORM_RES, IE_PLATFORM, platforms);

MORVIA_RECORD(MSG_QUERY_USER_REQ) {
  int64_t userId = 0;
  // Only the list's own storage comes from RecordAlloc; a text too long for the string's internal
  // buffer has its own heap block.
  records::List<std::u16string> siteIds;
  MORVIA_FIELDS(userId, siteIds)
};

MORVIA_RECORD(MSG_QUERY_USER_RES) {
  int32_t result = 0;
  // Results sit two levels down, and either level may be empty. An empty outer list and an outer
  // list holding one empty list are different values and compare unequal.
  records::List<records::List<IE_USERSITE>> users;
  MORVIA_FIELDS(result, users)
};

MORVIA_RECORD(MSG_ROOM_LISTEX_REQ) {
  uint32_t val0 = 0;
  MORVIA_FIELDS(val0)
};

MORVIA_RECORD(MSG_ROOM_LISTEX_RES) {
  int32_t result = 0;
  records::List<RoomTreeNode> nodes;  // the first is the root
  MORVIA_FIELDS(result, nodes)
};

MORVIA_RECORD(MSG_PUSH_NOTIFY) {
  std::array<uint32_t, 4> values0{};
  records::List<MsgParam> params;  // "contact", "text"
  MORVIA_FIELDS(values0, params)
};

// The site query: asked over UDP with two texts (the site's platform id and
// the site id); the answer lists the services and the login servers.
MORVIA_RECORD(MSG_SERVICE_REQ) {
  std::u16string query1;
  std::u16string query2;
  MORVIA_FIELDS(query1, query2)
};

MORVIA_RECORD(MSG_SERVICE_RES) {
  int32_t result = 0;
  // Login servers can also appear in here as text, in an address entry whose serverid is 11,
  // besides the binary addresses in addrs.
  records::List<IE_SERVICE> services;
  records::List<ServerAddr> addrs;  // the first entry's class is the client's
  MORVIA_FIELDS(result, services, addrs)
};

MORVIA_RECORD(MSG_KTV_QUERYSPEC_REQ) {
  int64_t userId = 0;
  MORVIA_FIELDS(userId)
};

MORVIA_RESULT_AND_LIST(MSG_KTV_QUERYSPEC_RES, IE_USERSPEC, specs);

MORVIA_RECORD(MSG_KTV_QUERYROOMADDR_REQ) {
  int64_t roomId = 0;
  records::List<std::u16string> texts;
  MORVIA_FIELDS(roomId, texts)
};

MORVIA_RECORD(MSG_KTV_QUERYROOMADDR_RES) {
  int32_t result = 0;
  records::List<uint16_t> values;
  records::List<ServerAddr> servers;  // the room servers
  records::List<IE_ROOMEX> rooms;
  MORVIA_FIELDS(result, values, servers, rooms)
};

MORVIA_RECORD(MSG_KTV_QUERY_GAMEINFO_REQ) {
  records::List<MsgParam> params;
  MORVIA_FIELDS(params)
};

MORVIA_RESULT_AND_LIST(MSG_KTV_QUERY_GAMEINFO_RES, IE_GAMEINFO, games);

// ---- Contacts and instant messages ----

MORVIA_RECORD(MSG_CONTACT_ADD_REQ) {
  int64_t ownId = 0;
  std::u16string nickname;
  int64_t targetId = 0;
  std::u16string message;
  MORVIA_FIELDS(ownId, nickname, targetId, message)
};
MORVIA_RESULT_ONLY(MSG_CONTACT_ADD_RES);

MORVIA_RECORD(MSG_CONTACT_ADDLIST_REQ){MORVIA_NO_FIELDS};

MORVIA_RECORD(MSG_CONTACT_ADDLIST_RES) {
  int32_t result = 0;
  records::List<records::List<IE_CONTACTREQ>> requests;
  MORVIA_FIELDS(result, requests)
};

MORVIA_RECORD(MSG_CONTACT_REMOVE_REQ) {
  int64_t ownId = 0;
  int64_t contactId = 0;
  MORVIA_FIELDS(ownId, contactId)
};
MORVIA_RESULT_ONLY(MSG_CONTACT_REMOVE_RES);

MORVIA_RECORD(MSG_CONTACT_LIST_REQ){MORVIA_NO_FIELDS};

MORVIA_RECORD(MSG_CONTACT_LIST_RES) {
  int32_t result = 0;
  records::List<records::List<IE_CONTACT>> contacts;
  MORVIA_FIELDS(result, contacts)
};

MORVIA_RECORD(MSG_CONTACT_IMLIST_REQ) {
  int64_t ownId = 0;
  MORVIA_FIELDS(ownId)
};

MORVIA_RECORD(MSG_CONTACT_IMADD_REQ) {
  int64_t senderId = 0;
  int64_t receiverId = 0;
  std::u16string message;
  MORVIA_FIELDS(senderId, receiverId, message)
};

MORVIA_RECORD(MSG_CONTACT_IMLIST_RES) {
  int32_t result = 0;
  // Each element is a whole request record held by value, so that struct has to be defined above
  // this one, and changing its fields changes this answer too.
  records::List<records::List<MSG_CONTACT_IMADD_REQ>> messages;  // stored instant messages
  MORVIA_FIELDS(result, messages)
};

MORVIA_RESULT_AND_LIST(MSG_CONTACT_IMADD_RES, int32_t, values);

// ---- Unnamed types, carried without a handler ----

MORVIA_RECORD(MSG_TYPE_1280) {
  // Visited as one nested member, unlike a base named with MORVIA_FIELDS_EXT, whose fields are
  // joined into the same flat list.
  IE_LOGINEX loginEx;
  uint32_t val88 = 0;
  uint32_t val92 = 0;
  std::vector<uint8_t> bytes96;
  uint32_t val108 = 0;
  records::List<MsgParam> params;
  MORVIA_FIELDS(loginEx, val88, val92, bytes96, val108, params)
};

MORVIA_RECORD(MSG_TYPE_1281) {
  int32_t result = 0;
  records::List<uint16_t> values;
  records::List<IE_PLATFORM> platforms;
  records::List<IE_ENTRY88> entries;
  MORVIA_FIELDS(result, values, platforms, entries)
};

MORVIA_RESULT_AND_LIST(MSG_TYPE_1282, IE_ENTRY88, entries);

MORVIA_RECORD(MSG_TYPE_1284) {
  int32_t result = 0;
  // Each node lists the nine IE_MEDIAADDR fields first and val48 as the tenth.
  records::List<IE_MEDIANODE> nodes;
  records::List<MsgParam> params;
  MORVIA_FIELDS(result, nodes, params)
};

MORVIA_RECORD(MSG_TYPE_1286) {
  uint32_t val0 = 0;
  uint32_t val4 = 0;
  uint32_t val8 = 0;
  // Follows val8 directly in the field list, although the numbers in the names leave a gap between
  // them.
  uint32_t val16 = 0;
  uint32_t val20 = 0;
  std::u16string text24;
  std::u16string text48;
  MORVIA_FIELDS(val0, val4, val8, val16, val20, text24, text48)
};
MORVIA_RESULT_ONLY(MSG_TYPE_1287);

MORVIA_RECORD(MSG_TYPE_1288) {
  int64_t val0 = 0;
  int64_t val8 = 0;
  std::u16string text16;
  MORVIA_FIELDS(val0, val8, text16)
};
MORVIA_RESULT_ONLY(MSG_TYPE_1289);
