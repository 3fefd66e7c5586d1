#pragma once

#include <string>
#include <vector>

#include "Seed.h"

namespace svc {

class HttpServer;

// The lobby's room search ("/search.html"): by id ("roomidx=<id>") or by a
// part of the name ("ac=ls&roomname=<name>", percent-encoded, in code page
// 936 as the client sends it, or UTF-8). The answer lists the seeded rooms
// found, each a link that enters the room (a "roomid=" page command).
// The hall's home page ("/lobby.html") lists every seeded room the same way,
// by category.
void registerRoomSearchPage(HttpServer& http, std::vector<Category> categories);

// The pages, for tests: the search for a request target, and the home page.
std::string roomSearchPage(const std::vector<Category>& categories, const std::string& target);
std::string hallHomePage(const std::vector<Category>& categories);

}  // namespace svc
