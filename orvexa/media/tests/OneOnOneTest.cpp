// The one-on-one video headless: the invitation token and the list of sent
// tokens, the busy checks and the 5 s spacing, the invitation line and its
// answer, and the start and end of a one-on-one with the second encoder and
// decoder and the dialog.
#include "MediaFakes.h"
#include "OneOnOne.h"
#include "RoomMedia.h"

#include <core/AppConfig.h>
#include <platform/unicode.h>
#include <records/Records.h>
#include <util/TextUtil.h>
#include <QnComSession/RvComSession.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace media;
using namespace mediatest;

namespace vchattest {

constexpr std::int64_t kOwn = 1001, kBob = 1002, kCarol = 1003;

// Records what OneOnOneVideo asks of the dialog, so the tests can compare plain values. Nothing is
// drawn, and the window handles it returns are made-up numbers that later turn up as decode
// targets in FakeMediaLib.
class FakeView : public IOneOnOneView {
 public:
  bool Create() override { return created = true; }
  bool Exists() override { return created; }
  bool IsVisible() override { return visible; }
  void Show() override { visible = true; }
  // Hiding also forgets the peer, so PeerIdText is empty from here until the next SetPeer. Nothing
  // else sets visible back to false, so a test that finds it false after a start knows this ran.
  void HideAll() override {
    visible = false;
    peer.Empty();
  }
  // Only counted: visible and peer stay as they are, which lets the end of a one-on-one be checked
  // for HideAll and Close separately.
  void Close() override { ++closes; }
  int ShowState() override { return state; }
  void SetShowState(int s) override { state = s; }
  CString PeerIdText() override { return peer; }
  void AttachOwnPreview(int side, HWND p) override { ownSide = side, preview = p; }
  // The handle carries the side: side 0 gives 0x7000, which the start test expects as the surface
  // of the last decode.
  HWND SetPeerStream(int side, std::uint32_t ssrc) override {
    peerSide = side, peerSsrc = ssrc;
    return reinterpret_cast<HWND>(0x7000 + side);
  }
  void SetPeer(const TUserData& p, int) override { peer = p.idText; }
  // Stored as side, own (1 or 0), sound, video. In both sound and video the tests read 1 as closed
  // and 2 as open.
  void PostMediaState(int side, bool own, WPARAM sound, LPARAM video) override {
    states.push_back({side, own ? 1 : 0, static_cast<int>(sound), static_cast<int>(video)});
  }
  void PostMediaStateToUser(std::int64_t user, WPARAM sound, LPARAM video) override {
    toUser.push_back({static_cast<int>(user), static_cast<int>(sound), static_cast<int>(video)});
  }
  void PostMediaStateToChannel(int channel, WPARAM sound, LPARAM video) override {
    toChannel.push_back({channel, static_cast<int>(sound), static_cast<int>(video)});
  }
  // Stored as user, ssrc, side, sound, video. The handle 0x7100 differs from those of
  // SetPeerStream for sides 0 and 1, so a decode shows which of the two windows it was started
  // for.
  HWND ShowWatched(const TUserData& user, std::uint32_t ssrc, int side, WPARAM sound, LPARAM video) override {
    watched.push_back({static_cast<int>(user.userId), static_cast<int>(ssrc), side, static_cast<int>(sound),
                       static_cast<int>(video)});
    return reinterpret_cast<HWND>(0x7100);
  }
  std::vector<std::array<int, 3>> toUser, toChannel;
  std::vector<std::array<int, 5>> watched;
  bool created = false, visible = false;
  int state = 0, closes = 0, ownSide = -1, peerSide = -1;
  std::uint32_t peerSsrc = 0;
  HWND preview = nullptr;
  CString peer;
  std::vector<std::array<int, 4>> states;
};

// The records carry their texts as UTF-16 strings, while the code under test works with CString;
// this is the way from the second to the first.
std::u16string U16(const CString& s) { return platform::ToU16(std::wstring(s.GetString())); }

// Joins a real RoomMedia and a real OneOnOneVideo over fake host, panels, library and view.
// Notifications may enter through either object, as the down-microphone notice and the watch
// requests do through RoomMedia.
class OneOnOneTest : public ::testing::Test {
 protected:
  OneOnOneTest() : panels(3) {
    host.ownId = kOwn;
    host.AddUser(kOwn, L"me");
    host.AddUser(kBob, L"bob");
    host.AddUser(kCarol, L"carol");
    // Device 1 is the camera and device 2 the sound source; the start test expects device 1 on the
    // second encoder.
    lib.devices = {{1, L"Test pattern", true}, {2, L"Tone", false}};
    media = std::make_unique<RoomMedia>(host, panels, lib);
    // The function returning 2001 supplies the third text of the invitation token. The clock has
    // two parts: milliseconds read from tick at each call, so a test moves time by adding to it,
    // and a fixed time in seconds that goes into the token and seeds its order.
    vchat = std::make_unique<OneOnOneVideo>(
        host, panels, *media, view, [] { return 2001; },
        OneOnOneVideo::Clock{[this] { return tick; }, [] { return 1700000000; }});
    // RoomMedia has to exist before OneOnOneVideo, which takes a reference to it, so the link back
    // can only be set afterwards. The end of a one-on-one arrives through RoomMedia and needs this
    // link.
    media->SetOneOnOne(vchat.get());
  }
  // Builds the server's start notification about one user of a pair: user is the one whose stream
  // and switches it describes, peer the other side. In flags, 0x04 closes the sound and 0x02 the
  // video, so 0x04 alone means a running picture without sound.
  MSG_KTV_VCHATSTART_REQ Start(int side, std::int64_t user, std::int64_t peer, std::uint32_t ssrc, int flags,
                               int addresses = 2) {
    MSG_KTV_VCHATSTART_REQ r;
    r.val0 = static_cast<std::uint32_t>(side);
    // Marks the receiver as a participant. The watch test sets it to 0 to turn the same record
    // into the answer for a watcher.
    r.id8 = 1;
    r.id16 = user;
    IE_PLAIN24 e;
    // The words are the user id's low and high half, ssrc, kind, flags and an unused 0. The high
    // half can be 0 because the test ids fit in 32 bits.
    e.words = {static_cast<std::uint32_t>(user), 0, ssrc, 4, static_cast<std::uint32_t>(flags), 0};
    r.list24.push_back(e);
    r.texts.push_back(U16(UserIdToText(peer)));
    // The order matters: with two addresses port 7000 serves the receiving stream and 7001 the
    // upload. A watcher's answer has just the first, and a notice about two other members has
    // none.
    for (int i = 0; i < addresses; ++i) {
      IE_MEDIAADDR a;
      a.port = static_cast<std::uint16_t>(7000 + i);
      a.ip = u"127.0.0.1";
      a.extra.assign(16, static_cast<std::uint8_t>(i + 1));
      r.addrs48.push_back(a);
    }
    // The picture parameters of the capture. Without this entry neither the upload nor the dialog
    // starts, even when both addresses are present.
    r.list72.push_back(IE_PLAIN24{{640, 480, 15, 60, 0, 600}});
    r.list84.push_back(IE_PLAIN24{{48000, 1, 32000, 20, 0, 0}});
    return r;
  }
  int State(std::int64_t id) { return host.FindUser(id)->micState; }

