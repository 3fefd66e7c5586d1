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
// in a wait is told how long is left; only a source's own failures make it
// wait; a member's own address answers only for itself, with a few checks
// a minute of its own for machines new there, and holds a guesser there
// even when a full table cannot; a success clears its source; old counts
// are forgotten.
TEST(SignInGuard, WaitsFallOnTheSourcesThatFailed) {
  SignInGuard::Limits limits;
  limits.perSource = 3;
  limits.perAccount = 6;
  limits.perNetwork = 10;
  limits.firstWait = 2s;
  limits.maxWait = 16s;
  limits.forget = 10min;
  SignInGuard guard(limits);
  const Clock::time_point t0{};
  auto stranger = [](const std::string& network) {
    return SignInGuard::Source{network + ".0/24", network + ".1", "guesser"};
  };
  const SignInGuard::Source guesser = stranger("127.0.9");
  const SignInGuard::Source ownAddress{"127.0.0.0/24", "127.0.0.1", "", false, true};
  const SignInGuard::Source ownMachine{"127.0.0.0/24", "127.0.0.1", "home-pc", true, true};
  const SignInGuard::Source newPlace = stranger("127.0.77");
  auto wait = [&](std::int64_t account, const SignInGuard::Source& s, Clock::time_point at) {
    return guard.decide(account, s, at).wait;
  };

  // One network: free failures, then waits of 2, 4, 8, 16, 16 s.
  Clock::time_point t = t0;
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(guard.decide(7, guesser, t).plain()) << i;
    guard.failed(7, guesser, t);
  }
  for (const auto expected : {2s, 4s, 8s, 16s, 16s}) {
    ASSERT_EQ(wait(7, guesser, t), Clock::duration::zero());
    guard.failed(7, guesser, t);
    EXPECT_EQ(wait(7, guesser, t), Clock::duration(expected));
    EXPECT_EQ(wait(7, guesser, t + expected - 1s), Clock::duration(1s));
    t += expected;
  }
  // The account's count from strangers has passed its free part: all
  // strangers together have a password looked at every 15 s (the guesser
  // took the last one), a network that never failed too; the member's own
  // address and machine are not held at all.
  guard.failed(7, guesser, t);
  EXPECT_EQ(wait(7, newPlace, t), Clock::duration(15s));
  EXPECT_EQ(wait(7, newPlace, t + 14s), Clock::duration(1s));
  t += 15s;
  const auto fresh = guard.decide(7, newPlace, t);
  EXPECT_EQ(fresh.wait, Clock::duration::zero());
  EXPECT_TRUE(fresh.pressed);
  EXPECT_TRUE(guard.decide(7, ownAddress, t).plain());
  EXPECT_TRUE(guard.decide(7, ownMachine, t).plain());
  // Once the new place failed too, it waits from that failure on (its own
  // first wait), and the strangers' next check is 15 s on.
  guard.failed(7, newPlace, t);
  EXPECT_EQ(wait(7, newPlace, t), Clock::duration(2s));
  EXPECT_EQ(wait(7, newPlace, t + 2s), Clock::duration(13s));
  EXPECT_TRUE(guard.decide(7, newPlace, t + 15s).pressed);
  // A new address of the member's provider (a wide network he signed in
  // from before) is not a stranger's: looked at at once.
  SignInGuard::Source provider = stranger("127.0.78");
  provider.wide = "127.0.0.0/16";
  provider.ownWide = true;
  EXPECT_TRUE(guard.decide(7, provider, t).plain());
  // Another account from the guesser's network: not held there.
  EXPECT_TRUE(guard.decide(8, guesser, t).plain());

  // A guesser behind the member's own address makes that address wait, not
  // the member's own machine; a success clears the count.
  for (int i = 0; i < 3; ++i) guard.failed(9, ownAddress, t);
  EXPECT_EQ(wait(9, ownAddress, t), Clock::duration(2s));
  EXPECT_TRUE(guard.decide(9, ownMachine, t).plain());
  EXPECT_TRUE(guard.countsOwn(9));
  EXPECT_FALSE(guard.countsOwn(8));
  guard.succeeded(9, ownAddress);
  EXPECT_EQ(wait(9, ownAddress, t), Clock::duration::zero());

  // Behind the member's shared address the guesser's machine waits; a new
  // machine there has its password looked at; naming a new machine for
  // every try buys a few more looks, then the account's own checks at that
  // address, one every 15 s, shared by every new machine there.
  SignInGuard shared(limits);
  auto at = [](const std::string& machine) {
    return SignInGuard::Source{"127.0.0.0/24", "127.0.0.1", machine, false, true};
  };
  for (int i = 0; i < 3; ++i) shared.failed(9, at("guesser"), t0);
  EXPECT_EQ(shared.decide(9, at("guesser"), t0).wait, Clock::duration(2s));
  EXPECT_TRUE(shared.decide(9, at("new-pc"), t0).pressed);
  EXPECT_EQ(shared.decide(9, at("new-pc"), t0).wait, Clock::duration::zero());
  for (int i = 0; i < 2; ++i) shared.failed(9, at("made-up-" + std::to_string(i)), t0);
  EXPECT_TRUE(shared.decide(9, at("made-up-9"), t0).pressed);
  shared.failed(9, at("made-up-9"), t0);
  EXPECT_EQ(shared.decide(9, at("made-up-10"), t0).wait, Clock::duration(15s));
  EXPECT_EQ(shared.decide(9, at("new-pc"), t0 + 14s).wait, Clock::duration(1s));
  EXPECT_TRUE(shared.decide(9, ownMachine, t0).plain());
  // Guessers of another account there (his shared address too) never take
  // them, nor does a machine that failed there (it waits with the place);
  // the right password at the next one takes it.
  for (int i = 0; i < 20; ++i) shared.failed(10, at("other-" + std::to_string(i)), t0 + 15s);
  EXPECT_TRUE(shared.decide(9, at("new-pc"), t0 + 15s).pressed);
  EXPECT_EQ(shared.decide(9, at("guesser"), t0 + 15s).wait, Clock::duration(1s));
  shared.succeeded(9, at("new-pc"), t0 + 15s);
  EXPECT_GT(shared.decide(9, at("made-up-11"), t0 + 15s).wait, Clock::duration::zero());

  // A full table whose every place holds a wait cannot hold the member's
  // own address: its network's count holds the guesser there instead.
  limits.entries = 100;
  SignInGuard full(limits);
  for (int a = 0; a < 100; ++a)
    for (int i = 0; i < 3; ++i) full.failed(1000 + a, stranger("10.0." + std::to_string(a)), t0);
  int looked = 0;
  for (int i = 0; i < 100; ++i)
    if (full.decide(9, at("made-up-" + std::to_string(i)), t0).wait == Clock::duration::zero()) {
      ++looked;
      full.failed(9, at("made-up-" + std::to_string(i)), t0);
    }
  EXPECT_EQ(looked, 10);

  // Names that are no account from one network: held per network; an
  // account tried from there for the first time is still looked at.
  SignInGuard names(limits);
  for (int i = 0; i < 10; ++i) names.failed(0, guesser, t0);
  EXPECT_EQ(names.decide(0, guesser, t0).wait, Clock::duration(2s));
  const auto newcomer = names.decide(555, SignInGuard::Source{"127.0.9.0/24", "127.0.9.200", "new-pc"}, t0);
  EXPECT_EQ(newcomer.wait, Clock::duration::zero());
  EXPECT_TRUE(newcomer.pressed);
  EXPECT_TRUE(names.decide(0, stranger("127.0.10"), t0).plain());
  // After the forget time without a failure the counts start again.
  const auto later = t0 + 11min;
  names.failed(0, guesser, later);
  EXPECT_TRUE(names.decide(0, guesser, later).plain());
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
TEST(ServiceConnectionLimits, OneAccountHoldsItsCapAndItsNextEntryIsRefused) {
  auto limits = std::make_shared<ConnectionLimits>(100, 100);
  limits->setAccountCap(3);
  struct Held {
    ConnectionSlot slot;
    bool dropped = false;
  };
  std::vector<std::unique_ptr<Held>> held;
  // A connection through its entry as the account's; its refusal, if any.
  auto enter = [&](ConnectionLimits::Pool pool, std::int64_t account) {
    auto h = std::make_unique<Held>();
    std::string refusal;
    EXPECT_TRUE(limits->acquire("127.0.0." + std::to_string(held.size() + 1), pool, h->slot, refusal)) << refusal;
    Held* raw = h.get();
    h->slot.onDropped([raw] { raw->dropped = true; });
    h->slot.handshaken(ConnectionSlot::Holder::Member, &refusal, account);
    held.push_back(std::move(h));
    return refusal;
  };
  using Pool = ConnectionLimits::Pool;
  EXPECT_EQ(enter(Pool::Login, 7), "");
  EXPECT_EQ(enter(Pool::Shared, 7), "");
  EXPECT_EQ(enter(Pool::Shared, 8), "");
  EXPECT_EQ(enter(Pool::Shared, 7), "");
  const std::string refused = enter(Pool::Shared, 7);  // the fourth of account 7
  EXPECT_NE(refused.find("the account holds 3 connections"), std::string::npos) << refused;
  for (std::size_t i = 0; i < held.size(); ++i) EXPECT_FALSE(held[i]->dropped) << i;
  EXPECT_EQ(limits->members(), 4u);
  // A connection that ends gives its place in the account's count back.
  held[1]->slot.release();
  EXPECT_EQ(enter(Pool::Shared, 7), "");

  limits->dropAccount(7, "handed to a new holder");
  for (std::size_t i : {0u, 3u, 5u}) EXPECT_TRUE(held[i]->dropped) << i;
  EXPECT_FALSE(held[2]->dropped);
}

