// Who holds what in the local service, apart from sockets: failed sign-ins
// are slowed per account, source and network while a member's own address
// stays open; a guest id or trial account that comes round to a new holder
// keeps nothing of the last one's; trial accounts come back.
#include "Crypto.h"
#include "Net.h"
#include "RegisterPage.h"
#include "SignInGuard.h"
#include "Store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using namespace svc;
using namespace std::chrono_literals;

namespace {

struct TempStore {
  fs::path dir;
  std::unique_ptr<Store> store;
  TempStore() {
    std::string pattern = (fs::temp_directory_path() / "svcholders-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    std::ofstream(dir / "seed.json") << R"({
      "accounts": [{"id": 10001, "account": "alice", "password_md5": "2c844e58c8380709ffa2271a6356c8a9",
                    "nickname": "爱丽丝"}],
      "guests": {"first_id": 900000, "count": 1},
      "room_servers": [1],
      "categories": [{"id": 10, "name": "热门", "rooms": [{"id": 2001, "name": "星光", "server": 1}]}]
    })";
    store = std::make_unique<Store>(dir / "state.db", dir / "seed.json", false);
  }
  ~TempStore() {
    store.reset();
    fs::remove_all(dir);
  }
};

using Clock = SignInGuard::Clock;

}  // namespace

// The waits start after the free failures and double up to the cap; a try
// in a wait is told how long is left; a member's own address answers only
// for itself; a success clears its source; old counts are forgotten.
TEST(SignInGuard, WaitsGrowPerSourceAccountAndNetwork) {
  SignInGuard::Limits limits;
  limits.perSource = 3;
  limits.perAccount = 6;
  limits.perNetwork = 10;
  limits.firstWait = 2s;
  limits.maxWait = 16s;
  limits.forget = 10min;
  SignInGuard guard(limits);
  const Clock::time_point t0{};
  const SignInGuard::Source stranger{"127.0.9.0/24", "127.0.9.1", false};
  const SignInGuard::Source own{"127.0.0.0/24", "127.0.0.1", true};
  const SignInGuard::Source neighbour{"127.0.0.0/24", "127.0.0.2", false};

  // One network: free failures, then waits of 2, 4, 8, 16, 16 s.
  Clock::time_point t = t0;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(guard.waitFor(7, stranger, t), Clock::duration::zero()) << i;
    guard.failed(7, stranger, t);
  }
  for (const auto expected : {2s, 4s, 8s, 16s, 16s}) {
    ASSERT_EQ(guard.waitFor(7, stranger, t), Clock::duration::zero());
    guard.failed(7, stranger, t);
    EXPECT_EQ(guard.waitFor(7, stranger, t), Clock::duration(expected));
    EXPECT_EQ(guard.waitFor(7, stranger, t + expected - 1s), Clock::duration(1s));
    t += expected;
  }
  // The member's own address is not held by the stranger's failures; a
  // neighbour in the member's network is (the account's count from
  // strangers has passed its free part).
  EXPECT_EQ(guard.waitFor(7, own, t), Clock::duration::zero());
  guard.failed(7, stranger, t);
  EXPECT_GT(guard.waitFor(7, neighbour, t), Clock::duration::zero());
  EXPECT_EQ(guard.waitFor(7, own, t), Clock::duration::zero());
  // Another account from the stranger's network: not yet held there.
  EXPECT_EQ(guard.waitFor(8, stranger, t), Clock::duration::zero());

  // The member mistyping at his own address is slowed like anyone, and a
  // success clears it.
  for (int i = 0; i < 3; ++i) guard.failed(9, own, t);
  EXPECT_EQ(guard.waitFor(9, own, t), Clock::duration(2s));
  guard.succeeded(9, own);
  EXPECT_EQ(guard.waitFor(9, own, t), Clock::duration::zero());