  std::uint32_t tick = 100000;
  FakeHost host;
  FakePanels panels;
  FakeMediaLib lib;
  FakeView view;
  // Members are destroyed in reverse order, so vchat goes before media, view and the fakes it was
  // given. Keep it declared last.
  std::unique_ptr<RoomMedia> media;
  std::unique_ptr<OneOnOneVideo> vchat;
};

TEST(VChatToken, IsTheMd5OfTheTextsInOneOfTheirOrders) {
  // A single text has only one order, so the seed cannot matter and the result must be the plain
  // MD5 of "abc".
  EXPECT_EQ(MakeShuffledMd5Token({L"abc"}, 7), CString(L"900150983cd24fb0d6963f7d28e17f72"));
  const std::vector<CString> texts = {L"1700000000", L"1001", L"2001"};
  std::set<std::wstring> orders;
  std::vector<CString> p = texts;
  // next_permutation stops after the last order in sorting sequence, so it visits all six only
  // when it starts from the sorted one.
  std::sort(p.begin(), p.end(), [](const CString& a, const CString& b) { return a.str() < b.str(); });
  do {
    orders.insert(AnsiToWide(Md5Hex(WideToAnsi((p[0] + p[1] + p[2]).str()))));
  } while (
      std::next_permutation(p.begin(), p.end(), [](const CString& a, const CString& b) { return a.str() < b.str(); }));
  ASSERT_EQ(orders.size(), 6u);
  // The order chosen for a seed is left open: the token has only to be one of the six hashes and
  // the same again for the same seed.
  for (unsigned seed : {1u, 2u, 1700000000u}) {
    const CString token = MakeShuffledMd5Token(texts, seed);
    EXPECT_EQ(token.GetLength(), 32);
    EXPECT_TRUE(orders.count(token.str())) << seed;
    EXPECT_EQ(token, MakeShuffledMd5Token(texts, seed)) << "the seed decides the order";
  }
  // Chinese texts are hashed in code page 936.
  EXPECT_EQ(MakeShuffledMd5Token({L"中"}, 1), CString(AnsiToWide(Md5Hex("\xD6\xD0")).c_str()));
}

TEST(VChatToken, TheListKeepsTwoHundredAndForgetsByTokenOrInvitee) {
  VChatTokenList list;
  for (int i = 0; i < 201; ++i) {
    CString t;
    // A token is 32 characters followed by the invitee's id. Here the number i fills the 32 digits
    // and the ids go round 5000, 5001, 5002, so i = 1 belongs to 5001.
    t.Format(L"%032d%d", i, 5000 + i % 3);
    list.Remember(t);
  }
  EXPECT_EQ(list.Size(), 200u);
  CString first;
  first.Format(L"%032d%d", 0, 5000);
  EXPECT_FALSE(list.Take(first)) << "the 201st pushed out the oldest";
  CString second;
  second.Format(L"%032d%d", 1, 5001);
  EXPECT_TRUE(list.Take(second));
  EXPECT_FALSE(list.Take(second)) << "taken once";
  // Two invitations to one user: leaving removes both.
  list.Remember(
      L"00000000000000000000000000000000"
      L"7777");
  list.Remember(
      L"00000000000000000000000000000001"
      L"7777");
  // Matches on what follows the first 32 characters, so both entries go although their leading
  // digits differ.
  list.DropOfUser(L"7777");
  for (const CString& t : list.Entries()) EXPECT_NE(t.Mid(32), CString(L"7777"));
  // The count: 200 after the overflow, 199 after the successful Take, 200 again after the two new
  // tokens, since the second one pushes out the oldest, and 198 without those two.
  EXPECT_EQ(list.Size(), 198u);
}

TEST_F(OneOnOneTest, AnInvitationSendsItsTokenAndWaitsFiveSecondsBeforeTheNext) {
  vchat->InviteOneOnOneVideo(kBob);
  const SentRequest* sent = host.Last(E_MSG_KTV_ASKVCHAT_REQ);
  ASSERT_NE(sent, nullptr);
  const auto& req = sent->As<MSG_KTV_ASKVCHAT_REQ>();
  EXPECT_EQ(req.ownId, kOwn);
  EXPECT_EQ(req.peerId, kBob);
  ASSERT_EQ(req.texts.size(), 1u);
  const CString token(platform::FromU16(req.texts.front()).c_str());
  // The invitee's id follows the hash, which is what lets the list forget a user's invitations
  // when he leaves.
  EXPECT_EQ(token.Mid(32), CString(L"1002"));
  // The hashed texts are the time, the own id and 2001, and the time is also the seed, so the
  // fixed clock makes the token repeatable.
  EXPECT_EQ(token.Left(32), MakeShuffledMd5Token({L"1700000000", L"1001", L"2001"}, 1700000000u));
  EXPECT_EQ(vchat->Tokens().Size(), 1u);

  // 1500 ms of the 5000 have passed, so 3500 remain, and the refusal announces them as 4 seconds.
  tick += 1500;
  vchat->InviteOneOnOneVideo(kCarol);
  EXPECT_EQ(host.Count(E_MSG_KTV_ASKVCHAT_REQ), 1u);
  ASSERT_FALSE(host.prompts.empty());
  EXPECT_NE(host.prompts.back().Find(L"剩余4秒"), -1) << host.prompts.back().str();
  tick += 3600;
  // Now 5100 ms after the first invitation but only 3600 after the refused one: the refused
  // attempt must not restart the waiting time.
  vchat->InviteOneOnOneVideo(kCarol);
  EXPECT_EQ(host.Count(E_MSG_KTV_ASKVCHAT_REQ), 2u);
}

TEST_F(OneOnOneTest, InvitationsAreRefusedWhileEitherSideIsBusyOrGone) {
  struct Case {
    int ownState, otherState;
    const wchar_t* text;
    bool prompt;  // the chat view and second pane (else a chat line)
  };
  // In each row just one side is busy, so the text shows which check refused. The other side's
  // state is reported as a chat line, the own one as a prompt except for state 4.
  const Case cases[] = {
      {2, 0, L"您正在公麦", true},  {3, 0, L"您正在私麦", true},          {4, 0, L"您正在视频中", false},
      {6, 0, L"您正在排麦", true},  {7, 0, L"您正在一对一视频", true},    {0, 2, L"对方正在公麦", false},
      {0, 5, L"对方视频中", false}, {0, 7, L"对方正在一对一视频", false},
  };
  for (const Case& c : cases) {
    host.FindUser(kOwn)->micState = c.ownState;
    host.FindUser(kBob)->micState = c.otherState;
    host.prompts.clear();
    host.lines.clear();
    // Moves well past the five-second spacing, so that only the busy check can be the reason for a
    // refusal.
    tick += 10000;
    vchat->InviteOneOnOneVideo(kBob);
    const auto& where = c.prompt ? host.prompts : host.lines;
    ASSERT_EQ(where.size(), 1u) << c.ownState << "/" << c.otherState;
    EXPECT_NE(where.front().Find(c.text), -1) << where.front().str();
    EXPECT_EQ(host.Count(E_MSG_KTV_ASKVCHAT_REQ), 0u);
  }
  // Both sides are free again, so the next two refusals can come only from the missing user and
  // then from the own invisibility.
  host.FindUser(kOwn)->micState = 0;
  host.FindUser(kBob)->micState = 0;
  host.prompts.clear();
  vchat->InviteOneOnOneVideo(4040);
  ASSERT_EQ(host.prompts.size(), 1u);
  EXPECT_NE(host.prompts.front().Find(L"该用户已经离开房间"), -1);
  host.FindUser(kOwn)->visible = 0;
  vchat->InviteOneOnOneVideo(kBob);
  EXPECT_NE(host.prompts.back().Find(L"隐身状态"), -1);
  EXPECT_EQ(host.Count(E_MSG_KTV_ASKVCHAT_REQ), 0u);
}

TEST_F(OneOnOneTest, TheInvitationLineCarriesLinksAndTheirClickSendsTheAnswer) {
  MSG_KTV_ASKVCHAT_REQ ask;
  ask.ownId = kBob;
  ask.peerId = kOwn;
  ask.texts.push_back(u"abcdef1001");
  vchat->OnAskVChatReq(ask);
  ASSERT_EQ(host.prompts.size(), 1u);
  const CString line = host.prompts.front();
  // The value of agree is the result sent later: 0 for an agreement and 1 for a refusal. Both
  // links carry the inviter's id and the token, so the click needs nothing else from the line.
  EXPECT_NE(line.Find(L"href=?AskVChat_Agree=1&targetid=1002&token=abcdef1001&agree=0&"), -1) << line.str();
  EXPECT_NE(line.Find(L"href=?AskVChat_Refuse=1&targetid=1002&token=abcdef1001&agree=1&"), -1);
  EXPECT_EQ(line.Find(L"<script"), -1) << "the line carries no script";
  EXPECT_EQ(host.flashes, 1);
  // An invitation for somebody else is not shown; one without a token links a stand-in.
  ask.peerId = kCarol;
  vchat->OnAskVChatReq(ask);
  EXPECT_EQ(host.prompts.size(), 1u);
  ask.peerId = kOwn;
  ask.texts.clear();
  vchat->OnAskVChatReq(ask);
  EXPECT_NE(host.prompts.back().Find(L"token=xvyzc_wsdsx&"), -1);

  // The argument is the link's text without its leading question mark. The token must be one that
  // OnAskVChatReq has received and that is not yet answered.
  vchat->ReplyOneOnOneInvite(L"AskVChat_Refuse=1&targetid=1002&token=abcdef1001&agree=1&");
  const SentRequest* sent = host.Last(E_MSG_KTV_ANSWERVCHAT_REQ);
  ASSERT_NE(sent, nullptr);
  const auto& answer = sent->As<MSG_KTV_ANSWERVCHAT_REQ>();
  EXPECT_EQ(answer.result, 1);
  EXPECT_EQ(answer.id8, kOwn);
  // The answer holds the inviter's id in two fields, which VChatAnswerPeer puts together again.
  EXPECT_EQ(VChatAnswerPeer(answer.val16, answer.val20), kBob);
  ASSERT_EQ(answer.texts.size(), 1u);
  EXPECT_EQ(answer.texts.front(), u"abcdef1001");
  // Answered once, the line's links are dead: another click sends nothing.
  vchat->ReplyOneOnOneInvite(L"AskVChat_Agree=1&targetid=1002&token=abcdef1001&agree=0&");
  vchat->ReplyOneOnOneInvite(L"AskVChat_Refuse=1&targetid=1002&token=abcdef1001&agree=1&");
  EXPECT_EQ(host.Count(E_MSG_KTV_ANSWERVCHAT_REQ), 1u);
  // Nor does a link of an invitation never received.
  vchat->ReplyOneOnOneInvite(L"AskVChat_Agree=1&targetid=1002&token=forged1001&agree=0&");
  EXPECT_EQ(host.Count(E_MSG_KTV_ANSWERVCHAT_REQ), 1u);
  // An empty token answers nothing; in a one-on-one an agreement is silent, a refusal says why.
  vchat->ReplyOneOnOneInvite(L"AskVChat_Agree=1&targetid=1002&token=&agree=0&");
  ask.texts.assign(1, u"t");
  // Receives a fresh token while the own user is still free, so what follows depends on the
  // microphone state and not on an unknown token. This call adds a prompt itself, which is why the
  // prompts are counted only after it.
  vchat->OnAskVChatReq(ask);
  host.FindUser(kOwn)->micState = kMicOneOnOne;
  const size_t prompts = host.prompts.size();
  vchat->ReplyOneOnOneInvite(L"AskVChat_Agree=1&targetid=1002&token=t&agree=0&");
  EXPECT_EQ(host.prompts.size(), prompts);
  // The silent agreement before it must not use up this line: a refusal with the same token still
  // gives its text, though no answer is sent.
  vchat->ReplyOneOnOneInvite(L"AskVChat_Refuse=1&targetid=1002&token=t&agree=1&");
  EXPECT_EQ(host.prompts.size(), prompts + 1);
  EXPECT_EQ(host.Count(E_MSG_KTV_ANSWERVCHAT_REQ), 1u);
}

TEST_F(OneOnOneTest, TheInviterHearsTheAnswerOnlyForItsOwnOpenInvitation) {
  vchat->InviteOneOnOneVideo(kBob);
  const CString token(
      platform::FromU16(host.Last(E_MSG_KTV_ASKVCHAT_REQ)->As<MSG_KTV_ASKVCHAT_REQ>().texts.front()).c_str());
  MSG_KTV_ANSWERVCHAT_REQ answer;
  answer.result = 1;
  answer.id8 = kBob;
  answer.val16 = static_cast<std::uint32_t>(kOwn);
  answer.texts.push_back(u"never-sent");
  // The sender and the addressee are right and only the token is unknown, so the token alone
  // decides that nothing is shown and no flash is made.
  vchat->OnAnswerVChatReq(answer);
  EXPECT_TRUE(host.prompts.empty());
  EXPECT_EQ(host.flashes, 0);
  answer.texts = {U16(token)};
  vchat->OnAnswerVChatReq(answer);
  ASSERT_EQ(host.prompts.size(), 1u);
  EXPECT_NE(host.prompts.front().Find(L"拒绝与您一对一视频私聊"), -1);
  EXPECT_EQ(host.flashes, 1);
  // The answer takes the token out of the list, and so the same answer arriving twice is shown
  // once.
  EXPECT_EQ(vchat->Tokens().Size(), 0u);
  vchat->OnAnswerVChatReq(answer);
  EXPECT_EQ(host.prompts.size(), 1u) << "answered once";

  // A refusal by the server forgets the token and says why.
  tick += 6000;
  vchat->InviteOneOnOneVideo(kBob);
  MSG_KTV_ASKVCHAT_RES refused;
  // The code does not fit a signed 32-bit number as written; the cast makes it the negative result
  // that stands for a failure.
  refused.result = static_cast<std::int32_t>(0x8001001C);
  refused.id8 = kOwn;
  refused.val16 = static_cast<std::uint32_t>(kBob);
  // The server's refusal brings the invitation's own token back, by which the entry in the list is
  // found and removed.
  refused.texts = host.Last(E_MSG_KTV_ASKVCHAT_REQ)->As<MSG_KTV_ASKVCHAT_REQ>().texts;
  vchat->OnAskVChatRes(refused);
  ASSERT_EQ(host.systemMessages.size(), 1u);
  EXPECT_EQ(host.systemMessages.front(), CString(L"对方拒绝视频私聊请求"));
  EXPECT_EQ(vchat->Tokens().Size(), 0u);
}

TEST_F(OneOnOneTest, TheStartNotificationsRunTheSecondPairAndFillTheDialog) {
  // About a pair of two other members: only their states change.
  vchat->OnVChatStartReq(Start(0, kBob, kCarol, 55, 0x04, 0));
  EXPECT_EQ(State(kBob), kMicOneOnOne);
  EXPECT_TRUE(lib.transfers.empty());
  EXPECT_FALSE(view.visible);

  // About the own user (side 1): the receiving stream, the encoder with the
  // camera, the dialog shown with the own preview on the right.
  vchat->OnVChatStartReq(Start(1, kOwn, kCarol, 66, 0x04));
  EXPECT_EQ(State(kOwn), kMicOneOnOne);
  // Flags 0x04 close the sound only, so the picture runs at once while the sound waits to be
  // switched on.
  EXPECT_EQ(media->OwnVideoOn(), 1);
  EXPECT_EQ(media->OwnAudioOn(), 0);
  ASSERT_EQ(lib.streams.size(), 1u);
  EXPECT_EQ(lib.streams.front(), L"127.0.0.1:7000");
  ASSERT_EQ(lib.transfers.size(), 1u);
  EXPECT_EQ(lib.transfers.front(), "127.0.0.1:7001");
  EXPECT_NE(media->VChatEncoder(), 0u);
  EXPECT_EQ(lib.videoDevice, 1) << "the camera started on the one-on-one encoder";
  EXPECT_EQ(media->CameraStarted(), 1);
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.state, 1);
  EXPECT_EQ(view.ownSide, 1);
  EXPECT_EQ(view.preview, panels.preview);
  // About the peer (side 0): its stream decoded into the left window's area.
  vchat->OnVChatStartReq(Start(0, kCarol, kOwn, 77, 0x04));
  EXPECT_EQ(view.peerSide, 0);
  EXPECT_EQ(view.peerSsrc, 77u);
  EXPECT_EQ(view.peer, CString(L"1003"));
  ASSERT_FALSE(lib.decodes.empty());
  EXPECT_EQ(lib.decodes.back()[0], 0);
  EXPECT_EQ(lib.decodes.back()[1], 77);
  EXPECT_EQ(lib.decodes.back()[2], 0x7000);
  // One entry came from the notice about the own user and one from the notice about the peer; the
  // second is checked here.
  ASSERT_EQ(view.states.size(), 2u);
  EXPECT_EQ(view.states.back(), (std::array<int, 4>{0, 0, 1, 2})) << "sound closed, video open";

