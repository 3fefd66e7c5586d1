#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace svc {

struct SeedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The service's data model; texts are UTF-8.
struct Account {
  std::int64_t id = 0;
  std::string account;      // sign-in name; the numeric id signs in as well
  std::string passwordMd5;  // 32 lower-case hex digits of the password's MD5
  std::string nickname;
  int level = 100;  // room level code
  int level2 = 0;   // site-wide (second) level code
  int avatar = 1;
  int gender = 0;
  int birthYear = 0;
  int birthMonth = 0;
  int birthDay = 0;
  std::string province;
  std::string city;
  std::int64_t coins = 0;
  std::int64_t points = 0;
  bool guest = false;
  // A refusal code (negative, e.g. 0x800A000B account banned) the login
  // server answers this account's negotiation with; 0 = not refused. Read
  // from the seed at every start ("refused"), not kept in the database.
  std::int32_t refusal = 0;
  // The account must bind a phone before it chats in a room ("phone_required":
  // 1); the phone pages (PhonePages.cpp) answer for it.
  bool phoneRequired = false;
  // The songs a host offers in the rooms ("songs": names), set as the
  // account's song list whenever the database is seeded.
  std::vector<std::string> songs;
};

struct Room {
  int id = 0;
  int categoryId = 0;
  std::string name;
  int style = 0;  // room layout 0..5
  int serverId = 0;
  std::string password;  // room entry password; empty = open room
  std::string intro;
  int kind = 1;  // tree node kind
  std::string link;
  std::uint32_t flags = 0;            // room flags as the room login answer carries them
  int capacity = 0;                   // 0 = unlimited
  std::map<std::int64_t, int> staff;  // user id -> room level code (owner 1400, manager 1200 ...)
};

struct Category {
  int id = 0;
  std::string name;
  int kind = 1;
  std::string link;
  std::uint32_t flags = 0;
  std::vector<Room> rooms;
};

struct Game {
  std::string name;
  std::string title;
  std::string url;
  std::uint32_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string icon;
  std::string info;
};

struct Level {
  int code = 0;
  std::string name;
};

struct GuestPool {
  std::int64_t firstId = 900000;
  std::int64_t count = 1000;
};

// A notice the site places in every room: a member who enters hears it.
struct PlacedNotice {
  int place = 1;    // 1 the public pane, 2 the bottom pane, 3 the strip
  std::string msg;  // the notice's markup; "{web}" is the site's web address
};

struct SeedData {
  std::vector<Level> levels;
  std::vector<Account> accounts;
  GuestPool guests;
  std::vector<int> roomServers;
  std::vector<Category> categories;
  std::vector<Game> games;
  std::vector<std::pair<std::string, std::string>> siteValues;  // handed to the client at negotiation
  std::vector<PlacedNotice> placedNotices;                      // "room_notices"
};

// Reads and checks the seed file (JSON). Throws SeedError naming the place.
SeedData loadSeed(const std::filesystem::path& file);
SeedData parseSeed(const std::string& json);

bool isMd5Hex(const std::string& text);

}  // namespace svc