// Signed-in connections hold their shares: per wide network (members and
// guests apart), and in all leaving places for guests and for connections
// that have not signed in yet.
TEST(ServiceConnectionLimits, SignedInConnectionsLeavePlacesForOthers) {
  auto limits = std::make_shared<ConnectionLimits>(20, 20, 4, AddressPrefixes{}, GuestConnections{6, 6});
  limits->setSignedInShares({AddressPrefixes{16, 48}, 5, 3, 2, 2});
  std::vector<std::unique_ptr<ConnectionSlot>> slots;
  auto enter = [&](const std::string& from, ConnectionSlot::Holder holder, std::int64_t account) {
    slots.push_back(std::make_unique<ConnectionSlot>());
    std::string refusal;
    if (!limits->acquire(from, ConnectionLimits::Pool::Login, *slots.back(), refusal)) return "not taken: " + refusal;
    // A refused connection goes (as its client would), giving its place back.
    if (!slots.back()->handshaken(holder, &refusal, account)) slots.back()->release();
    return refusal;
  };
  using H = ConnectionSlot::Holder;
  // One wide network: five members' connections, then refused.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(enter("10.1." + std::to_string(i) + ".1", H::Member, 100 + i), "") << i;
  EXPECT_NE(enter("10.1.9.1", H::Member, 200).find("max_connections_per_wide_network 5"), std::string::npos);
  // Guests of one wide network: three.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(enter("10.2." + std::to_string(i) + ".1", H::Guest, 0), "") << i;
  EXPECT_NE(enter("10.2.9.1", H::Guest, 0).find("max_guest_connections_per_wide_network 3"), std::string::npos);
  // Members from everywhere: up to 20 - 2 - 2 in all; the last places stay
  // for guests and for connections not signed in.
  for (int i = 0; i < 20; ++i) enter("10." + std::to_string(10 + i) + ".0.1", H::Member, 300 + i);
  EXPECT_EQ(limits->members(), 13u);
  EXPECT_EQ(enter("10.40.0.1", H::Guest, 0), "") << "a guest from elsewhere still signs in";
  EXPECT_EQ(enter("10.41.0.1", H::Guest, 0), "");
  const std::string full = enter("10.42.0.1", H::Guest, 0);
  EXPECT_NE(full.find("kept for connections not signed in"), std::string::npos) << full;
  std::string refusal;
  ConnectionSlot waiting;
  EXPECT_TRUE(limits->acquire("10.43.0.1", ConnectionLimits::Pool::Login, waiting, refusal)) << refusal;
}