  // The peer's switches (294) and a granted watch of the peer (323) reach its window.
  MSG_KTV_SETMIC_REQ set;
  set.userId = set.userId2 = kCarol;
  set.closedMedia = 0x02;
  media->OnSetMicReq(set);
  ASSERT_EQ(view.toUser.size(), 1u);
  // The reverse of the start: 0x02 closes the video and leaves the sound open, giving sound 2 and
  // video 1.
  EXPECT_EQ(view.toUser.front(), (std::array<int, 3>{1003, 2, 1}));
  RvComEnvelope granted;
  granted.record = std::make_unique<MSG_KTV_WATCHP2PMIC_RES>();
  granted.cookie = reinterpret_cast<void*>(static_cast<std::intptr_t>(0));
  media->OnServerMessage(E_MSG_KTV_WATCHP2PMIC_RES, granted);
  ASSERT_EQ(view.toChannel.size(), 1u);
  EXPECT_EQ(view.toChannel.front(), (std::array<int, 3>{0, 0, 0}));

  // A side other than 0 or 1 fills no window.
  vchat->OnVChatStartReq(Start(5, kBob, kOwn, 88, 0));
  // Still the peer's 77 and not 88: the odd side was dropped before it could replace the running
  // stream.
  EXPECT_EQ(view.peerSsrc, 77u);

