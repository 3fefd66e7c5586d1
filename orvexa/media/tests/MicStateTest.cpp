// The microphone state machine headless: take, queue, advance, leave and the
// refusals, with the requests sent, the states, the windows and every line.
#include "MediaFakes.h"
#include "RoomMedia.h"

#include <core/AppConfig.h>
#include <records/Records.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace media;
using namespace mediatest;

namespace {

constexpr std::int64_t kOwn = 1001, kBob = 1002, kCarol = 1003;

class MicStateTest : public ::testing::Test {
 protected:
  explicit MicStateTest(int windows = 3) : panels(windows) {
    host.ownId = kOwn;
    host.AddUser(kOwn, L"me", 15, 5);
    host.AddUser(kBob, L"bob");
    host.AddUser(kCarol, L"carol");
    room = std::make_unique<RoomMedia>(host, panels, lib);
  }
  MSG_KTV_UPMIC_REQ UpMic(std::int64_t user, int channel, int kind, int flags, std::int64_t causing,
                          std::uint32_t ssrc = 77) {
    MSG_KTV_UPMIC_REQ r;
    r.ie_index = channel;
    r.srcuid = causing;
    IE_PLAIN24 e;
    e.words = {static_cast<std::uint32_t>(user),
               static_cast<std::uint32_t>(static_cast<std::uint64_t>(user) >> 32),
               ssrc,
               static_cast<std::uint32_t>(kind),
               static_cast<std::uint32_t>(flags),
               0};
    r.list48.push_back(e);
    return r;
  }
  MSG_KTV_WAITMIC_REQ Wait(std::int64_t user, int leave, std::vector<std::int64_t> queue) {
    MSG_KTV_WAITMIC_REQ r;
    r.userId = user;
    r.leave = static_cast<std::uint8_t>(leave);
    r.queue.emplace_back(queue.begin(), queue.end());
    return r;
  }
  MSG_KTV_DOWNMIC_REQ Down(std::int64_t target, std::int64_t source) {
    MSG_KTV_DOWNMIC_REQ r;
    r.targetid = target;
    r.sourceid = source;
    return r;
  }
  int State(std::int64_t id) { return host.FindUser(id)->micState; }

  FakeHost host;
  FakePanels panels;
  FakeMediaLib lib;
  std::unique_ptr<RoomMedia> room;
};

CString Expected(int id, const wchar_t* a, const wchar_t* b = L"") {
  CString s;
  s.Format(GetAppString(id).GetString(), a, b);
  return s;
}

TEST_F(MicStateTest, TakeQueueAdvanceLeaveOnEveryMembersClient) {
  // Bob queues, Carol (the room's third marked user) queues behind him.
  host.third = L"1003";
  room->OnWaitMicReq(Wait(kBob, 0, {kBob}));
  room->OnWaitMicReq(Wait(kCarol, 0, {kBob, kCarol}));
  EXPECT_EQ(State(kBob), kMicQueued);
  EXPECT_EQ(State(kCarol), kMicQueued);
  EXPECT_EQ(host.FindUser(kCarol)->roomVipMark, 1);
  EXPECT_EQ(host.FindUser(kBob)->roomVipMark, 0);
  EXPECT_EQ(host.queue, (std::vector<std::int64_t>{kCarol, kBob}));

  // The queue advances: Bob leaves the queue and the system puts him on public microphone 0.
  room->OnWaitMicReq(Wait(kBob, 1, {kCarol}));
  EXPECT_EQ(State(kBob), kMicOff);
  EXPECT_EQ(host.queue, (std::vector<std::int64_t>{kBob, kCarol, kBob}));
  room->OnUpMicReq(UpMic(kBob, 0, kKindPublic, kFlagAudioClosed, 0, 4242));
  EXPECT_EQ(State(kBob), kMicPublic);
  EXPECT_EQ(State(kCarol), kMicQueued);
  FakeVideoSlot& w0 = *panels.videos[0];
  EXPECT_EQ(w0.idText, L"1002");
  EXPECT_EQ(w0.shown, 1);
  EXPECT_EQ(w0.ssrc, 4242u);
  ASSERT_FALSE(lib.decodes.empty());
  EXPECT_EQ(lib.decodes.back(), (std::array<int, 4>{0, 4242, 0x2000, 1}));  // into window 0's surface, remote
  EXPECT_EQ(room->MicWindows().at(kBob), w0.surface);
  const SentRequest* watch = host.Last(E_MSG_KTV_WATCHMIC_REQ);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->cookie, kBob);
  EXPECT_EQ(watch->As<MSG_KTV_WATCHMIC_REQ>().targetid, kBob);
  EXPECT_EQ(watch->As<MSG_KTV_WATCHMIC_REQ>().closedMedia, 0u);
  CString systemUp;
  systemUp.Format(L"<dt>%s<font style=\"font-size:13px\">%s被系统自动排上麦，开始主持节目</font></dt>",
                  GetPromptIconHtml().GetString(), L"<bob>");
  EXPECT_EQ(host.prompts.back(), systemUp);