// The members' last places are kept for networks that hold few of them:
// networks that took the rest cannot take these, however many accounts
// they sign in, while a network holding none signs in, and a wide network
// takes its like share of them (the kept part over the wide networks
// holding members).
TEST(ServiceConnectionLimits, MembersLastPlacesStayForQuietNetworks) {
  auto limits = std::make_shared<ConnectionLimits>(40, 40, 4, AddressPrefixes{}, GuestConnections{8, 8});
  SignedInShares shares{AddressPrefixes{16, 48}, SIZE_MAX, SIZE_MAX, 2, 2};
  shares.membersKeptForQuiet = 8;  // of the members' 36 places: 28 for anyone
  limits->setSignedInShares(shares);
  std::vector<std::unique_ptr<ConnectionSlot>> slots;
  std::int64_t account = 100;
  auto enter = [&](const std::string& from) {
    slots.push_back(std::make_unique<ConnectionSlot>());
    std::string refusal;
    if (!limits->acquire(from, ConnectionLimits::Pool::Login, *slots.back(), refusal)) return "not taken: " + refusal;
    if (!slots.back()->handshaken(ConnectionSlot::Holder::Member, &refusal, ++account)) slots.back()->release();
    return refusal;
  };
  // Seven networks of as many wide networks, four accounts each: the part for anyone.
  for (int n = 1; n <= 7; ++n)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(enter("10." + std::to_string(n) + ".0." + std::to_string(1 + i)), "");
  EXPECT_EQ(limits->members(), 28u);
  const std::string busy = enter("10.1.0.9");
  EXPECT_NE(busy.find("kept for networks holding fewer than 4 (10.1.0.0/24 holds 4)"), std::string::npos) << busy;
  // A quiet network of a new wide network: one place (8 over 8 wide networks).
  EXPECT_EQ(enter("10.50.0.1"), "");
  const std::string wide = enter("10.50.1.1");
  EXPECT_NE(wide.find("1 of them a wide network (10.50.0.0/16 holds 1)"), std::string::npos) << wide;
  EXPECT_EQ(enter("10.51.0.1"), "") << "another wide network";
  // A member gone gives his kept place back to his wide network.
  slots[29]->release();
  EXPECT_EQ(enter("10.50.2.1"), "");
  EXPECT_EQ(limits->members(), 30u);
}