  // The end: the down-microphone notice about the own user closes it all.
  MSG_KTV_DOWNMIC_REQ down;
  down.targetid = kOwn;
  down.sourceid = kOwn;
  // Goes in through RoomMedia, which passes the end on to the one-on-one; target and source are
  // the same because the own user leaves by himself.
  media->OnDownMicReq(down);
  EXPECT_EQ(State(kOwn), kMicOff);
  EXPECT_FALSE(view.visible);
  // State 2 marks the dialog as ended, unlike the 1 of a running one, and it stays hidden when the
  // frame is shown again.
  EXPECT_EQ(view.state, 2);
  EXPECT_EQ(view.closes, 1);
  EXPECT_EQ(media->VChatEncoder(), 0u);
  EXPECT_EQ(media->VChatDecoder(), 0u);
  EXPECT_EQ(media->CameraStarted(), 0);
  ASSERT_FALSE(host.prompts.empty());
  EXPECT_NE(host.prompts.back().Find(L"结束一对一视频私聊"), -1);
  // The frame shown again keeps an ended dialog hidden.
  vchat->OnFrameShown();
  EXPECT_FALSE(view.visible);
}

// The own side's media in a one-on-one is granted to its other side only:
// a watch request (322) from any other member is refused.
TEST_F(OneOnOneTest, OnlyTheOtherSideIsGrantedTheOwnSidesMedia) {
  vchat->OnVChatStartReq(Start(1, kOwn, kCarol, 66, 0x04));
  vchat->OnVChatStartReq(Start(0, kCarol, kOwn, 77, 0x04));
  // The grant depends on who the other side is, so the test first makes sure that this is Carol.
  ASSERT_EQ(view.peer, CString(L"1003"));
  for (const std::int64_t asker : {kBob, kCarol}) {
    MSG_KTV_WATCHP2PMIC_REQ req;
    req.ownId = asker;
    req.targetId = kOwn;
    req.val20 = 0x04;  // the video only (the audio closed), which runs
    media->OnWatchP2PMicReq(req, qncom_context_header::Client());
    const SentRequest* sent = host.Last(E_MSG_KTV_WATCHP2PMIC_RES);
    ASSERT_NE(sent, nullptr);
    // Last returns the newest answer. If Carol got none, Bob's -2 would still be there and the
    // comparison with 0 would fail.
    EXPECT_EQ(sent->As<MSG_KTV_WATCHP2PMIC_RES>().result, asker == kCarol ? 0 : -2) << asker;
  }
}

