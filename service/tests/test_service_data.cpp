// Settings, seed, store and connections of the local service: bad input gets a
// clear error naming its place, and the store keeps what the seed gave.
#include "Config.h"
#include "Crypto.h"
#include "GameAccount.h"
#include "IpLocationPage.h"
#include "Seed.h"
#include "Sessions.h"
#include "Net.h"
#include "RoomSearchPage.h"
#include "Store.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sstream>

#include <set>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using namespace svc;

namespace {

fs::path makeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "svcdata-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  return made;
}

struct TempDir {
  fs::path path = makeTempDir();
  ~TempDir() { fs::remove_all(path); }
};

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

const char* kSeed = R"({
  "levels": [{"code": 0}, {"code": 100}],
  "accounts": [
    {"id": 10001, "account": "alice", "password_md5": "2c844e58c8380709ffa2271a6356c8a9", "nickname": "爱丽丝",
     "coins": 5, "points": 7, "songs": ["甜蜜蜜", "小城故事"]}
  ],
  "guests": {"first_id": 900000, "count": 2},
  "room_servers": [1],
  "categories": [{"id": 10, "name": "热门", "rooms": [
    {"id": 2001, "name": "星光", "server": 1, "style": 2, "password": "密码", "staff": {"10001": 1400}}]}],
  "site_values": {"lobby": "{web}/lobby.html"}
})";

std::string configError(const std::string& text) {
  try {
    parseConfig(text, "/base", "test.conf");
  } catch (const ConfigError& e) {
    return e.what();
  }
  return "no error";
}

