// Entering a room of 1,000 members: from the bytes of the login answer to a
// filled user table and a filled, sorted member list in the room's real
// member panel (CMemberWnd, a hidden window, with the room's member order and
// level-picture lookup), the rows its page shows read as its first paint
// reads them, against decoding the same answer alone (the floor). Leaving
// the room again (the watchdog thread stopped, the room freed, the panel
// emptied for the next room) is not timed. BM_EnterRoomCore hands the list to a panel that keeps nothing: the room
// logic's own share. And user notifications (enter and leave) posted at
// 1,000 a second from another thread into a room of 1,000 members: max_queue
// is the longest the window's queue got, busy_pct the share of the time the
// user-interface thread spent handling them.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "FloorTable.h"
#include "MemberWnd.h"
#include "records/WireCodec.h"
#include "room/MemberOrder.h"
#include "room/RoomCore.h"

#include <platform/window.h>

namespace {

std::vector<uint8_t> LoginAnswerBytes(int members) {
  MSG_KTV_LOGIN_RES res;
  res.times.push_back(1'700'000'000);
  res.intervals.push_back(30);
  records::List<IE_USER> users;
  static const int kLevels[] = {0, 100, 150, 200, 230, 300, 400, 500, 700, 1000, 1100, 1600};
  for (int i = 0; i < members; ++i) {
    IE_USER u;
    u.userId = 800000 + i;
    u.nickname = u"模拟成员" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
    u.levelCode = kLevels[i % 12];
    u.roomLevelCode = static_cast<uint32_t>(kLevels[(i / 3) % 12]);
    u.avatar = static_cast<uint16_t>(1 + i % 40);
    users.push_back(std::move(u));
  }
  res.userGroups.push_back(std::move(users));
  IE_ROOMINFO room;
  room.roomId = 5001;
  room.roomName = u"星光大道";
  res.rooms.push_back(room);
  std::vector<uint8_t> bytes;
  records::FrameHead head;
  head.type = E_MSG_KTV_LOGIN_RES;
  records::EncodeFrame(head, &res, bytes);
  return bytes;
}

// The level pictures as the client finds them: "<code>.gif" among the head
// pictures of four folders, the first three without it.
std::filesystem::path g_heads;
bool LookupHead(int code, MemberHead* out) {
  if (code <= 0) return false;
  char name[32];
  std::snprintf(name, sizeof name, "%d.gif", code);
  for (const char* folder : {"update", "update2", "site", "res"}) {
    const std::filesystem::path path = g_heads / folder / "head" / name;
    if (std::filesystem::exists(path)) {
      out->picture = CString(path.wstring().c_str());
      return true;
    }
  }
  return false;
}
void MakeHeads() {
  g_heads = std::filesystem::temp_directory_path() / ("bench_room_enter." + std::to_string(::getpid()));
  std::filesystem::create_directories(g_heads / "res" / "head");
  for (int code : {100, 150, 200, 230, 300, 400, 500, 700, 1000, 1100, 1300, 1600})
    if (std::FILE* f = std::fopen((g_heads / "res" / "head" / (std::to_string(code) + ".gif")).c_str(), "w"))
      std::fclose(f);
}

// The room's port to the member panel, as the room's wiring makes it: the
// window's panel copies what it keeps during each call.
struct PanelPort : room::NoMemberPanel {
  ::IMemberPanel* panel = nullptr;
  static std::vector<const TUserData*> Pointers(const std::vector<TUserData>& users) {
    std::vector<const TUserData*> list;
    list.reserve(users.size());
    for (const TUserData& u : users) list.push_back(&u);
    return list;
  }
  void SetUsers(const std::vector<TUserData>& users) override { panel->SetUsers(Pointers(users)); }
  void SetUserList(const std::vector<const TUserData*>& users) override { panel->SetUsers(users); }
  void AddUsers(const std::vector<TUserData>& users) override { panel->AddUsers(Pointers(users)); }
  void AddUser(const TUserData& u) override { panel->AddUser(u); }
  void AddOrUpdateUser(const TUserData& u) override { panel->AddOrUpdateUser(u); }
  void RemoveUser(std::int64_t id) override {
    TUserData user;
    user.userId = id;
    user.idText = UserIdToText(id);
    panel->RemoveUser(user);
  }
  void ClearUsers() override { panel->ClearUsers(); }
};

// A panel that keeps nothing: what the room logic costs alone.
struct CountingPort : room::NoMemberPanel {
  std::size_t rows = 0;
  void SetUserList(const std::vector<const TUserData*>& users) override { rows = users.size(); }
  void AddUsers(const std::vector<TUserData>&) override {}
  void AddUser(const TUserData&) override { ++rows; }
  void RemoveUser(std::int64_t) override { --rows; }
};

// The room window's member panel: a window made once by main().
CMemberWnd* g_panel = nullptr;
CMemberWnd& Panel() { return *g_panel; }

struct QuietPanes : room::NoRoomPanes {
  void AppendPublic(const std::wstring&, int) override {}
  void AppendBottom(const std::wstring&, int) override {}
  void AddChatLine(const std::wstring&, int, int) override {}
  void AddSystemTip(const std::wstring&, const std::wstring&) override {}
  void AddRoomNoticeList(const std::vector<std::wstring>&, int) override {}
  void SetChatPlaceholder(const std::wstring&) override {}
  void ShowPerformanceMic(bool) override {}
};
struct QuietTimers : room::NoRoomTimers {
  void SetTimer(unsigned, unsigned) override {}
  void KillTimer(unsigned) override {}
};
struct QuietHandlers : room::NoChatHandler, room::NoMediaHandler, room::IFeatureHandler {
  void ApplyStampInfo(const IE_USER&) override {}
  void OnUserLeft(std::int64_t) override {}
  void SendWelcomeText(std::int64_t) override {}
  void OnServerMessage(std::uint32_t, const RvComEnvelope&) override {}
  void OnConnectionClosed() override {}
  void RemoveUserStamp(std::int64_t) override {}
  void OnTimer(unsigned) override {}
  void OnChangeNotice(const std::wstring&, const std::wstring&, bool) override {}
};

struct BenchRoom {
  PanelPort port;
  CountingPort counting;
  QuietPanes panes;
  QuietTimers timers;
  QuietHandlers handlers;
  std::unique_ptr<room::RoomCore> core;
  explicit BenchRoom(bool realPanel = true) {
    port.panel = &Panel();
    room::RoomPorts p;
    p.members = realPanel ? static_cast<room::IMemberPanel*>(&port) : &counting;
    p.panes = &panes;
    p.timers = &timers;
    p.chat = &handlers;
    p.media = &handlers;
    p.features = &handlers;
    core = std::make_unique<room::RoomCore>(p);
    TUserData own;
    own.userId = 20001;
    own.idText = L"20001";
    core->SetOwnUser(own);
  }
  // From the login answer's bytes to a filled table and member list.
  void Enter(const std::vector<uint8_t>& bytes) {
    records::DecodedFrame frame;
    records::DecodeFrame(bytes.data(), bytes.size(), frame);
    Deliver(std::move(frame.record), E_MSG_KTV_LOGIN_RES);
  }
  // Stops the watchdog thread that entering started.
  void Leave() { core->Shutdown(); }
  void Deliver(std::unique_ptr<records::MsgRecord> record, int type) {
    auto env = std::make_unique<RvComEnvelope>();
    env->type = type;
    env->record = std::move(record);
    core->OnServerMessage(WM_RVCOM_MSG + type, std::move(env));
  }
};

void BM_DecodeLoginAnswer(benchmark::State& state) {
  const std::vector<uint8_t> bytes = LoginAnswerBytes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    records::DecodedFrame frame;
    records::DecodeFrame(bytes.data(), bytes.size(), frame);
    benchmark::DoNotOptimize(frame.record.get());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeLoginAnswer)->Arg(1000)->Unit(benchmark::kMillisecond);

std::size_t ListedRows() { return Panel().Page(kTabAll).Model().Size(); }

// The rows the all-users page shows, read as its first paint reads them
// (each with its pictures filled in); the first row's address.
const MemberInfo* ShownRows() {
  const CMemberPage& page = Panel().Page(kTabAll);
  CRect rc;
  page.GetClientRect(&rc);
  const int shown = std::max(1, rc.Height() / 20 + 1);
  const MemberInfo* first = page.Model().RowRecord(0);
  for (int row = 1; row < shown; ++row) benchmark::DoNotOptimize(page.Model().RowRecord(row));
  return first;
}

void BM_EnterRoom(benchmark::State& state) {
  const std::vector<uint8_t> bytes = LoginAnswerBytes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto room = std::make_unique<BenchRoom>();
    room->Enter(bytes);
    if (ListedRows() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("member list not filled");
    benchmark::DoNotOptimize(ShownRows());
    // Leaving the room is not part of entering it; and a room's window
    // comes with an empty member panel, as the shared one is left here.
    state.PauseTiming();
    room->Leave();
    room.reset();
    Panel().ClearUsers();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EnterRoom)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_EnterRoomCore(benchmark::State& state) {
  const std::vector<uint8_t> bytes = LoginAnswerBytes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto room = std::make_unique<BenchRoom>(false);
    room->Enter(bytes);
    if (room->counting.rows != static_cast<std::size_t>(state.range(0))) state.SkipWithError("table not filled");
    state.PauseTiming();
    room->Leave();
    room.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EnterRoomCore)->Arg(1000)->Unit(benchmark::kMillisecond);
MORVIA_BENCH_FLOOR("BM_EnterRoom/1000", "BM_DecodeLoginAnswer/1000");

// 276 enter and leave at 1,000 a second from a sender thread; the room
// handles them on this thread as the window would, draining a bounded poll.
void BM_UserNotifyAt1000PerSecond(benchmark::State& state) {
  const std::vector<uint8_t> bytes = LoginAnswerBytes(1000);
  for (auto _ : state) {
    BenchRoom room;
    room.Enter(bytes);
    room.Leave();  // no watchdog thread in the measurement

    std::mutex lock;
    std::vector<std::unique_ptr<MSG_KTV_USER_NOTIFY>> queue;
    std::atomic<bool> done{false};
    std::size_t maxQueue = 0;
    std::chrono::steady_clock::duration busy{};
    const auto begun = std::chrono::steady_clock::now();
    const int total = static_cast<int>(state.range(0));
    std::thread sender([&] {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < total; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * i));
        auto n = std::make_unique<MSG_KTV_USER_NOTIFY>();
        n->flag = (i % 2) ? 2 : 0;  // enter, then leave, of a fresh member
        IE_USER u;
        u.userId = 900000 + i / 2;
        u.nickname = u"来客";
        u.levelCode = 300;
        n->users.push_back({u});
        std::lock_guard g(lock);
        queue.push_back(std::move(n));
      }
      done = true;
    });
    while (!done || !queue.empty()) {
      std::vector<std::unique_ptr<MSG_KTV_USER_NOTIFY>> batch;
      {
        std::lock_guard g(lock);
        maxQueue = std::max(maxQueue, queue.size());
        batch.swap(queue);
      }
      const auto handling = std::chrono::steady_clock::now();
      for (auto& n : batch) room.Deliver(std::move(n), E_MSG_KTV_USER_NOTIFY);
      busy += std::chrono::steady_clock::now() - handling;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sender.join();
    state.counters["max_queue"] = static_cast<double>(maxQueue);
    state.counters["members_after"] = static_cast<double>(room.core->Users().Size());
    state.counters["listed_after"] = static_cast<double>(ListedRows());
    state.counters["busy_pct"] = 100.0 * std::chrono::duration<double>(busy).count() /
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  }
}
BENCHMARK(BM_UserNotifyAt1000PerSecond)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  MakeHeads();
  SetMemberOrder(&room::MemberOrderLess);
  SetMemberHeadLookup(&LookupHead);
  int result = 0;
  {
    CWnd host;
    host.CreateEx(0, nullptr, nullptr, WS_POPUP, 0, 0, 1366, 768, nullptr, 0);
    CMemberWnd panel;
    panel.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 249, 600, host.GetSafeHwnd(), 1);
    g_panel = &panel;
    result = morvia_bench::RunWithFloorTable(argc, argv);
    g_panel = nullptr;
  }
  std::error_code ignored;
  std::filesystem::remove_all(g_heads, ignored);
  return result;
}
