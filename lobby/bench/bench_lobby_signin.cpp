// Sign-in on loopback, run by hand: the lobby's whole sign-in (connect,
// negotiation, login with its digest, room list, the real room tree filled
// from it, completion) against the floor of the bare round trips it needs on
// the same transport and the same service (connect, 16/17, 18/19, 38/39), in
// the same run. The service holds the shipped hall of 200 rooms (the seed
// scripts/run uses, made by service/data/make_room_seed.py). Windows, the
// session objects and the tree window are made before the timed part; both
// sides wait for answers with the same loop, which never sleeps. Run:
//   QT_QPA_PLATFORM=offscreen MORVIA_OUT_DIR=build-rel ./bench_lobby_signin
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "FloorTable.h"
#include "Handshake.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "app/tests/common/QtTestApp.h"
#include "core/AppConfig.h"
#include "frame/LobbyListWnd.h"
#include "lobby/LobbySignIn.h"
#include "tests_service/SignInOwner.h"

namespace {

using namespace service_test;

// The shipped seed's account.
constexpr const wchar_t* kAccount = L"alice";
constexpr const wchar_t* kPassword = L"demo1001";
constexpr int kHallRooms = 200;

// Runs the event loop and delivers posted messages until the condition holds
// (false after 10 s). No sleep: a sleep would be the larger part of a
// loopback round trip.
bool Spin(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    platform::DeliverPostedMessages();
    std::this_thread::yield();
  }
  return true;
}

std::string HallSeed() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench-signin-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path out = dir / "seed-hall.json";
  const std::string command = "python3 '" MORVIA_SOURCE_DIR "/service/data/make_room_seed.py' " +
                              std::to_string(kHallRooms) + " '" + out.string() + "'";
  std::string text;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(out, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove_all(dir);
  return text;
}

ServiceProcess& Service() {
  static ServiceProcess service([] {
    ServiceOptions options;
    options.seed = HallSeed();
    return options;
  }());
  return service;
}

class NullView : public ISignInView {
 public:
  void EnableLoginControls(bool) override {}
  void ClearPassword() override {}
  void ShowLoginNotice(const CString&) override { failed = true; }
  void ShowPlainNotice(const CString&) override {}
  void ShowRefusal(std::int32_t) override { failed = true; }
  void RememberAccount(const TUserData&) override {}
  void StartUpdateChecks() override {}
  void ShowDialog() override {}
  void HideDialog() override {}
  bool AskYesNo(const CString&) override { return true; }
  bool RetriesUsedUp() override { return true; }
  void RetryLogin() override {}
  void ResetRetryState() override {}
  void UpdateSavedPassword(const CString&) override {}
  void StartKeywordFilter(const CString&, const CString&) override {}
  bool failed = false;
};
class NullTimers : public ITimerHost {
 public:
  void StartTimer(UINT, std::int64_t) override {}
  void StopTimer(UINT) override {}
};

// The lobby's hall list with its room tree, as the main frame holds it.
class Host : public CWnd {};
struct HallList {
  Host host;
  CLobbyListWnd list;
  HallList() {
    host.CreateEx(0, nullptr, L"bench", WS_POPUP | WS_VISIBLE, 50, 50, 260, 700, nullptr, 0);
    list.SetLocalNodeFile(L"/nonexistent/LocalNode.xml");
    list.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 240, 700, host.m_hWnd, 3002);
    QApplication::processEvents();
  }
  ~HallList() {
    list.DestroyWindow();
    host.DestroyWindow();
  }
};

// The frame's hooks as the main frame has them for the tree: filled from
// the room list, emptied before it is asked for.
class TreeHooks : public ILobbyFrameHooks {
 public:
  explicit TreeHooks(CLobbyListWnd& list) : m_list(list) {}
  void FillRoomTree(const RoomTreeNode& root) override { m_list.FillTree(root); }
  void ClearRoomTree() override { m_list.ClearTree(); }
  void OnSignInCompleted(const TUserData&) override { ++completions; }
  void ShowHallHome(const CString&) override {}
  void OnOwnUserChanged(const TUserData&) override {}
  void OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope>) override {}
  void OnGameInfoAnswer(std::unique_ptr<RvComEnvelope>) override {}
  void CloseAllFrames() override {}
  void OnSignedOut() override {}
  void EnterRoomByLink(const CString&) override {}
  bool OpenGameFrame(int, const CString&, const CString&) override { return false; }
  int completions = 0;

 private:
  CLobbyListWnd& m_list;
};

