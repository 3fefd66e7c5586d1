// Chat ingest: received chat records (272) to lines visible in the public
// pane, in lines per second, against appending the same HTML to a bare web
// view in the same run (one script call per batch); and the memory of a
// pane after 100,000 lines, which the pane's resets bound.
//
// What is counted: lines actually painted. Lines are fed in batches of 50
// per event-loop turn, either as fast as the loop turns (a flood: the
// control must keep the page current and drop what a reset would clear
// anyway) or offered at a steady rate (5,000 lines a second: whether the
// path sustains it); a timed run starts from an emptied pane and ends when the page
// holds the last line and has drawn a frame since. A watcher in the page
// looks at the lines present at every animation frame (what that frame
// paints: the lines are numbered, and a pane or view holds a run of
// consecutive ones); a line counts once it was present in one frame. Lines
// the pane's reset (every 200 lines) cleared before any frame showed them,
// whether the control dropped them before sending or the page cleared them
// within one frame, do not count; nor do the bare view's lines it trimmed
// unseen. The figure "painted/s" is painted lines over the run's time; the
// iteration time reported is the time painting all n lines takes at that
// rate (run time x n / painted), so the floor table's ratio compares
// painted rates. "painted%" shows how many of the fed lines reached the
// screen, "fed/s" the raw rate of the run.
//
// Run by hand (offscreen is fine):
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 ./bench_chat_ingest
//     [--benchmark_repetitions=3] [--benchmark_filter='/20000']
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <chrono>
#include <functional>
#include <optional>

#include <platform/window.h>
#include <platform/unicode.h>
#include <records/Records.h>

#include "FloorTable.h"
#include "web/PageTemplate.h"
#include "chat/ChatController.h"
#include "chat/ChatPanes.h"