std::string seedError(const std::string& json) {
  try {
    parseSeed(json);
  } catch (const SeedError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(ServiceConfig, ReadsKeysAndResolvesPathsFromTheConfigFolder) {
  const ServiceConfig c = parseConfig(
      "# comment\nlogin_port = 7101\n room_port_base=0\ndatabase = state.db\n"
      "seed = /abs/seed.json\nweb_domain = example.test\ndebug_log = yes\n",
      "/base", "test.conf");
  EXPECT_EQ(c.loginPort, 7101);
  EXPECT_EQ(c.roomPortBase, 0);
  EXPECT_EQ(c.bind, "127.0.0.1");
  EXPECT_EQ(c.database, fs::path("/base/state.db"));
  EXPECT_EQ(c.seed, fs::path("/abs/seed.json"));
  EXPECT_EQ(c.webDomain, "example.test");
  EXPECT_TRUE(c.debugLog);
  // The connection caps and the frame time-out have defaults unless given.
  EXPECT_EQ(c.maxConnections, 1000u);
  EXPECT_EQ(connectionsPerAddress(c), 25u) << "a quarter of the share kept for sign-in";
  EXPECT_EQ(c.frameTimeoutSeconds, 30);
  // A tenth of the connections kept for sign-in; a first frame within 10 s;
  // silence after it up to twice the heartbeat and 10 s: a live client
  // heartbeats at least every interval + 5 s.
  EXPECT_EQ(loginReserved(c), 100u);
  EXPECT_EQ(c.handshakeTimeoutSeconds, 10);
  EXPECT_EQ(idleTimeout(c), 70);
  EXPECT_GT(idleTimeout(c), c.heartbeatSeconds + 5);
  EXPECT_EQ(c.logMaxBytes, 10u << 20);
  const ServiceConfig limited = parseConfig(
      "database = a\nseed = b\nmax_connections = 50\nmax_connections_per_address = 5\nframe_timeout_seconds = 2\n"
      "heartbeat_seconds = 45\nhandshake_timeout_seconds = 3\nlogin_reserved_connections = 7\nlog_max_bytes = 8192\n",
      "/base", "test.conf");
  EXPECT_EQ(limited.maxConnections, 50u);
  EXPECT_EQ(connectionsPerAddress(limited), 5u);
  EXPECT_EQ(limited.frameTimeoutSeconds, 2);
  EXPECT_EQ(limited.handshakeTimeoutSeconds, 3);
  EXPECT_EQ(idleTimeout(limited), 100) << "the allowance follows the heartbeat";
  EXPECT_EQ(loginReserved(limited), 7u);
  EXPECT_EQ(limited.logMaxBytes, 8192u);
  // The web pages' share: a quarter by default, within what sign-in's share leaves.
  EXPECT_EQ(webConnections(c), 250u);
  EXPECT_EQ(webConnections(limited), 12u);
  EXPECT_EQ(webConnections(parseConfig("database = a\nseed = b\nmax_connections = 10\nlogin_reserved_connections = 9\n",
                                       "/base", "test.conf")),
            1u);
  EXPECT_EQ(c.postsPerAddress, 60u);
  EXPECT_EQ(idleTimeout(parseConfig("database = a\nseed = b\nidle_timeout_seconds = 4\n", "/base", "test.conf")), 4);
}

TEST(ServiceConfig, BadLinesNameTheirPlace) {
  const std::string required = "database = a\nseed = b\n";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {required + "login_port = 70000\n", "test.conf:3: 70000 is outside 0..65535"},
      {required + "login_port = 7a\n", "test.conf:3: not a number"},
      {required + "colour = red\n", "test.conf:3: unknown key \"colour\""},
      {required + "just words\n", "test.conf:3: expected key = value"},
      {"seed = b\n", "missing key \"database\""},
      {required + "debug_log = maybe\n", "not a yes/no value"},
      {required + "max_connections = 0\n", "test.conf:3: 0 is outside 1..1000000"},
      {required + "max_connections_per_address = -4\n", "test.conf:3: -4 is outside 1..1000000"},
      {required + "frame_timeout_seconds = 0\n", "test.conf:3: 0 is outside 1..3600"},
      {required + "handshake_timeout_seconds = 0\n", "test.conf:3: 0 is outside 1..3600"},
      {required + "idle_timeout_seconds = 0\n", "test.conf:3: 0 is outside 1..86400"},
      {required + "log_max_bytes = 100\n", "test.conf:3: 100 is outside 4096.."},
      {required + "max_connections = 10\nlogin_reserved_connections = 10\n",
       "login_reserved_connections 10 leaves nothing of max_connections 10"},
      {required + "max_connections = 100\nmax_web_connections = 91\n",
       "max_web_connections 91 is more than max_connections 100 leaves beside the share kept for sign-in"},
      {required + "max_web_connections = 0\n", "test.conf:3: 0 is outside 1..1000000"},
  };
  for (const auto& c : cases)
    EXPECT_NE(configError(c.text).find(c.expected), std::string::npos) << c.text << " -> " << configError(c.text);
}

// Settings given on the command line (--set) go over the file's: the file's
// relative paths stay taken from its folder, theirs from the current one;
// a bad one names itself.
TEST(ServiceConfig, CommandLineSettingsGoOverTheFile) {
  TempDir dir;
  const fs::path folder = dir.path / "conf";
  fs::create_directories(folder);
  writeFile(folder / "local.conf", "database = state.db\nseed = seed.json\nweb_root = web\nlogin_port = 7101\n");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path);
  const ServiceConfig c = loadConfig(folder / "local.conf", {"database = mine.db", "login_port=0", "http_port = 0"});
  fs::current_path(before);
  EXPECT_EQ(c.database, dir.path / "mine.db");
  EXPECT_EQ(c.seed, folder / "seed.json");
  EXPECT_EQ(c.webRoot, folder / "web");
  EXPECT_EQ(c.loginPort, 0);

  const struct {
    std::string setting;
    std::string expected;
  } bad[] = {
      {"login_port = 70000", "--set \"login_port = 70000\":1: 70000 is outside 0..65535"},
      {"colour = red", "--set \"colour = red\":1: unknown key \"colour\""},
      {"database", "--set \"database\":1: expected key = value"},
      {"seed =", "empty path"},
      {"login_port = 0\ndatabase = /elsewhere", "a setting is one line"},
  };
  for (const auto& c : bad) {
    std::string error = "no error";
    try {
      loadConfig(folder / "local.conf", {c.setting});
    } catch (const ConfigError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.setting << " -> " << error;
  }
}

// The path settings are named with what each must be: a line at start says
// which is not there and what the service then refuses.
TEST(ServiceConfig, NamesAPathSettingThatLeadsNowhere) {
  TempDir dir;
  fs::create_directories(dir.path / "web");
  fs::create_directories(dir.path / "gift.xml");  // a folder where a file belongs
  writeFile(dir.path / "seed.json", "{}");
  const std::string base = "database = state.db\nseed = seed.json\n";
  const struct {
    std::string extra;
    std::string key;
    std::string expected;  // empty: nothing amiss
  } cases[] = {
      {"", "database", ""},
      {"database = no/such/state.db\n", "database",
       "database " + (dir.path / "no/such/state.db").string() + ": its folder is not there"},
      {"", "seed", ""},
      {"web_root = web\n", "web_root", ""},
      {"web_root = nothing\n", "web_root", "web_root " + (dir.path / "nothing").string() + " is not there"},
      {"download_root = seed.json\n", "download_root", " is no folder: every download under /download/"},
      {"download_root = gone\n", "download_root", "gone is not there: every download under /download/"},
      {"", "gift_catalog", "gift.xml is no file: every gift is refused"},
      {"gift_catalog = ../../x/gift.xml\n", "gift_catalog",
       "gift_catalog " + (dir.path / "../../x/gift.xml").lexically_normal().string() +
           " is not there: every gift is refused"},
      {"gift_catalog = seed.json\n", "gift_catalog", ""},
  };
  for (const auto& c : cases) {
    const ServiceConfig config = parseConfig(base + c.extra, dir.path, "test.conf");
    const std::vector<PathSetting> settings = pathSettings(config);
    const auto setting =
        std::find_if(settings.begin(), settings.end(), [&](const PathSetting& s) { return s.key == c.key; });
    ASSERT_NE(setting, settings.end()) << c.extra << " names no " << c.key;
    const std::optional<std::string> missing = missingPath(*setting);
    if (c.expected.empty()) {
      EXPECT_FALSE(missing) << c.extra << " -> " << *missing;
    } else {
      ASSERT_TRUE(missing) << c.extra;
      EXPECT_NE(missing->find(c.expected), std::string::npos) << c.extra << " -> " << *missing;
    }
  }
  // Settings not given are not named.
  for (const PathSetting& setting : pathSettings(parseConfig(base, dir.path, "test.conf")))
    EXPECT_TRUE(std::string(setting.key) != "web_root" && std::string(setting.key) != "download_root") << setting.key;
}

TEST(ServiceSeed, RejectsInconsistentSeeds) {
  const struct {
    std::string json;
    std::string expected;
  } cases[] = {
      {"{", "not valid JSON"},
      {R"({"accounts": [{"id": 1, "password_md5": "secret"}]})", "seed.accounts[0].password_md5: expected 32"},
      {R"({"accounts": [{"id": 1, "password_md5": "2c844e58c8380709ffa2271a6356c8a9", "nick": "x"}]})",
       "seed.accounts[0]: unknown key \"nick\""},
      {R"({"room_servers": [1], "categories": [{"id": 1, "name": "c", "rooms": [{"id": 1, "name": "r", "server": 1}]}]})",
       "duplicate node id 1"},
      {R"({"room_servers": [1], "categories": [{"id": 1, "name": "c", "rooms": [{"id": 2, "name": "r", "server": 9}]}]})",
       "unknown room server 9"},
      {R"({"accounts": [{"id": 900001, "password_md5": "2c844e58c8380709ffa2271a6356c8a9"}], "guests": {"first_id": 900000}})",
       "lies in the guest id range"},
      {R"({"levels": [{"code": 0}], "accounts": [{"id": 5, "password_md5": "2c844e58c8380709ffa2271a6356c8a9"}]})",
       "unknown level 100"},
      {R"({"categories": [{"id": 1, "name": "c", "rooms": [{"id": 2, "name": "r", "server": 1, "style": 6}]}]})",
       "style: 6 is outside 0..5"},
      {R"({"room_notices": [{"place": 1, "msg": "a&nbsp;b"}]})", "seed.room_notices[0].msg: may not hold \";\""},
      {R"({"room_notices": [{"place": 4, "msg": "a"}]})", "seed.room_notices[0].place: 4 is outside 1..3"},
      {R"({"room_notices": [{"place": 1}]})", "seed.room_notices[0].msg: missing"},
      {R"({"accounts": [{"id": 1, "password_md5": "2c844e58c8380709ffa2271a6356c8a9", "songs": ["a", 3]}]})",
       "seed.accounts[0].songs[1]: expected a song name"},
  };
  for (const auto& c : cases)
    EXPECT_NE(seedError(c.json).find(c.expected), std::string::npos) << c.json << " -> " << seedError(c.json);
}

TEST(ServiceStore, SeedsOnceAndKeepsStateAcrossRestarts) {
  TempDir dir;
  const fs::path seed = dir.path / "seed.json";
  const fs::path db = dir.path / "state.db";
  writeFile(seed, kSeed);
  {
    Store store(db, seed, false);
    const auto alice = store.findAccountByName("alice");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->id, 10001);
    EXPECT_EQ(alice->nickname, "爱丽丝");
    EXPECT_EQ(alice->coins, 5);
    const auto songs = store.songsOf(10001);
    ASSERT_EQ(songs.size(), 2u) << "the seed's songs are her song list";
    EXPECT_EQ(songs[1].name, "小城故事");
    store.addSong(10001, "月亮代表我的心");
    EXPECT_EQ(store.findAccount(900000), std::nullopt);
    EXPECT_EQ(store.allocateGuest()->id, 900000);
    EXPECT_EQ(store.allocateGuest()->id, 900001);
    EXPECT_EQ(store.allocateGuest()->id, 900000) << "the guest pool wraps";
    // An id a guest still holds is passed over; none when all are held.
    auto held = [](std::int64_t id) { return id == 900001; };
    EXPECT_EQ(store.allocateGuest(held)->id, 900000);
    EXPECT_EQ(store.allocateGuest([](std::int64_t) { return true; }), std::nullopt);
    EXPECT_EQ(store.allocateGuest()->id, 900001) << "a refusal takes no id";
    const auto room = store.findRoom(2001);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->style, 2);
    EXPECT_EQ(room->password, "密码");
    EXPECT_EQ(room->staff.at(10001), 1400);
    const auto tree = store.roomTree();
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].rooms.size(), 1u);
    EXPECT_EQ(tree[0].rooms[0].name, "星光");
  }
  writeFile(seed, "{}");  // not read again: the database is seeded already
  {
    Store store(db, seed, false);
    EXPECT_TRUE(store.findAccount(900001)) << "guests created earlier stay";
    EXPECT_TRUE(store.findAccount(10001));
    EXPECT_EQ(store.songsOf(10001).size(), 3u) << "a song added later stays";
  }
  {
    Store store(db, seed, true);  // asked to reseed: now from the empty seed
    EXPECT_FALSE(store.findAccount(10001));
  }
  writeFile(seed, "{\"accounts\": 3}");
  EXPECT_THROW(Store(db, seed, true), SeedError);
  Store store(db, seed, false);
  EXPECT_TRUE(store.roomTree().empty()) << "a failed reseed leaves the previous state";
}

