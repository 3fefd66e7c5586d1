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
// An instant message kept for a receiver who was away.
struct StoredMessage {
  std::int64_t senderId = 0;
  std::int64_t receiverId = 0;
  std::int64_t sentAt = 0;  // seconds since 1970
  std::string text;         // UTF-8
};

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

  // Contacts: friendship is mutual (both rows or none); a request waits
  // until its receiver answers it with a request of her own (accepted) or a
  // removal (refused).
  std::vector<std::int64_t> contactsOf(std::int64_t userId);
  bool areContacts(std::int64_t a, std::int64_t b);
  void addContactPair(std::int64_t a, std::int64_t b);  // and drops their requests
  void removeContactPair(std::int64_t a, std::int64_t b);
  bool hasContactRequest(std::int64_t from, std::int64_t to);
  void addContactRequest(std::int64_t from, std::int64_t to, const std::string& message);
  std::vector<std::int64_t> contactRequestsTo(std::int64_t userId);
  // Messages kept for a receiver who is away; taking them deletes them.
  void storeMessage(const StoredMessage& message);
  std::vector<StoredMessage> takeStoredMessages(std::int64_t receiverId);

  // ---- Gifts (StoreGifts.cpp) ----
  // One gift send, all or nothing in one transaction: the sender pays the
  // cost (never below 0), the receiver's points change by the score, the
  // send is logged. `paid` false when the sender's coins do not cover it.
  struct GiftCharge {
    bool paid = false;
    std::int64_t senderCoins = 0;      // after the send
    std::int64_t receiverPoints = 0;   // after the send
    std::int64_t receiverTotal = 0;    // gifts of this id the receiver holds now
  };
  GiftCharge chargeGift(std::int64_t senderId, std::int64_t receiverId, int giftId, std::int64_t count,
                        std::int64_t cost, std::int64_t scoreChange);
  std::int64_t coinsOf(std::int64_t userId);

 private:
  void exec(const char* sql);
  std::string meta(const std::string& key);
  void setMeta(const std::string& key, const std::string& value);
  void createSchema();
  void createGiftsSchema();

  sqlite3* m_db = nullptr;
};

}  // namespace svc