  // Bob leaves by himself; his window empties and the announcement names him.
  room->OnDownMicReq(Down(kBob, kBob));
  EXPECT_EQ(State(kBob), kMicOff);
  EXPECT_EQ(w0.downMics, 1);
  EXPECT_EQ(room->MicWindows().count(kBob), 0u);
  EXPECT_EQ(host.prompts.back(), Expected(10234, L"<bob>"));

  // Carol is placed by the own user (a manager): the invitation text.
  room->OnUpMicReq(UpMic(kCarol, 1, kKindPublic, 0, kOwn));
  EXPECT_EQ(host.prompts.back(), Expected(10229, L"<carol>", L"<me>"));
  // ... and taken off by the system: the system-down text.
  room->OnDownMicReq(Down(kCarol, 0));
  CString systemDown;
  systemDown.Format(L"<dt>%s<font style=\"font-size:13px\">%s被系统自动下麦，停止主持节目</font></dt>",
                    GetPromptIconHtml().GetString(), L"<carol>");
  EXPECT_EQ(host.prompts.back(), systemDown);
  // A causing id that is not in the room gives no text.
  room->OnUpMicReq(UpMic(kCarol, 1, kKindPublic, 0, kCarol));
  const size_t before = host.prompts.size();
  room->OnDownMicReq(Down(kCarol, 99999));
  EXPECT_EQ(host.prompts.size(), before);
  EXPECT_EQ(State(kCarol), kMicOff);
}

