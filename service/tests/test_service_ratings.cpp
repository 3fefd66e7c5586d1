// The rating of the customer service over the service's web port: the
// shipped rating page for signed-in members, and its post kept once per
// rating id, only from a signed-in member and only for a member of the
// customer service, with a clear answer for each refusal.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "Handshake.h"
#include "HttpGet.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

using namespace service_test;

namespace {

// The id 20031 and the account name stand again as literals in RatingSeed, and the tests' requests
// name 20031 as kfidx, so a change here has to be made there too.
constexpr TestAccount kHelen{20031, "helen", "service"};
constexpr const char* kGuid = "{0A1B2C3D4E5F60718293A4B5C6D7E8F9}";

// The passwords are hashed into the seed from the same constants the tests sign in with, so the
// two cannot drift apart. The levels matter: the tests expect helen, at 1010, to be ratable and
// alice, at 300, not to be. Bob is given no level at all.
std::string RatingSeed() {
  std::ostringstream s;
  s << R"({"accounts": [)"
    << R"({"id": 20001, "account": "alice", "nickname": "爱丽丝", "level": 300, "level2": 300, "password_md5": ")"
    << md5Hex(kAlice.password) << R"("},)"
    << R"({"id": 20002, "account": "bob", "nickname": "小波", "password_md5": ")" << md5Hex(kBob.password) << R"("},)"
    << R"({"id": 20031, "account": "helen", "nickname": "客服小海", "level": 1010, "level2": 1010, "password_md5": ")"
    << md5Hex(kHelen.password) << R"("}],
  "guests": {"first_id": 700000, "count": 10},
  "room_servers": [7],
  "categories": [{"id": 50, "name": "热门", "rooms": [{"id": 5001, "name": "星光大道", "server": 7}]}]
})";
  return s.str();
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    // Two digits and the terminating zero; the padding in %02x keeps a byte such as 0x0a as "0a",
    // so the key keeps its full length.
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// The session key text of a sign-in ("!" signs a guest in).
std::string SessionOf(ServiceProcess& service, const std::string& account, const std::string& password,
                      std::unique_ptr<SessionClient>& keep) {
  // The connection is handed to the caller and stays open for as long as he holds keep. The checks
  // below are EXPECTs, so after a failed sign-in the function still returns whatever key it has.
  keep = std::make_unique<SessionClient>(service.port("login"));
  EXPECT_TRUE(keep->connect());
  const SignIn s = signIn(*keep, account, password);
  EXPECT_EQ(s.result, 0) << account;
  return Hex(s.sessionKey);
}

struct Kept {
  std::string guid;
  long long rater = 0, rated = 0;
  int score = 0;
};

// The ratings the service's database holds.
std::vector<Kept> KeptRatings(const std::filesystem::path& db) {
  std::vector<Kept> rows;
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(h, "SELECT guid, rater_id, rated_id, score FROM service_ratings ORDER BY rowid", -1, &s,
                               nullptr),
            SQLITE_OK);
  // If the statement could not be prepared, s is still null: the loop is skipped, finalizing null
  // does nothing, and the caller gets an empty list beside the recorded failure. The text column
  // is copied into a string at once because SQLite may reuse its buffer at the next step.
  while (s && sqlite3_step(s) == SQLITE_ROW)
    rows.push_back(Kept{reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_int64(s, 1),
                        sqlite3_column_int64(s, 2), sqlite3_column_int(s, 3)});
  sqlite3_finalize(s);
  sqlite3_close(h);
  return rows;
}

// The body starts four characters past the blank line that ends the head. A response without that
// blank line gives an empty string, which matches none of the expected answers.
std::string Body(const std::string& response) {
  const auto head = response.find("\r\n\r\n");
  return head == std::string::npos ? std::string() : response.substr(head + 4);
}

