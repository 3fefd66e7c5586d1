// A gift storm: 100 gift notices a second into a room of 1,000 members, for
// 30 s of the room's time, through the room's gift notices and their queue
// (the 50 ms tick of timer 41 runs 20 times a second) with the room's line
// builders and escaping; the panes count the lines and their bytes. One
// iteration is one second of the storm: busy_pct is the share of that second
// the user-interface thread spends on it, queue the entries waiting after
// 30 s, lines the lines written in the 30 s. The floor writes the same
// number of lines of the same length into a buffer.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <map>
#include <random>

#include "FloorTable.h"
#include "GiftCatalog.h"
#include "GiftNotice.h"
#include "GiftSend.h"
#include "util/TextUtil.h"

namespace {

using namespace gifts;

constexpr int kMembers = 1000;
constexpr int kNoticesPerSecond = 100;
// Must divide kNoticesPerSecond and not exceed it: 100 / 20 makes one tick every 5 notices, while
// a larger value would make that quotient zero and the modulo in the loop invalid.
constexpr int kTicksPerSecond = 20;
constexpr int kSeconds = 30;

// Holds both ids that the storm sends, 1001 and 1003; 1005 is listed but not sent.
const char* kCatalogue = R"(<Gifts><Gift type="热门">
  <a id="1001" name="玫瑰" unit="朵" value="1"/><a id="1003" name="巧克力" unit="盒" value="20"/>
  <a id="1005" name="钻戒" unit="枚" value="520"/></Gift></Gifts>)";

// A room without windows: whatever line the notices write ends in Line(), which only counts it, so
// the measured time holds the building of lines but no drawing. Settings, session and site values
// are empty defaults.
class StormRoom : public IGiftRoom {
 public:
  StormRoom() {
    for (int i = 0; i < kMembers; ++i) {
      TUserData u;
      u.userId = 100000 + i;
      u.idText = std::to_wstring(u.userId);
      // The angle brackets give HtmlEscape real work in each nickname.
      u.nickname = L"成员<" + std::to_wstring(i) + L">";
      u.lobbyLevelIndex = 1;
      m_users.emplace(u.userId, u);
    }
    // The map is ordered by id, so the signed-in user is member 100000, who can also be drawn as
    // sender or recipient.
    m_own = m_users.begin()->second;
  }
  const TUserData* OwnUser() const override { return &m_own; }
  // Hands out a copy of the member, so each lookup that succeeds also costs the copying of its
  // strings.
  std::optional<TUserData> FindUser(std::int64_t id) const override {
    const auto it = m_users.find(id);
    return it == m_users.end() ? std::nullopt : std::optional<TUserData>(it->second);
  }
  std::vector<TUserData> Members() const override { return {}; }
  int CountRoomGiftRecipients() const override { return kMembers; }
  void AddUser(const TUserData& u) override { m_users[u.userId] = u; }
  int LoginRoomId() const override { return 5001; }
  int LobbyRoomId() const override { return 5001; }
  bool LoggedIn() const override { return true; }
  std::wstring SiteId() const override { return L"1"; }
  std::wstring SessionId() const override { return {}; }
  std::wstring SkinFolder() const override { return {}; }
  GiftSettings Settings() const override { return {}; }
  // The clock stands still at zero; the storm's time passes only through the number of ticks.
  std::uint64_t NowMs() const override { return 0; }
  std::int64_t NowSeconds() const override { return 0; }
  bool Send(std::uint32_t, const records::MsgRecord&, void*) override { return true; }
  void Line(const std::wstring& html) {
    ++lines;
    bytes += html.size();
  }
  void SystemLine(const std::wstring& h) override { Line(h); }
  void Announcement(const std::wstring& h) override { Line(h); }
  void ScrollingLine(const std::wstring& h) override { Line(h); }
  // An empty closing line is not counted, unlike an empty line in the other methods.
  void ClosingLine(const std::wstring& h) override {
    if (!h.empty()) Line(h);
  }
  void AddChatLine(const std::wstring& h, int) override { Line(h); }
  void GiftPaneLine(const std::wstring& h) override { Line(h); }
  void PublicLine(const std::wstring& h, int) override { Line(h); }
  void BottomLine(const std::wstring& h, int) override { Line(h); }
  void StripLine(const std::wstring& h, int) override { Line(h); }
  void AddSystemMessage(const std::wstring& h) override { Line(h); }
  // Member 100005 becomes a link with userid=100005 and the escaped nickname, so the length of a
  // line depends on the members drawn.
  std::wstring FormatUserLink(const TUserData& u, bool) override {
    return L"<a href=?userid=" + u.idText.str() + L"&>" + HtmlEscape(u.nickname.str()) + L"</a>";
  }
  std::wstring ResultCodeText(std::int32_t) override { return {}; }
  // Timers are ignored because the benchmark calls OnQueueTick itself.
  void SetTimer(unsigned, unsigned) override {}
  void KillTimer(unsigned) override {}
  void FlashFrame() override {}
  bool Confirm(const std::wstring&, const std::wstring&) override { return true; }
  void OpenUrl(const std::wstring&) override {}
  std::wstring SiteValue(const std::wstring&) const override { return {}; }
  void ShowWorldGiftDlg(int) override {}
  void ShowMoneyGiftDlg(const GiftInfo&) override {}
  void ShowGroupSendGiftDlg(const GiftInfo*) override {}
  void ShowLotteryDlg() override {}
  void OpenGame(const GiftInfo&) override {}
  void OpenRedPacket() override {}
  IGiftPanelView* Panel() override { return &m_panel; }

