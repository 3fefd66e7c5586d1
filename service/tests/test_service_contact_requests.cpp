// Friend requests against the local service over real sockets: whatever way
// a member floods them (a burst, several connections of his, a request
// withdrawn and made again, the pair made and undone, a room connection),
// the receiver is asked once per asker, on each of her connections, and the
// questions are rated per asker and per receiver.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RoomMember.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

using namespace service_test;

namespace {

constexpr std::int32_t kBusy = static_cast<std::int32_t>(0x80010010);
constexpr const char* kRates = "contact_requests_per_member = 10\ncontact_requests_per_receiver = 10\n";

std::unique_ptr<SessionClient> signedIn(ServiceProcess& service, const std::string& account,
                                        const std::string& password) {
  auto client = std::make_unique<SessionClient>(service.port("login"));
  EXPECT_TRUE(client->connect());
  EXPECT_EQ(signIn(*client, account, password).result, 0) << account;
  return client;
}

MSG_CONTACT_ADD_REQ addOf(long long target) {
  MSG_CONTACT_ADD_REQ add;
  add.targetId = target;
  add.message = u"hi";
  return add;
}

MSG_CONTACT_REMOVE_REQ removalOf(long long contact) {
  MSG_CONTACT_REMOVE_REQ removal;
  removal.contactId = contact;
  return removal;
}

// The friend-request questions put to the receiver on this connection since
// the last look, per asker. A heartbeat's answer comes after every notice
// sent before it, so nothing still on its way is missed.
std::map<long long, int> questions(SessionClient& receiver) {
  EXPECT_EQ(receiver.ask(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{}).type, std::uint32_t(E_MSG_HEART_BEAT_RES));
  std::map<long long, int> asked;
  for (const Received& r : receiver.takeKept(E_MSG_PUSH_NOTIFY)) {
    const auto push = r.as<MSG_PUSH_NOTIFY>();
    if (push.values0.size() == 4 && push.values0[0] == 512u && push.values0[1] == std::uint32_t(E_MSG_CONTACT_ADD_REQ))
      ++asked[static_cast<long long>(push.values0[2] | (std::uint64_t(push.values0[3]) << 32))];
  }
  return asked;
}

// Sends the requests over the connections in turn, all at once, then takes
// every answer; the answers' results counted.
struct Step {
  std::uint32_t type;
  long long target;
};
std::map<std::int32_t, int> burst(const std::vector<SessionClient*>& connections, const std::vector<Step>& steps) {
  std::map<SessionClient*, int> sent;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SessionClient* c = connections[i % connections.size()];
    const Step& s = steps[i];
    if (s.type == E_MSG_CONTACT_ADD_REQ)
      EXPECT_EQ(c->send(s.type, addOf(s.target)), 0);
    else
      EXPECT_EQ(c->send(s.type, removalOf(s.target)), 0);
    ++sent[c];
  }
  std::map<std::int32_t, int> results;
  for (auto& [c, count] : sent)
    for (int i = 0; i < count; ++i) {
      // The answers in the order they were sent on the connection.
      Received r = c->next();
      while (r.type == std::uint32_t(E_MSG_PUSH_NOTIFY)) r = c->next();
      EXPECT_TRUE(r.type == std::uint32_t(E_MSG_CONTACT_ADD_RES) || r.type == std::uint32_t(E_MSG_CONTACT_REMOVE_RES))
          << r.type;
      ++results[r.result];
    }
  return results;
}

// The asker's request to the target made and withdrawn that many times.
std::vector<Step> madeAndWithdrawn(long long target, int times) {
  std::vector<Step> steps;
  for (int i = 0; i < times; ++i) {
    steps.push_back({E_MSG_CONTACT_ADD_REQ, target});
    steps.push_back({E_MSG_CONTACT_REMOVE_REQ, target});
    steps.push_back({E_MSG_CONTACT_ADD_REQ, target});
  }
  return steps;
}

}  // namespace

