// Entering a room of 1,000 members: from the bytes of the login answer to a
// filled user table and a sorted member list, against decoding the same
// answer alone (the floor). And user notifications (enter and leave) posted
// at 1,000 a second from another thread into a room of 1,000 members: the
// counter max_queue is the longest the window's queue got.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "FloorTable.h"
#include "records/WireCodec.h"
#include "room/MemberOrder.h"
#include "room/RoomCore.h"

namespace {

std::vector<uint8_t> LoginAnswerBytes(int members) {
  MSG_KTV_LOGIN_RES res;
  res.times.push_back(1'700'000'000);
  res.intervals.push_back(30);
  std::vector<IE_USER> users;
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

// The member panel keeps its own copy of every member, sorted, as the
// member list does (it copies into its row records).
struct SortingPanel : room::IMemberPanel {
  std::vector<TUserData> rows;
  void SetUsers(const std::vector<TUserData>& users) override {
    rows = users;
    room::SortMembers(rows);
  }
  void SetUserList(const std::vector<const TUserData*>& users) override {
    std::vector<const TUserData*> order = users;
    room::SortMembers(order);
    rows.clear();
    rows.reserve(order.size());
    for (const TUserData* u : order) rows.push_back(*u);
  }
  void AddUser(const TUserData& u) override {
    const auto at = std::lower_bound(rows.begin(), rows.end(), u,
                                     [](const TUserData& a, const TUserData& b) { return room::CompareMembers(a, b); });
    rows.insert(at, u);
  }
  void RemoveUser(std::int64_t id) override {
    std::erase_if(rows, [id](const TUserData& r) { return r.userId == id; });
  }
};
struct QuietPanes : room::IRoomPanes {
  void AppendPublic(const std::wstring&, int) override {}
  void AppendBottom(const std::wstring&, int) override {}
  void AddChatLine(const std::wstring&, int, int) override {}
  void AddSystemTip(const std::wstring&, const std::wstring&) override {}
  void AddRoomNoticeList(const std::vector<std::wstring>&, int) override {}
  void SetChatPlaceholder(const std::wstring&) override {}
  void ShowPerformanceMic(bool) override {}
};
struct QuietTimers : room::IRoomTimers {
  void SetTimer(unsigned, unsigned) override {}
  void KillTimer(unsigned) override {}
};
struct QuietHandlers : room::IChatHandler, room::IMediaHandler, room::IFeatureHandler {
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
  SortingPanel panel;
  QuietPanes panes;
  QuietTimers timers;
  QuietHandlers handlers;
  std::unique_ptr<room::RoomCore> core;
  BenchRoom() {
    room::RoomPorts p;
    p.members = &panel;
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
    core->Shutdown();  // no watchdog thread in the measurement
  }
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

void BM_EnterRoom(benchmark::State& state) {
  const std::vector<uint8_t> bytes = LoginAnswerBytes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    BenchRoom room;
    room.Enter(bytes);
    if (room.panel.rows.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("table not filled");
    benchmark::DoNotOptimize(room.panel.rows.data());
  }
}
BENCHMARK(BM_EnterRoom)->Arg(1000)->Unit(benchmark::kMillisecond);
MORVIA_BENCH_FLOOR("BM_EnterRoom/1000", "BM_DecodeLoginAnswer/1000");

// 276 enter and leave at 1,000 a second from a sender thread; the room
// handles them on this thread as the window would, draining a bounded poll.
void BM_UserNotifyAt1000PerSecond(benchmark::State& state) {
  const std::vector<uint8_t> bytes = LoginAnswerBytes(1000);
  for (auto _ : state) {
    BenchRoom room;
    room.Enter(bytes);

    std::mutex lock;
    std::vector<std::unique_ptr<MSG_KTV_USER_NOTIFY>> queue;
    std::atomic<bool> done{false};
    std::size_t maxQueue = 0;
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
      for (auto& n : batch) room.Deliver(std::move(n), E_MSG_KTV_USER_NOTIFY);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sender.join();
    state.counters["max_queue"] = static_cast<double>(maxQueue);
    state.counters["members_after"] = static_cast<double>(room.core->Users().Size());
  }
}
BENCHMARK(BM_UserNotifyAt1000PerSecond)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
