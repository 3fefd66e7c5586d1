// The media of a real room window, made through the module's entry, against
// the local service and its media relay over 127.0.0.1. Another member runs
// headless on the real media library with the test devices (test-pattern
// camera, tone microphone, null sound output):
//  - she takes the public microphone: the room window's performer video
//    window gets her frames, whose counter advances, and paints them; she
//    leaves and the window shows the no-video picture;
//  - the room window's own microphone buttons: the option bar queues and
//    leaves the queue, the microphone action takes the public microphone and
//    the other member sees the room window's camera through the relay.
// The end-to-end run (tests_e2e/video_e2e.sh) uses the performer of this
// program as its other member (RoomMediaE2E).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>

#include "LivePeer.h"
#include "MediaDefs.h"
#include "OptionWnd.h"
#include "RoomTestHome.h"
#include "RoomWnd.h"
#include "TestSignals.h"
#include "UIStore.h"
#include "VideoWnd.h"
#include "core/AppConfig.h"
#include "glue/GlueMedia.h"
#include "glue/GlueVChat.h"
#include "OneOnOneDlg.h"
#include "ActiveVideoDlg.h"
#include "chat/ChatPanes.h"
#include "glue/RoomLogic.h"
#include "proto/RoomLoginRecord.h"
#include "HtmlCtrl.h"
#include "web/HtmlSurface.h"

#include <platform/videosurface.h>
#include <platform/window.h>
#include <qncom/qnmedia.h>

extern "C" IAppFrame* CreateAppFrame(HWND parent, int style);
extern "C" void* GetAppFrameProc(const char* name);

using namespace media;
using namespace mediatest;
using namespace service_test;
using namespace std::chrono_literals;

namespace {

// A member signed in at the lobby whose room the module's entry opens, as
// the lobby opens it: the keys in the lobby's order, then Connect.
class RoomWindow {
 public:
  RoomWindow(ServiceProcess& service, const TestAccount& who, const wchar_t* nick, HWND parent)
      : m_lobby(service.port("login"), CString(who.account)) {
    EXPECT_TRUE(m_lobby.connect());
    m_signin = signIn(m_lobby, who.account, who.password);
    EXPECT_EQ(m_signin.result, 0);
    m_own.userId = m_signin.userId;
    m_own.idText = UserIdToText(m_signin.userId);
    m_own.nickname = nick;
    for (std::uint8_t b : m_signin.sessionKey) m_key.AppendFormat(L"%02x", b);
    const RoomGrant grant = askRoom(m_lobby, kOpenRoom);
    EXPECT_EQ(grant.answer.result, 0);
    m_address = grant.server;
    m_login.login = roomLogin(m_signin, grant, kOpenRoom).loginEx;
    const int style = grant.answer.rooms.empty() ? 0 : static_cast<int>(grant.answer.rooms.front().val64);
    auto create = reinterpret_cast<IAppFrame* (*)(HWND, int)>(GetAppFrameProc("CreateAppFrame"));
    frame = create(parent, style);
    EXPECT_NE(frame, nullptr);
    if (!frame) return;
    room = dynamic_cast<CChatRoomWnd*>(frame);
    frame->SetData(L"ROOM_ID", reinterpret_cast<void*>(static_cast<std::intptr_t>(kOpenRoom)));
    frame->SetData(L"SET_IP", &m_address);
    frame->SetData(L"SET_LOGIN", &m_login);
    frame->SetData(L"INIT_USERDATA", &m_own);
    frame->SetData(L"Session_ID", const_cast<wchar_t*>(m_key.GetString()));
    frame->SetData(L"ROOM_TYPE", reinterpret_cast<void*>(static_cast<std::intptr_t>(style)));
    frame->SetData(L"sysconfig", &m_settings);
    ::MoveWindow(frame->GetHwnd(), 0, 0, 1280, 800, TRUE);
    ::ShowWindow(frame->GetHwnd(), SW_SHOW);
    frame->Connect();
  }
  ~RoomWindow() {
    if (!frame) return;
    auto destroy = reinterpret_cast<void (*)(IAppFrame*)>(GetAppFrameProc("DestroyAppFrame"));
    destroy(frame);
  }

  glue::RoomLogic* Logic() const { return room ? dynamic_cast<glue::RoomLogic*>(room->GetLogic()) : nullptr; }
  bool InRoom() const { return Logic() && Logic()->Core().State().inRoom; }
  CVideoWnd* Video(int i) const { return dynamic_cast<CVideoWnd*>(room->GetUIStore()->GetVideoWnd(i)); }
  RoomMedia* Media() const { return glue::RoomMediaOf(room ? room->GetSafeHwnd() : nullptr); }
  std::int64_t Id() const { return m_own.userId; }
  int MicState(std::int64_t id) const {
    const TUserData* u = Logic() ? Logic()->Core().Users().Find(id) : nullptr;
    return u ? u->micState : -100;
  }

  IAppFrame* frame = nullptr;
  CChatRoomWnd* room = nullptr;

 private:
  SessionClient m_lobby;
  SignIn m_signin;
  TUserData m_own;
  CString m_key;
  ServerAddr m_address;
  RoomLoginRecord m_login;
  SysConfig m_settings;
};

// A member on the real library with the test devices.
class Performer : public LivePeer {
 public:
  using LivePeer::LivePeer;
  ~Performer() override { Stop(); }
  void Begin() { Start(DefaultMediaLib()); }
};

// The test pattern's stamp as the window shows it (the grabbed picture of a
// surface), or nothing readable.
std::optional<qnmedia::PatternStamp> StampOf(const QImage& picture) {
  if (picture.isNull()) return std::nullopt;
  const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  qnmedia::PatternStamp stamp;
  if (!qnmedia::ReadTestPattern(grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine()), &stamp))
    return std::nullopt;
  return stamp;
}

QImage Grab(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  return w ? w->grab().toImage() : QImage();
}

// Mean distance per channel of two pictures of one size (0 = the same).
double Distance(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 255;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) {
      const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * x.width() * x.height());
}

// Where a screen picture shows the test pattern: the performer window's
// picture is one of the layouts' sizes, painted somewhere on the screen. A
// place counts when its stamp reads back with a capture time within two
// minutes of now (which nothing else on a screen paints).
struct FoundPattern {
  QRect where;
  qnmedia::PatternStamp stamp;
};
std::optional<FoundPattern> FindTestPattern(const QImage& screen) {
  const QImage grey = screen.convertToFormat(QImage::Format_Grayscale8);
  const std::uint32_t nowMs = static_cast<std::uint32_t>(qnmedia::NowUs() / 1000);
  // The layouts' windows, the live panel's and a popped-out floating slot's picture.
  const QSize sizes[] = {{256, 192}, {264, 216}, {320, 240}, {352, 264}, {400, 300}, {352, 288}, {448, 336}};
  for (const QSize& size : sizes) {
    const int w = size.width(), h = size.height();
    const int row0 = qnmedia::StampRowMiddle(h, 0);  // the middle of the counter's row
    for (int y = 0; y + h <= grey.height(); ++y) {
      const std::uint8_t* line = grey.constScanLine(y + row0);
      for (int x = 0; x + w <= grey.width(); ++x) {
        // A counter below 2^16: its first sixteen blocks are dark.
        bool dark = true;
        for (int b = 0; b < 16 && dark; b += 3) dark = line[x + (2 * b + 1) * w / 64] < 60;
        if (!dark) continue;
        qnmedia::PatternStamp stamp;
        const std::uint8_t* origin = grey.constScanLine(y) + x;
        if (!qnmedia::ReadTestPattern(origin, w, h, int(grey.bytesPerLine()), &stamp)) continue;
        const auto age = static_cast<std::int32_t>(nowMs - stamp.captureMs);
        if (stamp.counter > 0 && age > -120000 && age < 120000) return FoundPattern{QRect(x, y, w, h), stamp};
      }
    }
  }
  return std::nullopt;
}