TEST(LocalServiceContactRequests, AFloodOverEveryPathAsksTheReceiverOncePerAsker) {
  ServiceProcess service({kRates});
  // Bob on two connections of his; alice on a room connection and three
  // login connections.
  auto bob = signedIn(service, kBob.account, kBob.password);
  auto bobElsewhere = signedIn(service, kBob.account, kBob.password);
  RoomMember inRoom(service, kAlice, kOpenRoom);
  auto a1 = signedIn(service, kAlice.account, kAlice.password);
  auto a2 = signedIn(service, kAlice.account, kAlice.password);
  const std::vector<SessionClient*> alice{a1.get(), a2.get(), inRoom.lobby.get()};
  const std::map<long long, int> once{{kAlice.id, 1}}, none;

  // Requests sent to the room server ask nothing (its answer to another
  // request comes after them).
  for (int i = 0; i < 50; ++i) EXPECT_EQ(inRoom.room->send(E_MSG_CONTACT_ADD_REQ, addOf(kBob.id)), 0);
  EXPECT_EQ(inRoom.room->ask(E_MSG_QUERY_PLATFORM_REQ, MSG_QUERY_PLATFORM_REQ{}).result, 0);
  EXPECT_EQ(questions(*bob), none) << "the room server asked bob";

  // A burst of 300 requests over three connections, each also withdrawn and
  // made again: bob is asked once, on each of his connections, and no
  // request is refused.
  auto results = burst(alice, madeAndWithdrawn(kBob.id, 100));
  EXPECT_EQ(results, (std::map<std::int32_t, int>{{0, 300}}));
  // The burst's connections race one another, so a withdrawal may be the
  // last the service takes: one request after them all is the last word.
  EXPECT_EQ(a1->ask(E_MSG_CONTACT_ADD_REQ, addOf(kBob.id)).result, 0);
  EXPECT_EQ(questions(*bob), once);
  EXPECT_EQ(questions(*bobElsewhere), once);

  // Bob agrees; alice undoes the pair and asks again, over and over: once.
  EXPECT_EQ(bob->ask(E_MSG_CONTACT_ADD_REQ, addOf(kAlice.id)).result, 0);
  std::vector<Step> undone;
  for (int i = 0; i < 50; ++i) {
    undone.push_back({E_MSG_CONTACT_REMOVE_REQ, kBob.id});
    undone.push_back({E_MSG_CONTACT_ADD_REQ, kBob.id});
  }
  results = burst(alice, undone);
  EXPECT_EQ(results, (std::map<std::int32_t, int>{{0, 100}}));
  EXPECT_EQ(questions(*bob), once);
  EXPECT_EQ(questions(*bobElsewhere), once);

  // Bob refuses; a request after his answer is asked again, once.
  EXPECT_EQ(bob->ask(E_MSG_CONTACT_REMOVE_REQ, removalOf(kAlice.id)).result, 0);
  results = burst(alice, madeAndWithdrawn(kBob.id, 50));
  EXPECT_EQ(results, (std::map<std::int32_t, int>{{0, 150}}));
  EXPECT_EQ(a1->ask(E_MSG_CONTACT_ADD_REQ, addOf(kBob.id)).result, 0);
  EXPECT_EQ(questions(*bob), once);

  // Signing in anew, bob's list of waiting requests carries alice's once;
  // her requests made again after it ask him nothing more.
  auto bobAgain = signedIn(service, kBob.account, kBob.password);
  const auto waiting =
      bobAgain->ask(E_MSG_CONTACT_ADDLIST_REQ, MSG_CONTACT_ADDLIST_REQ{}).as<MSG_CONTACT_ADDLIST_RES>();
  ASSERT_EQ(waiting.requests.size(), 1u);
  ASSERT_EQ(waiting.requests[0].size(), 1u);
  EXPECT_EQ(waiting.requests[0][0].userId, kAlice.id);
  burst(alice, madeAndWithdrawn(kBob.id, 20));
  EXPECT_EQ(questions(*bobAgain), none);
  EXPECT_EQ(questions(*bob), none);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// The rates hold per receiver over the askers' connections and per asker over
// his: past them "system busy", and the receiver never sees a refused one.
TEST(LocalServiceContactRequests, QuestionsAreRatedPerAskerAndPerReceiver) {
  ServiceProcess service({kRates, 0, crowdSeed(24, 0)});
  auto bob = signedIn(service, kBob.account, kBob.password);
  std::vector<std::unique_ptr<SessionClient>> members;
  std::vector<SessionClient*> askers;
  for (int i = 1; i <= 12; ++i) {
    members.push_back(signedIn(service, "m" + std::to_string(i), "pw"));
    askers.push_back(members.back().get());
  }
  // Twelve members ask bob, each also withdrawing and asking again: ten are
  // asked, once each; the last two are refused every time.
  std::map<std::int32_t, int> results;
  for (int round = 0; round < 5; ++round)
    for (int i = 0; i < 12; ++i) {
      for (auto& [code, count] : burst({askers[i]}, {{E_MSG_CONTACT_ADD_REQ, kBob.id}})) results[code] += count;
      if (round < 4) burst({askers[i]}, {{E_MSG_CONTACT_REMOVE_REQ, kBob.id}});
    }
  EXPECT_EQ(results, (std::map<std::int32_t, int>{{0, 50}, {kBusy, 10}}));
  std::map<long long, int> expected;
  for (int i = 1; i <= 10; ++i) expected[30000 + i] = 1;
  EXPECT_EQ(questions(*bob), expected);

  // Alice asks twelve members over three connections of hers in a burst:
  // ten fit her rate.
  auto a1 = signedIn(service, kAlice.account, kAlice.password);
  auto a2 = signedIn(service, kAlice.account, kAlice.password);
  auto a3 = signedIn(service, kAlice.account, kAlice.password);
  std::vector<Step> hers;
  for (int i = 13; i <= 24; ++i) hers.push_back({E_MSG_CONTACT_ADD_REQ, 30000 + i});
  EXPECT_EQ(burst({a1.get(), a2.get(), a3.get()}, hers), (std::map<std::int32_t, int>{{0, 10}, {kBusy, 2}}));
  EXPECT_NE(service.log().find("past the friend requests' rate"), std::string::npos);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// A receiver's rate falls on strangers apart from the members he knows:
// while a dozen new members ask bob, one after another past his rate, a
// member who shares his room and one who talked with him in it (and has
// left) are still asked, and so is a stranger once the flood has ended.
TEST(LocalServiceContactRequests, StrangersFloodingAReceiverLeaveHisRateToThePeopleHeKnows) {
  ServiceProcess service({kRates, 0, crowdSeed(24, 0)});
  RoomMember bob(service, kBob, kOpenRoom);
  RoomMember neighbour(service, kAlice, kOpenRoom);
  // m13 says a line to bob in the room and leaves it.
  {
    RoomMember talker(service.port("login"), "m13", "pw", kOpenRoom);
    MSG_KTV_MESSEGE_REQ line;
    line.senderId = talker.id;
    line.kind = 1;
    line.targetId = kBob.id;
    line.message = u"你好┃宋体┃12┃0┃0┃0┃0";
    EXPECT_EQ(talker.room->ask(E_MSG_KTV_MESSEGE_REQ, line).result, 0);
  }
  auto talker = signedIn(service, "m13", "pw");
  std::vector<std::unique_ptr<SessionClient>> strangers;
  std::map<std::int32_t, int> results;
  for (int i = 1; i <= 12; ++i) {
    strangers.push_back(signedIn(service, "m" + std::to_string(i), "pw"));
    ++results[strangers.back()->ask(E_MSG_CONTACT_ADD_REQ, addOf(kBob.id)).result];
  }
  EXPECT_EQ(results, (std::map<std::int32_t, int>{{0, 10}, {kBusy, 2}})) << "the strangers' own rate holds";

  const struct {
    SessionClient* asker;
    long long id;
  } known[] = {{neighbour.lobby.get(), kAlice.id}, {talker.get(), 30013}};
  for (const auto& k : known) {
    EXPECT_EQ(k.asker->ask(E_MSG_CONTACT_ADD_REQ, addOf(kBob.id)).result, 0) << k.id;
    EXPECT_EQ(questions(*bob.lobby)[k.id], 1) << k.id;
  }
  // Another stranger is still refused.
  auto late = signedIn(service, "m14", "pw");
  EXPECT_EQ(late->ask(E_MSG_CONTACT_ADD_REQ, addOf(kBob.id)).result, kBusy);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}