namespace {

const int kBatch = qEnvironmentVariableIntValue("BENCH_BATCH") > 0 ? qEnvironmentVariableIntValue("BENCH_BATCH") : 50;
constexpr int kWidth = 560;
constexpr int kHeight = 640;
constexpr int kTimeoutMs = 60000;

// One turn of the event loop: the web engine's and the window layer's
// messages (the pane posts its re-enable message on every reset).
void Pump(bool wait = false) {
  QCoreApplication::processEvents(wait ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
  platform::DeliverPostedMessages();
}

bool WaitFor(const std::function<bool()>& done, int ms = kTimeoutMs) {
  // Checks after every batch of events, and at least every 2 ms: no busy
  // loop stealing a core from the page's threads.
  QTimer tick;
  tick.start(2);
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    Pump(true);
  }
  return true;
}

std::optional<QVariant> Eval(QWebEnginePage* page, const QString& script) {
  auto result = std::make_shared<std::optional<QVariant>>();
  page->runJavaScript(script, QWebEngineScript::MainWorld, [result](const QVariant& v) { *result = v; });
  if (!WaitFor([&] { return result->has_value(); })) return std::nullopt;
  return *result;
}

long RssKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

class Owner : public CWnd {
 public:
  Owner() { CreateEx(0, L"bench", L"bench", WS_POPUP | WS_VISIBLE, RECT{0, 0, 560, 640}, nullptr, 0); }
};

struct Room : chat::IChatRoom {
  std::map<std::int64_t, TUserData> users;
  Room() {
    for (std::int64_t id = 1001; id < 1021; ++id) {
      TUserData& u = users[id];
      u.userId = id;
      u.idText = CString(std::to_wstring(id));
      u.nickname = CString(L"成员") + u.idText;
      u.roomLevelIndex = 5;
    }
  }
  const TUserData* OwnUser() const override { return &users.at(1001); }
  const TUserData* FindUser(std::int64_t id) const override {
    const auto it = users.find(id);
    return it == users.end() ? nullptr : &it->second;
  }
  chat::ChatSettings Settings() const override { return chat::ChatSettings(); }
  // The rest of the room does nothing here: the benchmark builds lines only.
  bool IsChatBlocked(std::int64_t) const override { return false; }
  void RemoveUser(std::int64_t) override {}
  std::int64_t RoomId() const override { return 5001; }
  CString MayorId() const override { return CString(); }
  CString MadamId() const override { return CString(); }
  chat::RoomSpeakRules SpeakRules() const override { return chat::RoomSpeakRules(); }
  const chat::KeywordData* Keywords() const override { return nullptr; }
  CString SiteValue(const CString&) const override { return CString(); }
  bool IsShown() const override { return true; }
  void FlashFrameWindow() override {}
  CString MemberIconPath(std::int64_t) const override { return CString(); }
  CString LevelPicture(std::int64_t, CString*) const override { return CString(); }
  CString HeadResource(const CString& name) const override { return name; }
  CString UserStampHtml(std::int64_t) const override { return CString(); }
  int Send(UINT, const void*, std::uint64_t) override { return -1; }
  bool CanSend() const override { return false; }
  void PostToRoom(UINT, WPARAM, LPARAM) override {}
  void PlayHornSound() override {}
  bool HasToolBar() const override { return false; }
  bool WhisperFlag() const override { return false; }
  std::int64_t ChatTarget() const override { return -1; }
  void RemoveFromRecipientLists(std::int64_t) override {}
  CString AutoReplyText() const override { return CString(); }
  CString WelcomeText() const override { return CString(); }
  void ChatFont(LOGFONTW* font, COLORREF* colour) const override { chat::InitDefaultChatFont(font, colour, true); }
};

// Panels of one public view alone.
struct OnlyPublic : chat::IChatPanels {
  chat::ISecondaryPane* SecondaryPane() override { return nullptr; }
  chat::IChatView* ChatView() override { return nullptr; }
  chat::IHornStrip* HornStrip() override { return nullptr; }
  bool AppendToWebPage(const CString&, bool) override { return false; }
};

struct Panels : OnlyPublic {
  chat::CHtmlFilterlWndH* view = nullptr;
  chat::IPublicView* PublicView() override { return view; }
};

std::vector<MSG_KTV_MESSEGE_REQ> Records(int n) {
  std::vector<MSG_KTV_MESSEGE_REQ> out(static_cast<size_t>(n));
  LOGFONTW font{};
  font.lfHeight = 14;
  font.lfWeight = 400;
  wcscpy(font.lfFaceName, L"微软雅黑");
  for (int i = 0; i < n; ++i) {
    MSG_KTV_MESSEGE_REQ& r = out[static_cast<size_t>(i)];
    r.senderId = 1002 + i % 19;
    r.kind = 0;
    r.time = 1765656930;
    const std::wstring text = L"第" + std::to_wstring(i) + L"句 大家好，今天的歌真好听[/3]";
    r.message = platform::ToU16(BuildChatRichText(CString(text), font, RGB(30, 30, 30)).str());
  }
  return out;
}

// A public view that keeps the lines the builders make (as script text's
// write operations when `ops` is set).
struct CollectLines : OnlyPublic, chat::IPublicView {
  QStringList lines;
  QJsonArray* ops = nullptr;
  chat::IPublicView* PublicView() override { return this; }
  void AppendPublic(const CString& html, int, bool) override {
    if (ops)
      ops->append(QJsonArray{QStringLiteral("write"), html.ToQString()});
    else
      lines << html.ToQString();
  }
  void AppendGift(const CString&) override {}
};

// The lines of `records` as the chat controller builds them.
QStringList BuiltLines(const std::vector<MSG_KTV_MESSEGE_REQ>& records) {
  CollectLines collect;
  Room room;
  chat::ChatController builder(room, collect);
  for (const auto& r : records) builder.OnChatMessage(r);
  return collect.lines;
}

// What the timing drives: n lines in batches of kBatch, one batch per turn.
class Target {
 public:
  virtual ~Target() = default;
  virtual QWidget* View() = 0;
  virtual QWebEnginePage* Page() = 0;
  virtual bool Load() = 0;
  virtual void Clear() = 0;
  virtual void AppendBatch(int first, int count) = 0;
  // Whether the page holds the line of number i (a check of the last line
  // only, not of the whole body).
  virtual bool HoldsLine(int i) = 0;
  // A script expression for the element whose children are the lines.
  virtual QString LineHolder() const = 0;
};

// The client's path: records through the chat controller into the public
// pane of the public view.
class ChatTarget final : public Target {
 public:
  explicit ChatTarget(const std::vector<MSG_KTV_MESSEGE_REQ>& records) : m_records(records) {
    m_view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, &m_owner, 4000);
    m_panels.view = &m_view;
    m_chat = std::make_unique<chat::ChatController>(m_room, m_panels);
  }
  QWidget* View() override { return platform::WidgetFromHandle(m_view.PublicPane().GetSafeHwnd()); }
  QWebEnginePage* Page() override {
    auto* web = qobject_cast<QWebEngineView*>(View());
    return web ? web->page() : nullptr;
  }
  bool Load() override {
    // The pane holds appends until its document has loaded; its page object
    // is there once a line has gone through.
    m_view.ClearPanes(3);
    return Page() && WaitFor([&] {
             const auto ready = Eval(Page(), QStringLiteral("typeof qnvHost==='object'"));
             return ready && ready->toBool();
           });
  }
  void Clear() override { m_view.ClearPanes(3); }
  void AppendBatch(int first, int count) override {
    for (int i = first; i < first + count; ++i) m_chat->OnChatMessage(m_records[static_cast<size_t>(i)]);
  }
  bool HoldsLine(int i) override {
    const auto r =
        Eval(Page(), QStringLiteral("(function(){var d=document.getElementById('qnv-doc');"
                                    "var l=d&&d.lastElementChild;return !!l&&l.textContent.indexOf('第%1句')>=0;})()")
                         .arg(i));
    return r && r->toBool();
  }
  QString LineHolder() const override { return QStringLiteral("document.getElementById('qnv-doc')"); }
  chat::ChatController& Chat() { return *m_chat; }

