// Where connections that signed in, guests and trial accounts may take
// places, with the limits the service ships with: accounts, guests and
// networks cost little, so many of them from many networks must leave
// places for a member, a guest and a trial account from a quiet network.
#include "RawClient.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace service_test;
using namespace std::chrono_literals;

namespace {

// The limits of the shipped settings file ("max_...", the guests', the
// trial accounts' and the registrations' lines), as settings for a test
// service: the tests hold the service to what it ships with.
std::string shippedLimits() {
  std::ifstream file(SHIPPED_CONFIG);
  EXPECT_TRUE(file.good()) << SHIPPED_CONFIG;
  static const std::regex limit(R"(^\s*(max_|login_reserved|guest_|trial_accounts|registrations|signed_in)\w*\s*=.*)");
  std::string line, limits;
  while (std::getline(file, line))
    if (std::regex_match(line, limit)) limits += line + "\n";
  EXPECT_NE(limits.find("max_guest_connections"), std::string::npos) << limits;
  return limits;
}

// The n-th network of an attack: a /24 of the (n % wide)-th of `wide`
// wide networks (IPv4 /16s), as an address in it. Taken in order, every
// wide network grows alike.
std::string spreadNetwork(int n, int wide, int host = 1) {
  return "127." + std::to_string(20 + n % wide) + "." + std::to_string(n / wide) + "." + std::to_string(host);
}
// A quiet network: a /24 of a wide network no attack uses.
std::string quietNetwork(int n) { return "127." + std::to_string(200 + n) + ".3.1"; }

// The end of the service's log: what it refused last.
std::string logTail(ServiceProcess& service, std::size_t bytes = 6000) {
  const std::string log = service.log();
  return log.size() > bytes ? log.substr(log.size() - bytes) : log;
}

}  // namespace