  // Many accounts (or names that are none) from one network: held per network.
  SignInGuard fresh(limits);
  for (int i = 0; i < 10; ++i) fresh.failed(i % 2 ? 0 : 100 + i, stranger, t0);
  EXPECT_EQ(fresh.waitFor(0, stranger, t0), Clock::duration(2s));
  EXPECT_EQ(fresh.waitFor(555, stranger, t0), Clock::duration(2s));
  EXPECT_EQ(fresh.waitFor(555, neighbour, t0), Clock::duration::zero());
  // From many networks, one failure each: held for the account once its
  // count from strangers has passed its free part.
  SignInGuard many(limits);
  for (int i = 0; i < 6; ++i)
    many.failed(7, SignInGuard::Source{"10.0." + std::to_string(i) + ".0/24", "x", false}, t0);
  EXPECT_EQ(many.waitFor(7, SignInGuard::Source{"10.9.9.0/24", "10.9.9.9", false}, t0), Clock::duration(2s));
  EXPECT_EQ(many.waitFor(7, own, t0), Clock::duration::zero());
  // After the forget time without a failure the counts start again.
  const auto later = t0 + 11min;
  many.failed(7, stranger, later);
  EXPECT_EQ(many.waitFor(7, stranger, later), Clock::duration::zero());
}

// A guest id that comes round to a new guest keeps none of the last one's
// rows: songs, contacts, requests, stored messages, bag, gifts, ranks,
// favourites, the ratings he gave.
TEST(ServiceStoreHolders, AGuestIdThatComesRoundStartsEmpty) {
  TempStore s;
  Store& store = *s.store;
  const auto first = store.allocateGuest();
  ASSERT_TRUE(first);
  const std::int64_t id = first->id;
  ASSERT_TRUE(store.addSong(id, "last guest's song"));
  store.addContactPair(id, 10001);
  store.addContactRequest(10001, id, "hi");
  store.storeMessage({10001, id, 1, "for the last guest"});
  store.storeMessage({id, 10001, 1, "from the last guest"});
  store.addBagItem(id, 1, 4242, 3);
  ASSERT_TRUE(store.addFavouriteRoom(id, 2001));
  store.addRankValue(2001, id, "游客", 0, 50);
  ASSERT_TRUE(store.creditCoins(10001, 100));
  ASSERT_TRUE(store.chargeGift(10001, id, 7, 1, 10, 5, 0).paid);
  ASSERT_TRUE(store.addRating({"{LAST-GUEST}", id, 10008, 5, 1}));

  const auto next = store.allocateGuest();  // one id in the pool: the same comes round
  ASSERT_TRUE(next);
  ASSERT_EQ(next->id, id);
  EXPECT_TRUE(store.songsOf(id).empty());
  EXPECT_TRUE(store.contactsOf(id).empty());
  EXPECT_TRUE(store.contactsOf(10001).empty());
  EXPECT_TRUE(store.contactRequestsTo(id).empty());
  EXPECT_TRUE(store.takeStoredMessages(id).empty());
  EXPECT_TRUE(store.takeStoredMessages(10001).empty()) << "the last guest's messages to others went with him";
  for (const auto& row : store.bagItems(id)) EXPECT_NE(row.itemId, 4242);
  EXPECT_TRUE(store.favouriteRooms(id).empty());
  for (const auto& row : store.roomRanks(2001)) EXPECT_NE(row.userId, id);
  EXPECT_EQ(store.chargeGift(10001, id, 7, 1, 0, 0, 0).receiverTotal, 1) << "only the new send";
  EXPECT_TRUE(store.ratingsOf(10008).empty());
  EXPECT_TRUE(store.addRating({"{NEXT-GUEST}", id, 10008, 4, 2})) << "the new guest rates as anyone would";
  // The member's own rows stay.
  EXPECT_EQ(store.coinsOf(10001), 90);
}