 private:
  const std::vector<MSG_KTV_MESSEGE_REQ>& m_records;
  Owner m_owner;
  chat::CHtmlFilterlWndH m_view;
  Room m_room;
  Panels m_panels;
  std::unique_ptr<chat::ChatController> m_chat;
};

// The floor: a bare web view, the same HTML (as the builders make it)
// inserted by one script call per batch, keeping at most as many lines as
// the pane does between its resets, and scrolled to the end.
class BareTarget final : public Target {
 public:
  explicit BareTarget(const std::vector<MSG_KTV_MESSEGE_REQ>& records) {
    m_lines = BuiltLines(records);
    m_view.setGeometry(0, 0, kWidth, kHeight);
    m_view.show();
  }
  QWidget* View() override { return &m_view; }
  QWebEnginePage* Page() override { return m_view.page(); }
  bool Load() override {
    bool loaded = false;
    QObject::connect(m_view.page(), &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
    m_view.setHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body></body></html>"));
    const bool ok = WaitFor([&] { return loaded; });
    QObject::disconnect(m_view.page(), &QWebEnginePage::loadFinished, nullptr, nullptr);
    return ok;
  }
  void Clear() override { m_view.page()->runJavaScript(QStringLiteral("document.body.textContent=''")); }
  void AppendBatch(int first, int count) override {
    QJsonArray batch;
    for (int i = first; i < first + count && i < m_lines.size(); ++i) batch.append(m_lines[i]);
    const QString literal = QString::fromUtf8(QJsonDocument(batch).toJson(QJsonDocument::Compact));
    m_view.page()->runJavaScript(
        QStringLiteral(
            "(function(a){var b=document.body;for(var i=0;i<a.length;++i){var d=document.createElement('div');"
            "d.innerHTML=a[i];b.appendChild(d);}while(b.childElementCount>200)b.firstElementChild.remove();"
            "var e=document.scrollingElement||b;e.scrollTop=e.scrollHeight;})(%1)")
            .arg(literal));
  }
  bool HoldsLine(int i) override {
    const auto r = Eval(m_view.page(), QStringLiteral("(function(){var l=document.body.lastElementChild;"
                                                      "return !!l&&l.textContent.indexOf('第%1句')>=0;})()")
                                           .arg(i));
    return r && r->toBool();
  }
  QString LineHolder() const override { return QStringLiteral("document.body"); }

 private:
  QStringList m_lines;
  QWebEngineView m_view;
};

// n lines in batches of kBatch, one batch a turn: as fast as the loop
// turns (rate 0, a flood), or offered at `rate` lines a second (a batch
// when its time has come), as a busy room's records arrive.
void Feed(Target& target, int n, int rate) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i += kBatch) {
    if (rate > 0) {
      const auto due = start + std::chrono::microseconds(static_cast<long long>(i) * 1000000 / rate);
      WaitFor([&] { return std::chrono::steady_clock::now() >= due; });
    }
    target.AppendBatch(i, std::min(kBatch, n - i));
    Pump();
  }
}

// Whether a frame has been drawn since the call: two animation frames of the
// page (the second runs once the first one's frame has been produced).
bool FramePainted(QWebEnginePage* page) {
  if (!Eval(page, QStringLiteral("window.benchFrame=0;requestAnimationFrame(function(){"
                                 "requestAnimationFrame(function(){window.benchFrame=1;});});0")))
    return false;
  return WaitFor([&] {
    const auto done = Eval(page, QStringLiteral("window.benchFrame===1"));
    return done && done->toBool();
  });
}