TEST_F(MicStateTest, OwnMicrophoneSwitchesButtonsAndUpload) {
  room->OnWaitMicReq(Wait(kOwn, 0, {kOwn}));
  EXPECT_EQ(panels.bar.waitShown, 0);  // in the queue: the button shows "down"
  room->OnUpMicReq(UpMic(kOwn, 0, kKindPublic, kFlagAudioClosed, kOwn));
  EXPECT_EQ(room->OwnMicIndex(), 0);
  EXPECT_EQ(room->OwnAudioOn(), 0);
  EXPECT_EQ(room->OwnVideoOn(), 1);
  EXPECT_EQ(panels.videos[0]->preview, panels.preview);
  EXPECT_EQ(room->MicWindows().at(kOwn), panels.videos[0]->hwnd);
  EXPECT_EQ(host.Count(E_MSG_KTV_WATCHMIC_REQ), 0u);  // nobody watches himself
  EXPECT_TRUE(host.prompts.empty());                  // the camera has not started: no announcement
  EXPECT_EQ(host.flashes, 1);
  EXPECT_EQ(host.memberMicDown, 1);

  // The media server then sends 270: the upload starts and is answered.
  lib.devices = {{7, L"Some Camera", true}, {8, L"Mic", false}};
  MSG_KTV_RESCHEDULE_REQ moved;
  IE_MEDIAADDR addr;
  addr.ip = u"127.0.0.1";
  addr.port = 7300;
  addr.extra.assign(16, 0xAB);
  moved.addrs.push_back(addr);
  moved.ie_video.push_back({{640, 480, 15, 60, 0, 600}});
  // Channels and bit rate are 16-bit numbers, the fifth value counts eighths.
  moved.ie_audio.push_back({{48000, 0x10001, 32000, 20, 64, 5}});
  qncom_context_header header{0x5A, 0, 77};
  room->OnRescheduleReq(moved, header);
  EXPECT_EQ(lib.transfers, (std::vector<std::string>{"127.0.0.1:7300"}));
  EXPECT_EQ(lib.videoDevice, 7);  // automatic choice: none preferred, the first device
  EXPECT_EQ(room->CameraStarted(), 1);
  const SentRequest* answer = host.Last(E_MSG_KTV_RESCHEDULE_RES);
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(answer->withHeader);
  EXPECT_EQ(answer->header, header);

  // Opening the own sound starts the microphone and tells the room.
  host.audioSettings = {{L"AES", 1}, {L"EchoLength", 120}, {L"AGC", 1}};
  room->MultimediaOption({kOwn, 0, 0, 0});
  EXPECT_EQ(room->OwnAudioOn(), 1);
  EXPECT_EQ(lib.audioDevice, 8);
  const std::int32_t sound[8] = {48000, 1, 32000, 20, 8, 1, 120, 1};
  EXPECT_TRUE(std::equal(std::begin(sound), std::end(sound), lib.audioParams.words));
  EXPECT_EQ(host.Last(E_MSG_KTV_SETMIC_REQ)->As<MSG_KTV_SETMIC_REQ>().closedMedia, 0u);

  // The media server drops the upload; the reconnect notice (her sound open
  // at the server) and a new 270 bring the upload back with her sound on.
  LRESULT handled = 0;
  room->OnRoomMessage(WM_ROOM_MEDIARECONNECT, static_cast<WPARAM>(room->Encoder()), 0, &handled);
  EXPECT_EQ(room->Encoder(), 0u);
  lib.audioDevice = -1;
  MSG_KTV_RECONNMIC_REQ again;
  again.val8 = 0;
  again.val12 = kKindPublic;
  again.list16.push_back(IE_MICWINDOW{0, kOwn, kOwn});
  room->OnReconnectMicReq(again);
  room->OnRescheduleReq(moved, header);
  EXPECT_EQ(lib.audioDevice, 8) << "the microphone did not start again after the reconnect";
  EXPECT_EQ(room->OwnAudioOn(), 1);

  // Leaving stops the upload; the button returns to its wait picture.
  room->OnDownMicReq(Down(kOwn, kOwn));
  EXPECT_EQ(room->OwnMicIndex(), -1);
  EXPECT_EQ(room->OwnAudioOn(), -1);
  EXPECT_EQ(room->Encoder(), 0u);
  EXPECT_EQ(lib.encodersDeleted, 2);
  EXPECT_EQ(panels.bar.waitShown, 1);
  EXPECT_EQ(host.memberMicDown, 0);
  EXPECT_EQ(host.prompts.back(), Expected(10234, L"<me>"));
  // After leaving, switching the own sound neither starts nor stops capture.
  const int stops = lib.audioStops;
  room->MultimediaOption({kOwn, 0, 0, 1});
  EXPECT_EQ(lib.audioStops, stops);
}

// Timer 209 runs one second after every login answer: a member who is on no
// microphone must not be put in for the public one by it, and one on a
// microphone must not be asked for again.
TEST_F(MicStateTest, TheUpMicRetryAfterALoginAppliesOnlyForAMemberWhoWasOnAMicrophone) {
  EXPECT_TRUE(room->OnRoomTimer(kTimerUpMicRetry));
  EXPECT_EQ(host.Count(E_MSG_KTV_UPMIC_REQ), 0u);

  // On a microphone already (taken within the second after the login):
  // nothing, or the server would take the member off and on again.
  room->OnUpMicReq(UpMic(kOwn, 1, kKindPublic, kFlagAudioClosed, kOwn));
  ASSERT_EQ(room->OwnMicIndex(), 1);
  EXPECT_TRUE(room->OnRoomTimer(kTimerUpMicRetry));
  EXPECT_EQ(host.Count(E_MSG_KTV_UPMIC_REQ), 0u);

  // A re-login: the new user list has the member on no microphone, the room
  // still knows the one it had.
  host.FindUser(kOwn)->micState = kMicOff;
  EXPECT_TRUE(room->OnRoomTimer(kTimerUpMicRetry));
  ASSERT_EQ(host.Count(E_MSG_KTV_UPMIC_REQ), 1u);
  const auto& again = host.Last(E_MSG_KTV_UPMIC_REQ)->As<MSG_KTV_UPMIC_REQ>();
  EXPECT_EQ(again.ie_index, 1);
  ASSERT_EQ(again.mics.size(), 1u);
  EXPECT_EQ(again.mics[0].userId, kOwn);
}

