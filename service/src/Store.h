#pragma once

#include "Seed.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace svc {

// The level code of a registered member (the registration page's and the
// trial accounts): a member's in the lobby and in the rooms.
inline constexpr int kRegisteredLevel = 100;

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

// One room information item as stored (index 0 greeting, 1 topic, 3..999
// bulletins, 1000..1999 the second list).
struct RoomPost {
  int index = 0;
  std::int64_t actorId = 0;
  std::string text;  // UTF-8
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
  // Takes the next guest id of the pool (wrapping) that `inUse` does not
  // say is held by a guest still here, and gives it a fresh guest account;
  // none when every id of the pool is held.
  std::optional<Account> allocateGuest(const std::function<bool(std::int64_t id)>& inUse = {});
  // A new member account (the registration page): the next free id below
  // the guest pool, the name as its sign-in name and nickname, a member's
  // level (kRegisteredLevel) in the lobby and in the rooms.
  // None when the name is taken or no id is left.
  std::optional<Account> registerAccount(const std::string& name, const std::string& passwordMd5);

  // ---- Holders of accounts (StoreHolders.cpp) ----
  // The addresses a member signed in from, the most recent
  // kSignInAddressesKept of each: a member's own addresses are told from a
  // stranger's when sign-ins fail.
  static constexpr std::size_t kSignInAddressesKept = 16;
  void noteSignInAddress(std::int64_t userId, const std::string& address);
  bool signedInFrom(std::int64_t userId, const std::string& address);
  std::int64_t lastSignIn(std::int64_t userId);  // seconds since 1970; 0 when never
  // Whether the account was made (registered) less than `seconds` ago, or
  // is a trial account: such accounts cost nothing to make, unlike the
  // members of standing (the seed's, and those made long before).
  bool accountIsNew(std::int64_t userId, std::int64_t seconds);
  // A trial account handed out: when it was taken and when its holder last
  // signed in (seconds since 1970, 0 when never).
  struct TrialHolding {
    std::int64_t userId = 0;
    std::int64_t takenAt = 0;
    std::int64_t lastSignIn = 0;
  };
  // A trial account for a new holder, under the name and password given: a
  // new account while fewer than `limit` were made, else the one taken
  // longest ago that `reusable` lets come back, its rows cleared as a
  // returning guest id's are. None when the name is taken or none may come
  // back. `made` (when given) tells a new account from one come back.
  std::optional<Account> takeTrialAccount(const std::string& name, const std::string& passwordMd5, std::size_t limit,
                                          const std::function<bool(const TrialHolding&)>& reusable,
                                          bool* made = nullptr);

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

