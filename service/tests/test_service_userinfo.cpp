// The user card's page over real sockets: a user by id, the signed-in user
// by her session key, "用户不存在" for anything else (an id beyond 32 bits
// is not the user its low bits name), and a nickname with markup shown as
// text.
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "Handshake.h"
#include "HttpGet.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

using namespace service_test;

namespace {

std::string UserCardSeed() {
  std::string seed = testSeed();
  const std::string accountsEnd = R"("}],
  "guests")";
  seed.replace(seed.find(accountsEnd), accountsEnd.size(),
               std::string(R"("},
    {"id": 20003, "account": "marked", "nickname": "<b>宽</b>&\"x\"", "level": 300, "password_md5": ")") +
                   md5Hex("marked") + R"("}],
  "guests")");
  return seed;
}

class UserCardPage : public ::testing::Test {
 protected:
  void TearDown() override {
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }
  // The status line and the body of a GET.
  std::pair<std::string, std::string> Get(const std::string& target) {
    return httpStatusAndBody(service.port("http"), target);
  }
  ServiceProcess service{ServiceOptions{"", 0, UserCardSeed()}};
};

TEST_F(UserCardPage, ShowsAUserByIdAndTheSignedInUserBySession) {
  const auto [status, bob] = Get("/userinfo.html?idx=20002");
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_NE(bob.find("小波"), std::string::npos) << bob;
  EXPECT_NE(bob.find("20002"), std::string::npos);
  EXPECT_NE(bob.find("<td id=\"level\">100</td>"), std::string::npos) << bob;

  // A nickname's markup is text.
  const std::string marked = Get("/userinfo.html?idx=20003").second;
  EXPECT_NE(marked.find("20003"), std::string::npos) << marked;
  EXPECT_NE(marked.find("&lt;b&gt;宽&lt;/b&gt;&amp;&quot;x&quot;"), std::string::npos) << marked;
  EXPECT_EQ(marked.find("<b>宽"), std::string::npos);

  SessionClient lobby(service.port("login"));
  ASSERT_TRUE(lobby.connect());
  const SignIn signin = signIn(lobby, kAlice.account, kAlice.password);
  ASSERT_EQ(signin.result, 0);
  std::string key;
  for (std::uint8_t b : signin.sessionKey) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  const std::string own = Get("/userinfo.html?sessionid=" + key).second;
  EXPECT_NE(own.find("爱丽丝"), std::string::npos) << own;
  EXPECT_NE(own.find("20001"), std::string::npos);
  EXPECT_NE(own.find("<td id=\"level\">300</td>"), std::string::npos) << own;
}

std::string KeyHex(const std::vector<std::uint8_t>& key) {
  std::string hex;
  for (std::uint8_t b : key) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// The lobby's user-information answer: JSON of the user asked for, with
// whether the asker is a contact; unknown users get another ResponseCode.
TEST_F(UserCardPage, TheUserInformationAnswerIsTheUsersJson) {
  const auto [status, bob] = Get("/userinfo/byidx.aspx?idx=20002&myidx=20001");
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_NE(bob.find(R"("ResponseCode":1)"), std::string::npos) << bob;
  EXPECT_NE(bob.find(R"("NickName":"小波")"), std::string::npos) << bob;
  EXPECT_NE(bob.find(R"("_Idx":20002)"), std::string::npos) << bob;
  EXPECT_NE(bob.find(R"("_UserId":"20002")"), std::string::npos) << bob;
  EXPECT_NE(bob.find(R"("HeadImg":"1")"), std::string::npos) << bob;
  EXPECT_NE(bob.find(R"("IsFriend":"false")"), std::string::npos) << bob;
  const std::string marked = Get("/userinfo/byidx.aspx?idx=20003").second;
  EXPECT_NE(marked.find(R"(\"x\")"), std::string::npos) << "quotes of a nickname are escaped: " << marked;
  for (const char* target : {"/userinfo/byidx.aspx?idx=99999", "/userinfo/byidx.aspx?idx=x", "/userinfo/byidx.aspx"})
    EXPECT_NE(Get(target).second.find(R"("ResponseCode":0)"), std::string::npos) << target;
}

// Every JSON answer of the service is sent as JSON and holds no markup: a
// nickname "<b>宽</b>&..." comes as \u escapes, which a JSON reader (the
// client's are jsoncpp's) turns back into the very nickname.
TEST_F(UserCardPage, JsonAnswersAreJsonWithoutMarkup) {
  const std::string nickname = "<b>宽</b>&\"x\"";
  const struct {
    std::string target;
    std::function<std::string(const Json::Value&)> nicknameOf;  // empty: the answer names none
  } answers[] = {
      {"/userinfo/byidx.aspx?idx=20003", [](const Json::Value& v) { return v["DataList"]["NickName"].asString(); }},
      {"/service/zhuchiTopScoreDay.php?roomid=5001",
       [](const Json::Value& v) {
         for (const Json::Value& host : v["Data"])
           if (host["idx"].asInt64() == 20003) return host["nickname"].asString();
         return std::string("(not listed)");
       }},
      {"/service/zhuchiTopScoreDay.php?roomid=1", nullptr},
      {"/api/BindKVGameUser/?sessionId=00112233445566778899aabbccddeeff", nullptr},
      {"/service/getIpInfo.php?ip=203.0.113.9", nullptr},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.target);
    const std::string response = httpGet(service.port("http"), a.target);
    const auto head = response.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos) << response;
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK", 0), 0u) << response;
    EXPECT_NE(response.substr(0, head).find("\r\nContent-Type: application/json; charset=utf-8\r\n"), std::string::npos)
        << response;
    const std::string body = response.substr(head + 4);
    EXPECT_EQ(body.find_first_of("<>&"), std::string::npos) << body;
    Json::Value root;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(body.data(), body.data() + body.size(), &root, &errors)) << errors << body;
    if (a.nicknameOf) EXPECT_EQ(a.nicknameOf(root), nickname) << body;
  }
}