QString ShotsFolder() {
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  const QString folder = (out.isEmpty() ? QDir::currentPath() : QFileInfo(out).absolutePath()) + "/shots";
  QDir().mkpath(folder);
  return folder;
}

// The test seed with alice a room manager: the room's own microphone action
// offers the public microphone from room level 13 up.
// Carol, of the top level (1850): she may watch a running one-on-one.
constexpr TestAccount kPatrol{20003, "carol", "patrol"};

std::string ManagerSeed(bool liveRoom = false, bool vipAlice = false) {
  std::string seed = testSeed();
  const std::string accountsEnd = R"("}],
  "guests")";
  seed.replace(seed.find(accountsEnd), accountsEnd.size(),
               std::string(R"("},
    {"id": 20003, "account": "carol", "nickname": "卡罗尔", "level": 1850, "password_md5": ")") +
                   md5Hex(kPatrol.password) + R"("}],
  "guests")");
  const std::string from = R"("level": 300)";
  seed.replace(seed.find(from), from.size(), vipAlice ? R"("level": 1000, "level2": 400)" : R"("level": 1000)");
  // The live room: the horizontal layout, with a performance microphone (0x200).
  const std::string room = R"("style": 2, "flags": 32)";
  if (liveRoom) seed.replace(seed.find(room), room.size(), R"("style": 1, "flags": 544)");
  return seed;
}

class RoomWindowMedia : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("MORVIA_MEDIA_TEST_DEVICES", "1", 1);
    setenv("MORVIA_MEDIA_NULL_AUDIO", "1", 1);
  }
  void SetUp() override {
    roomtest::Home();
    ensureApplication();
    CHtmlCtrl::SetSurfaceFactory([] { return std::make_unique<skin::web::HeadlessHtmlSurface>(); });
    m_config.m_strSkinFolder = CString(qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/skin/skin_blue/");
    g_pAppConfig = &m_config;
    m_host = std::make_unique<CWnd>();
    ASSERT_TRUE(m_host->CreateEx(0, nullptr, L"lobby", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, 0));
  }
  void TearDown() override {
    m_host.reset();
    platform::DeliverPostedMessages();
    CHtmlCtrl::SetSurfaceFactory(nullptr);
    g_pAppConfig = nullptr;
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }
  HWND Host() const { return m_host->GetSafeHwnd(); }

  static inline bool s_liveRoom = false;
  static inline bool s_vipAlice = false;
  ServiceProcess service{ServiceOptions{"", 0, ManagerSeed(s_liveRoom, s_vipAlice)}};
  CAppConfig m_config;
  std::unique_ptr<CWnd> m_host;
};

// A room with a performance microphone.
class RoomWindowLive : public RoomWindowMedia {
 protected:
  static void SetUpTestSuite() {
    RoomWindowMedia::SetUpTestSuite();
    s_liveRoom = true;
  }
  static void TearDownTestSuite() { s_liveRoom = false; }
};

// Alice a VIP by her site-wide level (400): she may watch a private
// microphone, asked before connecting (not above room level 19).
class RoomWindowVip : public RoomWindowMedia {
 protected:
  static void SetUpTestSuite() {
    RoomWindowMedia::SetUpTestSuite();
    s_vipAlice = true;
  }
  static void TearDownTestSuite() { s_vipAlice = false; }
};

}  // namespace

