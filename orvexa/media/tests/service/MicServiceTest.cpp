// The microphone state machine against the local service over 127.0.0.1:
// two members with real room sessions, each with its own RoomMedia, take,
// queue, advance, leave and watch through the service's answers and notices.
#include "RoomPeer.h"

#include <core/AppConfig.h>
#include <platform/unicode.h>
#include <records/Records.h>

#include <gtest/gtest.h>

using namespace media;
using namespace mediatest;
using namespace service_test;

namespace {

// A member of the room with the recording fake of the library.
class Peer : public RoomPeer {
 public:
  Peer(ServiceProcess& service, const TestAccount& who) : RoomPeer(service, who) {
    media = std::make_unique<RoomMedia>(*this, panels, lib);
  }
  ~Peer() override { media.reset(); }
  FakeMediaLib lib;
};

// Bob as a member who may take a public microphone himself: only such a
// member is queued and put on one when the queue moves.
std::string micSeed() {
  std::string seed = testSeed();
  const std::string bob = R"("nickname": "小波", )";
  seed.insert(seed.find(bob) + bob.size(), R"("level": 200, )");
  return seed;
}

class MicOverService : public ::testing::Test {
 protected:
  void TearDown() override {
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }
  ServiceProcess service{ServiceOptions{.seed = micSeed()}};
};

TEST_F(MicOverService, TakeQueueAdvanceLeaveAndRefusals) {
  ensureApplication();
  Peer alice(service, kAlice);
  Peer bob(service, kBob);
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.FindUser(kBob.id) != nullptr; }));

  // Alice takes the first free public microphone.
  ASSERT_EQ(alice.media->ApplyUpMike(kAlice.id, kKindPublic, -1), 1);
  ASSERT_TRUE(bob.FeedUntil([&] { return bob.State(kAlice.id) == kMicPublic; }));
  ASSERT_TRUE(alice.FeedUntil(
      [&] { return alice.State(kAlice.id) == kMicPublic && alice.delivered[E_MSG_KTV_RESCHEDULE_REQ]; }));
  EXPECT_EQ(alice.media->OwnMicIndex(), 0);
  EXPECT_EQ(alice.media->OwnAudioOn(), 0);  // asked with the sound closed
  // Bob's first window shows her and decodes her stream; he asked to watch it.
  EXPECT_EQ(bob.panels.videos[0]->idText, UserIdToText(kAlice.id));
  ASSERT_FALSE(bob.lib.decodes.empty());
  // Her stream id is the one the media relay gave her, as the notice names it.
  EXPECT_NE(bob.lib.decodes.back()[1], 0);
  EXPECT_EQ(static_cast<unsigned>(bob.lib.decodes.back()[1]), bob.panels.videos[0]->ssrc);
  ASSERT_NE(bob.Last(E_MSG_KTV_WATCHMIC_REQ), nullptr);
  // Alice answers the watch request: her sound is closed, so -2 reaches Bob with his cookie.
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.Last(E_MSG_KTV_WATCHMIC_RES) != nullptr; }));
  EXPECT_EQ(alice.Last(E_MSG_KTV_WATCHMIC_RES)->As<MSG_KTV_WATCHMIC_RES>().result, -2);
  ASSERT_TRUE(bob.FeedUntil([&] { return bob.delivered[E_MSG_KTV_WATCHMIC_RES] == 1; }));

  // A second take by Alice is refused and the refusal shown.
  alice.media->ApplyUpMike(kAlice.id, kKindPublic, 1);
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.delivered[E_MSG_KTV_UPMIC_RES] == 2; }));
  EXPECT_FALSE(alice.systemMessages.empty());
  // Bob may not take Alice off.
  bob.media->DownMike(kAlice.id);
  ASSERT_TRUE(bob.FeedUntil([&] { return bob.delivered[E_MSG_KTV_DOWNMIC_RES] == 1; }));
  EXPECT_FALSE(bob.systemMessages.empty());
  EXPECT_EQ(bob.State(kAlice.id), kMicPublic);

  // Bob asks for the queue while two public microphones are free: the
  // system puts him on the next free one at once, as the first in the queue.
  ASSERT_EQ(bob.media->ToggleWaitMic(kBob.id), 1);
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.State(kBob.id) == kMicPublic; }));
  ASSERT_TRUE(bob.FeedUntil([&] { return bob.State(kBob.id) == kMicPublic; }));
  EXPECT_EQ(bob.media->OwnMicIndex(), 1);
  EXPECT_EQ(bob.panels.bar.waitShown, 0);
  EXPECT_EQ(alice.panels.videos[1]->idText, UserIdToText(kBob.id));
  CString systemUp;
  systemUp.Format(L"<dt>%s<font style=\"font-size:13px\">%s被系统自动排上麦，开始主持节目</font></dt>",
                  GetPromptIconHtml().GetString(), L"<小波>");
  EXPECT_EQ(alice.prompts.back(), systemUp);

  // Alice leaves: her microphone frees, Bob stays on his.
  ASSERT_EQ(alice.media->DownMike(kAlice.id), 1);
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.State(kAlice.id) == kMicOff; }));
  EXPECT_EQ(alice.media->OwnMicIndex(), -1);
  ASSERT_TRUE(bob.FeedUntil([&] { return bob.State(kAlice.id) == kMicOff; }));
  EXPECT_EQ(bob.State(kBob.id), kMicPublic);
  EXPECT_EQ(bob.panels.videos[0]->downMics, 1);  // Alice's picture left window 0

  // Bob's connection ends: he leaves the microphone and the others see it.
  bob.Leave();
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.State(kBob.id) == kMicOff; }));
}

}  // namespace