// The phone pages: an account that must bind is asked ("true") until its
// session posts the binding, and not again at its next sign-in; other
// accounts and unknown sessions are never asked, and cannot bind.
TEST(PhonePages, AnAccountBindsOnceAndIsNotAskedAgain) {
  std::string seed = testSeed();
  const std::string bob = R"("nickname": "小波",)";
  seed.replace(seed.find(bob), bob.size(), R"("nickname": "小波", "phone_required": 1,)");
  ServiceProcess service{ServiceOptions{"", 0, seed}};
  const auto body = [&](const std::string& method, const std::string& target) {
    const std::string response = httpAsk(service.port("http"), method, target);
    const auto head = response.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : response.substr(head + 4);
  };
  const auto keyOf = [&](const TestAccount& who) {
    SessionClient lobby(service.port("login"));
    EXPECT_TRUE(lobby.connect());
    return KeyHex(signIn(lobby, who.account, who.password).sessionKey);
  };
  const std::string bobKey = keyOf(kBob);
  const std::string aliceKey = keyOf(kAlice);
  EXPECT_EQ(body("GET", "/phone/need.aspx?sessionid=" + bobKey), "true");
  EXPECT_EQ(body("GET", "/phone/need.aspx?sessionid=" + aliceKey), "false");
  EXPECT_EQ(body("GET", "/phone/need.aspx?sessionid=00000000000000000000000000000000"), "false");
  EXPECT_EQ(body("GET", "/phone/need.aspx"), "false");
  EXPECT_EQ(body("POST", "/phone/bind.aspx?sessionId=00000000000000000000000000000000"), "unknown session");
  EXPECT_EQ(body("GET", "/phone/need.aspx?sessionid=" + bobKey), "true");
  EXPECT_EQ(body("POST", "/phone/bind.aspx?sessionId=" + bobKey), "ok");
  EXPECT_EQ(body("GET", "/phone/need.aspx?sessionid=" + bobKey), "false");
  EXPECT_EQ(body("GET", "/phone/need.aspx?sessionid=" + keyOf(kBob)), "false") << service.log();
}

// The registration page's account: made by the service, it signs in with
// its password; a taken or malformed name, a short password or a broken
// escape make nothing.
TEST(RegistrationPage, ANewNameBecomesAnAccountThatSignsIn) {
  ServiceProcess service;
  const auto post = [&](const std::string& body) {
    const std::string response = httpAsk(service.port("http"), "POST", "/register/create.aspx", body);
    const auto head = response.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : response.substr(head + 4);
  };
  EXPECT_EQ(post("name=newcomer&pwd=fresh%202026"), "ok") << service.log();
  for (const char* refused :
       {"name=newcomer&pwd=other123", "name=alice&pwd=another1", "name=12345&pwd=another1", "name=ab&pwd=another1",
        "name=bad%20name&pwd=another1", "name=fine_one&pwd=short", "name=fine_two&pwd=bad%zz12345", "pwd=another1"})
    EXPECT_NE(post(refused), "ok") << refused;
  SessionClient lobby(service.port("login"));
  ASSERT_TRUE(lobby.connect());
  const SignIn signin = signIn(lobby, "newcomer", "fresh 2026");
  EXPECT_EQ(signin.result, 0) << service.log();
  EXPECT_GT(signin.userId, 20002);
  EXPECT_LT(signin.userId, 700000);
  SessionClient wrong(service.port("login"));
  ASSERT_TRUE(wrong.connect());
  EXPECT_NE(signIn(wrong, "newcomer", "other123").result, 0);
}