// The watcher: at every animation frame, before the frame is drawn, marks
// the run of numbered lines the holder has (the first and the last line
// with a number; lines are numbered "第<i>句" and held in order).
bool StartWatch(Target& target, int n) {
  const QString script =
      QStringLiteral(
          "(function(){var w=window.benchWatch;if(w)w.stop=1;"
          "w=window.benchWatch={seen:new Uint8Array(%1),stop:0,frames:0};"
          "function num(e){var m=e&&/\u7b2c(\\d+)\u53e5/.exec(e.textContent);return m?+m[1]:-1;}"
          "function tick(){if(w.stop)return;var h=%2;if(h){var a=-1,e=h.firstElementChild;"
          "for(var k=0;e&&a<0&&k<8;++k,e=e.nextElementSibling)a=num(e);var b=num(h.lastElementChild);"
          "if(a>=0&&b>=a)for(var i=a;i<=b&&i<%1;++i)w.seen[i]=1;}++w.frames;requestAnimationFrame(tick);}"
          "requestAnimationFrame(tick);return 1;})()")
          .arg(n)
          .arg(target.LineHolder());
  const auto r = Eval(target.Page(), script);
  return r && r->toInt() == 1;
}

int PaintedLines(Target& target) {
  const auto r = Eval(target.Page(), QStringLiteral("(function(){var w=window.benchWatch,c=0;w.stop=1;"
                                                    "for(var i=0;i<w.seen.length;++i)c+=w.seen[i];return c;})()"));
  return r ? r->toInt() : -1;
}