TEST_F(RoomWindowMedia, AMemberOnThePublicMicrophoneIsSeenInThePerformerWindowUntilSheLeaves) {
  RoomWindow bob(service, kBob, L"小波", Host());
  ASSERT_NE(bob.room, nullptr);
  Performer alice(service, kAlice);
  alice.Begin();
  ASSERT_TRUE(alice.PumpUntil([&] { return bob.InRoom() && bob.Media() != nullptr; }));
  CVideoWnd* window = bob.Video(0);
  ASSERT_NE(window, nullptr);
  // Nobody on the microphone: the empty window shows the no-video picture.
  const QImage noVideo = platform::VideoSurfacePicture("NOVIDEO");
  ASSERT_FALSE(noVideo.isNull()) << "the skin's no-video picture";
  EXPECT_FALSE(window->SoundMeter().IsWindowVisible()) << "a level meter over an empty window";

  ASSERT_TRUE(alice.OpenMedia());
  ASSERT_TRUE(alice.TakePublicMicrophone());
  EXPECT_EQ(alice.media->CameraStarted(), 1) << "the test-pattern camera";
  alice.OpenSound();

  // Bob's room window puts her in its first performer window and decodes
  // her stream into its surface.
  ASSERT_TRUE(alice.PumpUntil([&] { return window->UserIdText() == UserIdToText(kAlice.id) && window->Shown(); }))
      << "the room window never showed the performer";
  EXPECT_EQ(bob.MicState(kAlice.id), kMicPublic);
  const HWND surface = window->SurfaceHwnd();
  ASSERT_TRUE(alice.PumpUntil([&] { return platform::VideoSurfaceFrameCount(surface) > 5; }))
      << "no frames reached the performer window\n"
      << service.log();
  // What the window paints is her test pattern, and its counter advances.
  std::optional<qnmedia::PatternStamp> first;
  ASSERT_TRUE(alice.PumpUntil([&] { return (first = StampOf(Grab(surface))).has_value(); }));
  std::optional<qnmedia::PatternStamp> later;
  ASSERT_TRUE(alice.PumpUntil([&] {
    return (later = StampOf(Grab(surface))).has_value() && later->counter >= first->counter + 5;
  })) << "the counter stayed at "
      << first->counter;
  // Her sound plays there too, and its levels move in the window's meter.
  EXPECT_TRUE(alice.PumpUntil(
      [&] {
        for (int v : window->LevelValues())
          if (v > 0) return true;
        return false;
      },
      3s));
  // The whole room window, as a screen shows it: the end-to-end run finds the pattern so.
  const QImage whole = Grab(bob.room->GetSafeHwnd());
  whole.save(ShotsFolder() + "/room-video.png");
  const auto found = FindTestPattern(whole);
  ASSERT_TRUE(found.has_value()) << "the pattern is not found in the room window's picture";
  EXPECT_EQ(found->where.size(), QSize(window->GetPictureSize().cx, window->GetPictureSize().cy));

  // The bar of media buttons over the picture's lower edge (shown while the
  // cursor is over the picture): its video button closes her video here.
  window->ShowButtonLayer();
  CVideoLayerWnd& bar = window->ButtonBar();
  ASSERT_TRUE(bar.GetSafeHwnd() && bar.IsWindowVisible()) << "the button bar did not show";
  CRect barRect, surfaceRect;
  bar.GetWindowRect(&barRect);
  ::GetWindowRect(surface, &surfaceRect);
  EXPECT_EQ(barRect.left, surfaceRect.left + 2);
  EXPECT_EQ(barRect.bottom, surfaceRect.bottom - 1);
  EXPECT_EQ(barRect.Width(), surfaceRect.Width() - 4);
  Grab(bar.GetSafeHwnd()).save(ShotsFolder() + "/video-buttons.png");
  ::SendMessageW(bar.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
  EXPECT_EQ(window->Flags().videoClosed, 1) << "the video button did not close her video";
  ::SendMessageW(bar.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
  EXPECT_EQ(window->Flags().videoClosed, 0);

  // She leaves the microphone: the window empties and shows the no-video picture.
  ASSERT_EQ(alice.media->DownMike(kAlice.id), 1);
  ASSERT_TRUE(alice.PumpUntil([&] { return window->UserIdText().IsEmpty() && !window->Shown(); }));
  EXPECT_EQ(bob.MicState(kAlice.id), kMicOff);
  EXPECT_EQ(platform::VideoSurfaceGetState(surface), platform::VideoSurfaceState::None);
  const CSize size = window->GetPictureSize();
  const QImage shown = Grab(window->GetSafeHwnd()).copy(4, 4, size.cx, size.cy);
  const QImage expected = noVideo.scaled(size.cx, size.cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_LT(Distance(shown, expected), 8.0) << "the empty performer window does not show the no-video picture";
  // Nowhere in the room once it has repainted (on a busy machine a region
  // of it may repaint a little after the window emptied).
  EXPECT_TRUE(alice.PumpUntil([&] { return !FindTestPattern(Grab(bob.room->GetSafeHwnd())).has_value(); }, 5s))
      << "her picture is still seen in the room after she left the microphone";
  EXPECT_FALSE(window->SoundMeter().IsWindowVisible());
}

TEST_F(RoomWindowMedia, TheRoomWindowsMicrophoneButtonsQueueTakeAndLeave) {
  RoomWindow alice(service, kAlice, L"爱丽丝", Host());
  ASSERT_NE(alice.room, nullptr);
  Performer bob(service, kBob);
  bob.Begin();
  ASSERT_TRUE(bob.PumpUntil([&] { return alice.InRoom() && alice.Media() != nullptr; }));
  ASSERT_TRUE(bob.OpenMedia());
  const HWND roomHwnd = alice.room->GetSafeHwnd();
  auto* bar = dynamic_cast<COptionWnd*>(alice.room->GetUIStore()->GetPanel(kSlotOptionBar));

  // The option bar's microphone button opens the microphone menu; its 排麦
  // queues her. The public microphones are free, so the room server puts her
  // on one at once, and the relay carries her camera to bob.
  ASSERT_NE(bar, nullptr);
  // Chooses the third entry (上公麦, 上私麦, 排麦) once the menu is up.
  int tries = 0;
  std::function<void()> choose = [&] {
    QWidget* popup = QApplication::activePopupWidget();
    CWnd* menu = popup ? CWnd::FromHandle(platform::HandleFromWidget(popup)) : nullptr;
    if (!menu) {
      if (++tries < 500) QTimer::singleShot(20, choose);
      return;
    }
    for (int i = 0; i < 3; ++i) menu->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    menu->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
  };
  QTimer::singleShot(20, choose);
  ::SendMessageW(bar->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1401, BN_CLICKED), 0);
  ASSERT_TRUE(bob.PumpUntil([&] { return bob.State(kAlice.id) == kMicPublic; }))
      << "the queue did not put her on the free microphone; she is in state " << bob.State(kAlice.id);
  EXPECT_TRUE(bob.PumpUntil([&] { return alice.MicState(kAlice.id) == kMicPublic; }));
  ASSERT_TRUE(bob.PumpUntil([&] { return alice.Media()->CameraStarted() == 1; })) << "her camera did not start";
  const HWND watched = bob.panels.videos[0]->surface;
  ASSERT_TRUE(bob.PumpUntil([&] { return platform::VideoSurfaceFrameCount(watched) > 5; }))
      << "her camera's frames did not reach the other member";
  const auto seen = StampOf(platform::VideoSurfaceLastFrame(watched));
  ASSERT_TRUE(seen.has_value());
  ASSERT_TRUE(bob.PumpUntil(
      [&] {
        const auto now = StampOf(platform::VideoSurfaceLastFrame(watched));
        return now && now->counter >= seen->counter + 5;
      },
      5s));
  // Her own window shows her camera's preview, painted.
  ASSERT_TRUE(bob.PumpUntil([&] { return alice.Video(0)->LocalPreview() != nullptr; }));
  const HWND preview = alice.Video(0)->LocalPreview();
  EXPECT_TRUE(bob.PumpUntil([&] { return StampOf(Grab(preview)).has_value(); }))
      << "the own preview does not paint the camera";

  // The same button takes her off the microphone.
  const int before = alice.MicState(kAlice.id);
  ::PostMessageW(roomHwnd, WM_ROOM_MICACTION, 0, 0);
  // Her own window has seen it too before she asks again: on a busy machine
  // its notice can come after the member's, and until then she is refused
  // as still on the microphone.
  ASSERT_TRUE(bob.PumpUntil([&] { return bob.State(kAlice.id) == kMicOff && alice.MicState(kAlice.id) == kMicOff; }))
      << "her own state " << before << " then " << alice.MicState(kAlice.id) << ", sent "
      << bob.delivered[E_MSG_KTV_DOWNMIC_REQ] << " down notices; the member got "
      << ::testing::PrintToString(bob.history);
  EXPECT_TRUE(bob.PumpUntil([&] { return alice.Media()->Encoder() == 0u; })) << "her upload did not stop";

  // Action 1 (in lParam, as the member window's 上麦 button sends it) takes
  // the public microphone again.
  ::PostMessageW(roomHwnd, WM_ROOM_MICACTION, 0, 1);
  ASSERT_TRUE(bob.PumpUntil([&] { return bob.State(kAlice.id) == kMicPublic; }));
  ASSERT_EQ(alice.Media()->DownMike(kAlice.id), 1);
  ASSERT_TRUE(bob.PumpUntil([&] { return bob.State(kAlice.id) == kMicOff && alice.MicState(kAlice.id) == kMicOff; }));

  // The second action: wParam set goes on a public microphone, 0 (her video
  // window's own 下麦) takes her off again.
  ::PostMessageW(roomHwnd, WM_ROOM_MICACTION2, 1, 0);
  ASSERT_TRUE(
      bob.PumpUntil([&] { return bob.State(kAlice.id) == kMicPublic && alice.MicState(kAlice.id) == kMicPublic; }));
  ::PostMessageW(roomHwnd, WM_ROOM_MICACTION2, 0, 0);
  ASSERT_TRUE(bob.PumpUntil([&] { return bob.State(kAlice.id) == kMicOff; }));
}

// The chat view's lines of a room window (the headless pane keeps them).
QString ChatViewText(const RoomWindow& w) {
  auto* view = dynamic_cast<chat::CHtmlChatWnd*>(w.room->GetUIStore()->GetPanel(kSlotChatView));
  auto* surface = view ? dynamic_cast<skin::web::HeadlessHtmlSurface*>(view->AllView().GetSurface()) : nullptr;
  return surface ? surface->Lines().join("\n") : QString();
}

// What the main frame posts to every room frame once it is restored from
// its minimise (those behind other tabs too), run to its end.
void TellFrameShown(CWnd* room) {
  ::PostMessageW(room->GetSafeHwnd(), WM_ROOM_FRAMESHOWN, 1, 0);
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    platform::DeliverPostedMessages();
  }
}

// Runs the windows' and the sockets' events until done or the limit.
bool PumpWindowsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    platform::DeliverPostedMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Clicks the last link of the chat view that starts with `mark` as the user would.
bool ClickChatLink(const RoomWindow& w, const QString& mark) {
  auto* view = dynamic_cast<chat::CHtmlChatWnd*>(w.room->GetUIStore()->GetPanel(kSlotChatView));
  auto* surface = view ? dynamic_cast<skin::web::HeadlessHtmlSurface*>(view->AllView().GetSurface()) : nullptr;
  if (!surface) return false;
  const QString text = surface->Lines().join("\n");
  const int at = text.lastIndexOf("?" + mark);
  if (at < 0) return false;
  int end = at;
  while (end < text.size() && text[end] != '"' && text[end] != '\'' && text[end] != '>') ++end;
  QString href = text.mid(at, end - at);
  href.replace("&amp;", "&");
  surface->Click(QUrl(href));
  return true;
}

TEST_F(RoomWindowMedia, AliceAsksBobForAOneOnOneVideoBobRefusesThenAgreesAndSeesHerCamera) {
  RoomWindow alice(service, kAlice, L"爱丽丝", Host());
  RoomWindow bob(service, kBob, L"小波", Host());
  ASSERT_NE(alice.room, nullptr);
  ASSERT_NE(bob.room, nullptr);
  struct {
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
      return PumpWindowsUntil(done, limit);
    }
  } pump;
  ASSERT_TRUE(pump.PumpUntil([&] {
    return alice.InRoom() && bob.InRoom() && alice.MicState(kBob.id) != -100 && bob.MicState(kAlice.id) != -100;
  }));
  glue::VChatFeature* aliceVChat = glue::RoomVChatOf(alice.room->GetSafeHwnd());
  glue::VChatFeature* bobVChat = glue::RoomVChatOf(bob.room->GetSafeHwnd());
  ASSERT_TRUE(aliceVChat && aliceVChat->Logic() && bobVChat && bobVChat->Logic());

  // Her invitation reaches bob's chat view as a line with two links; he refuses.
  aliceVChat->Logic()->InviteOneOnOneVideo(kBob.id);
  ASSERT_TRUE(pump.PumpUntil([&] { return ChatViewText(bob).contains("AskVChat_Refuse"); }))
      << ChatViewText(bob).toStdString() << service.log();
  EXPECT_FALSE(ChatViewText(bob).contains("<script")) << "the invitation line carries no script";
  EXPECT_TRUE(ChatViewText(alice).contains(QString::fromStdWString(L"发送视频请求")));
  ASSERT_TRUE(ClickChatLink(bob, "AskVChat_Refuse"));
  ASSERT_TRUE(pump.PumpUntil([&] {
    return ChatViewText(alice).contains(QString::fromStdWString(L"拒绝与您一对一视频私聊"));
  })) << ChatViewText(alice).toStdString();
  EXPECT_TRUE(ChatViewText(bob).contains(QString::fromStdWString(L"您拒绝用户")));
  EXPECT_EQ(aliceVChat->Logic()->Tokens().Size(), 0u);
  EXPECT_FALSE(aliceVChat->Dialog()->IsVisible());

  // Five seconds on she asks again and he agrees: both dialogs open.
  pump.PumpUntil([] { return false; }, 5200ms);
  aliceVChat->Logic()->InviteOneOnOneVideo(kBob.id);
  ASSERT_TRUE(pump.PumpUntil([&] { return ChatViewText(bob).count("AskVChat_Agree") >= 2; }));
  ASSERT_TRUE(ClickChatLink(bob, "AskVChat_Agree"));
  ASSERT_TRUE(pump.PumpUntil([&] { return aliceVChat->Dialog()->IsVisible() && bobVChat->Dialog()->IsVisible(); }))
      << service.log();
  EXPECT_EQ(alice.MicState(kAlice.id), kMicOneOnOne);
  EXPECT_EQ(alice.MicState(kBob.id), kMicOneOnOne);
  EXPECT_EQ(bob.MicState(kAlice.id), kMicOneOnOne);
  media::COneOnOneVideoDlg& bobDlg = *bobVChat->Dialog();
  EXPECT_EQ(bobDlg.Caption(), CString(L"与爱丽丝视频聊天中"));
  {
    CRect close, dialog;
    bobDlg.CloseButton().GetWindowRect(&close);
    bobDlg.GetWindowRect(&dialog);
    close.OffsetRect(-dialog.left, -dialog.top);
    EXPECT_TRUE(bobDlg.CloseButton().IsWindowVisible());
    EXPECT_EQ(close, CRect(474 - 19 - 5, 4, 474 - 5, 23)) << "the close button at the top right";
  }
  // She invited (side 0): her picture is on bob's left, his own preview on his right.
  EXPECT_EQ(bobDlg.Left().UserIdText(), UserIdToText(kAlice.id));
  EXPECT_NE(bobDlg.Right().Preview(), nullptr);
  const HWND surface = bobDlg.Left().Surface().GetSafeHwnd();
  ASSERT_TRUE(pump.PumpUntil([&] { return platform::VideoSurfaceFrameCount(surface) > 5; }))
      << "her camera's frames did not reach bob's one-on-one window\n"
      << service.log();
  // The frames are her test pattern, its counter advances, and the window
  // paints them (the small picture is her frame scaled down).
  std::optional<qnmedia::PatternStamp> first;
  ASSERT_TRUE(pump.PumpUntil([&] { return (first = StampOf(platform::VideoSurfaceLastFrame(surface))).has_value(); }));
  std::optional<qnmedia::PatternStamp> later;
  ASSERT_TRUE(pump.PumpUntil(
      [&] {
        return (later = StampOf(platform::VideoSurfaceLastFrame(surface))).has_value() &&
               later->counter >= first->counter + 5;
      },
      5s))
      << "the counter stayed at " << first->counter;
  EXPECT_TRUE(::IsWindowVisible(surface));
  EXPECT_TRUE(pump.PumpUntil(
      [&] {
        const QImage shown = Grab(surface);
        const QImage frame = platform::VideoSurfaceLastFrame(surface).scaled(shown.size(), Qt::IgnoreAspectRatio,
                                                                             Qt::SmoothTransformation);
        return Distance(shown, frame) < 12.0;
      },
      3s))
      << "the one-on-one window does not paint her frames";
  // And bob's camera reaches her right window.
  const HWND hers = aliceVChat->Dialog()->Right().Surface().GetSafeHwnd();
  EXPECT_TRUE(pump.PumpUntil([&] { return platform::VideoSurfaceFrameCount(hers) > 5; }));
  pump.PumpUntil([] { return false; }, 300ms);
  Grab(bobDlg.GetSafeHwnd()).save(ShotsFolder() + "/one-on-one.png");

  // Carol, of the top level, watches alice's side in a dialog of its own.
  RoomWindow carol(service, kPatrol, L"卡罗尔", Host());
  ASSERT_TRUE(pump.PumpUntil([&] { return carol.InRoom() && carol.MicState(kAlice.id) != -100; }));
  // The seed's site-wide level codes stop below the top one: her lobby record
  // is made the patrol's level here (the room level 1850 is the service's).
  carol.Logic()->Core().State().own->lobbyLevelIndex = 27;
  glue::VChatFeature* carolVChat = glue::RoomVChatOf(carol.room->GetSafeHwnd());
  ASSERT_TRUE(carolVChat && carolVChat->Logic());
  carolVChat->Logic()->RequestWatchVChat(kAlice.id);
  media::CFloatVideoDlg* watched = nullptr;
  ASSERT_TRUE(pump.PumpUntil([&] { return (watched = carolVChat->Dialog()->Watched(kAlice.id)) != nullptr; }))
      << "the watch was not answered\n"
      << service.log();
  const HWND watchedPicture = watched->OwnSurface().GetSafeHwnd();
  ASSERT_TRUE(pump.PumpUntil([&] {
    return platform::VideoSurfaceFrameCount(watchedPicture) > 5 &&
           StampOf(platform::VideoSurfaceLastFrame(watchedPicture)).has_value();
  })) << "alice's camera did not reach the watcher\n"
      << service.log();
  EXPECT_TRUE(watched->IsWindowVisible());
  EXPECT_FALSE(carolVChat->Dialog()->IsVisible()) << "a watcher is no participant";
  pump.PumpUntil([] { return false; }, 300ms);
  Grab(watched->GetSafeHwnd()).save(ShotsFolder() + "/vchat-watch.png");
  // Its close button ends the watching.
  watched->CloseDialog();
  ASSERT_TRUE(pump.PumpUntil([&] { return carolVChat->Dialog()->Watched(kAlice.id) == nullptr; }));

  // He finishes: both dialogs close and both are off the one-on-one.
  ::SendMessageW(bobDlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1224, BN_CLICKED), 0);
  ASSERT_TRUE(pump.PumpUntil([&] {
    return !aliceVChat->Dialog()->IsVisible() && alice.MicState(kAlice.id) == kMicOff &&
           bob.MicState(kBob.id) == kMicOff;
  })) << service.log();
  EXPECT_EQ(alice.Media()->VChatEncoder(), 0u);
  EXPECT_EQ(bob.Media()->VChatEncoder(), 0u);
  EXPECT_TRUE(ChatViewText(alice).contains(QString::fromStdWString(L"结束一对一视频私聊")));
}