// Kept to the end of the process (not torn down after the window system).
HallList& Hall() {
  static HallList* hall = new HallList;
  return *hall;
}

void BM_LobbySignIn(benchmark::State& state) {
  ServiceProcess& service = Service();
  HallList& hall = Hall();
  size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto owner = std::make_unique<SignInOwnerWnd>();
    NullView view;
    NullTimers timers;
    TreeHooks hooks(hall.list);
    auto signIn = std::make_unique<LobbySignIn>(owner->m_hWnd, view, timers);
    owner->signIn = signIn.get();
    signIn->SetFrameHooks(&hooks);
    signIn->SetLoginList({SessionClient::address(service.port("login"))});
    state.ResumeTiming();
    signIn->Login(kAccount, kPassword);
    if (!Spin([&] { return hooks.completions == 1 || view.failed; }) || view.failed) {
      state.SkipWithError("sign-in failed");
      break;
    }
    state.PauseTiming();
    rows = hall.list.Tree().NodeCount();
    owner->signIn = nullptr;
    signIn->StopLobbySession();
    signIn.reset();
    owner->DestroyWindow();
    owner.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The floor: the same round trips on the same transport (RvComSession to
// the same owner-window delivery), with nothing done between them.
class FloorClient {
 public:
  explicit FloorClient(uint16_t port) : m_session(m_owner, L"floor", {SessionClient::address(port)}, 0) {}
  ~FloorClient() { m_session.Close(); }

  bool Connect() {
    m_session.Connect();
    const Received first = Next();
    return first.event && first.type == RVCOM_EVT_CONNECT;
  }
  Received ask(uint32_t type, const records::MsgRecord& record) {
    qncom* transport = m_session.GetTransport();
    if (!transport || transport->send(type, &record, nullptr) != 0) return {};
    for (;;) {
      Received r = Next();
      if (r.type == 0xFFFFFFFF || (!r.event && r.type == type + 1)) return r;
    }
  }

 private:
  Received Next() {
    if (!Spin([&] { return !m_owner.received.empty(); })) return {};
    Received r = std::move(m_owner.received.front());
    m_owner.received.pop_front();
    return r;
  }
  OwnerWnd m_owner;
  RvComSession m_session;
};

void BM_BareRoundTrips(benchmark::State& state) {
  ServiceProcess& service = Service();
  for (auto _ : state) {
    state.PauseTiming();
    auto client = std::make_unique<FloorClient>(service.port("login"));
    state.ResumeTiming();
    if (!client->Connect()) {
      state.SkipWithError("no connection");
      break;
    }
    const SignIn in = signIn(*client, "alice", "demo1001");
    MSG_ROOM_LISTEX_REQ list;
    const Received answer = client->ask(E_MSG_ROOM_LISTEX_REQ, list);
    if (in.result != 0 || answer.type != E_MSG_ROOM_LISTEX_REQ + 1 || answer.result != 0) {
      state.SkipWithError("round trips failed");
      break;
    }
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_BareRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_LobbySignIn)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

MORVIA_BENCH_FLOOR("BM_LobbySignIn", "BM_BareRoundTrips");

}  // namespace

int main(int argc, char** argv) {
  testsupport::EnsureQtApp("bench_lobby_signin");
  static CAppConfig config;
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  if (!out.isEmpty()) config.m_strSkinFolder = CString(out + "/resources/skin/skin_blue/");
  config.m_strSiteId = L"local";
  g_pAppConfig = &config;
  Service();
  Hall();
  return morvia_bench::RunWithFloorTable(argc, argv);
}