// Accounts cost nothing to make: 260 of them, each signed in four times
// from 42 networks of as many wide networks and held, cannot take every
// place. A member and a guest from quiet networks sign in beside them, and
// the member enters a room.
TEST(LocalServicePlaces, ManyAccountsSignedInFromManyNetworksLeaveAMemberAndAGuestTheirPlaces) {
  ServiceProcess service({shippedLimits(), 0, crowdSeed(260, 0)});
  const uint16_t login = service.port("login");
  std::vector<std::unique_ptr<RawClient>> held;
  int signedIn = 0;
  for (int a = 1; a <= 260; ++a)
    for (int s = 0; s < 4; ++s) {
      const int n = (a * 4 + s) % 42;
      auto client = std::make_unique<RawClient>(login, spreadNetwork(n, 42, 1 + a % 200).c_str());
      if (client->connected() && signIn(*client, "m" + std::to_string(a), "pw").result == 0) ++signedIn;
      held.push_back(std::move(client));
    }
  EXPECT_GT(signedIn, 500) << "the accounts hold many places";
  for (int i = 0; i < 3; ++i) {
    RawClient member(login, quietNetwork(i).c_str());
    const SignIn alice = signIn(member, kAlice.account, kAlice.password);
    ASSERT_EQ(alice.result, 0) << i << "\n" << logTail(service);
    std::vector<std::unique_ptr<RawClient>> rooms;
    EXPECT_EQ(enterRoom(member, alice, kOpenRoom, rooms, quietNetwork(i).c_str()), 0);
    RawClient guest(login, quietNetwork(10 + i).c_str());
    EXPECT_EQ(signIn(guest, "!", "").result, 0) << i << "\n" << logTail(service);
  }
  // The accounts' networks were refused the members' last places.
  EXPECT_NE(service.log().find("places kept for networks holding fewer than 4"), std::string::npos) << logTail(service);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Guests cost nothing to make: guests from 250 networks, one each, cannot
// shut out guests from quiet networks.
TEST(LocalServicePlaces, GuestsFromManyNetworksLeaveAQuietNetworkAPlace) {
  ServiceProcess service({shippedLimits(), 0, seedWithGuestIds(600)});
  const uint16_t login = service.port("login");
  std::vector<std::unique_ptr<RawClient>> guests;
  auto guest = [&](const std::string& from) {
    guests.push_back(std::make_unique<RawClient>(login, from.c_str()));
    return signIn(*guests.back(), "!", "").result == 0 ? 1 : 0;
  };
  int held = 0;
  // 250 networks of 50 wide networks.
  for (int n = 0; n < 250; ++n) held += guest(spreadNetwork(n, 50));
  EXPECT_GT(held, 150);
  int quiet = 0;
  for (int n = 0; n < 6; ++n) quiet += guest(quietNetwork(n));
  EXPECT_EQ(quiet, 6) << logTail(service);
  // Their last networks found the part kept for new ones shared by wide network.
  EXPECT_NE(service.log().find("of them a wide network"), std::string::npos) << logTail(service);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Trial accounts are few: 41 networks taking them, each as fast as it may,
// leave some for quiet networks.
TEST(LocalServicePlaces, TrialAccountsTakenFromManyNetworksLeaveSomeForQuietNetworks) {
  ServiceProcess service({shippedLimits()});
  const uint16_t web = service.port("http");
  auto account = [&](const std::string& from) {
    const std::string answer = httpExchange(web, "GET /guest_info.aspx?guid=x HTTP/1.1\r\n\r\n", from.c_str());
    return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find("<account id=") != std::string::npos ? 1 : 0;
  };
  int taken = 0;
  for (int round = 0; round < 6; ++round)
    for (int n = 0; n < 41; ++n) taken += account(spreadNetwork(n, 41));
  EXPECT_GE(taken, 150) << "the networks take what they may";
  int quiet = 0;
  for (int n = 0; n < 4; ++n) quiet += account(quietNetwork(n));
  EXPECT_EQ(quiet, 4) << logTail(service);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

namespace {

// The test seed with `accounts` seeded members (m1, m2, ... password "pw":
// accounts of standing, made long before) and `guests` guest ids.
std::string standingSeed(int accounts, int guests) {
  std::string seed = crowdSeed(accounts, 0);
  const std::string ids = R"("count": 10)";
  seed.replace(seed.find(ids), ids.size(), R"("count": )" + std::to_string(guests));
  return seed;
}

// A page of the web port answered whole (200) from the address.
bool pageLoads(uint16_t web, const std::string& from) {
  return httpExchange(web, "GET /index.html HTTP/1.1\r\n\r\n", from.c_str()).rfind("HTTP/1.1 200", 0) == 0;
}

}  // namespace

// Accounts made during an attack cost nothing: 320 registered in the last
// hour from four wide networks (as fast as their rates allow), each signed
// in four times from many networks of six wide networks, and 62 guests from
// a seventh cannot take the places of members of standing, of guests from
// elsewhere or of the web pages.
TEST(LocalServicePlaces, AccountsMadeDuringAnAttackLeaveMembersOfStandingGuestsAndPagesTheirPlaces) {
  ServiceProcess service({shippedLimits(), 0, standingSeed(0, 600)});
  const uint16_t login = service.port("login"), web = service.port("http");
  int made = 0;
  for (int i = 0; i < 320; ++i) {
    const std::string from = "127." + std::to_string(30 + i / 80) + "." + std::to_string(i % 80 / 20) + ".1";
    made += registered(web, "young" + std::to_string(i), from.c_str()) == "ok" ? 1 : 0;
  }
  ASSERT_EQ(made, 320) << logTail(service);
  std::vector<std::unique_ptr<RawClient>> held;
  auto signedIn = [&](const std::string& name, const std::string& password, const std::string& from) {
    held.push_back(std::make_unique<RawClient>(login, from.c_str()));
    return held.back()->connected() && signIn(*held.back(), name, password).result == 0 ? 1 : 0;
  };
  int young = 0;
  for (int a = 0; a < 320; ++a)
    for (int s = 0; s < 4; ++s) young += signedIn("young" + std::to_string(a), "secret1", spreadNetwork(a * 4 + s, 6));
  EXPECT_GT(young, 300) << "the new accounts hold what they may";
  int guests = 0;
  for (int g = 0; g < 62; ++g) guests += signedIn("!", "", "127.27." + std::to_string(g) + ".1");
  EXPECT_EQ(guests, 62);
  // Members of standing, guests and the pages from quiet networks.
  std::map<std::string, int> got;
  for (int i = 0; i < 3; ++i) {
    RawClient alice(login, quietNetwork(i).c_str());
    const SignIn member = signIn(alice, kAlice.account, kAlice.password);
    got["alice"] += member.result == 0;
    std::vector<std::unique_ptr<RawClient>> rooms;
    got["alice's room"] +=
        member.result == 0 && enterRoom(alice, member, kOpenRoom, rooms, quietNetwork(i).c_str()) == 0;
    RawClient bob(login, quietNetwork(10 + i).c_str());
    got["bob"] += signIn(bob, kBob.account, kBob.password).result == 0;
    RawClient guest(login, quietNetwork(20 + i).c_str());
    got["guest"] += signIn(guest, "!", "").result == 0;
    got["page"] += pageLoads(web, quietNetwork(30 + i));
  }
  EXPECT_EQ(got, (std::map<std::string, int>{{"alice", 3}, {"alice's room", 3}, {"bob", 3}, {"guest", 3}, {"page", 3}}))
      << logTail(service);
  EXPECT_NE(service.log().find("kept for members of standing"), std::string::npos) << logTail(service);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// A holder of fourteen networks of a member's wide network takes what it
// may there, with members' and guests' connections: a member and a guest
// of that wide network, each from a network of his own, still get in.
TEST(LocalServicePlaces, FourteenNetworksOfAWideNetworkLeaveItsOtherNetworksPlaces) {
  ServiceProcess service({shippedLimits(), 0, standingSeed(80, 600)});
  const uint16_t login = service.port("login");
  std::vector<std::unique_ptr<RawClient>> held;
  int members = 0, guests = 0;
  for (int n = 0; n < 14; ++n) {
    for (int i = 0; i < 19; ++i) {
      const int a = 1 + (n * 19 + i) % 80;
      held.push_back(
          std::make_unique<RawClient>(login, ("127.5." + std::to_string(n) + "." + std::to_string(1 + i)).c_str()));
      members += signIn(*held.back(), "m" + std::to_string(a), "pw").result == 0;
    }
    for (int i = 0; i < 6; ++i) {
      held.push_back(
          std::make_unique<RawClient>(login, ("127.5." + std::to_string(n) + "." + std::to_string(30 + i)).c_str()));
      guests += signIn(*held.back(), "!", "").result == 0;
    }
  }
  EXPECT_GT(members, 150) << logTail(service);
  EXPECT_GT(guests, 40) << logTail(service);
  std::map<std::string, int> got;
  for (int n = 0; n < 2; ++n) {
    const std::string from = "127.5." + std::to_string(200 + n) + ".1";
    RawClient member(login, from.c_str());
    got["member"] +=
        signIn(member, n == 0 ? kAlice.account : kBob.account, n == 0 ? kAlice.password : kBob.password).result == 0;
    RawClient guest(login, from.c_str());
    got["guest"] += signIn(guest, "!", "").result == 0;
  }
  EXPECT_EQ(got, (std::map<std::string, int>{{"member", 2}, {"guest", 2}})) << logTail(service);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}