// Trial accounts: made up to their number, then one comes back only when
// its holder is gone or its time is up, under a new name and password,
// its rows cleared and its holder's sessions ended; otherwise none.
TEST(ServiceStoreHolders, TrialAccountsComeBackFromHoldersGoneOrPastTheirTime) {
  TempStore s;
  Store& store = *s.store;
  std::set<std::int64_t> ended;
  TrialAccountHolders held;  // every holder signed in now, none past its time
  held.online = [](std::int64_t) { return true; };
  held.end = [&](std::int64_t id) { ended.insert(id); };
  held.lifetimeSeconds = 3600;

  const std::regex answer(R"re(<root><account id="(trial[0-9a-zA-Z]+)" pwd="([0-9a-zA-Z]+)"/></root>)re");
  std::vector<std::string> names;
  for (int i = 0; i < kMaxTrialAccounts; ++i) {
    std::smatch m;
    const std::string text = trialAccountAnswer(store, held);
    ASSERT_TRUE(std::regex_match(text, m, answer)) << i << ": " << text;
    names.push_back(m[1].str());
  }
  EXPECT_EQ(trialAccountAnswer(store, held), "<root/>") << "all held by holders still here";
  // Gone, but taken a moment ago: the holder is still on his way to sign in.
  TrialAccountHolders away = held;
  away.online = [](std::int64_t) { return false; };
  EXPECT_EQ(trialAccountAnswer(store, away), "<root/>");

  // The first one's holder left rows behind; its time is up.
  const auto first = store.findAccountByName(names.front());
  ASSERT_TRUE(first);
  ASSERT_TRUE(store.addSong(first->id, "holder's song"));
  ended.clear();
  TrialAccountHolders expired = held;
  expired.lifetimeSeconds = 0;
  std::smatch m;
  const std::string text = trialAccountAnswer(store, expired);
  ASSERT_TRUE(std::regex_match(text, m, answer)) << text;
  const auto again = store.findAccountByName(m[1].str());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id) << "the one taken longest ago";
  EXPECT_EQ(again->passwordMd5, md5Hex(m[2].str()));
  EXPECT_FALSE(store.findAccountByName(names.front())) << "the old name signs in no more";
  EXPECT_TRUE(store.songsOf(first->id).empty());
  EXPECT_EQ(ended, std::set<std::int64_t>({first->id}));
}

// One account holds at most its cap of connections through their entry, all
// ports together: past it its oldest of the same kind (a lobby for a lobby,
// a room for a room) is dropped, with the reason; another account's are
// untouched; an account handed to a new holder loses them all.
TEST(ServiceConnectionLimits, OneAccountHoldsItsCapAndGivesWayOldestFirst) {
  auto limits = std::make_shared<ConnectionLimits>(100, 100);
  limits->setAccountCap(3);
  struct Held {
    ConnectionSlot slot;
    bool dropped = false;
  };
  std::vector<std::unique_ptr<Held>> held;
  auto enter = [&](ConnectionLimits::Pool pool, std::int64_t account) {
    auto h = std::make_unique<Held>();
    std::string refusal;
    EXPECT_TRUE(limits->acquire("127.0.0." + std::to_string(held.size() + 1), pool, h->slot, refusal)) << refusal;
    Held* raw = h.get();
    h->slot.onDropped([raw] { raw->dropped = true; });
    EXPECT_TRUE(h->slot.handshaken(ConnectionSlot::Holder::Member, nullptr, account));
    held.push_back(std::move(h));
    return held.size() - 1;
  };
  using Pool = ConnectionLimits::Pool;
  const auto lobby = enter(Pool::Login, 7);
  const auto room1 = enter(Pool::Shared, 7);
  const auto other = enter(Pool::Shared, 8);
  const auto room2 = enter(Pool::Shared, 7);
  EXPECT_EQ(limits->open(), 4u);
  const auto room3 = enter(Pool::Shared, 7);  // the fourth of account 7: its oldest room goes, not its lobby
  EXPECT_TRUE(held[room1]->dropped);
  EXPECT_NE(held[room1]->slot.dropReason().find("oldest ends"), std::string::npos);
  EXPECT_FALSE(held[lobby]->dropped);
  EXPECT_FALSE(held[other]->dropped);
  EXPECT_FALSE(held[room2]->dropped || held[room3]->dropped);
  EXPECT_EQ(limits->open(), 4u);
  // A connection that ends gives its place in the account's count back.
  held[room2]->slot.release();
  enter(Pool::Shared, 7);
  EXPECT_FALSE(held[lobby]->dropped || held[room3]->dropped);

  limits->dropAccount(7, "handed to a new holder");
  for (std::size_t i = 0; i < held.size(); ++i)
    if (i != other && i != room2) EXPECT_TRUE(held[i]->dropped) << i;
  EXPECT_FALSE(held[other]->dropped);
  EXPECT_EQ(limits->open(), 1u);
}

