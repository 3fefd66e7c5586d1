// Sign-in on loopback, run by hand: the lobby's whole sign-in (connect,
// negotiation, login with its digest, room list, completion) against the
// floor of the bare round trips it needs on the same transport and the same
// service (connect, 16/17, 18/19, 38/39), in the same run.
#include <benchmark/benchmark.h>

#include <map>

#include "Handshake.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "app/tests/common/QtTestApp.h"
#include "lobby/LobbySignIn.h"
#include "tests_service/SignInOwner.h"

namespace {

using namespace service_test;

class NullView : public ISignInView {
 public:
  void EnableLoginControls(bool) override {}
  void ClearPassword() override {}
  void ShowLoginNotice(const CString&) override { failed = true; }
  void ShowPlainNotice(const CString&) override {}
  void ShowRefusal(std::int32_t) override { failed = true; }
  void RememberAccount(const TUserData&) override {}
  void ShowDialog() override {}
  void HideDialog() override {}
  bool AskYesNo(const CString&) override { return true; }
  bool failed = false;
};
class NullTimers : public ITimerHost {
 public:
  void StartTimer(UINT, std::int64_t) override {}
  void StopTimer(UINT) override {}
};
class CountingHooks : public ILobbyFrameHooks {
 public:
  void FillRoomTree(const RoomTreeNode&) override {}
  void ClearRoomTree() override {}
  void OnSignInCompleted(const TUserData&) override { ++completions; }
  void ShowHallHome(const CString&) override {}
  void OnOwnUserChanged(const TUserData&) override {}
  int completions = 0;
};
ServiceProcess& Service() {
  static ServiceProcess service;
  return service;
}

void BM_LobbySignIn(benchmark::State& state) {
  testsupport::EnsureQtApp("bench_lobby_signin");
  ServiceProcess& service = Service();
  for (auto _ : state) {
    SignInOwnerWnd owner;
    NullView view;
    NullTimers timers;
    CountingHooks hooks;
    LobbySignIn signIn(owner.m_hWnd, view, timers);
    owner.signIn = &signIn;
    signIn.SetFrameHooks(&hooks);
    signIn.SetLoginList({SessionClient::address(service.port("login"))});
    signIn.Login(L"alice", L"wonderland");
    if (!testsupport::PumpUntil([&] { return hooks.completions == 1 || view.failed; }) || view.failed) {
      state.SkipWithError("sign-in failed");
      break;
    }
    state.PauseTiming();
    owner.signIn = nullptr;
    signIn.StopLobbySession();
    state.ResumeTiming();
  }
}

void BM_BareRoundTrips(benchmark::State& state) {
  testsupport::EnsureQtApp("bench_lobby_signin");
  ServiceProcess& service = Service();
  for (auto _ : state) {
    SessionClient client(service.port("login"), L"alice");
    if (!client.connect()) {
      state.SkipWithError("no connection");
      break;
    }
    const SignIn in = signIn(client, kAlice.account, kAlice.password);
    MSG_ROOM_LISTEX_REQ list;
    const auto answer = client.ask(E_MSG_ROOM_LISTEX_REQ, list);
    if (in.result != 0 || answer.result != 0) {
      state.SkipWithError("round trips failed");
      break;
    }
  }
}

BENCHMARK(BM_BareRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LobbySignIn)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