TEST_F(RoomWindowLive, ThePerformerIsSeenInTheLivePanelWhichItsCloseButtonHides) {
  RoomWindow bob(service, kBob, L"小波", Host());
  ASSERT_NE(bob.room, nullptr);
  Performer alice(service, kAlice);
  alice.performanceMic = true;
  alice.Begin();
  ASSERT_TRUE(alice.PumpUntil([&] { return bob.InRoom() && bob.Media() != nullptr; }));
  auto* logic = bob.Logic();
  media::CActiveVideoDlg* live = nullptr;
  ASSERT_TRUE(alice.PumpUntil([&] { return (live = logic->LivePanel()) != nullptr; }));
  // Nobody performs: the panel is idle and only its close button acts.
  EXPECT_FALSE(live->IsVisible());
  EXPECT_EQ(live->BottomLine(), CString(L"当前暂无直播"));
  EXPECT_FALSE(live->ButtonEnabled(media::CActiveVideoDlg::kVideo));
  EXPECT_TRUE(live->ButtonEnabled(media::CActiveVideoDlg::kClose));
  // Disabled, the video and sound buttons look it: live they look otherwise.
  const QImage idleVideo = Grab(live->ButtonHwnd(media::CActiveVideoDlg::kVideo));
  const QImage idleSound = Grab(live->ButtonHwnd(media::CActiveVideoDlg::kSound));
  // The layout shows its "观看直播" button in a room with a performance microphone.
  auto* layout = dynamic_cast<UILayoutWnd*>(bob.room->GetLayout());
  ASSERT_NE(layout, nullptr);
  ASSERT_NE(layout->GetActiveVideoButton(), nullptr);
  EXPECT_TRUE(layout->GetActiveVideoButton()->IsWindowVisible());

  ASSERT_TRUE(alice.OpenMedia());
  ASSERT_EQ(alice.media->ApplyUpMike(kAlice.id, media::kKindPerformance, -1), 1);
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.State(kAlice.id) == kMicPerformance; }));
  ASSERT_TRUE(alice.PumpUntil([&] { return live->IsVisible() && live->IsLive(); })) << service.log();
  EXPECT_EQ(bob.MicState(kAlice.id), kMicPerformance);
  EXPECT_EQ(live->BottomLine(), CString(L"爱丽丝(20001)"));
  EXPECT_TRUE(live->ButtonEnabled(media::CActiveVideoDlg::kVideo));
  EXPECT_GT(Distance(idleVideo, Grab(live->ButtonHwnd(media::CActiveVideoDlg::kVideo))), 3.0)
      << "the disabled video button was drawn as the enabled one";
  EXPECT_GT(Distance(idleSound, Grab(live->ButtonHwnd(media::CActiveVideoDlg::kSound))), 3.0)
      << "the disabled sound button was drawn as the enabled one";
  const HWND surface = live->SurfaceHwnd();
  ASSERT_TRUE(alice.PumpUntil([&] { return platform::VideoSurfaceFrameCount(surface) > 5; }))
      << "her camera did not reach the live panel\n"
      << service.log();
  std::optional<qnmedia::PatternStamp> first;
  ASSERT_TRUE(alice.PumpUntil([&] { return (first = StampOf(Grab(surface))).has_value(); }))
      << "the live panel does not paint her test pattern";
  ASSERT_TRUE(alice.PumpUntil(
      [&] { return StampOf(Grab(surface)).has_value() && StampOf(Grab(surface))->counter >= first->counter + 5; }));
  Grab(live->GetSafeHwnd()).save(ShotsFolder() + "/livepanel.png");

  // Its close button hides it; the layout's button shows it again.
  ::SendMessageW(live->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(5001 + media::CActiveVideoDlg::kClose, BN_CLICKED), 0);
  EXPECT_FALSE(live->IsVisible());
  ::SendMessageW(layout->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), 0);
  ASSERT_TRUE(alice.PumpUntil([&] { return live->IsVisible(); }));

  // She leaves the performance microphone: the panel is idle again.
  ASSERT_EQ(alice.media->DownMike(kAlice.id), 1);
  ASSERT_TRUE(alice.PumpUntil([&] { return !live->IsLive(); }));
  EXPECT_EQ(live->BottomLine(), CString(L"当前暂无直播"));
  EXPECT_FALSE(::IsWindowVisible(surface));
}

