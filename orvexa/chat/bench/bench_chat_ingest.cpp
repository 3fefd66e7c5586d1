// Chat ingest: received chat records (272) to lines visible in the public
// pane, in lines per second, against appending the same HTML to a bare web
// view in the same run (one script call per batch); and the memory of a
// pane after 100,000 lines, which the pane's resets bound.
//
// Lines are fed in batches of 50 per event-loop turn, as a busy room
// delivers them. The page is loaded before the clock starts; a timed run
// starts from an emptied pane and ends when the page holds the last line
// and has drawn a frame since (two animation frames of the page): the lines
// are on screen, not merely queued by the control.
//
// Run by hand (offscreen is fine):
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 ./bench_chat_ingest
//     [--benchmark_repetitions=3] [--benchmark_filter='/5000']
#include <benchmark/benchmark.h>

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
  std::optional<QVariant> result;
  page->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& v) { result = v; });
  if (!WaitFor([&] { return result.has_value(); })) return std::nullopt;
  return result;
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
};

struct Panels : chat::IChatPanels {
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
    struct Collect : chat::IChatPanels, chat::IPublicView {
      QStringList lines;
      chat::IPublicView* PublicView() override { return this; }
      void AppendPublic(const CString& html, int, bool) override { lines << html.ToQString(); }
      void AppendGift(const CString&) override {}
    } collect;
    Room room;
    chat::ChatController builder(room, collect);
    for (const auto& r : records) builder.OnChatMessage(r);
    m_lines = collect.lines;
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

 private:
  QStringList m_lines;
  QWebEngineView m_view;
};

void Feed(Target& target, int n) {
  for (int i = 0; i < n; i += kBatch) {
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

void RunIngest(benchmark::State& state, Target& target) {
  const int n = static_cast<int>(state.range(0));
  if (!target.View() || !target.Load()) {
    state.SkipWithError("the page did not load");
    return;
  }
  for (auto _ : state) {
    target.Clear();
    if (!WaitFor([&] { return !target.HoldsLine(n - 1); }) || !FramePainted(target.Page())) {
      state.SkipWithError("the pane was never emptied");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    Feed(target, n);
    // The clock stops once the last line is in the page and a frame with it
    // has been drawn: what the control delivered, not what it queued.
    const bool shown = WaitFor([&] { return target.HoldsLine(n - 1); }) && FramePainted(target.Page());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    if (!shown) {
      state.SkipWithError("the last line was never shown");
      break;
    }
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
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

BENCHMARK(ChatIngest)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BareView)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(Memory100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

MORVIA_BENCH_FLOOR("ChatIngest/1000", "BareView/1000");
MORVIA_BENCH_FLOOR("ChatIngest/5000", "BareView/5000");

int main(int argc, char** argv) {
  RegisterHtmlSchemes();
  QApplication app(argc, argv);
  return morvia_bench::RunWithFloorTable(argc, argv);
}