  std::size_t lines = 0, bytes = 0;

 private:
  // A panel that exists but has no recipient chosen, so the code under test gets a non-null
  // pointer and its calls do nothing.
  struct Panel : IGiftPanelView {
    std::int64_t GetSelectedRecipient() const override { return -1; }
    void UpdateRecipient(const TUserData&, bool, bool) override {}
    void RefreshCatalogue() override {}
    void Repaint() override {}
  } m_panel;
  std::map<std::int64_t, TUserData> m_users;
  TUserData m_own;
};

// Refuses effects, accepts big gifts and drops history records, which keeps those consumers out of
// the measurement.
struct NoOutlets : IGiftOutlets {
  bool EnqueueEffect(int, int, const std::wstring&, const std::wstring&, const std::wstring&) override { return false; }
  void SetEffectsSwitch(bool) override {}
  void RecordHistory(const PropRecord&) override {}
  bool AddBigGift(const BigGiftOffer&, bool) override { return true; }
  int PlayGiftEffect(const GiftInfo&) override { return 0; }
};

// Each iteration builds a fresh room and queue and runs the whole 30 s as fast as it can: 3,000
// notices and 600 ticks.
void BM_GiftStorm(benchmark::State& state) {
  std::size_t lines = 0, queue = 0, bytes = 0;
  double busySeconds = 0;
  for (auto _ : state) {
    // Building 1,000 members and parsing the catalogue is kept out of the timing.
    state.PauseTiming();
    StormRoom room;
    NoOutlets outlets;
    GiftCatalog catalog;
    catalog.LoadText(kCatalogue, {});
    GiftSender sender(room, catalog);
    GiftNotices notices(room, catalog, outlets, sender);
    // The fixed seed gives each iteration the same members and counts, so runs can be compared.
    std::mt19937 random(7);
    int seq = 0;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int second = 0; second < kSeconds; ++second) {
      for (int i = 0; i < kNoticesPerSecond; ++i) {
        PropRecord n;
        // Sender and recipient are drawn independently and may be the same member.
        n.ie_prop.source_uid = 100000 + static_cast<int>(random() % kMembers);
        n.ie_prop.target_uid = 100000 + static_cast<int>(random() % kMembers);
        // Of 100 notices, i = 0, 3, ... 99 makes 34 of gift 1003 and leaves 66 of gift 1001.
        n.ie_prop.prop_id = (i % 3 == 0) ? 1003 : 1001;
        // Numbers run on across the seconds, so no two notices of an iteration share one.
        n.ie_prop.send_seq = ++seq;
        n.ie_prop.prop_count = n.ie_prop.prop_total = 1 + static_cast<int>(random() % 3);
        n.ie_prop.sent_count = n.ie_prop.recv_total = n.ie_prop.prop_count;
        notices.OnPropNotify(n);
        // The ticks fall between the notices, 20 a second.
        if (i % (kNoticesPerSecond / kTicksPerSecond) == 0) notices.OnQueueTick();
      }
    }
    // Summed over the iterations, then divided by their number and by 30 for busy_pct: 0.3 s per
    // iteration gives 1 percent. Setup and the destructors at the end of the body are outside this
    // sum.
    busySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Overwritten in each iteration, so the counters show the last one. The queue is read without
    // further ticks, to show what is still waiting.
    lines = room.lines;
    bytes = room.bytes;
    queue = notices.Queue().Size();
  }
  // One iteration is 30 s of the storm.
  state.counters["busy_pct"] = state.iterations() ? busySeconds / state.iterations() / kSeconds * 100.0 : 0.0;
  state.counters["queue"] = static_cast<double>(queue);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["line_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GiftStorm)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same number of lines of the same length written out.
void BM_GiftStormFloor(benchmark::State& state) {
  // A fixed line of 260 characters stands for the built ones.
  const std::wstring line(260, L'x');
  for (auto _ : state) {
    std::wstring out;
    std::size_t n = 0;
    // 30 * (100 * 2 + 20) makes 6,600 lines.
    for (int i = 0; i < kSeconds * (kNoticesPerSecond * 2 + kTicksPerSecond); ++i) {
      out.append(line);
      if (out.size() > 1 << 20) out.clear();
      ++n;
    }
    // Keeps the compiler from dropping the loop, whose results are not used otherwise.
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_GiftStormFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
MORVIA_BENCH_FLOOR("BM_GiftStorm", "BM_GiftStormFloor");

}  // namespace