TEST_F(OneOnOneTest, AStartWithoutCaptureParametersShowsNothing) {
  MSG_KTV_VCHATSTART_REQ r = Start(0, kOwn, kBob, 66, 0);
  // Both addresses stay in the record, so the missing picture parameters are the only reason for
  // the upload not to start.
  r.list72.clear();
  vchat->OnVChatStartReq(r);
  EXPECT_EQ(lib.streams.size(), 1u) << "the receiving stream started before";
  EXPECT_TRUE(lib.transfers.empty());
  EXPECT_FALSE(view.visible);
}

TEST_F(OneOnOneTest, WatchingIsAskedOnlyByLevelTwentySeven) {
  vchat->RequestWatchVChat(kBob);
  EXPECT_EQ(host.Count(E_MSG_KTV_VCHATSTART_REQ), 0u);
  host.FindUser(kOwn)->lobbyLevelIndex = 27;
  vchat->RequestWatchVChat(kBob);
  const SentRequest* sent = host.Last(E_MSG_KTV_VCHATSTART_REQ);
  ASSERT_NE(sent, nullptr);
  // The request uses the same record as the notification, but val0 holds 1850 where the
  // notification has the side.
  EXPECT_EQ(sent->As<MSG_KTV_VCHATSTART_REQ>().val0, 1850u);
  EXPECT_EQ(sent->As<MSG_KTV_VCHATSTART_REQ>().id16, kBob);
  EXPECT_EQ(sent->cookie, kOwn);
  // The answer (participant mark 0) shows bob's stream in his own dialog.
  MSG_KTV_VCHATSTART_REQ answer = Start(1, kBob, kCarol, 99, 0x02, 1);
  // Start marks the receiver as a participant; 0 makes this the answer to a watcher, which opens a
  // watched window and leaves Bob's state alone.
  answer.id8 = 0;
  vchat->OnVChatStartReq(answer);
  ASSERT_EQ(view.watched.size(), 1u);
  // Bob's id, his ssrc 99, side 1, then sound open (2) and video closed (1), as flags 0x02 say.
  EXPECT_EQ(view.watched.front(), (std::array<int, 5>{1002, 99, 1, 2, 1}));
  ASSERT_EQ(lib.streams.size(), 1u);
  ASSERT_FALSE(lib.decodes.empty());
  EXPECT_EQ(lib.decodes.back()[1], 99);
  EXPECT_EQ(lib.decodes.back()[2], 0x7100);
  EXPECT_NE(State(kBob), kMicOneOnOne) << "a watch answer changes no state";
  // Another level ignores such an answer.
  host.FindUser(kOwn)->lobbyLevelIndex = 5;
  // The level is checked again when the answer arrives, not only when the request is sent, so the
  // count of watched windows stays at one.
  vchat->OnVChatStartReq(answer);
  EXPECT_EQ(view.watched.size(), 1u);
}

}  // namespace vchattest