// A database kept from before song names were unique per list keeps the
// first song of each name; from then on the list refuses a name it holds.
TEST(ServiceStore, AnOlderDatabaseKeepsTheFirstSongOfEachName) {
  TempDir dir;
  const fs::path seed = dir.path / "seed.json";
  const fs::path db = dir.path / "state.db";
  writeFile(seed, kSeed);
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(h,
                         "CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL,"
                         " name TEXT NOT NULL);"
                         "INSERT INTO songs (user_id, name) VALUES (777, 'Moon River'), (777, 'moon river'),"
                         " (777, '夜曲'), (778, 'Moon River'), (777, '夜曲');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(h);
  Store store(db, seed, false);
  const auto songs = store.songsOf(777);
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0].name, "Moon River");
  EXPECT_EQ(songs[1].name, "夜曲");
  EXPECT_EQ(store.songsOf(778).size(), 1u);
  EXPECT_FALSE(store.addSong(777, "MOON RIVER"));
  EXPECT_TRUE(store.addSong(778, "夜曲"));
}

TEST(ServiceDigests, FollowTheDocumentedBlocks) {
  const Bytes key(16, 0x11);
  const Bytes token(16, 0x22);
  const std::string pwd = md5Hex("demo1001");
  EXPECT_EQ(loginDigest(key, token, pwd), md5Hex(std::string(16, '\x11') + std::string(16, '\x22') + pwd));
  EXPECT_EQ(loginDigest({}, token, pwd), md5Hex(std::string(16, '\0') + std::string(16, '\x22') + pwd))
      << "a missing key counts as 16 zero bytes";

  const Bytes roomKey(16, 0x33);
  const auto plain = roomLoginDigest(roomKey, key, pwd, "", 1234);
  ASSERT_TRUE(plain);
  const auto expected = md5(std::string(16, '\x33') + std::string(16, '\x11') + pwd + "1234");
  EXPECT_EQ(*plain, Bytes(expected.begin(), expected.end()));
  const auto locked = roomLoginDigest(roomKey, key, pwd, "密码", 7);
  ASSERT_TRUE(locked);
  const auto expectedLocked = md5(std::string(16, '\x33') + std::string(16, '\x11') + pwd + "\xC3\xDC\xC2\xEB" + "7");
  EXPECT_EQ(*locked, Bytes(expectedLocked.begin(), expectedLocked.end())) << "room password in code page 936";
}