// A newly registered account is a member wherever the client looks: the
// login answer and the room's member record give it a member's level in
// both of its level values, never the visitor's 0 that sends every
// recharge link to the registration form; a trial account is the same.
TEST(RegistrationPage, ANewAccountHasAMembersLevelsInTheLobbyAndTheRoom) {
  ServiceProcess service;
  const std::string response =
      httpAsk(service.port("http"), "POST", "/register/create.aspx", "name=newbie8&pwd=newbie888");
  ASSERT_NE(response.find("\r\n\r\nok"), std::string::npos) << response;
  const std::string trial =
      httpGet(service.port("http"), "/guest_info.aspx?introducer=&guid=0F1E2D3C-0000-4000-8000-00000000002B");
  std::smatch named;
  ASSERT_TRUE(std::regex_search(trial, named, std::regex(R"re(id="(trial[A-Za-z0-9]+)" pwd="([A-Za-z0-9]+)")re")))
      << trial;
  for (const auto& [account, password] :
       {std::pair<std::string, std::string>{"newbie8", "newbie888"}, {named[1].str(), named[2].str()}}) {
    SessionClient lobby(service.port("login"));
    ASSERT_TRUE(lobby.connect());
    const SignIn signin = signIn(lobby, account, password);
    ASSERT_EQ(signin.result, 0) << account << service.log();
    ASSERT_FALSE(signin.answer.users.empty());
    const IE_USERINFO& own = signin.answer.users[0];
    EXPECT_EQ(own.levelCode, 100) << account << ": a member's level (index 1)";
    EXPECT_EQ(own.level2, 100) << account << ": the second level is a member's too";
    const RoomGrant grant = askRoom(lobby, 5001);
    SessionClient room(grant.server.port);
    ASSERT_TRUE(room.connect());
    const auto answer = room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, 5001)).as<MSG_KTV_LOGIN_RES>();
    ASSERT_EQ(answer.result, 0) << account;
    const IE_USER* self = nullptr;
    for (const auto& group : answer.userGroups)
      for (const IE_USER& u : group)
        if (u.userId == signin.userId) self = &u;
    ASSERT_NE(self, nullptr) << account << ": not among the room's members";
    EXPECT_EQ(self->levelCode, 100) << account << ": the member list's level is a member's, not 0";
    EXPECT_EQ(self->roomLevelCode, 100u) << account;
  }
}

// The site's trial account page (the seed's "loginurl", with the guid the
// client appends): each fetch names a fresh account, in the form the
// client's account fetch reads, that signs in with its password; two
// fetches never name the same account.
TEST(TrialAccountPage, EachFetchNamesAFreshAccountThatSignsIn) {
  ServiceProcess service;
  const auto fetch = [&] {
    const std::string response =
        httpGet(service.port("http"), "/guest_info.aspx?introducer=&guid=0F1E2D3C-0000-4000-8000-00000000002A");
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
    const auto head = response.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : response.substr(head + 4);
  };
  const std::regex form(R"re(<root><account id="(trial[A-Za-z0-9]+)" pwd="([A-Za-z0-9]{12})"/></root>)re");
  std::smatch first, second;
  const std::string one = fetch(), two = fetch();
  ASSERT_TRUE(std::regex_match(one, first, form)) << one;
  ASSERT_TRUE(std::regex_match(two, second, form)) << two;
  EXPECT_NE(first[1].str(), second[1].str());
  SessionClient lobby(service.port("login"));
  ASSERT_TRUE(lobby.connect());
  const SignIn signin = signIn(lobby, first[1].str(), first[2].str());
  EXPECT_EQ(signin.result, 0) << service.log();
  EXPECT_GT(signin.userId, 10000);
  SessionClient wrong(service.port("login"));
  ASSERT_TRUE(wrong.connect());
  EXPECT_NE(signIn(wrong, first[1].str(), second[2].str()).result, 0) << "another account's password";
  // The password itself is never written down.
  EXPECT_EQ(service.log().find(first[2].str()), std::string::npos);
}

TEST_F(UserCardPage, UnknownOrMalformedUsersAreNotThere) {
  for (const char* target :
       {"/userinfo.html?idx=99999", "/userinfo.html?idx=abc", "/userinfo.html?idx=20002x",
        "/userinfo.html?idx=", "/userinfo.html", "/userinfo.html?idx=99999999999999999999999",
        "/userinfo.html?idx=4294987298",  // 20002 + 2^32: not bob
        "/userinfo.html?sessionid=00000000000000000000000000000000", "/userinfo.html?sessionid=zz&idx=20002"}) {
    const auto [status, body] = Get(target);
    EXPECT_EQ(status, "HTTP/1.1 200 OK") << target;
    EXPECT_NE(body.find("用户不存在"), std::string::npos) << target << ": " << body;
    EXPECT_EQ(body.find("小波"), std::string::npos) << target;
  }
}

}  // namespace