// A member who enters while someone performs: the reopen answer names the
// performance microphone, and the live panel goes live at once with her
// picture and sound.
TEST_F(RoomWindowLive, AMemberEnteringDuringAPerformanceSeesItInTheLivePanelAtOnce) {
  Performer alice(service, kAlice);
  alice.performanceMic = true;
  alice.Begin();
  ASSERT_TRUE(alice.OpenMedia());
  ASSERT_EQ(alice.media->ApplyUpMike(kAlice.id, media::kKindPerformance, -1), 1);
  ASSERT_TRUE(alice.FeedUntil(
      [&] { return alice.State(kAlice.id) == kMicPerformance && alice.delivered[E_MSG_KTV_RESCHEDULE_REQ] >= 1; }));
  alice.OpenSound();
  ASSERT_EQ(alice.media->OwnAudioOn(), 1);

  RoomWindow bob(service, kBob, L"小波", Host());
  ASSERT_NE(bob.room, nullptr);
  media::CActiveVideoDlg* live = nullptr;
  ASSERT_TRUE(alice.PumpUntil([&] { return bob.InRoom() && (live = bob.Logic()->LivePanel()) != nullptr; }));
  ASSERT_TRUE(alice.PumpUntil([&] { return live->IsVisible() && live->IsLive(); }))
      << "the late joiner's live panel did not go live\n"
      << service.log();
  EXPECT_EQ(bob.MicState(kAlice.id), kMicPerformance);
  EXPECT_EQ(live->BottomLine(), CString(L"爱丽丝(20001)"));
  const HWND surface = live->SurfaceHwnd();
  ASSERT_TRUE(alice.PumpUntil([&] { return platform::VideoSurfaceFrameCount(surface) > 5; }))
      << "her camera did not reach the late joiner's live panel\n"
      << service.log();
  EXPECT_TRUE(alice.PumpUntil([&] { return StampOf(Grab(surface)).has_value(); }));
  EXPECT_TRUE(alice.PumpUntil(
      [&] {
        for (int v : live->Meter().Levels())
          if (v > 0) return true;
        return false;
      },
      5s))
      << "her sound did not reach the live panel's meter";
}