TEST(ServiceSessions, ASessionInUseStaysAndEndedOnesGoAfterAWhile) {
  using Clock = SessionRegistry::Clock;
  SessionRegistry sessions;
  const Clock::time_point t0 = Clock::now();
  SignedIn& first = sessions.signIn(7, "s", false, t0);
  const Bytes firstKey = first.sessionKey;
  const Bytes roomKey = sessions.roomKey(first, 2001);
  EXPECT_EQ(sessions.roomKey(*sessions.find(firstKey, t0), 2001), roomKey);
  // Sessions signed in and ended again, many more than are kept: the one in
  // use stays, the ended ones are kept a few at most.
  std::vector<Bytes> ended;
  for (std::size_t i = 0; i < 3 * SessionRegistry::kEndedKept; ++i) {
    ended.push_back(sessions.signIn(7, "s", false, t0).sessionKey);
    sessions.release(ended.back(), t0);
  }
  EXPECT_NE(sessions.find(firstKey, t0), nullptr);
  EXPECT_EQ(sessions.find(ended.front(), t0), nullptr) << "the oldest ended session goes";
  EXPECT_NE(sessions.find(ended.back(), t0), nullptr) << "a room may still log in again with the newest";
  EXPECT_EQ(sessions.size(), 1 + SessionRegistry::kEndedKept);
  // A room entered with it holds a session past its login connection.
  sessions.hold(firstKey);
  sessions.release(firstKey, t0);
  const Clock::time_point later = t0 + SessionRegistry::kEndedLife + std::chrono::seconds(1);
  EXPECT_NE(sessions.find(firstKey, later), nullptr);
  EXPECT_EQ(sessions.find(ended.back(), later), nullptr) << "an ended session goes after its life";
  sessions.release(firstKey, later);
  EXPECT_NE(sessions.find(firstKey, later), nullptr) << "ended just now";
  EXPECT_EQ(sessions.find(firstKey, later + SessionRegistry::kEndedLife), nullptr);
}

