// Chat ingest: received chat records (272) to lines visible in the public
// pane, in lines per second, against appending the same HTML to a bare web
// view in the same run; and the memory of a pane after 100,000 lines, which
// the pane's resets bound.
//
// Lines are fed in batches of 50 per event-loop turn, as a busy room
// delivers them. A run ends when the page holds the last line.
//
// Run by hand (offscreen is fine):
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 ./bench_chat_ingest
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <optional>

#include <platform/window.h>
#include <platform/unicode.h>
#include <records/Records.h>

#include "chat/ChatController.h"
#include "chat/ChatPanes.h"

namespace {

constexpr int kBatch = 50;

void Pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  platform::DeliverPostedMessages();
}

QVariant Eval(QWebEnginePage* page, const QString& script) {
  std::optional<QVariant> result;
  page->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& v) { result = v; });
  QElapsedTimer t;
  t.start();
  while (!result && t.elapsed() < 30000) Pump();
  return result.value_or(QVariant());
}

bool WaitForText(QWebEnginePage* page, const QString& marker, bool present = true) {
  QElapsedTimer t;
  t.start();
  const QString script = QStringLiteral("document.body.innerHTML.indexOf('%1')>=0").arg(marker);
  while (t.elapsed() < 60000)
    if (Eval(page, script).toBool() == present) return true;
  return false;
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

void ChatIngest(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<MSG_KTV_MESSEGE_REQ> records = Records(n);
  Owner owner;
  chat::CHtmlFilterlWndH view;
  view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 560, 640}, &owner, 4000);
  Room room;
  Panels panels;
  panels.view = &view;
  chat::ChatController chat(room, panels);
  auto* web = qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(view.PublicPane().GetSafeHwnd()));
  for (auto _ : state) {
    state.PauseTiming();
    view.ClearPanes(3);
    WaitForText(web->page(), QStringLiteral("第%1句").arg(n - 1), false);
    state.ResumeTiming();
    for (int i = 0; i < n; ++i) {
      chat.OnChatMessage(records[static_cast<size_t>(i)]);
      if (i % kBatch == kBatch - 1) Pump();
    }
    if (!WaitForText(web->page(), QStringLiteral("第%1句").arg(n - 1))) {
      state.SkipWithError("the last line never showed");
      break;
    }
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// The same HTML (as the builders make it) appended to a bare web view.
void BareView(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<MSG_KTV_MESSEGE_REQ> records = Records(n);
  // Build the lines once with a recording public view.
  struct Collect : chat::IChatPanels, chat::IPublicView {
    QStringList lines;
    chat::IPublicView* PublicView() override { return this; }
    void AppendPublic(const CString& html, int, bool) override { lines << html.ToQString(); }
    void AppendGift(const CString&) override {}
  } collect;
  Room room;
  chat::ChatController builder(room, collect);
  for (const auto& r : records) builder.OnChatMessage(r);
  QWebEngineView bare;
  bare.resize(560, 640);
  bare.show();
  bare.setHtml(QStringLiteral("<html><body><div id=d></div></body></html>"));
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 20000 && !Eval(bare.page(), QStringLiteral("!!document.getElementById('d')")).toBool()) Pump();
  for (auto _ : state) {
    state.PauseTiming();
    Eval(bare.page(), QStringLiteral("document.getElementById('d').textContent=''"));
    state.ResumeTiming();
    for (int i = 0; i < collect.lines.size(); i += kBatch) {
      QString script = QStringLiteral("(function(){var d=document.getElementById('d');");
      for (int j = i; j < std::min<int>(i + kBatch, collect.lines.size()); ++j) {
        QString line = collect.lines[j];
        line.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('`'), QLatin1String("\\`"));
        line.replace(QLatin1String("${"), QLatin1String("\\${"));
        script += QStringLiteral("d.insertAdjacentHTML('beforeend',`") + line + QStringLiteral("`);");
      }
      script += QStringLiteral("window.scrollTo(0,document.body.scrollHeight);})()");
      bare.page()->runJavaScript(script);
      Pump();
    }
    if (!WaitForText(bare.page(), QStringLiteral("第%1句").arg(n - 1))) {
      state.SkipWithError("the last line never showed");
      break;
    }
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// 100,000 lines into one pane: the pane's resets keep the page small.
void Memory100k(benchmark::State& state) {
  const std::vector<MSG_KTV_MESSEGE_REQ> records = Records(1000);
  Owner owner;
  chat::CHtmlFilterlWndH view;
  view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 560, 640}, &owner, 4000);
  Room room;
  Panels panels;
  panels.view = &view;
  chat::ChatController chat(room, panels);
  auto* web = qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(view.PublicPane().GetSafeHwnd()));
  for (auto _ : state) {
    const long before = RssKb();
    for (int i = 0; i < 100000; ++i) {
      chat.OnChatMessage(records[static_cast<size_t>(i % 1000)]);
      if (i % kBatch == kBatch - 1) Pump();
    }
    WaitForText(web->page(), QStringLiteral("第999句"));
    state.counters["rss_growth_kb"] = static_cast<double>(RssKb() - before);
    state.counters["lines_in_page"] =
        Eval(web->page(), QStringLiteral("document.querySelectorAll('#qnv-doc > .w').length")).toDouble();
  }
}

}  // namespace

BENCHMARK(ChatIngest)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BareView)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Memory100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
  RegisterHtmlSchemes();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