  // ---- Stamps, the bag, the rank lists and the point exchange (StoreProps.cpp) ----
  struct BagRow {
    std::int64_t itemId = 0;
    int category = 0;
    int count = 0;
  };
  struct RankRow {
    int kind = 0;  // 0 day, 2 month, 3 top
    std::int64_t userId = 0;
    std::string name;
    std::int64_t value = 0;
    int level = 0;
  };
  // A member's bag; a member who never had one gets the starting items.
  std::vector<BagRow> bagItems(std::int64_t userId);
  // Adds items (a prize); the count the member owns now.
  int addBagItem(std::int64_t userId, int category, std::int64_t itemId, int count);
  // Takes one item; the count left, or nothing when the member owns none.
  std::optional<int> takeBagItem(std::int64_t userId, int category, std::int64_t itemId);
  // Takes coins when the member has them all; the coins left, else nothing.
  std::optional<std::int64_t> spendCoins(std::int64_t userId, std::int64_t amount);
  // Points to coins (score points give `coins`); the new {coins, points},
  // or nothing when the member has fewer points.
  std::optional<std::pair<std::int64_t, std::int64_t>> exchangePoints(std::int64_t userId, std::int64_t score,
                                                                      std::int64_t coins);
  // A room's rank lists, each by value, highest first (ten rows at most).
  std::vector<RankRow> roomRanks(int roomId);
  // Adds an amount to a member's rows of the day, month and top lists.
  void addRankValue(int roomId, std::int64_t userId, const std::string& name, int level, std::int64_t amount);
  // ---- Room settings and information (StoreRoomSettings.cpp) ----
  // Name, password (empty: none) and flags of the room, and its microphone
  // time limit and slot mask.
  void updateRoomSettings(int roomId, const std::string& name, const std::string& password, std::uint32_t flags,
                          int micMinutes, int slotMask);
  std::pair<int, int> roomMicLimits(int roomId);  // {minutes, slot mask}; {0, 0} when never set
  // Removes the room (closed by its owner): it leaves the tree, and nobody
  // can ask its address or enter it any more. False when there is none.
  bool removeRoom(int roomId);
  std::vector<RoomPost> roomPosts(int roomId);  // in order; empty when never set
  void replaceRoomPosts(int roomId, const std::vector<RoomPost>& posts);
  // The hosts (room level codes 260-899) with the most points, at most `limit`.
  std::vector<Account> topHosts(int limit);
  // Horns (StoreHorns.cpp): takes `price` coins from the account and writes
  // the charge down, both or neither; false (nothing taken) when the
  // account lacks the coins or does not exist.
  bool chargeHorn(std::int64_t userId, std::int64_t price, int kind, int roomId);
  // How many horns the account has paid for.
  std::int64_t hornCharges(std::int64_t userId);
  // Song lists (StoreSongs.cpp): the songs a user offers, in the order they
  // were added; a song id is unique across all lists.
  struct Song {
    std::int64_t id = 0;
    std::string name;  // UTF-8
  };
  std::vector<Song> songsOf(std::int64_t userId);
  // The new song's id; nothing when the user's list has a song of that
  // name already (ASCII letters compared without regard to case).
  std::optional<std::int64_t> addSong(std::int64_t userId, const std::string& name);
  // False when the user has no song of that id.
  bool removeSong(std::int64_t userId, std::int64_t songId);
  // Ratings of the customer service (StoreRatings.cpp), one per rating id
  // (the id its rating page was opened with) and one of each member for
  // each member of the customer service.
  struct Rating {
    std::string guid;
    std::int64_t raterId = 0;
    std::int64_t ratedId = 0;
    int score = 0;
    std::int64_t ratedAt = 0;  // seconds since 1970
  };
  // False (nothing kept) when a rating of that id, or of that rater for
  // that member, is kept already.
  bool addRating(const Rating& rating);
  std::vector<Rating> ratingsOf(std::int64_t ratedId);  // in the order they were kept
  // Favourite rooms (StoreFavourites.cpp), in the order they were added.
  std::vector<int> favouriteRooms(std::int64_t userId);
  // False when the room is a favourite already.
  bool addFavouriteRoom(std::int64_t userId, int roomId);
  // False when the room was not a favourite.
  bool removeFavouriteRoom(std::int64_t userId, int roomId);
  // ---- Gifts (StoreGifts.cpp) ----
  // One gift send, all or nothing in one transaction: the sender pays the
  // cost in coins and `shellCost` of his own points (both never below 0),
  // the receiver's points change by the score, the send is logged. `paid`
  // false when the sender's coins or points do not cover it. A gift to a
  // room (`toRoomId` not 0) has the room as its receiver: `receiverId` is
  // not used and nobody's points change.
  struct GiftCharge {
    bool paid = false;
    std::int64_t senderCoins = 0;     // after the send
    std::int64_t receiverPoints = 0;  // after the send
    std::int64_t receiverTotal = 0;   // gifts of this id the receiver holds now
  };
  GiftCharge chargeGift(std::int64_t senderId, std::int64_t receiverId, int giftId, std::int64_t count,
                        std::int64_t cost, std::int64_t scoreChange, std::int64_t shellCost, int toRoomId = 0);
  // The gifts of this id given to the room (the room as the receiver).
  std::int64_t roomGiftTotal(int roomId, int giftId);
  std::int64_t coinsOf(std::int64_t userId);
  std::int64_t pointsOf(std::int64_t userId);
  // Adds coins (a win); false when there is no such account or the amount
  // is not positive.
  bool creditCoins(std::int64_t userId, std::int64_t amount);

  // Credits that happen once: a recharge order (by the order id its page
  // handed out) and the daily sign-in gift (per member and day). The claim
  // and the credit are one transaction, so an order sent twice, or two
  // sign-ins at once, credit once.
  enum class Credit { Credited, AlreadyDone, NoAccount };
  struct CreditResult {
    Credit outcome = Credit::NoAccount;
    std::int64_t coins = 0;  // the balance after it (when credited or done)
    std::int64_t points = 0;
  };
  CreditResult creditOrder(const std::string& orderId, std::int64_t userId, std::int64_t coins, std::int64_t points);
  CreditResult creditDaily(std::int64_t userId, std::int64_t day, std::int64_t coins, std::int64_t points);

 private:
  void createPropsSchema();
  void createRechargeSchema();
  // Within one transaction: `claim` (true: claimed now), then the credit.
  CreditResult creditOnce(std::int64_t userId, std::int64_t coins, std::int64_t points,
                          const std::function<bool()>& claim);
  void exec(const char* sql);
  std::string meta(const std::string& key);
  void setMeta(const std::string& key, const std::string& value);
  void createSchema();
  void createRoomSettingsSchema();
  void createHornSchema();
  void createSongsSchema();
  void createGiftsSchema();
  void createFavouritesSchema();
  void createRatingsSchema();
  void createHoldersSchema();
  // When a registered account was made (accountIsNew).
  void noteAccountMade(std::int64_t userId);
  // Deletes every row kept under a user id but its account row (songs,
  // contacts, messages, bag, gifts, ranks, favourites, sign-in addresses):
  // for an id that comes round to a new holder. Inside the caller's
  // transaction.
  void clearHolderRows(std::int64_t userId);

  sqlite3* m_db = nullptr;
};

}  // namespace svc