// The web pages' share and the account cap side by side: a web connection
// has no account, so an account past its cap costs nothing but its own
// entry; a web connection past the web share makes room only among the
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

  // One account signing in past its cap is refused its third: nothing ends,
  // no web connection either.
  EXPECT_TRUE(held[waiting[0]]->slot.handshaken(ConnectionSlot::Holder::Member, nullptr, 7));
  EXPECT_TRUE(held[waiting[1]]->slot.handshaken(ConnectionSlot::Holder::Member, nullptr, 7));
  EXPECT_FALSE(held[waiting[2]]->slot.handshaken(ConnectionSlot::Holder::Member, nullptr, 7));
  for (const auto w : waiting) EXPECT_FALSE(held[w]->dropped);
  for (std::size_t i = 1; i < web.size(); ++i) EXPECT_FALSE(held[web[i]]->dropped);
  EXPECT_EQ(limits->web(), 6u);

  limits->dropAccount(7, "handed to a new holder");
  EXPECT_TRUE(held[waiting[0]]->dropped && held[waiting[1]]->dropped);
  EXPECT_FALSE(held[waiting[2]]->dropped) << "not the account's: still waiting for its entry";
  EXPECT_EQ(limits->web(), 6u);
  EXPECT_EQ(limits->open(), 7u);
}
