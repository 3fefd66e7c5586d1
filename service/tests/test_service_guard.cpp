// The sign-in guard over real sockets, with the shipped limits: while a
// member's password is guessed, from many networks, a few, or from his own
// shared address, and while names that are no account are tried from a
// network, the member with the right password signs in from a new address
// or machine, even after a mistyped one (behind his shared address, when
// he comes to one of its few checks); the guessers wait, and one who used
// his network's share of the guard's tables is counted all the same. Tries
// on the name of an account the service refuses cost a few log lines.
#include "RawClient.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace service_test;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kBusy = int32_t(0x80010010), kWrong = int32_t(0x800A0002), kUnknown = int32_t(0x800A0003);

// Guesses on a thread of its own until stopped: each try a new connection
// from `from(i)` with a wrong password for `account(i)`, naming the machine
// `machine(i)` ("guesser-pc" when none is given), `pause` after each.
class Guesser {
 public:
  Guesser(uint16_t login, std::function<std::string(long)> from, std::function<std::string(long)> account,
          std::chrono::milliseconds pause, std::function<std::string(long)> machine = {})
      : m_thread([this, login, from, account, pause, machine] {
          for (long i = 0; !m_stop; ++i) {
            RawClient guesser(login, from(i).c_str());
            const int32_t result =
                signIn(guesser, account(i), "guess" + std::to_string(i), machine ? machine(i) : "guesser-pc").result;
            if (result == 0) ++signedIn;
            if (result == kBusy) ++busy;
            if (result == kWrong || result == kUnknown) ++told;
            ++tries;
            if (pause > 0ms) std::this_thread::sleep_for(pause);
          }
        }) {}
  ~Guesser() { stop(); }
  Guesser(const Guesser&) = delete;
  Guesser& operator=(const Guesser&) = delete;

  void stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // Waits until the guesser has made that many tries (false after a minute).
  bool made(long count) { return reached(tries, count); }
  // Waits until that many of his tries have been told their password or
  // name is wrong (false after a minute).
  bool toldWrong(long count) { return reached(told, count); }

  std::atomic<long> tries{0}, busy{0}, told{0}, signedIn{0};  // told: "wrong password", "no such name"

 private:
  static bool reached(const std::atomic<long>& counter, long count) {
    for (int i = 0; i < 600 && counter < count; ++i) std::this_thread::sleep_for(100ms);
    return counter >= count;
  }

  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The member signs in with the right password from the address on the
// machine, asking again every `pace` while he is told to wait, `asks` times
// at most; the answer he ends with (after 15 s at most as given).
int32_t signsInWithin(uint16_t login, const std::string& from, const std::string& machine,
                      std::chrono::milliseconds pace = 500ms, int asks = 30) {
  int32_t result = -1;
  for (int i = 0; i < asks; ++i) {
    RawClient member(login, from.c_str());
    result = signIn(member, kBob.account, kBob.password, machine).result;
    if (result != kBusy) return result;
    std::this_thread::sleep_for(pace);
  }
  return result;
}

// One try on a connection of its own: the answer to the login.
int32_t tryOnce(uint16_t login, const std::string& from, const TestAccount& who, const std::string& password,
                const std::string& machine) {
  RawClient client(login, from.c_str());
  return signIn(client, who.account, password, machine).result;
}

// The i-th of a thousand /24s of 127.160.0.0 on.
std::string farNetwork(long i) {
  return "127." + std::to_string(160 + (i % 1000) / 250) + "." + std::to_string(i % 250) + ".7";
}

}  // namespace

