/*
 * Builds the hall's HTML pages as strings and hooks them to the HTTP server. The home, category
 * and search pages read nothing but the category tree handed over at registration, which their
 * handlers share and do not change. The management page also needs a session and reads each room
 * anew from the store. It carries out the switch or closing named in the query first and builds
 * the room list afterwards, so the list is read after the change. Names, intros and query text are
 * escaped where they are put into the HTML.
 */
#include "RoomSearchPage.h"

#include <cctype>
#include <memory>
#include <optional>

#include "HttpServer.h"
#include "RoomServer.h"
#include "RoomSettingsServer.h"
#include "Sessions.h"
#include "Store.h"
#include "Text.h"

namespace svc {

namespace {

// The searched name as UTF-8: the client sends code page 936; a browser
// sends UTF-8. Text valid as UTF-8 is taken as it is.
std::string searchedName(const std::string& raw) {
  // The conversion to the same code page only tests validity; its result is dropped. UTF-8 must be
  // tried first, because the bytes of a UTF-8 Chinese name often decode as GBK too, into wrong
  // characters. Text that is neither gives an empty name, which the search treats as nothing
  // asked.
  if (convertCodePage("UTF-8", "UTF-8", raw)) return raw;
  if (auto text = convertCodePage("UTF-8", "GBK", raw)) return *text;
  return {};
}

// A room as a link that enters it (the "roomid=" page command).
std::string roomLink(const Room& room) {
  return "<a href=\"/room.html?roomid=" + std::to_string(room.id) + "&roompwd=0&visable=1&\">" +
         htmlEscaped(room.name) + "</a> (" + std::to_string(room.id) + ")";
}

const char* kPageHead =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>"
    "<link rel=\"stylesheet\" href=\"/style.css\"></head>\n<body><h1>%s</h1>\n";

std::string pageHead(const std::string& title) {
  // Each pass replaces the first "%s" still left: the title element first, then the heading. The
  // title goes in as it is, so a caller escapes text that comes from data, as hallNodePage does.
  std::string head = kPageHead;
  for (int i = 0; i < 2; ++i) head.replace(head.find("%s"), 2, title);
  return head;
}

// The limits are tested from the highest down, so the first one reached decides: 1350 gives 副室主,
// 1200 gives 正式管理 and 899 gives null. Null makes managedRoomsPage leave the room out.
const char* staffRole(int levelCode) {
  if (levelCode >= 1400) return "室主";
  if (levelCode >= 1300) return "副室主";
  if (levelCode >= 1200) return "正式管理";
  if (levelCode >= 900) return "临时管理";
  return nullptr;
}

}  // namespace

std::string managedRoomsPage(const std::vector<Category>& categories, SessionRegistry& sessions, Store& store,
                             const std::vector<RoomServer*>& servers, const std::string& target) {
  const auto q = target.find('?');
  const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
  const std::string key = queryValue(query, "sessionid");
  // A missing key is not looked up at all; it ends in the same sign-in page as an unknown one,
  // before any action below can run.
  const SignedIn* session = key.empty() ? nullptr : sessions.findHex(key);
  std::string body = pageHead("房间管理");
  if (!session) return body + "<p>请先登录，再从个人设置打开房间管理。</p>\n</body></html>\n";
  std::string said;
  const std::string switchTo = queryValue(query, "perfmic");
  // A switch needs both a numeric rid and a perfmic of exactly "0" or "1"; anything else just
  // shows the list.
  if (const auto rid = wholeNumber(queryValue(query, "rid")); rid && (switchTo == "0" || switchTo == "1")) {
    // The range is checked before the cast to int: 2147483647 is still looked up, 2147483648 is
    // not.
    const auto room = *rid > 0 && *rid < (1LL << 31) ? store.findRoom(static_cast<int>(*rid)) : std::nullopt;
    bool done = false;
    // Only a server whose id matches the one in the room's record is asked. If none matches, done
    // stays false and the user reads the refusal.
    for (RoomServer* server : servers)
      if (room && server->serverId() == room->serverId)
        done = switchPerformanceMic(*server, store, room->id, session->userId, switchTo == "1");
    said = done ? "<p id=\"said\">已" + std::string(switchTo == "1" ? "开启" : "关闭") + "表演麦。</p>\n"
                : "<p id=\"said\">您不能更改这个房间的设置。</p>\n";
  }
  // Closing a room: its owner confirms first; the members inside are told.
  if (const auto rid = wholeNumber(queryValue(query, "close")); rid && *rid > 0 && *rid < (1LL << 31)) {
    const auto room = store.findRoom(static_cast<int>(*rid));
    // Without a room there is no staff map to search, so an empty iterator stands in. The test for
    // owner below checks room first and so never compares it.
    const auto staff = room ? room->staff.find(session->userId) : std::map<std::int64_t, int>::const_iterator();
    const bool owner = room && staff != room->staff.end() && isRoomOwner(staff->second);
    if (!owner) {
      said = "<p id=\"said\">只有室主才能关闭这个房间。</p>\n";
    } else if (queryValue(query, "confirm") != "1") {
      // The first request changes nothing: it offers a link that repeats it with confirm=1. The
      // ownership test above runs again for that second request.
      said = "<p id=\"said\">确定关闭房间" + roomLink(*room) +
             "吗？关闭后房间内的成员将离开，房间不再存在。 <a class=\"confirm\" "
             "href=\"/manage.html?sessionid=" +
             htmlEscaped(key) + "&amp;close=" + std::to_string(room->id) + "&amp;confirm=1\">确定关闭</a></p>\n";
    } else {
      bool done = false;
      for (RoomServer* server : servers)
        if (server->serverId() == room->serverId) done = closeRoom(*server, store, room->id, session->userId);
      said = done ? "<p id=\"said\">已关闭房间" + htmlEscaped(room->name) + "。</p>\n"
                  : "<p id=\"said\">房间没有关闭。</p>\n";
    }
  }
  std::string rows;
  // The seeded tree gives the rooms and their order, while name, flags and staff come from the
  // store's current record.
  for (const Category& category : categories)
    for (const Room& seeded : category.rooms) {
      // A room its owner closed is gone.
      const auto stored = store.findRoom(seeded.id);
      if (!stored) continue;
      const Room& room = *stored;
      const auto staff = room.staff.find(session->userId);
      const char* role = staff == room.staff.end() ? nullptr : staffRole(staff->second);
      if (!role) continue;
      const std::string rid = std::to_string(room.id);
      rows += "<li>" + roomLink(room) + " " + role + " <a href=\"/roomadmin.html?rid=" + rid + "\">管理</a>";
      if (mayChangeRoomSettings(staff->second)) {
        // The link offers the opposite of the present state: with the flag set it carries
        // perfmic=0, otherwise perfmic=1.
        const bool on = (room.flags & 0x200) != 0;
        rows += " <a class=\"perfmic\" href=\"/manage.html?sessionid=" + htmlEscaped(key) + "&amp;rid=" + rid +
                "&amp;perfmic=" + (on ? "0\">关闭表演麦" : "1\">开启表演麦") + "</a>";
      }
      if (isRoomOwner(staff->second))
        rows += " <a class=\"close\" href=\"/manage.html?sessionid=" + htmlEscaped(key) + "&amp;close=" + rid +
                "\">关闭房间</a>";
      rows += "</li>\n";
    }
  // The message of an action is kept here too: an owner who has just closed his last room still
  // reads that it is done.
  if (rows.empty()) return body + said + "<p>您还没有管理的房间。</p>\n</body></html>\n";
  return body + said + "<p>您管理的房间：</p>\n<ul>\n" + rows + "</ul>\n</body></html>\n";
}

void registerManagedRoomsPage(HttpServer& http, std::vector<Category> categories, SessionRegistry& sessions,
                              Store& store, std::vector<RoomServer*> servers) {
  auto tree = std::make_shared<const std::vector<Category>>(std::move(categories));
  // The tree is shared with the handler, but sessions and store are held by reference and the
  // servers as plain pointers. They must outlive the registered page.
  http.setQueryPage("/manage.html", [tree, &sessions, &store, servers](const std::string& target) {
    return managedRoomsPage(*tree, sessions, store, servers, target);
  });
}

std::string hallHomePage(const std::vector<Category>& categories) {
  std::string body = pageHead("大厅首页") + "<p>欢迎来到大厅。点击房间名进入，或在左侧的房间列表中选择一个房间。</p>\n";
  for (const Category& category : categories) {
    if (category.rooms.empty()) continue;
    body += "<h2>" + htmlEscaped(category.name) + "</h2>\n<ul>\n";
    for (const Room& room : category.rooms) body += "<li>" + roomLink(room) + " " + htmlEscaped(room.intro) + "</li>\n";
    body += "</ul>\n";
  }
  return body + "</body></html>\n";
}

std::string hallNodePage(const std::vector<Category>& categories, const std::string& target) {
  const auto q = target.find('?');
  const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
  const auto node = wholeNumber(queryValue(query, "node"));
  for (const Category& category : categories) {
    // A missing or non-numeric node, an unknown id and a category without rooms all pass through
    // the loop and end at the home page.
    if (!node || category.id != *node || category.rooms.empty()) continue;
    std::string body =
        pageHead(htmlEscaped(category.name)) + "<p>点击房间名进入，或在左侧的房间列表中选择一个房间。</p>\n<ul>\n";
    for (const Room& room : category.rooms) body += "<li>" + roomLink(room) + " " + htmlEscaped(room.intro) + "</li>\n";
    return body + "</ul>\n</body></html>\n";
  }
  // The hall itself ("返回大厅"), or a node without rooms of its own.
  return hallHomePage(categories);
}

std::string roomSearchPage(const std::vector<Category>& categories, const std::string& target) {
  const auto q = target.find('?');
  const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
  const std::string id = queryValue(query, "roomidx");
  // The percent signs are decoded first, since the code page test needs the bytes the client
  // meant.
  const std::string name = searchedName(percentDecoded(queryValue(query, "roomname")));
  const std::string asked = !id.empty() ? id : name;

  std::string rows;
  int found = 0;
  for (const Category& category : categories)
    for (const Room& room : category.rooms) {
      // A given id wins and the name is then ignored. The id is compared as text, so "007" does
      // not find room 7. The name matches any part of a room's name, byte for byte. The test for
      // an empty name is needed because an empty string is found in every name and would list the
      // whole hall.
      const bool match =
          !id.empty() ? std::to_string(room.id) == id : !name.empty() && room.name.find(name) != std::string::npos;
      if (!match) continue;
      ++found;
      rows += "<li>" + roomLink(room) + " " + htmlEscaped(category.name) + "</li>\n";
    }
  std::string body = pageHead("房间搜索");
  // An empty question is told apart from a question without a match, so the user knows whether to
  // type something or to change it.
  if (asked.empty()) {
    body += "<p>请输入房间号或房间名称。</p>\n";
  } else if (found == 0) {
    body += "<p>没有找到“" + htmlEscaped(asked) + "”的房间。</p>\n";
  } else {
    body += "<p>找到 " + std::to_string(found) + " 个房间，点击房间名进入：</p>\n<ul>\n" + rows + "</ul>\n";
  }
  body += "</body></html>\n";
  return body;
}

void registerRoomSearchPage(HttpServer& http, std::vector<Category> categories) {
  auto tree = std::make_shared<const std::vector<Category>>(std::move(categories));
  http.setQueryPage("/search.html", [tree](const std::string& target) { return roomSearchPage(*tree, target); });
  http.setQueryPage("/lobby.html", [tree](const std::string&) { return hallHomePage(*tree); });
  http.setQueryPage("/hall.html", [tree](const std::string& target) { return hallNodePage(*tree, target); });
}

}  // namespace svc