// The game account answers signed-in members by their session's text only.
TEST(ServiceGameAccount, AnswersKnownMemberSessionsOnly) {
  SessionRegistry sessions;
  const std::string member = toHex(sessions.signIn(7, "secret", false).sessionKey);
  const std::string guest = toHex(sessions.signIn(8, "g", true).sessionKey);
  const std::string answer = gameAccountAnswer(sessions, std::string(kGameAccountPage) + "?sessionId=" + member);
  EXPECT_EQ(answer.find(R"("responsecode":1000)") != std::string::npos, true) << answer;
  EXPECT_NE(answer.find(R"("accounts":"kv7")"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("secret"), std::string::npos);
  for (const std::string& query :
       {"?sessionId=" + guest, std::string("?sessionId=00"), std::string(""), "?other=" + member})
    EXPECT_EQ(gameAccountAnswer(sessions, kGameAccountPage + query), R"({"responsecode":1001})") << query;
}

TEST(ServiceShippedData, TheRunConfigAndSeedLoad) {
  const fs::path data = SERVICE_DATA_DIR;
  const ServiceConfig config = loadConfig(data / "local.conf");
  EXPECT_EQ(config.siteQueryPort, 5540);
  EXPECT_EQ(config.loginPort, 7101);
  EXPECT_EQ(config.seed, data / "seed.json");
  EXPECT_TRUE(fs::is_regular_file(config.webRoot / "lobby.html"));
  // The lobby's start pages.
  EXPECT_TRUE(fs::is_regular_file(config.webRoot / "index.aspx"));
  EXPECT_TRUE(fs::is_regular_file(config.webRoot / "guide" / "step_1.html"));
  const SeedData seed = loadSeed(config.seed);
  EXPECT_FALSE(seed.accounts.empty());
  EXPECT_FALSE(seed.categories.empty());
  EXPECT_EQ(seed.accounts[0].passwordMd5, md5Hex("demo1001")) << "the password the docs give";
}

// A shipped account has one level: the login answer's and the room records'
// site-wide level are the same code, so that the member shows one level
// picture wherever the client draws one (a post in a room changes the room
// level alone).
TEST(ServiceShippedData, EachAccountCarriesOneLevel) {
  const SeedData seed = loadSeed(fs::path(SERVICE_DATA_DIR) / "seed.json");
  for (const Account& a : seed.accounts) EXPECT_EQ(a.level2, a.level) << "account " << a.id;
}

// Every game the room's game centre page offers ("?gameid=<key>&" links) is
// in the seed's game catalogue: the room sends invitations only for games
// it knows, and tells "游戏不存在" for others.
TEST(ServiceShippedData, EveryGameOfTheGameCentreIsInTheCatalogue) {
  const fs::path data = SERVICE_DATA_DIR;
  const SeedData seed = loadSeed(data / "seed.json");
  std::set<std::string> known;
  for (const Game& g : seed.games) known.insert(g.name);
  std::ifstream in(data / "web" / "roomweb" / "gamecenter.html");
  std::stringstream page;
  page << in.rdbuf();
  const std::string text = page.str();
  int offered = 0;
  const std::string key = "gameid=";
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const auto end = text.find_first_of("&\"'", at + key.size());
    const std::string game = text.substr(at + key.size(), end - at - key.size());
    EXPECT_TRUE(known.count(game)) << "the game centre offers \"" << game << "\", which the seed lacks";
    ++offered;
  }
  EXPECT_GE(offered, 2);
}

