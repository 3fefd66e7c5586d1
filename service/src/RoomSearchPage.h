#pragma once

#include <string>
#include <vector>

#include "Seed.h"

namespace svc {

class HttpServer;
class RoomServer;
class SessionRegistry;
class Store;

// The lobby's room search ("/search.html"): by id ("roomidx=<id>") or by a
// part of the name ("ac=ls&roomname=<name>", percent-encoded, in code page
// 936 as the client sends it, or UTF-8). The answer lists the seeded rooms
// found, each a link that enters the room (a "roomid=" page command).
// The hall's home page ("/lobby.html") lists every seeded room the same way,
// by category; a node of the room tree ("/hall.html?node=<id>") lists the
// rooms of its category, and the hall's own node (返回大厅, which has none)
// the whole hall as the home page does.
void registerRoomSearchPage(HttpServer& http, std::vector<Category> categories);

// The pages, for tests: the search for a request target, the home page and
// a node's page.
std::string roomSearchPage(const std::vector<Category>& categories, const std::string& target);
std::string hallHomePage(const std::vector<Category>& categories);
std::string hallNodePage(const std::vector<Category>& categories, const std::string& target);

// The personal panel's room management ("/manage.html?sessionid=<session
// key hex>"): the rooms in which the signed-in user of that session is on
// the staff, each with its role, a link that enters it and its back office
// page; where he may change the room's settings, a link that switches its
// performance microphone ("&rid=<room>&perfmic=1" or 0; the room's members
// hear the new flags); for its owner a link that closes it ("&close=<room>",
// done on "&confirm=1": the room is removed and the members inside are told
// it no longer exists). Without a known session the page asks the user to
// sign in.
std::string managedRoomsPage(const std::vector<Category>& categories, SessionRegistry& sessions, Store& store,
                             const std::vector<RoomServer*>& servers, const std::string& target);
void registerManagedRoomsPage(HttpServer& http, std::vector<Category> categories, SessionRegistry& sessions,
                              Store& store, std::vector<RoomServer*> servers);

}  // namespace svc
