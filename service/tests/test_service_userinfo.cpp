// The user card's page over real sockets: a user by id, the signed-in user
// by her session key, "用户不存在" for anything else (an id beyond 32 bits
// is not the user its low bits name), and a nickname with markup shown as
// text.
#include <gtest/gtest.h>

#include <cstdio>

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
    {"id": 20003, "account": "marked", "nickname": "<b>宽</b>&\"x\"", "level": 200, "password_md5": ")") +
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
    const std::string response = httpGet(service.port("http"), target);
    const auto head = response.find("\r\n\r\n");
    return {response.substr(0, response.find("\r\n")),
            head == std::string::npos ? std::string() : response.substr(head + 4)};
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