// A notice queued just before closing reaches the peer in full, and the server
// hears the close at once (the member leaves the room then, not after the
// write).
TEST(ServiceConnection, ClosingAfterSendingWritesTheQueuedFramesFirst) {
  namespace asio = boost::asio;
  using asio::ip::tcp;
  struct Handler : svc::FrameHandler {
    std::vector<std::string> closed;
    void onOpened(const svc::ConnectionPtr& conn) override {
      // Larger than the socket buffers, so the write cannot finish at once.
      auto big = std::make_shared<std::vector<std::uint8_t>>(3u << 20, std::uint8_t{0x5a});
      conn->sendFrame(big);
      conn->closeAfterSending("sent out");
      EXPECT_TRUE(conn->isOpen());
    }
    void onFrame(const svc::ConnectionPtr&, records::DecodedFrame&) override {}
    void onClosed(const svc::ConnectionPtr&, const std::string& reason) override { closed.push_back(reason); }
  } handler;

  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  svc::ConnectionPolicy policy;
  auto conn = std::make_shared<svc::Connection>(acceptor.accept(), svc::ConnectionSlot{}, handler, "test", policy);
  conn->start();
  ASSERT_EQ(handler.closed, std::vector<std::string>{"sent out"});

  std::size_t received = 0;
  bool allFives = true;
  std::vector<std::uint8_t> buffer(1 << 16);
  std::function<void()> readMore = [&] {
    client.async_read_some(asio::buffer(buffer), [&](const boost::system::error_code& ec, std::size_t n) {
      allFives = allFives && std::all_of(buffer.begin(), buffer.begin() + n, [](auto b) { return b == 0x5a; });
      received += n;
      if (!ec) readMore();
    });
  };
  readMore();
  io.run_for(std::chrono::seconds(10));
  EXPECT_EQ(received, 3u << 20);
  EXPECT_TRUE(allFives);
  EXPECT_FALSE(conn->isOpen());
  EXPECT_EQ(handler.closed.size(), 1u);  // once, whoever closed it
}