// An open private microphone: carol, of a room level above the automatic
// watchers' (19), connects to it without asking; the service grants the
// watch, and her floating slot shows bob's picture and his sound's levels.
// The performer's own slot is granted too and shows his camera's preview.
// 关闭所有私麦 closes carol's slot, and the service lets it go.
TEST_F(RoomWindowMedia, AnOpenPrivateMicrophoneIsWatchedInAFloatingSlot) {
  // The frame away from the screen's corner, as a frame that is not maximised.
  ::MoveWindow(Host(), 40, 30, 1280, 800, TRUE);
  RoomWindow carol(service, kPatrol, L"卡罗尔", Host());
  ASSERT_NE(carol.room, nullptr);
  Performer bob(service, kBob);
  bob.Begin();
  ASSERT_TRUE(bob.PumpUntil([&] { return carol.InRoom() && carol.Media() && carol.MicState(kBob.id) != -100; }));
  ASSERT_TRUE(bob.OpenMedia());
  ASSERT_EQ(bob.media->ApplyUpMike(kBob.id, kKindOpenPrivate, -1), 1);
  ASSERT_TRUE(bob.FeedUntil(
      [&] { return bob.State(kBob.id) == kMicOpenPrivate && bob.delivered[E_MSG_KTV_RESCHEDULE_REQ] >= 1; }));
  // His own slot: granted by the service, showing his camera's preview.
  ASSERT_TRUE(bob.FeedUntil([&] { return bob.delivered[E_MSG_KTV_WATCHMIC_RES] >= 1; }));
  IFloatSlot* own = bob.media->FindFloatVideoDlg(kBob.id, 0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->ConnectState(), 4) << "the performer's own slot was not granted";
  EXPECT_TRUE(own->IsVisible());
  EXPECT_EQ(bob.panels.floats[0]->preview, bob.panels.preview);
  bob.OpenSound();
  ASSERT_EQ(bob.media->OwnAudioOn(), 1);

  CFloatVideoDlg* slot = nullptr;
  ASSERT_TRUE(bob.PumpUntil([&] {
    slot = dynamic_cast<CFloatVideoDlg*>(carol.Media()->FindFloatVideoDlg(kBob.id, 0));
    return slot && slot->IsWindowVisible() && slot->ConnectState() == 4;
  })) << "the watch was not granted\n"
      << service.log();
  EXPECT_EQ(carol.MicState(kBob.id), kMicOpenPrivate);
  // The first slot: its rectangle of the room, from the room's client corner.
  auto expectInItsSlot = [&](const char* when) {
    CRect room;
    ::GetWindowRect(carol.room->GetSafeHwnd(), &room);
    const PanelBox box = carol.room->GetVideoSlots()[0];
    const CRect expected(room.left + box.x, room.top + box.y, room.left + box.x + box.cx, room.top + box.y + box.cy);
    CRect at;
    slot->GetWindowRect(&at);
    EXPECT_EQ(at, expected) << when;
    CRect inside;
    EXPECT_TRUE(inside.IntersectRect(&at, &room) && inside == at) << when << ": the slot leaves the room";
  };
  expectInItsSlot("opened");
  // The frame maximised: the room moves to the screen's corner and grows; the
  // slot goes with it.
  CRect before;
  slot->GetWindowRect(&before);
  ::MoveWindow(Host(), 0, 0, 1280, 800, TRUE);
  ::MoveWindow(carol.room->GetSafeHwnd(), 0, 0, 1276, 764, TRUE);
  expectInItsSlot("after the room's resize");
  CRect after;
  slot->GetWindowRect(&after);
  EXPECT_EQ(after.top - before.top, -30) << "the slot stayed where the room was";
  const HWND surface = slot->SurfaceHwnd();
  ASSERT_TRUE(bob.PumpUntil([&] { return platform::VideoSurfaceFrameCount(surface) > 5; }))
      << "his camera did not reach the floating slot\n"
      << service.log();
  // His test pattern (too small in the slot to read its counter on the screen).
  EXPECT_TRUE(bob.PumpUntil([&] { return StampOf(platform::VideoSurfaceLastFrame(surface)).has_value(); }));
  EXPECT_TRUE(bob.PumpUntil(
      [&] {
        for (int v : slot->LevelValues())
          if (v > 0) return true;
        return false;
      },
      5s))
      << "his sound's levels did not reach the slot";
  Grab(slot->GetSafeHwnd()).save(ShotsFolder() + "/private-slot-window.png");

  // The room behind another tab (hidden as the main frame hides a frame it
  // stops showing): the frame's restore reaches it too, and its slot stays
  // hidden, not over the room shown. Its tab taken again, the slot comes
  // back with it, and a restore then leaves it there.
  const HWND room = carol.room->GetSafeHwnd();
  ::SendMessageW(room, WM_APPFRAME_SHOW, 0, 0);
  ::ShowWindow(room, SW_HIDE);
  ASSERT_FALSE(slot->IsWindowVisible());
  TellFrameShown(carol.room);
  EXPECT_FALSE(slot->IsWindowVisible()) << "the frame's restore showed the slot of a room behind another tab";
  ::ShowWindow(room, SW_SHOWNOACTIVATE);
  ::SendMessageW(room, WM_APPFRAME_SHOW, 5, 0);
  ASSERT_TRUE(slot->IsWindowVisible());
  TellFrameShown(carol.room);
  EXPECT_TRUE(slot->IsWindowVisible()) << "the frame's restore hid the slot of the room shown";

  // 关闭所有私麦: the slot closes and stays closed.
  ::SendMessageW(slot->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(3308, BN_CLICKED), 0);
  ASSERT_TRUE(bob.PumpUntil([&] { return !slot->IsWindowVisible(); }));
  ASSERT_TRUE(bob.PumpUntil([&] { return slot->ConnectState() == 0; })) << "the closing was not answered";
}

