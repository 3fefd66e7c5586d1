#pragma once

#include "Seed.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace svc {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The service's state in SQLite: accounts and balances, the room tree, room
// staff, games and the site values. Created from the seed on first start (or
// when asked); every statement binds its values, none is built from text.
// Used from the service's one I/O thread only.
class Store {
 public:
  // Opens (creating when missing) the database; seeds it when it has never
  // been seeded or when reseed is true.
  Store(const std::filesystem::path& database, const std::filesystem::path& seedFile, bool reseed);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::optional<Account> findAccount(std::int64_t id);
  std::optional<Account> findAccountByName(const std::string& account);
  // Takes the next guest id of the pool (wrapping) and gives it a fresh guest account.
  Account allocateGuest();

  void setPassword(std::int64_t id, const std::string& passwordMd5);
  // Writes the profile fields (nickname, avatar, gender, birth date, province, city).
  void updateProfile(const Account& account);

  std::vector<Category> roomTree();
  std::optional<Room> findRoom(int id);
  std::vector<int> roomServers();
  std::vector<Game> games();
  std::vector<std::pair<std::string, std::string>> siteValues();

  void seedFrom(const SeedData& seed);

 private:
  void exec(const char* sql);
  std::string meta(const std::string& key);
  void setMeta(const std::string& key, const std::string& value);
  void createSchema();

  sqlite3* m_db = nullptr;
};

}  // namespace svc