TEST_F(MicStateTest, RequestsOfUserOperations) {
  // Public: three windows -> channel -1; performance kind -> index 13 whatever was asked.
  room->OnMicAction(1);
  EXPECT_EQ(host.Last(E_MSG_KTV_UPMIC_REQ)->As<MSG_KTV_UPMIC_REQ>().ie_index, -1);
  room->ApplyUpMike(kOwn, kKindPerformance, 1);
  const auto& perf = host.Last(E_MSG_KTV_UPMIC_REQ)->As<MSG_KTV_UPMIC_REQ>();
  EXPECT_EQ(perf.ie_index, 13);
  ASSERT_EQ(perf.mics.size(), 1u);
  EXPECT_EQ(perf.mics[0].priv, 3u);
  EXPECT_EQ(perf.mics[0].flag, 4);
  EXPECT_EQ(perf.srcuid, kOwn);
  EXPECT_EQ(room->PendingUpMicKind(), 3);
  // Not sent (no session): the pending kind stays.
  host.connected = false;
  room->ApplyUpMike(kOwn, kKindPublic, 0);
  EXPECT_EQ(room->PendingUpMicKind(), 3);
  host.connected = true;
  // Index 3 of the public microphones: nothing, no line.
  const size_t sent = host.sent.size(), lines = host.lines.size() + host.prompts.size();
  EXPECT_EQ(room->UpPublicMike(kBob, 3), 0);
  EXPECT_EQ(host.sent.size(), sent);
  EXPECT_EQ(host.lines.size() + host.prompts.size(), lines);
  // The queue flag follows the target's state.
  room->ToggleWaitMic(kBob);
  EXPECT_EQ(host.Last(E_MSG_KTV_WAITMIC_REQ)->As<MSG_KTV_WAITMIC_REQ>().leave, 0);
  host.FindUser(kBob)->micState = kMicQueued;
  room->ToggleWaitMic(kBob);
  EXPECT_EQ(host.Last(E_MSG_KTV_WAITMIC_REQ)->As<MSG_KTV_WAITMIC_REQ>().leave, 1);
  // A consent private microphone (4) asks for an open private one, not a down-mic.
  host.FindUser(kBob)->micState = kMicConsentPrivate;
  const size_t downs = host.Count(E_MSG_KTV_DOWNMIC_REQ);
  room->TogglePrivateMic(kBob);
  EXPECT_EQ(host.Count(E_MSG_KTV_DOWNMIC_REQ), downs);
  EXPECT_EQ(host.Last(E_MSG_KTV_UPMIC_REQ)->As<MSG_KTV_UPMIC_REQ>().mics[0].priv, 2u);
  host.FindUser(kBob)->micState = kMicOpenPrivate;
  room->TogglePrivateMic(kBob);
  EXPECT_EQ(host.Last(E_MSG_KTV_DOWNMIC_REQ)->As<MSG_KTV_DOWNMIC_REQ>().targetid, kBob);
  // An invisible own user is refused three operations with text 10190.
  host.FindUser(kOwn)->visible = 0;
  const size_t before = host.sent.size();
  room->ApplyUpMike(kOwn, 0, 0);
  room->DownMike(kBob);
  room->ToggleWaitMic(kBob);
  EXPECT_EQ(host.sent.size(), before);
  ASSERT_GE(host.prompts.size(), 3u);
  for (size_t i = host.prompts.size() - 3; i < host.prompts.size(); ++i)
    EXPECT_EQ(host.prompts[i], GetAppString(10190));
}