// A private microphone watched, left and taken again, by a member who is
// asked before connecting (alice, a VIP of room level 14: not an automatic
// watcher): each time her prompt's 马上连接 link sends the watch request
// and her slot shows his picture. Between the two the emptied slot stays closed,
// and it does not open by itself when he comes back. Her room left for the
// lobby and shown again (the main frame's messages) brings back the slot she
// watches, but neither one she closed by its × nor one taken for him while
// the room was away: either would open by itself with no watch asked, and
// her link would then ask nothing.
TEST_F(RoomWindowVip, AWatchedPrivateMicrophoneLeftAndTakenAgainIsWatchedAgainByItsLink) {
  RoomWindow alice(service, kAlice, L"爱丽丝", Host());
  ASSERT_NE(alice.room, nullptr);
  Performer bob(service, kBob);
  bob.Begin();
  ASSERT_TRUE(bob.PumpUntil([&] { return alice.InRoom() && alice.Media() && alice.MicState(kBob.id) != -100; }));
  auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(alice.room->GetUIStore()->GetPanel(kSlotPublicView));
  ASSERT_NE(view, nullptr);
  auto* pane = dynamic_cast<skin::web::HeadlessHtmlSurface*>(view->PublicPane().GetSurface());
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(bob.OpenMedia());
  const auto settle = [&] {
    for (int i = 0; i < 20; ++i) bob.PumpUntil([] { return true; }, 10ms);
  };
  CFloatVideoDlg* slot = nullptr;
  // He takes an open private microphone: her slot is taken for him but
  // waits, hidden, for her consent.
  const auto takes = [&] {
    ASSERT_EQ(bob.media->ApplyUpMike(kBob.id, kKindOpenPrivate, -1), 1);
    ASSERT_TRUE(bob.PumpUntil([&] { return alice.MicState(kBob.id) == kMicOpenPrivate; }));
    ASSERT_TRUE(bob.PumpUntil([&] {
      slot = dynamic_cast<CFloatVideoDlg*>(alice.Media()->FindFloatVideoDlg(kBob.id, 0));
      return slot != nullptr;
    }));
    settle();
    EXPECT_FALSE(slot->IsWindowVisible()) << "the slot opened without being asked";
    // The frame restored from its minimise meanwhile: the slot still waits.
    TellFrameShown(alice.room);
    EXPECT_FALSE(slot->IsWindowVisible()) << "the frame's restore opened the slot without her consent";
    EXPECT_EQ(slot->ConnectState(), 0) << "a watch request went out unasked";
  };
  // 马上连接 in her prompt line: the service grants the watch of an open
  // private microphone itself.
  const auto connects = [&] {
    pane->Click(QUrl("?open=1&userid=" + QString::number(kBob.id) + "&"));
    ASSERT_TRUE(bob.PumpUntil([&] { return slot->IsWindowVisible() && slot->ConnectState() == 4; }))
        << "the link's watch request was not sent or not granted\n"
        << service.log();
    CRect at;
    slot->GetWindowRect(&at);
    EXPECT_GT(at.Width(), 100);
    const HWND surface = slot->SurfaceHwnd();
    const int frames = platform::VideoSurfaceFrameCount(surface);
    ASSERT_TRUE(bob.PumpUntil([&] { return platform::VideoSurfaceFrameCount(surface) > frames + 5; }))
        << "his camera did not reach the slot\n"
        << service.log();
  };
  // 下麦: her slot is emptied and closed.
  const auto leaves = [&] {
    ASSERT_EQ(bob.media->DownMike(kBob.id), 1);
    ASSERT_TRUE(bob.PumpUntil([&] { return alice.MicState(kBob.id) == kMicOff; }));
    ASSERT_TRUE(bob.PumpUntil([&] { return alice.Media()->FindFloatVideoDlg(kBob.id, 0) == nullptr; }));
    EXPECT_FALSE(slot->IsWindowVisible()) << "the emptied slot stayed on the screen";
  };
  // The main frame shows the lobby (the room's frame hidden) and then the
  // room's tab again, as it tells the frame it shows and hides.
  const auto awayAndBack = [&](const std::function<void()>& meanwhile) {
    const HWND room = alice.room->GetSafeHwnd();
    ::ShowWindow(room, SW_HIDE);
    ::SendMessageW(room, WM_APPFRAME_SHOW, 0, 0);
    settle();
    meanwhile();
    ::ShowWindow(room, SW_SHOW);
    ::SendMessageW(room, WM_APPFRAME_SHOW, 5, 0);
    ::SendMessageW(room, WM_ROOM_FRAMESHOWN, 1, 0);
    settle();
  };

  {
    SCOPED_TRACE("first take");
    ASSERT_NO_FATAL_FAILURE(takes());
    ASSERT_NO_FATAL_FAILURE(connects());
    ASSERT_NO_FATAL_FAILURE(leaves());
  }
  {
    SCOPED_TRACE("taken again");
    ASSERT_NO_FATAL_FAILURE(takes());
    ASSERT_NO_FATAL_FAILURE(connects());
    awayAndBack([] {});
    EXPECT_TRUE(slot->IsWindowVisible()) << "the watched slot did not come back with its room";
  }
  {
    SCOPED_TRACE("closed by its x, then the room away and back");
    ::SendMessageW(slot->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1903, BN_CLICKED), 0);
    ASSERT_TRUE(bob.PumpUntil([&] { return !slot->IsWindowVisible() && slot->ConnectState() == 0; }))
        << "the closing was not answered";
    awayAndBack([] {});
    EXPECT_FALSE(slot->IsWindowVisible()) << "the slot its viewer closed came back with its room";
    ASSERT_NO_FATAL_FAILURE(connects());
  }
  {
    SCOPED_TRACE("left and taken again while the room was away");
    awayAndBack([&] {
      ASSERT_NO_FATAL_FAILURE(leaves());
      ASSERT_NO_FATAL_FAILURE(takes());
    });
    EXPECT_FALSE(slot->IsWindowVisible()) << "the slot taken while its room was away opened with the room";
    ASSERT_NO_FATAL_FAILURE(connects());
    ASSERT_NO_FATAL_FAILURE(leaves());
  }
}

// The room's media settings dialog: made hidden with the room, it applies
// the volume messages the room relays (both master sliders move), keeps its
// tabs, and opens on the mix tab again after being closed on the voice tab.
TEST_F(RoomWindowMedia, TheRoomsMediaSettingsDialogTakesTheRelayedVolumes) {
  RoomWindow bob(service, kBob, L"小波", Host());
  ASSERT_NE(bob.room, nullptr);
  Performer alice(service, kAlice);
  alice.Begin();
  ASSERT_TRUE(alice.PumpUntil([&] { return bob.InRoom() && bob.Media() != nullptr; }));
  glue::CMediaDlg* dialog = bob.Logic()->MediaDialog();
  ASSERT_TRUE(dialog && dialog->GetSafeHwnd());
  EXPECT_FALSE(dialog->IsWindowVisible());
  EXPECT_EQ(dialog->CurrentTab(), 1);
  // The option bar's master volume, relayed by the room: both pages' master sliders.
  ::SendMessageW(bob.room->GetSafeHwnd(), media::WM_ROOM_VOLUME, 0, 40);
  EXPECT_NEAR(dialog->MixPage().Slider(CSoundPage::kMasterId)->GetPos(), 40, 1);
  EXPECT_NEAR(dialog->VoicePage().Slider(CAudioPage::kMasterId)->GetPos(), 40, 1);
  EXPECT_EQ(dialog->SendMessage(WM_SETTINGS_DEVICE, 5, 0), 87) << "a device of no kind";

  dialog->ShowWindow(SW_SHOW);
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(glue::CMediaDlg::kVoiceTabId, BN_CLICKED), 0);
  EXPECT_EQ(dialog->CurrentTab(), 2);
  EXPECT_TRUE(dialog->VoicePage().IsWindowVisible());
  EXPECT_FALSE(dialog->MixPage().IsWindowVisible());
  alice.PumpUntil([] { return false; }, 200ms);
  Grab(dialog->GetSafeHwnd()).save(ShotsFolder() + "/mediadlg.png");
  dialog->SendMessage(WM_CLOSE, 0, 0);
  EXPECT_FALSE(dialog->IsWindowVisible());
  EXPECT_EQ(dialog->CurrentTab(), 1) << "closed on the voice tab, it opens on the mix tab";
  EXPECT_TRUE(dialog->MixPage().IsWindowVisible() || !dialog->IsWindowVisible());
}

// The end-to-end run's look at the real program's screen: whether the
// picture MORVIA_E2E_PICTURE shows the received test pattern; prints its
// counter. With MORVIA_E2E_ABSENT=1, passes when no pattern is shown.
TEST(RoomMediaE2E, ThePictureShowsTheTestPattern) {
  const char* path = std::getenv("MORVIA_E2E_PICTURE");
  if (!path) GTEST_SKIP() << "only for the end-to-end run";
  const QImage screen(QString::fromLocal8Bit(path));
  ASSERT_FALSE(screen.isNull()) << path;
  const auto found = FindTestPattern(screen);
  if (std::getenv("MORVIA_E2E_ABSENT")) {
    EXPECT_FALSE(found.has_value()) << "the pattern is still shown";
    return;
  }
  ASSERT_TRUE(found.has_value()) << "no test pattern on the screen";
  std::printf("pattern counter=%u at %d,%d size %dx%d\n", found->stamp.counter, found->where.x(), found->where.y(),
              found->where.width(), found->where.height());
}