// Each test gets a fixture of its own and so a freshly seeded service; a rating kept by one test
// cannot make another's a repeat.
class Ratings : public ::testing::Test {
 protected:
  Ratings() : service(ServiceOptions{"", 0, RatingSeed()}) {
    // The folder has to exist first, since copy_file creates no directories. It throws if the
    // shipped page is missing, which fails the test before any request is made.
    std::filesystem::create_directories(service.dir() / "web" / "roomweb");
    std::filesystem::copy_file(SHIPPED_WEB_DIR "/roomweb/vote.html", service.dir() / "web" / "roomweb" / "vote.html");
  }
  void TearDown() override {
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }
  std::string Post(const std::string& session, const std::string& rated, const std::string& guid,
                   const std::string& body, const char* from = "127.0.0.1") {
    return Body(PostWhole(session, rated, guid, body, from));
  }
  // The values go into the URL exactly as given, without escaping, so a caller who needs a space
  // or an encoded brace writes %20 or %7B himself.
  std::string PostWhole(const std::string& session, const std::string& rated, const std::string& guid,
                        const std::string& body, const char* from = "127.0.0.1") {
    return httpAsk(service.port("http"), "POST",
                   "/roomweb/vote.html?sessionid=" + session + "&kfidx=" + rated + "&GUID=" + guid, body, from);
  }
  ServiceProcess service;
};

TEST_F(Ratings, TheShippedPageOffersItsScoresToSignedInMembers) {
  std::unique_ptr<SessionClient> lobby;
  const std::string bob = SessionOf(service, kBob.account, kBob.password, lobby);
  const auto [status, page] =
      httpStatusAndBody(service.port("http"), "/roomweb/vote.html?sessionid=" + bob + "&kfidx=20031&GUID=" + kGuid);
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_NE(page.find("请为本次服务打分"), std::string::npos);
  for (const char* score : {"value=\"1\"", "value=\"2\"", "value=\"3\"", "value=\"4\"", "提交", "closewnd=ok"})
    EXPECT_NE(page.find(score), std::string::npos) << score;
  // No sessionid here: the page itself is refused, not just the post.
  EXPECT_EQ(httpStatusAndBody(service.port("http"), "/roomweb/vote.html?kfidx=20031").first, "HTTP/1.1 403 Forbidden");
}