// Whoever guesses, the member's right password is looked at: from a new
// address on a new machine it signs in at once, and after a wrong one of
// his own it signs in once his own short wait has passed (the guessers'
// failures never hold him). The guessers are answered "system busy" all
// along and never sign in.
TEST(LocalServiceGuard, TheRightPasswordSignsInFromANewPlaceWhileItIsGuessed) {
  struct Case {
    const char* name;
    std::function<std::string(long)> from;  // the guesser's i-th try
    std::function<std::string(long)> account;
    std::chrono::milliseconds pause;        // after each guess
    long warm;                              // guesses made before the member comes
    std::function<std::string(int)> where;  // the member's r-th new place
  };
  auto bob = [](long) { return std::string(kBob.account); };
  auto newNetwork = [](int r) { return "127.0." + std::to_string(100 + r) + ".1"; };
  const std::vector<Case> cases{
      {"from 200 networks", [](long i) { return "127.160." + std::to_string(i % 200) + ".7"; }, bob, 0ms, 2000,
       newNetwork},
      {"from 2 networks, a guess a second from each", [](long i) { return "127.160." + std::to_string(i % 2) + ".7"; },
       bob, 500ms, 24, newNetwork},
      {"from his own shared address", [](long) { return std::string("127.0.0.1"); }, bob, 0ms, 500,
       [](int) { return std::string("127.0.0.1"); }},
      {"names made up on the network he comes to", [](long) { return std::string("127.0.9.9"); },
       [](long i) { return "nobody" + std::to_string(i); }, 0ms, 500,
       [](int r) { return "127.0.9." + std::to_string(100 + r); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceProcess service;  // the shipped limits
    const uint16_t login = service.port("login");
    {
      RawClient usual(login, "127.0.0.1");
      ASSERT_EQ(signIn(usual, kBob.account, kBob.password, "bob-pc").result, 0) << "bob's usual address and machine";
    }
    Guesser guesser(login, c.from, c.account, c.pause);
    ASSERT_TRUE(guesser.made(c.warm));
    // New places, the right password at once.
    for (int r = 0; r < 4; ++r) {
      RawClient member(login, c.where(r).c_str());
      EXPECT_EQ(signIn(member, kBob.account, kBob.password, "roaming-pc-" + std::to_string(r)).result, 0)
          << r << "\n"
          << service.log().substr(0, 6000);
    }
    // A mistyped password first: answered, then the right one signs in.
    for (int r = 4; r < 6; ++r) {
      const std::string machine = "typing-pc-" + std::to_string(r);
      {
        RawClient member(login, c.where(r).c_str());
        const int32_t typo = signIn(member, kBob.account, "mistyped", machine).result;
        EXPECT_TRUE(typo == kWrong || typo == kBusy) << typo;
      }
      EXPECT_EQ(signsInWithin(login, c.where(r), machine), 0) << r << "\n" << service.log().substr(0, 6000);
    }
    guesser.stop();
    EXPECT_EQ(guesser.signedIn, 0);
    // A few tries are told their password or name is wrong (the free ones,
    // and one as each wait passes), then every one is told to wait.
    EXPECT_LE(guesser.told, 30);
    EXPECT_EQ(guesser.busy + guesser.told, guesser.tries);
    EXPECT_EQ(service.stop(SIGTERM), 0);
  }
}

// A guesser behind the member's own shared address, naming a new machine
// at every try: guessing other accounts (and names that are none) he never
// holds the member's new machine there, which signs in at once; guessing
// the member's own account he shares the address's few checks a minute
// with it (made ten a second here, the guesser two tries a second, so that
// checks come free while the member asks): the member's new machine is
// looked at when it comes to a free one and signs in, where the address's
// place would hold it for its doubling wait (8 s and more by then). His
// usual machine there signs in at once all along; the guesser never does.
TEST(LocalServiceGuard, ANewMachineBehindItsSharedAddressSignsInWhileAGuesserThereTries) {
  struct Case {
    const char* name;
    std::function<std::string(long)> account;  // the guesser's i-th try
    std::chrono::milliseconds pause;           // after each guess
    std::function<bool(Guesser&)> warm;        // before the member comes
    std::chrono::milliseconds memberPace;      // the member asks again after this
    int memberAsks;                            // at most this many times
  };
  // Other members: alice (whose shared address it is too) and twenty more.
  auto other = [](long i) {
    return i % 5 == 4   ? "nobody" + std::to_string(i)
           : i % 5 == 0 ? std::string(kAlice.account)
                        : "m" + std::to_string(1 + i % 20);
  };
  const std::vector<Case> cases{
      {"he guesses other accounts and names that are none", other, 0ms, [](Guesser& g) { return g.made(1500); }, 0ms,
       1},
      {"he guesses this account", [](long) { return std::string(kBob.account); }, 500ms,
       // The free failures and two looks past them: on a place alone the
       // next look would be 8 s on.
       [](Guesser& g) { return g.toldWrong(7); }, 100ms, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceProcess service({"stranger_sign_in_checks_per_minute = 600\n", 0, crowdSeed(20, 0)});
    const uint16_t login = service.port("login");
    ASSERT_EQ(tryOnce(login, "127.0.0.1", kBob, kBob.password, "bob-pc"), 0) << "bob's usual address and machine";
    ASSERT_EQ(tryOnce(login, "127.0.0.1", kAlice, kAlice.password, "alice-pc"), 0);
    Guesser guesser(
        login, [](long) { return std::string("127.0.0.1"); }, c.account, c.pause,
        [](long i) { return "made-up-pc-" + std::to_string(i); });
    ASSERT_TRUE(c.warm(guesser));
    for (int r = 0; r < 2; ++r) {
      const std::string machine = "bobs-new-pc-" + std::to_string(r);
      EXPECT_EQ(signsInWithin(login, "127.0.0.1", machine, c.memberPace, c.memberAsks), 0)
          << machine << " after " << guesser.tries << " guesses\n"
          << service.log().substr(0, 6000);
      EXPECT_EQ(tryOnce(login, "127.0.0.1", kBob, kBob.password, "bob-pc"), 0);
    }
    guesser.stop();
    EXPECT_EQ(guesser.signedIn, 0);
    EXPECT_EQ(service.stop(SIGTERM), 0);
  }
}

// A guesser who first fails on many other accounts from his network, so
// that the guard's tables hold no more of its sources, is still counted at
// the member's own address on that network: guessing the member there with
// a new machine at every try, he is looked at a few times (the free
// failures and a check), and his right password then waits like his
// guesses. The member's usual machine there signs in.
TEST(LocalServiceGuard, AGuesserWhoUsedHisNetworksShareIsCountedAtTheMembersAddress) {
  ServiceProcess service({"", 0, crowdSeed(80, 0)});  // the shipped limits
  const uint16_t login = service.port("login");
  ASSERT_EQ(tryOnce(login, "127.0.0.1", kBob, kBob.password, "bob-pc"), 0);
  // Five machines on each of eighty accounts: more than the network's share.
  for (int a = 1; a <= 80; ++a)
    for (int m = 0; m < 5; ++m) {
      RawClient filler(login, "127.0.0.2");
      EXPECT_NE(signIn(filler, "m" + std::to_string(a), "filler", "filler-pc-" + std::to_string(m)).result, 0);
    }
  long told = 0;
  for (long i = 0; i < 300; ++i) {
    const int32_t result =
        tryOnce(login, "127.0.0.1", kBob, "guess" + std::to_string(i), "made-up-pc-" + std::to_string(i));
    ASSERT_NE(result, 0) << i;
    told += result == kWrong;
  }
  EXPECT_LE(told, 5 + 2);
  EXPECT_EQ(tryOnce(login, "127.0.0.1", kBob, kBob.password, "made-up-pc-300"), kBusy);
  EXPECT_EQ(tryOnce(login, "127.0.0.1", kBob, kBob.password, "bob-pc"), 0);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Anyone may try the name of an account the service refuses again and
// again, from many networks: every try is told the refusal, and the log
// keeps a line a network and a count, not a line a try.
TEST(LocalServiceGuard, TriesOnARefusedAccountsNameKeepTheLogSmall) {
  constexpr int32_t kRefused = int32_t(0x800A000B);
  std::string seed = testSeed();
  const std::string lastAccount = R"("password_md5": ")" + md5Hex(kBob.password) + R"("}])";
  seed.replace(seed.find(lastAccount), lastAccount.size(),
               R"("password_md5": ")" + md5Hex(kBob.password) +
                   R"("}, {"id": 20005, "account": "eve", "nickname": "伊芙", "password_md5": ")" + md5Hex("eden") +
                   R"(", "refused": "0x800A000B"}])");
  ServiceProcess service({"", 0, seed});
  const uint16_t login = service.port("login");
  const size_t linesBefore = lineCount(service.log());
  long tries = 0, refused = 0;
  for (const auto end = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < end; ++tries) {
    // The negotiation, then a login as if it had been taken, on one connection.
    RawClient client(login, ("127.0." + std::to_string(9 + tries % 10) + "." + std::to_string(1 + tries % 7)).c_str());
    MSG_NEGOTIATE_REQ negotiate;
    negotiate.name = u"eve";
    if (client.ask(E_MSG_NEGOTIATE_REQ, negotiate).as<MSG_NEGOTIATE_RES>().result == kRefused) ++refused;
    MSG_LOGIN_REQ login;
    login.digest = wide(md5Hex("guess"));
    EXPECT_NE(client.ask(E_MSG_LOGIN_REQ, login).as<MSG_LOGIN_RES>().result, 0);
  }
  EXPECT_EQ(refused, tries);
  EXPECT_GT(tries, 300);
  // A member signs in beside them.
  RawClient alice(login, "127.0.3.1");
  EXPECT_EQ(signIn(alice, kAlice.account, kAlice.password).result, 0);
  const std::string log = service.log();
  // Ten networks, two kinds of refusal: a line each, and a few counts.
  EXPECT_LT(lineCount(log) - linesBefore, 40u) << tries << " tries\n"
                                               << log.substr(log.size() - std::min<size_t>(log.size(), 4000));
  EXPECT_NE(log.find("login: negotiation of \"eve\" refused"), std::string::npos) << log.substr(0, 4000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Wrong passwords from many networks fill the guard's tables (made small
// here, so that they fill in a few seconds): a guesser who comes after them
// is counted all the same. From one network and machine, as fast as the
// service answers, the right password at his 3,000th try is refused, his
// password is looked at a few times only (with the shipped strangers'
// checks a minute, and with ten a second, so that the counts, not those
// checks, hold him), and the member at her usual place signs in at once.
TEST(LocalServiceGuard, AFullTableStillCountsEveryGuesser) {
  for (const char* settings : {"", "stranger_sign_in_checks_per_minute = 600"}) {
    SCOPED_TRACE(settings);
    ServiceProcess service({"sign_in_guard_entries = 2000\n" + std::string(settings)});
    const uint16_t login = service.port("login");
    ASSERT_EQ(tryOnce(login, "127.0.0.1", kAlice, kAlice.password, "alice-pc"), 0);
    // Two accounts from 250 networks naming 5 machines each: 2,500 sources.
    for (int n = 0; n < 250; ++n)
      for (int m = 0; m < 5; ++m)
        for (const TestAccount& who : {kAlice, kBob})
          EXPECT_NE(tryOnce(login, "127.170." + std::to_string(n) + ".9", who, "filler", "filler-" + std::to_string(m)),
                    0);
    long signedIn = 0, told = 0;
    for (long i = 1; i <= 3000; ++i) {
      const int32_t result =
          tryOnce(login, "127.99.0.7", kAlice, i == 3000 ? kAlice.password : "guess" + std::to_string(i), "guesser-pc");
      signedIn += result == 0;
      told += result == kWrong;
    }
    EXPECT_EQ(signedIn, 0) << service.log().substr(0, 6000);
    // His first wait is 2 s, doubling: a few looks in the seconds he takes.
    EXPECT_LE(told, 6);
    EXPECT_EQ(tryOnce(login, "127.0.0.1", kAlice, kAlice.password, "alice-pc"), 0);
    EXPECT_EQ(service.stop(SIGTERM), 0);
  }
}

// One account guessed from a thousand networks naming five machines each,
// as fast as the service answers, the right password at every 20th try:
// the passwords of all strangers together are looked at a few times a
// minute (twice failed_sign_ins_per_account free, then
// stranger_sign_in_checks_per_minute), so no try of the right password
// signs in. The member signs in all along from his usual place and from a
// new network of his provider's (the wide network of an address he signed
// in from before).
TEST(LocalServiceGuard, GuessingFromAThousandNetworksIsLookedAtAFewTimesAMinute) {
  ServiceProcess service;  // the shipped limits
  const uint16_t login = service.port("login");
  ASSERT_EQ(tryOnce(login, "127.0.0.1", kBob, kBob.password, "bob-pc"), 0);
  const auto start = std::chrono::steady_clock::now();
  long tries = 0, told = 0, signedIn = 0;
  for (; std::chrono::steady_clock::now() - start < 8s; ++tries) {
    const bool canary = tries % 20 == 19;
    const int32_t result =
        tryOnce(login, farNetwork(tries), kBob, canary ? kBob.password : "guess" + std::to_string(tries),
                "guesser-pc-" + std::to_string(tries / 1000 % 5));
    if (result == 0) ++signedIn;
    if (result == kWrong) ++told;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  // Looked at: the ten free failures, then one every 15 s.
  EXPECT_EQ(signedIn, 0) << tries << " tries";
  EXPECT_LE(told + signedIn, 10 + 1 + seconds.count() / 15 + 1) << tries << " tries";
  EXPECT_EQ(tryOnce(login, "127.0.0.1", kBob, kBob.password, "bob-pc"), 0);
  EXPECT_EQ(tryOnce(login, "127.0.77.1", kBob, kBob.password, "bob-laptop"), 0);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Whoever learns a member's machine (the network card's address and the
// disk's serial the negotiation names) can name it, from anywhere: his
// failures never hold that machine at the member's own address, and he is
// held like any stranger.
TEST(LocalServiceGuard, AMachineNamedBySomeoneElseSignsInAtHome) {
  ServiceProcess service;
  const uint16_t login = service.port("login");
  ASSERT_EQ(tryOnce(login, "127.0.0.1", kBob, kBob.password, "bob-pc"), 0);
  for (long i = 0; i < 60; ++i) EXPECT_NE(tryOnce(login, farNetwork(i % 4), kBob, "guess", "bob-pc"), 0);
  EXPECT_EQ(tryOnce(login, "127.0.0.1", kBob, kBob.password, "bob-pc"), 0);
  EXPECT_EQ(tryOnce(login, farNetwork(3), kBob, kBob.password, "bob-pc"), kBusy);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// While his password is guessed, a member who mistypes his is told that
// it is wrong (and retypes it), not to wait.
TEST(LocalServiceGuard, AMistypedPasswordIsToldWrongWhileGuessed) {
  ServiceProcess service;
  const uint16_t login = service.port("login");
  ASSERT_EQ(tryOnce(login, "127.0.0.1", kBob, kBob.password, "bob-pc"), 0);
  Guesser guesser(
      login, farNetwork, [](long) { return std::string(kBob.account); }, 0ms);
  ASSERT_TRUE(guesser.made(2000));
  // At his own address and on a new network of his provider's, each time
  // on a machine new to the account.
  for (const std::string from : {"127.0.0.1", "127.0.42.1"}) {
    SCOPED_TRACE(from);
    EXPECT_EQ(tryOnce(login, from, kBob, "builder?", "laptop-at-" + from), kWrong);
    EXPECT_EQ(signsInWithin(login, from, "laptop-at-" + from), 0);
  }
  guesser.stop();
  EXPECT_EQ(guesser.signedIn, 0);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}