// The web pages' share and the account cap side by side: a web connection
// has no account, so an account's sessions past its cap cost only its own
// oldest; a web connection past the web share makes room only among the
// web's own connections waiting for their request, never a sign-in waiting
// for its entry (even from the network with the most waiting).
TEST(ServiceConnectionLimits, TheWebShareAndTheAccountCapCostOnlyTheirOwn) {
  auto limits = std::make_shared<ConnectionLimits>(40, 100, 4);
  limits->setWebShare(6);
  limits->setAccountCap(2);
  using Pool = ConnectionLimits::Pool;
  struct Held {
    ConnectionSlot slot;
    bool dropped = false;
  };
  std::vector<std::unique_ptr<Held>> held;
  auto open = [&](const std::string& from, Pool pool) -> std::optional<std::size_t> {
    auto h = std::make_unique<Held>();
    std::string refusal;
    if (!limits->acquire(from, pool, h->slot, refusal)) return std::nullopt;
    Held* raw = h.get();
    h->slot.onDropped([raw] { raw->dropped = true; });
    held.push_back(std::move(h));
    return held.size() - 1;
  };
  // Three sign-ins waiting from one network: the most waiting of any.
  std::vector<std::size_t> waiting;
  for (int i = 1; i <= 3; ++i) waiting.push_back(*open("127.8.0." + std::to_string(i), Pool::Login));
  std::vector<std::size_t> web;
  for (int i = 0; i < 6; ++i) web.push_back(*open("127.9." + std::to_string(i) + ".1", Pool::Web));
  EXPECT_EQ(limits->web(), 6u);

  // Past the share a waiting web connection gives way, the oldest first.
  const auto seventh = open("127.9.6.1", Pool::Web);
  ASSERT_TRUE(seventh);
  EXPECT_TRUE(held[web[0]]->dropped);
  for (const auto w : waiting) EXPECT_FALSE(held[w]->dropped) << "a sign-in made room for a web connection";
  EXPECT_EQ(limits->web(), 6u);

  // Web connections whose request came whole hold their places: the next
  // is refused, and still no sign-in goes.
  for (std::size_t i = 1; i < web.size(); ++i) held[web[i]]->slot.handshaken();
  held[*seventh]->slot.handshaken();
  EXPECT_FALSE(open("127.9.7.1", Pool::Web));
  for (const auto w : waiting) EXPECT_FALSE(held[w]->dropped);

  // One account signing in past its cap ends its own oldest, no web one.
  for (const auto w : waiting) EXPECT_TRUE(held[w]->slot.handshaken(ConnectionSlot::Holder::Member, nullptr, 7));
  EXPECT_TRUE(held[waiting[0]]->dropped);
  EXPECT_FALSE(held[waiting[1]]->dropped || held[waiting[2]]->dropped);
  for (std::size_t i = 1; i < web.size(); ++i) EXPECT_FALSE(held[web[i]]->dropped);
  EXPECT_EQ(limits->web(), 6u);

  limits->dropAccount(7, "handed to a new holder");
  EXPECT_TRUE(held[waiting[1]]->dropped && held[waiting[2]]->dropped);
  EXPECT_EQ(limits->web(), 6u);
  EXPECT_EQ(limits->open(), 6u);
}
