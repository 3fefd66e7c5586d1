// Appending chat lines to a web view that keeps the last 500, against the
// same lines appended to a plain QTextBrowser. Lines are fed in batches, one
// batch per event-loop turn, as a busy room produces them; a run ends when
// the page has taken the last line. Run by hand (offscreen is fine):
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 ./bench_html_append
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTextBrowser>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <platform/window.h>

#include "HtmlCtrl.h"

namespace {

constexpr int kLines = 10000;
constexpr int kKeep = 500;

bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

QString ChatLine(int i) {
  return QStringLiteral(
             "<div><a href=\"?userid=%1&nick=%2&\">访客%1</a> 对 <a href=\"?userid=88&nick=主播&\">主播</a> 说："
             "<font color=\"#c0392b\" face=\"微软雅黑\" size=\"2\">第 %1 条消息 hello, world &amp; "
             "friends</font></div>")
      .arg(i)
      .arg(QStringLiteral("访客%1").arg(i));
}

void RunHtmlCtrl(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  CWnd owner;
  owner.CreateEx(0, L"owner", L"bench", WS_POPUP | WS_VISIBLE, RECT{0, 0, 640, 480}, nullptr, 0);
  CHtmlCtrl html;
  html.m_nMaxLines = kKeep;
  html.m_bAutoScroll = TRUE;
  html.Create(WS_VISIBLE, RECT{0, 0, 640, 480}, &owner, 1);
  auto* view = qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(html.GetSafeHwnd()));
  if (!view) {
    state.SkipWithError("no web view");
    return;
  }
  auto lineCount = [&]() -> int {
    std::optional<int> count;
    view->page()->runJavaScript(QStringLiteral("typeof qnvHost === 'undefined' ? -1 : qnvHost.apply([])"),
                                QWebEngineScript::MainWorld, [&](const QVariant& v) { count = v.toInt(); });
    WaitFor([&] { return count.has_value(); }, 60000);
    return count.value_or(-1);
  };
  html.ClearDocument();
  WaitFor([&] { return lineCount() == 0; }, 60000);

  std::vector<CString> lines;
  lines.reserve(kLines);
  for (int i = 0; i < kLines; ++i) lines.emplace_back(ChatLine(i));

  for (auto _ : state) {
    for (int i = 0; i < kLines; i += batch) {
      for (int j = i; j < i + batch && j < kLines; ++j) html.AppendHtml(lines[j]);
      QApplication::processEvents();
    }
    // One more script after the last batch: it runs when every append has.
    if (lineCount() != kKeep) state.SkipWithError("the page does not hold the last lines");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_HtmlCtrlAppend(benchmark::State& state) {
  RunHtmlCtrl(state);
  // The view's widget and page go at the next turn of the loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_HtmlCtrlAppend)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TextBrowserAppend(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  QTextBrowser browser;
  browser.resize(640, 480);
  browser.document()->setMaximumBlockCount(kKeep);
  browser.show();
  std::vector<QString> lines;
  lines.reserve(kLines);
  for (int i = 0; i < kLines; ++i) lines.push_back(ChatLine(i));
  for (auto _ : state) {
    for (int i = 0; i < kLines; i += batch) {
      for (int j = i; j < i + batch && j < kLines; ++j) browser.append(lines[j]);
      QApplication::processEvents();
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_TextBrowserAppend)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Prints, after the table, how many times slower the web view is per batch size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      const std::string name = run.benchmark_name();
      const std::string arg = name.substr(name.find('/') + 1);
      (name.rfind("BM_HtmlCtrlAppend", 0) == 0 ? m_web : m_text)[arg] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [arg, web] : m_web) {
      auto text = m_text.find(arg);
      if (text == m_text.end() || web <= 0) continue;
      std::printf("batch %s: web view %.0f lines/s, text browser %.0f lines/s, ratio %.2f\n", arg.c_str(), web,
                  text->second, text->second / web);
    }
  }

 private:
  std::map<std::string, double> m_web;
  std::map<std::string, double> m_text;
};

}  // namespace

int main(int argc, char** argv) {
  RegisterHtmlSchemes();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