// The lobby's room search finds the seeded rooms by id and by a part of the
// name, whether the name comes in UTF-8 or in code page 936, and each room
// found is a link that enters it.
TEST(RoomSearch, FindsSeededRoomsByIdAndByName) {
  Category music;
  music.name = "音乐频道";
  Room a;
  a.id = 3001;
  a.name = "经典老歌";
  Room b;
  b.id = 3002;
  b.name = "私人<包厢>";
  music.rooms = {a, b};
  const std::vector<Category> tree{music};
  struct Case {
    const char* query;
    std::vector<int> found;
  } cases[] = {
      {"sessionId=00&roomidx=3002", {3002}},
      {"sessionId=00&roomidx=300", {}},                                 // an id is matched whole
      {"sessionId=00&ac=ls&roomname=%E7%BB%8F%E5%85%B8", {3001}},       // "经典" in UTF-8
      {"sessionId=00&ac=ls&roomname=%BE%AD%B5%E4", {3001}},             // "经典" in code page 936
      {"sessionId=00&ac=ls&roomname=%E8%80%81%E6%AD%8C%E7%8E%8B", {}},  // "老歌王": no room
      {"sessionId=00&ac=ls&roomname=%E5%8C%85", {3002}},                // "包"
  };
  for (const Case& c : cases) {
    const std::string page = roomSearchPage(tree, std::string("/search.html?") + c.query);
    for (int id : {3001, 3002}) {
      const bool listed = page.find("roomid=" + std::to_string(id) + "&") != std::string::npos;
      const bool wanted = std::find(c.found.begin(), c.found.end(), id) != c.found.end();
      EXPECT_EQ(listed, wanted) << c.query << " room " << id << "\n" << page;
    }
    if (c.found.empty()) EXPECT_NE(page.find("没有找到"), std::string::npos) << c.query;
  }
  // Outside text is escaped in the page.
  const std::string page = roomSearchPage(tree, "/search.html?roomidx=3002");
  EXPECT_NE(page.find("私人&lt;包厢&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<包厢>"), std::string::npos);
  // Nothing asked: a prompt, no list.
  EXPECT_NE(roomSearchPage(tree, "/search.html?sessionId=00").find("请输入"), std::string::npos);
  // The hall's home page lists every room under its category.
  const std::string home = hallHomePage(tree);
  EXPECT_NE(home.find("<h2>音乐频道</h2>"), std::string::npos);
  EXPECT_NE(home.find("roomid=3001&"), std::string::npos);
  EXPECT_NE(home.find("roomid=3002&"), std::string::npos);
  // A tree node's page: its category's rooms; the hall's own node (no rooms)
  // and a node that is not there show the whole hall.
  Category hall;
  hall.id = 100;
  hall.name = "返回大厅";
  Category other;
  other.id = 400;
  other.name = "特色房间";
  Room c;
  c.id = 4001;
  c.name = "特色";
  other.rooms = {c};
  music.id = 300;
  const std::vector<Category> nodes{hall, music, other};
  for (const auto& [query, rooms] : std::vector<std::pair<std::string, std::vector<int>>>{
           {"node=400&sessionId=00&guid={G}", {4001}},
           {"node=300", {3001, 3002}},
           {"node=100&sessionId=00", {3001, 3002, 4001}},
           {"node=999", {3001, 3002, 4001}},
           {"", {3001, 3002, 4001}},
       }) {
    const std::string page = hallNodePage(nodes, "/hall.html?" + query);
    for (int id : {3001, 3002, 4001}) {
      const bool listed = page.find("roomid=" + std::to_string(id) + "&") != std::string::npos;
      const bool wanted = std::find(rooms.begin(), rooms.end(), id) != rooms.end();
      EXPECT_EQ(listed, wanted) << query << " room " << id << "\n" << page;
    }
  }
  EXPECT_EQ(hallNodePage(nodes, "/hall.html?node=100"), hallHomePage(nodes));
}