TEST_F(MicStateTest, RefusalsOfTheMenuAndChecks) {
  struct Case {
    int state;
    const wchar_t* text;
  } cases[] = {
      {kMicPublic, L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 您已在公麦上</font></dt>"},
      {kMicOpenPrivate, L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 您已在私麦上</font></dt>"},
      {kMicPerformance, L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 您已在表演麦上</font></dt>"},
      {kMicQueued,
       L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 您当前正在排麦,请先取消排麦,再上公麦</font></dt>"},
  };
  TUserData& own = *host.FindUser(kOwn);
  for (const auto& c : cases) {
    own.micState = c.state;
    EXPECT_EQ(room->CheckCanUpPublicMic(own), 0);
    EXPECT_EQ(host.prompts.back(), c.text) << c.state;
  }
  own.micState = kMicOneOnOne;
  EXPECT_EQ(room->CheckCanUpPublicMic(own), 0);
  EXPECT_EQ(host.lineTypes.back(), 13);
  own.micState = kMicOff;
  for (auto& w : panels.videos) w->idText = L"5";
  EXPECT_EQ(room->CheckCanUpPublicMic(own), 0);
  EXPECT_EQ(host.lines.back(), L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 公麦已满</font></dt>");
  panels.videos[2]->idText.Empty();
  EXPECT_EQ(room->CheckCanUpPublicMic(own), 1);

  // Rights of the menu actions.
  own.roomLevelIndex = 5;
  room->OnMicAction(1);
  EXPECT_EQ(host.prompts.back(),
            L"<dt><font style=\"font-size:13px\">[系统提示] &nbsp;&nbsp;您无权限上公麦</font></dt>");
  room->OnMicAction(3);
  EXPECT_EQ(host.lines.back(),
            L"<dt><font style=\"font-size:13px\">[系统提示] &nbsp;&nbsp;您无权限上表演麦</font></dt>");
  own.roomLevelIndex = 2;
  room->OnMicAction(2);
  EXPECT_EQ(host.prompts.back(), GetAppString(10737));
  host.allowQueue = false;
  room->OnMicAction(0);
  EXPECT_EQ(host.prompts.back(), GetAppString(10280));
  own.micState = kMicOneOnOne;
  room->OnMicAction(0);
  EXPECT_EQ(host.prompts.back(),
            L"<dt><font style=\"font-size:13px\">[系统提示] &nbsp;&nbsp;您已在一对一视频中</font></dt>");
  own.micState = kMicPublic;
  room->OnMicAction(0);
  EXPECT_EQ(host.Last(E_MSG_KTV_DOWNMIC_REQ)->As<MSG_KTV_DOWNMIC_REQ>().targetid, kOwn);
  // All ten floating slots used: the private microphone is full.
  own.roomLevelIndex = 15;
  own.micState = kMicOff;
  for (auto& f : panels.floats) f->use = 2;
  room->OnMicAction(2);
  EXPECT_EQ(host.lines.back(), L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 私麦已满</font></dt>");
}

TEST_F(MicStateTest, AnswersWithNegativeResultsShowTheirTexts) {
  host.resultTexts[static_cast<std::int32_t>(0x80140005)] = L"某个错误";
  struct Case {
    std::uint32_t code;
    CString text;
  } cases[] = {{0x8014000C, GetAppString(10225)},
               {0x80140002, GetAppString(10706)},
               {0x80140005, L"某个错误"},
               {0x80140009, [] {
                  CString s;
                  s.Format(GetAppString(10224).GetString(), 0x80140009u);
                  return s;
                }()}};
  for (const auto& c : cases) {
    room->OnUpMicRes(static_cast<std::int32_t>(c.code));
    EXPECT_EQ(host.systemMessages.back(), c.text);
  }
  host.FindUser(kOwn)->lobbyLevelIndex = 14;
  room->OnUpMicRes(static_cast<std::int32_t>(0x80010019));
  EXPECT_EQ(host.systemMessages.back(), L"权限不足，请联系加管");
  room->OnWaitMicRes(static_cast<std::int32_t>(0x80140002));
  EXPECT_EQ(host.systemMessages.back(), GetAppString(10706));
  room->OnDownMicRes(static_cast<std::int32_t>(0x80140007));
  EXPECT_EQ(host.systemMessages.back(), L"80140007");
  const size_t count = host.systemMessages.size();
  room->OnUpMicRes(0);
  EXPECT_EQ(host.systemMessages.size(), count);
}

TEST_F(MicStateTest, EdgeCasesOfTheNotifications) {
  // Performance microphone in a room without one: no state change, the announcement of the unchanged state.
  host.FindUser(kBob)->micState = kMicOff;
  room->OnUpMicReq(UpMic(kBob, 13, kKindPerformance, 0, kCarol));
  EXPECT_EQ(State(kBob), kMicOff);
  EXPECT_EQ(host.prompts.back(), Expected(10233, L"<bob>", L"<carol>"));
  host.performanceMic = true;
  room->OnUpMicReq(UpMic(kBob, 13, kKindPerformance, 0, kBob));
  EXPECT_EQ(State(kBob), kMicPerformance);
  EXPECT_EQ(host.layoutTips.back(), L"bob(1002)");
  // A queue notice with an empty list still refreshes the acting user.
  MSG_KTV_WAITMIC_REQ empty;
  empty.userId = kCarol;
  room->OnWaitMicReq(empty);
  EXPECT_EQ(host.queue, std::vector<std::int64_t>{kCarol});
  // A notification about a user not in the table changes nothing.
  const size_t prompts = host.prompts.size();
  room->OnUpMicReq(UpMic(555, 0, kKindPublic, 0, 0));
  EXPECT_EQ(host.prompts.size(), prompts);
  EXPECT_TRUE(panels.videos[0]->idText.IsEmpty());
  // The down notice of an unknown user still removes the map entry.
  room->OnUpMicReq(UpMic(kCarol, 1, kKindPublic, 0, 0));
  host.users.erase(kCarol);
  room->OnDownMicReq(Down(kCarol, 0));
  EXPECT_EQ(room->MicWindows().count(kCarol), 0u);
}

class OneWindowMicTest : public MicStateTest {
 protected:
  OneWindowMicTest() : MicStateTest(1) {}
};

TEST_F(OneWindowMicTest, PublicActionAsksForChannelZero) {
  room->OnMicAction(1);
  EXPECT_EQ(host.Last(E_MSG_KTV_UPMIC_REQ)->As<MSG_KTV_UPMIC_REQ>().ie_index, 0);
}

// The microphone menu: its entries by the room and the own levels, and what
// each choice does.
TEST_F(MicStateTest, TheMicrophoneMenuOffersTheRoomsMicrophonesAndTheQueue) {
  host.menuChoice = 4;  // 排麦
  room->ShowMicMenu();
  ASSERT_EQ(host.menus.size(), 1u);
  std::vector<int> ids;
  for (const auto& [id, text] : host.menus.back()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(host.menus.back()[2].second, L"排麦");
  ASSERT_NE(host.Last(E_MSG_KTV_WAITMIC_REQ), nullptr) << "排麦 did not queue";
  EXPECT_EQ(host.Last(E_MSG_KTV_WAITMIC_REQ)->As<MSG_KTV_WAITMIC_REQ>().userId, kOwn);

  // A room with a performance microphone has no private ones; a high level
  // may open every private microphone.
  host.performanceMic = true;
  host.FindUser(kOwn)->roomLevelIndex = 22;
  host.menuChoice = 0;
  room->ShowMicMenu();
  ids.clear();
  for (const auto& [id, text] : host.menus.back()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{1, 3, 4, 0, 5}));
}

// A queued member whose connection ends: the next session starts with the
// 排麦 button (the room server forgot the queue with the connection).
TEST_F(MicStateTest, AClosedSessionLeavesTheQueueButtonReadingQueueAgain) {
  room->OnWaitMicReq(Wait(kOwn, 0, {kOwn}));
  EXPECT_EQ(State(kOwn), kMicQueued);
  EXPECT_EQ(panels.bar.waitShown, 0) << "queued: the button leaves the queue";
  room->OnSessionClosed();
  EXPECT_EQ(panels.bar.waitShown, 1);
  EXPECT_EQ(State(kOwn), kMicOff);
  EXPECT_EQ(host.memberMicDown, 0);
}

// The option bar's sliders and switches reach the room's media part: a line
// it does not know and a percent out of range are refused.
TEST_F(MicStateTest, TheOptionBarsVolumesAndSwitchesAreHandled) {
  LRESULT result = 0;
  EXPECT_TRUE(room->OnRoomMessage(WM_ROOM_MEDIASWITCH, 9, 1, &result));
  EXPECT_EQ(result, 87);
  EXPECT_TRUE(room->OnRoomMessage(WM_ROOM_VOLUME, 0, 101, &result));
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(room->OnRoomMessage(WM_ROOM_VOLUME, 2, 50, &result));
  EXPECT_NE(result, 87);
}

}  // namespace