void RunIngest(benchmark::State& state, Target& target) {
  const int n = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  if (!target.View() || !target.Load()) {
    state.SkipWithError("the page did not load");
    return;
  }
  double painted = 0, took = 0;
  for (auto _ : state) {
    target.Clear();
    if (!WaitFor([&] { return !target.HoldsLine(n - 1); }) || !FramePainted(target.Page()) || !StartWatch(target, n)) {
      state.SkipWithError("the pane was never emptied");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    Feed(target, n, rate);
    // The clock stops once the last line is in the page and a frame with it
    // has been drawn: what the control delivered, not what it queued.
    const bool shown = WaitFor([&] { return target.HoldsLine(n - 1); }) && FramePainted(target.Page());
    const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
    const int seen = PaintedLines(target);
    if (!shown || seen <= 0) {
      state.SkipWithError("the last line was never shown");
      break;
    }
    painted += seen;
    took += run.count();
    state.SetIterationTime(run.count() * n / seen);
  }
  if (took <= 0) return;
  const double runs = static_cast<double>(state.iterations());
  state.counters["painted/s"] = painted / took;
  state.counters["painted%"] = 100.0 * painted / (runs * n);
  state.counters["fed/s"] = runs * n / took;
}

void ChatIngest(benchmark::State& state) {
  const std::vector<MSG_KTV_MESSEGE_REQ> records = Records(static_cast<int>(state.range(0)));
  ChatTarget target(records);
  RunIngest(state, target);
}

void BareView(benchmark::State& state) {
  const std::vector<MSG_KTV_MESSEGE_REQ> records = Records(static_cast<int>(state.range(0)));
  BareTarget target(records);
  RunIngest(state, target);
}

// Where the page's time goes, per line: the script that puts 200 lines
// into the page (for the pane its sanitiser, for the bare view innerHTML)
// and the style and layout that follows, measured inside the page, 25
// rounds of 200 lines (the pane's reset size) from an empty holder.
void PageCost(benchmark::State& state, Target& target, const QString& fill) {
  const std::vector<MSG_KTV_MESSEGE_REQ> records = Records(200);
  const QStringList lines = BuiltLines(records);
  if (!target.View() || !target.Load() ||
      !Eval(target.Page(), QStringLiteral("window.benchLines=%1;0")
                               .arg(QString::fromUtf8(
                                   QJsonDocument(QJsonArray::fromStringList(lines)).toJson(QJsonDocument::Compact))))) {
    state.SkipWithError("the page did not load");
    return;
  }
  // Medians of the rounds: the machine is shared, single rounds stall.
  const QString script =
      QStringLiteral(
          "(function(){var L=window.benchLines,s=[],l=[];for(var r=0;r<25;++r){var a=performance.now();%1"
          "var b=performance.now();void document.documentElement.scrollHeight;s.push(b-a);l.push(performance.now()-b);}"
          "function med(v){v.sort(function(x,y){return x-y;});return v[v.length>>1];}return [med(s),med(l)];})()")
          .arg(fill);
  for (auto _ : state) {
    const auto r = Eval(target.Page(), script);
    if (!r) {
      state.SkipWithError("no answer");
      break;
    }
    const QVariantList v = r->toList();
    state.counters["script_us/line"] = v.value(0).toDouble() * 1000 / 200;
    state.counters["layout_us/line"] = v.value(1).toDouble() * 1000 / 200;
  }
}

void PaneCost(benchmark::State& state) {
  const std::vector<MSG_KTV_MESSEGE_REQ> none;
  ChatTarget target(none);
  if (qEnvironmentVariableIsSet("BENCH_FILL")) return PageCost(state, target, qEnvironmentVariable("BENCH_FILL"));
  PageCost(state, target,
           QStringLiteral("var o=[['reset',{styleSheet:document.getElementById('qnv-own').textContent}]];"
                          "for(var i=0;i<L.length;++i)o.push(['write',L[i]]);qnvHost.apply(o);"));
}

void BareCost(benchmark::State& state) {
  const std::vector<MSG_KTV_MESSEGE_REQ> none;
  BareTarget target(none);
  PageCost(state, target,
           QStringLiteral("var h=document.body;h.textContent='';for(var i=0;i<L.length;++i){"
                          "var d=document.createElement('div');d.innerHTML=L[i];h.appendChild(d);}"));
}

// The client's own cost per line, without the page: the received frame
// decoded, the record through the chat controller (line building and
// escaping), the line as a write operation and the operations of a batch as
// the script text the pane sends. Run under a profiler to see where it goes.
void LineCost(benchmark::State& state) {
  const std::vector<MSG_KTV_MESSEGE_REQ> records = Records(1000);
  std::vector<std::vector<uint8_t>> frames;
  for (const auto& r : records) {
    records::FrameHead head;
    head.type = 272;
    frames.emplace_back();
    if (!records::EncodeFrame(head, &r, frames.back())) {
      state.SkipWithError("a record did not encode");
      return;
    }
  }
  QJsonArray ops;
  CollectLines collect;
  collect.ops = &ops;
  Room room;
  chat::ChatController chat(room, collect);
  size_t bytes = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < frames.size(); ++i) {
      records::DecodedFrame frame;
      if (!records::DecodeFrame(frames[i].data(), frames[i].size(), frame)) {
        state.SkipWithError("a frame did not decode");
        return;
      }
      chat.OnChatMessage(static_cast<const MSG_KTV_MESSEGE_REQ&>(*frame.record));
      if (ops.size() == kBatch) {
        bytes += skin::web::ScriptLiteral(ops).size();
        ops = QJsonArray();
      }
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(frames.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// 100,000 lines into one pane: the pane's resets keep the page small.
void Memory100k(benchmark::State& state) {
  const std::vector<MSG_KTV_MESSEGE_REQ> records = Records(1000);
  ChatTarget target(records);
  if (!target.Load()) {
    state.SkipWithError("the page did not load");
    return;
  }
  for (auto _ : state) {
    const long before = RssKb();
    for (int i = 0; i < 100000; i += kBatch) {
      target.AppendBatch(i % 1000, kBatch);
      Pump();
    }
    if (!WaitFor([&] { return target.HoldsLine(999); })) {
      state.SkipWithError("the last line never reached the page");
      break;
    }
    state.counters["rss_growth_kb"] = static_cast<double>(RssKb() - before);
    const auto lines = Eval(target.Page(), QStringLiteral("document.querySelectorAll('#qnv-doc > .w').length"));
    state.counters["lines_in_page"] = lines ? lines->toDouble() : -1;
  }
}

}  // namespace

// {lines, offered lines a second (0: a flood)}, three timed runs each.
void IngestRuns(benchmark::internal::Benchmark* b) {
  b->Args({1000, 0})->Args({20000, 0})->Args({20000, 5000});
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
}
BENCHMARK(ChatIngest)->Apply(IngestRuns);
BENCHMARK(BareView)->Apply(IngestRuns);
BENCHMARK(LineCost)->Unit(benchmark::kMillisecond);
BENCHMARK(PaneCost)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BareCost)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Memory100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

MORVIA_BENCH_FLOOR("ChatIngest/1000/0", "BareView/1000/0");
MORVIA_BENCH_FLOOR("ChatIngest/20000/0", "BareView/20000/0");
MORVIA_BENCH_FLOOR("ChatIngest/20000/5000", "BareView/20000/5000");

int main(int argc, char** argv) {
  RegisterHtmlSchemes();
  QApplication app(argc, argv);
  return morvia_bench::RunWithFloorTable(argc, argv);
}