// The lookup page reads its query as a web server does: an address with its
// dots encoded, as the client sends it, is the same address.
TEST(IpLocationPage, DecodesItsQuery) {
  struct Case {
    const char* target;
    const char* has;
  };
  const Case cases[] = {
      {"/service/getIpInfo.php?ip=127%2E0%2E0%2E1", "本机地址"},
      {"/service/getIpInfo.php?ip=127.0.0.1", "本机地址"},
      {"/service/getIpInfo.php?ip=198%2e51%2E100%2E7", "西湖区"},
      {"/service/getIpInfo.php?ip=127%2E0%2E0%2", "invalid ip"},
      {"/service/getIpInfo.php?ip=127%00.0.0.1", "invalid ip"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> answer = svc::ipLocationResponse(c.target);
    ASSERT_TRUE(answer) << c.target;
    EXPECT_NE(answer->find(c.has), std::string::npos) << c.target << "\n" << *answer;
  }
  EXPECT_FALSE(svc::ipLocationResponse("/service/other.php?ip=127.0.0.1"));
}

namespace {

// The lines a piece of code writes to the log (standard error).
template <typename F>
std::vector<std::string> logLinesOf(F&& write) {
  testing::internal::CaptureStderr();
  write();
  std::istringstream text(testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// A burst of refusals costs a few lines: per kind, the first from each
// network whole, then one summary per interval whose count is right; a
// network quiet for a whole interval is written whole again, and another
// kind is not held back by the first.
TEST(RefusalLog, BurstsWriteTheFirstOfANetworkThenACount) {
  using namespace std::chrono_literals;
  RefusalLog log(10s);
  const auto t0 = RefusalLog::Clock::now();
  std::vector<std::string> lines = logLinesOf([&] {
    for (int i = 0; i < 1000; ++i)
      log.writeAt(t0 + std::chrono::milliseconds(i), "guests refused", i % 4 ? "10.0.1.0/24" : "10.0.2.0/24",
                  LogLevel::Info, "guest ", i, " refused");
    log.writeAt(t0 + 2s, "rate", "10.0.1.0/24", LogLevel::Info, "rate passed");
  });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("guest 0 refused"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("guest 1 refused"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("rate passed"), std::string::npos) << lines[2];

  // The next interval: the summary of the first, then only counting.
  lines = logLinesOf([&] {
    for (int i = 0; i < 500; ++i)
      log.writeAt(t0 + 10s + std::chrono::milliseconds(i), "guests refused", "10.0.1.0/24", LogLevel::Info, "again");
  });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("guests refused: 998 more refusals from 2 networks in the last 10 s"), std::string::npos)
      << lines[0];

  // 10.0.2.0/24 was quiet for the whole interval: written whole again.
  lines = logLinesOf([&] {
    log.writeAt(t0 + 21s, "guests refused", "10.0.2.0/24", LogLevel::Info, "back again");
    log.writeAt(t0 + 21s, "guests refused", "10.0.1.0/24", LogLevel::Info, "still here");
  });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("guests refused: 500 more refusals from 1 network in the last 11 s"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("back again"), std::string::npos) << lines[1];
}

// A flood from more networks than it remembers still writes a bounded
// number of lines, and its count holds every refusal held back.
TEST(RefusalLog, ManyNetworksStayBounded) {
  using namespace std::chrono_literals;
  RefusalLog log(10s);
  const auto t0 = RefusalLog::Clock::now();
  const std::size_t networks = RefusalLog::kMaxNetworks * 4;
  std::vector<std::string> lines = logLinesOf([&] {
    for (std::size_t i = 0; i < networks * 3; ++i)
      log.writeAt(t0, "connections refused", "10." + std::to_string(i % networks) + ".0.0/24", LogLevel::Warn, "x");
    log.writeAt(t0 + 10s, "connections refused", "10.0.0.0/24", LogLevel::Warn, "x");
  });
  ASSERT_EQ(lines.size(), RefusalLog::kMaxNetworks + 1);
  EXPECT_NE(lines.back().find(std::to_string(networks * 3 - RefusalLog::kMaxNetworks) + " more refusals from " +
                              std::to_string(RefusalLog::kMaxNetworks) + " or more networks"),
            std::string::npos)
      << lines.back();
}