// The other member of the end-to-end run (tests_e2e/video_e2e.sh): signs in,
// enters the room the real client opened, takes the public microphone and
// publishes the test pattern until the run ends it (or the stay is over).
// Skipped unless the run names the service's login port.
TEST(RoomMediaE2E, APerformerPublishesTheTestPattern) {
  const char* port = std::getenv("MORVIA_E2E_LOGIN_PORT");
  if (!port) GTEST_SKIP() << "only for the end-to-end run";
  setenv("MORVIA_MEDIA_TEST_DEVICES", "1", 1);
  setenv("MORVIA_MEDIA_NULL_AUDIO", "1", 1);
  ensureApplication();
  const char* account = std::getenv("MORVIA_E2E_ACCOUNT");
  const char* password = std::getenv("MORVIA_E2E_PASSWORD");
  const char* roomText = std::getenv("MORVIA_E2E_ROOM");
  // The microphone's kind: 0 public (the default), 2 an open private one, 3 the performance microphone.
  const char* kindText = std::getenv("MORVIA_E2E_MIC_KIND");
  const int kind = kindText ? std::atoi(kindText) : kKindPublic;
  Performer performer(static_cast<std::uint16_t>(std::atoi(port)), account ? account : "bob",
                      password ? password : "demo1002", roomText ? std::atoi(roomText) : 2001);
  performer.performanceMic = kind == kKindPerformance;
  performer.Begin();
  ASSERT_TRUE(performer.OpenMedia());
  if (kind == kKindPublic) {
    ASSERT_TRUE(performer.TakePublicMicrophone());
  } else {
    const int state = kind == kKindPerformance ? kMicPerformance : kMicOpenPrivate;
    ASSERT_EQ(performer.media->ApplyUpMike(performer.ownId, kind, -1), 1);
    ASSERT_TRUE(performer.FeedUntil([&] {
      return performer.State(performer.ownId) == state && performer.delivered[E_MSG_KTV_RESCHEDULE_REQ] >= 1;
    }));
  }
  ASSERT_EQ(performer.media->CameraStarted(), 1);
  performer.OpenSound();
  std::printf("publishing\n");
  std::fflush(stdout);
  const char* stay = std::getenv("MORVIA_E2E_STAY_MS");
  const auto limit = std::chrono::milliseconds(stay ? std::atoi(stay) : 20000);
  const char* stop = std::getenv("MORVIA_E2E_STOP_FILE");
  performer.PumpUntil([&] { return stop && std::filesystem::exists(stop); }, limit);
  ASSERT_EQ(performer.media->DownMike(performer.ownId), 1);
  performer.FeedUntil([&] { return performer.State(performer.ownId) == kMicOff; });
}

// The other member of the one-on-one end-to-end run (tests_e2e/vchat_e2e.sh):
// enters the room the real client opened, invites the client's user to a
// one-on-one video and, once it runs, decodes the client's camera into a
// surface of its own ("seeing counter=N" once the client's test pattern
// arrives), then stays until the stop file appears and ends the one-on-one.
// Skipped unless the run names the service's login port.
TEST(RoomMediaE2E, APeerAsksTheClientForAOneOnOneVideo) {
  const char* port = std::getenv("MORVIA_E2E_LOGIN_PORT");
  const char* invitee = std::getenv("MORVIA_E2E_INVITE");
  if (!port || !invitee) GTEST_SKIP() << "only for the end-to-end run";
  setenv("MORVIA_MEDIA_TEST_DEVICES", "1", 1);
  setenv("MORVIA_MEDIA_NULL_AUDIO", "1", 1);
  ensureApplication();
  const char* roomText = std::getenv("MORVIA_E2E_ROOM");
  const int roomId = roomText ? std::atoi(roomText) : 2001;
  Performer peer(static_cast<std::uint16_t>(std::atoi(port)), "bob", "demo1002", roomId);
  peer.Begin();
  // The peer's dialog: the client's picture decodes into a surface of the peer.
  struct PeerView : IOneOnOneView {
    bool Create() override { return true; }
    bool Exists() override { return true; }
    bool IsVisible() override { return shown; }
    void Show() override { shown = true; }
    void HideAll() override { shown = false; }
    void Close() override {}
    int ShowState() override { return state; }
    void SetShowState(int s) override { state = s; }
    CString PeerIdText() override { return peer; }
    void AttachOwnPreview(int, HWND) override {}
    HWND SetPeerStream(int, std::uint32_t) override { return surface; }
    void SetPeer(const TUserData& p, int) override { peer = p.idText; }
    void PostMediaState(int, bool, WPARAM, LPARAM) override {}
    void PostMediaStateToUser(std::int64_t, WPARAM, LPARAM) override {}
    void PostMediaStateToChannel(int, WPARAM, LPARAM) override {}
    HWND ShowWatched(const TUserData&, std::uint32_t, int, WPARAM, LPARAM) override { return nullptr; }
    bool shown = false;
    int state = 0;
    CString peer;
    HWND surface = nullptr;
  } view;
  view.surface = peer.panels.videos[1]->surface;
  OneOnOneVideo vchat(peer, peer.panels, *peer.media, view, [roomId] { return roomId; });
  peer.media->SetOneOnOne(&vchat);
  peer.alsoDeliver = [&](std::uint32_t type, const RvComEnvelope& envelope) { vchat.OnServerMessage(type, envelope); };
  const std::int64_t client = std::atoll(invitee);
  ASSERT_TRUE(peer.PumpUntil([&] { return peer.FindUser(client) != nullptr; })) << "the client is not in the room";
  vchat.InviteOneOnOneVideo(client);
  std::printf("invited\n");
  std::fflush(stdout);
  const char* stay = std::getenv("MORVIA_E2E_STAY_MS");
  const auto limit = std::chrono::milliseconds(stay ? std::atoi(stay) : 60000);
  ASSERT_TRUE(peer.PumpUntil([&] { return peer.State(peer.ownId) == kMicOneOnOne && view.shown; }, limit))
      << "the one-on-one did not start";
  std::printf("running\n");
  std::fflush(stdout);
  std::optional<qnmedia::PatternStamp> seen;
  ASSERT_TRUE(peer.PumpUntil(
      [&] {
        return platform::VideoSurfaceFrameCount(view.surface) > 5 &&
               (seen = StampOf(platform::VideoSurfaceLastFrame(view.surface))).has_value();
      },
      std::chrono::seconds(20)))
      << "the client's camera did not reach the peer";
  std::printf("seeing counter=%u\n", seen->counter);
  std::fflush(stdout);
  const char* stop = std::getenv("MORVIA_E2E_STOP_FILE");
  peer.PumpUntil([&] { return stop && std::filesystem::exists(stop); }, limit);
  vchat.EndVChat(UserIdToText(client));
  ASSERT_TRUE(peer.PumpUntil([&] { return peer.State(peer.ownId) == kMicOff; }));
  peer.media->SetOneOnOne(nullptr);
  std::printf("ended\n");
  std::fflush(stdout);
}

// The answer links of a request to watch alice's private microphone, clicked
// in her real room window: the chat's link table hands the link to the
// media, which answers bob's waiting request (refuse, then agree to a second
// one) and drops it; a link without its user id asks nothing.
TEST_F(RoomWindowMedia, TheWatchAnswerLinksAnswerTheWaitingRequest) {
  RoomWindow alice(service, kAlice, L"爱丽丝", Host());
  RoomWindow bob(service, kBob, L"小波", Host());
  ASSERT_NE(alice.room, nullptr);
  const auto pumpUntil = [](const std::function<bool()>& done) { return PumpWindowsUntil(done); };
  ASSERT_TRUE(pumpUntil([&] { return alice.InRoom() && alice.Media() && alice.MicState(kBob.id) != -100; }));
  auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(alice.room->GetUIStore()->GetPanel(kSlotPublicView));
  ASSERT_NE(view, nullptr);
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(view->PublicPane().GetSurface());
  ASSERT_NE(surface, nullptr);
  std::vector<RoomMedia::WatchRequest>& waiting = alice.Media()->WatchRequests();
  const QString bobId = QString::number(kBob.id);

  waiting.push_back({0, kBob.id, qncom_context_header{}});
  surface->Click(QUrl("?video=1&"));                       // no user: nothing asked
  surface->Click(QUrl("?userid=" + bobId + "&video=1&"));  // the user id must follow the video value
  for (int i = 0; i < 20; ++i) pumpUntil([] { return true; });
  ASSERT_EQ(waiting.size(), 1u);
  surface->Click(QUrl("?video=0&userid=" + bobId + "&"));
  ASSERT_TRUE(pumpUntil([&] { return waiting.empty(); })) << "the refusal did not answer the request";
  waiting.push_back({0, kBob.id, qncom_context_header{}});
  surface->Click(QUrl("?video=1&userid=" + bobId + "&"));
  ASSERT_TRUE(pumpUntil([&] { return waiting.empty(); })) << "the agreement did not answer the request";
}