TEST_F(Ratings, OneRatingPerIdFromASignedInMemberForTheCustomerService) {
  std::unique_ptr<SessionClient> bobLobby, helenLobby, guestLobby;
  const std::string bob = SessionOf(service, kBob.account, kBob.password, bobLobby);
  const std::string helen = SessionOf(service, kHelen.account, kHelen.password, helenLobby);
  const std::string guest = SessionOf(service, "!", "", guestLobby);
  const std::string other = "{00000000000000000000000000000001}";
  // Each row spoils one part of a request that would otherwise be accepted: bob, 20031, kGuid and
  // score=4. The scores 0 and 5 lie just outside the accepted 1 to 4, and 3.5 shows that a
  // fraction is not cut down to 3.
  const struct {
    std::string session, rated, guid, body, answer;
  } refused[] = {
      {"", "20031", kGuid, "score=4", "请先登录后再评价"},
      {"00112233445566778899aabbccddeeff", "20031", kGuid, "score=4", "请先登录后再评价"},
      {guest, "20031", kGuid, "score=4", "请先登录后再评价"},
      {bob, "20001", kGuid, "score=4", "只能评价客服人员"},  // alice is no customer service
      {bob, "99999", kGuid, "score=4", "只能评价客服人员"},
      {bob, "2003x", kGuid, "score=4", "评价的参数有误，请重新打开评价"},
      {bob, "20031", "", "score=4", "评价的参数有误，请重新打开评价"},
      {bob, "20031", "{0A1B}", "score=4", "评价的参数有误，请重新打开评价"},
      {bob, "20031", "'%20OR%201=1--", "score=4", "评价的参数有误，请重新打开评价"},
      {helen, "20031", kGuid, "score=4", "不能评价自己"},
      {bob, "20031", kGuid, "", "请选择一个评分"},
      {bob, "20031", kGuid, "score=0", "请选择一个评分"},
      {bob, "20031", kGuid, "score=5", "请选择一个评分"},
      {bob, "20031", kGuid, "score=3.5", "请选择一个评分"},
      {bob, "20031", kGuid, "score=x", "请选择一个评分"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(Post(c.session, c.rated, c.guid, c.body), c.answer) << c.rated << " " << c.guid << " " << c.body;
  EXPECT_TRUE(KeptRatings(service.dir() / "state.db").empty()) << "a refused rating keeps nothing";

  // The refused rows used this same id, so the OK also shows that a refusal does not use an id up.
  EXPECT_EQ(Post(bob, "20031", kGuid, "score=4"), "OK");
  // The same rating again, in another form of its id or with another score, is refused.
  EXPECT_EQ(Post(bob, "20031", kGuid, "score=1"), "本次服务已评价过了");
  // Decoded, this is kGuid with its braces but in lower case.
  EXPECT_EQ(Post(bob, "20031", "%7B0a1b2c3d4e5f60718293a4b5c6d7e8f9%7D", "score=2"), "本次服务已评价过了");
  // One rating of a member for one member of the customer service: a page
  // opened anew (another id) is refused too; another member rates.
  EXPECT_EQ(Post(bob, "20031", other, "score=2"), "本次服务已评价过了");
  std::unique_ptr<SessionClient> aliceLobby;
  const std::string alice = SessionOf(service, kAlice.account, kAlice.password, aliceLobby);
  // Bob's refused post carried this id just before, and it is still free for alice.
  EXPECT_EQ(Post(alice, "20031", other, "score=2"), "OK");
  const std::vector<Kept> kept = KeptRatings(service.dir() / "state.db");
  ASSERT_EQ(kept.size(), 2u);
  // The id is stored without its braces and in upper case.
  EXPECT_EQ(kept[0].guid, "0A1B2C3D4E5F60718293A4B5C6D7E8F9");
  EXPECT_EQ(kept[0].rater, kBob.id);
  EXPECT_EQ(kept[0].rated, kHelen.id);
  EXPECT_EQ(kept[0].score, 4);
  EXPECT_EQ(kept[1].rater, kAlice.id);
  EXPECT_EQ(kept[1].score, 2);
  EXPECT_NE(service.log().find("rating: user 20002 rates customer service 20031 with 4"), std::string::npos);
}

// One member posting ratings as fast as he can, each with an id of its
// own: one is kept, the others are refused and cost the log a line or two,
// and past the rate of his network's posts he is answered 429 from the head;
// a member on another network rates meanwhile.
TEST(RatingFlood, OneMemberKeepsOneRatingAndHisNetworkIsRated) {
  // The limit is set below the 100 posts of the loop, so that one run meets both the repeat
  // refusal and the 429.
  ServiceProcess service(ServiceOptions{"posts_per_address = 40\n", 0, RatingSeed()});
  const auto post = [&](const std::string& session, int n, const char* from) {
    // 32 hex digits and the terminating zero; n = 10 gives 31 zeros and an A. The ids are sent
    // without braces, a form the service accepts as well.
    char guid[33];
    std::snprintf(guid, sizeof guid, "%032X", n);
    return httpAsk(service.port("http"), "POST",
                   "/roomweb/vote.html?sessionid=" + session + "&kfidx=20031&GUID=" + guid, "score=3", from);
  };
  std::unique_ptr<SessionClient> bobLobby, aliceLobby;
  const std::string bob = SessionOf(service, kBob.account, kBob.password, bobLobby);
  const std::string alice = SessionOf(service, kAlice.account, kAlice.password, aliceLobby);
  std::map<std::string, int> answers;
  for (int n = 1; n <= 100; ++n) {
    const std::string answer = post(bob, n, "127.0.0.1");
    // rfind with position 0 only tests whether the response begins with the 429 status line. Those
    // answers are counted under "429", the others under their body text.
    ++answers[answer.rfind("HTTP/1.1 429", 0) == 0 ? "429" : Body(answer)];
  }
  // The limit lets 40 posts through: the first is kept and 39 are repeats. The remaining 100 - 40
  // = 60 get 429.
  EXPECT_EQ(answers, (std::map<std::string, int>{{"OK", 1}, {"本次服务已评价过了", 39}, {"429", 60}}));
  // 1000 lies outside the loop's 1 to 100, so the id is new, and the other loopback address keeps
  // this post out of the count bob has used up.
  EXPECT_EQ(Body(post(alice, 1000, "127.0.9.1")), "OK");
  const std::vector<Kept> kept = KeptRatings(service.dir() / "state.db");
  ASSERT_EQ(kept.size(), 2u);
  const std::string log = service.log();
  std::size_t lines = 0;
  // Counts occurrences of the word, not lines, so a line that holds it twice counts twice. At most
  // five are allowed for the 101 posts.
  for (auto at = log.find("rating"); at != std::string::npos; at = log.find("rating", at + 1)) ++lines;
  EXPECT_LT(lines, 6u) << log;
  // This test has no fixture to stop the service, so it checks the clean exit itself.
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

}  // namespace
