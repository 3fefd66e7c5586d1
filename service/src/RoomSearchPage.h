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
void registerRoomSearchPage(HttpServer& http, std::vector<Category> categories);

// The page for a request target, for tests.
std::string roomSearchPage(const std::vector<Category>& categories, const std::string& target);

}  // namespace svc
