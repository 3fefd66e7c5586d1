// Appending chat lines to the client's web view that keeps the last 500,
// against the floor: the same lines appended to a bare QWebEngineView, one
// script call per batch. Lines are fed in batches, one batch per event-loop
// turn, as a busy room produces them.
//
// Each repetition loads its page before the clock starts and, untimed,
// feeds all lines once to learn the picture the last lines make. A timed
// run starts from an empty, painted document and ends when a grab of the
// view shows that picture: the lines are on screen, not merely in the page.
// After the clock stops, what the control delivered (its own body query,
// which goes through its queue) must be exactly the last 500 lines.
//
// Run by hand (offscreen is fine):
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 ./bench_html_append
//     [--benchmark_repetitions=3] [--benchmark_filter='Append/(100|1000)/']
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include "FloorTable.h"

#include <platform/window.h>

#include "HtmlCtrl.h"

namespace {

constexpr int kLines = 10000;
constexpr int kKeep = 500;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTimeoutMs = 60000;

bool WaitFor(const std::function<bool()>& done, int ms = kTimeoutMs) {
  // Checks after every batch of events, and at least every 2 ms: no busy
  // loop stealing a core from the page's threads.
  QTimer tick;
  tick.start(2);
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

QString LineText(int i) { return QStringLiteral("第 %1 条消息").arg(i); }

QString ChatLine(int i) {
  return QStringLiteral(
             "<div><a href=\"?userid=%1&nick=%2&\">访客%1</a> 对 <a href=\"?userid=88&nick=主播&\">主播</a> 说："
             "<font color=\"#c0392b\" face=\"微软雅黑\" size=\"2\">%3 hello, world &amp; "
             "friends</font></div>")
      .arg(i)
      .arg(QStringLiteral("访客%1").arg(i), LineText(i));
}

const std::vector<QString>& Lines() {
  static const std::vector<QString> lines = [] {
    std::vector<QString> all;
    all.reserve(kLines);
    for (int i = 0; i < kLines; ++i) all.push_back(ChatLine(i));
    return all;
  }();
  return lines;
}

// Whether a document body holds exactly the last kKeep lines (by their text,
// whatever markup wraps them).
bool HoldsLastLines(const QString& body) {
  return body.contains(LineText(kLines - 1)) && body.contains(LineText(kLines - kKeep)) &&
         !body.contains(LineText(kLines - kKeep - 1));
}

bool HoldsNoLine(const QString& body) { return !body.contains(QStringLiteral("条消息")); }

// What the timing drives: a web view that takes batches of lines.
class Target {
 public:
  virtual ~Target() = default;
  // The widget on screen, for grabs.
  virtual QWidget* View() = 0;
  // Loads the page; false when it never became ready.
  virtual bool Load() = 0;
  virtual void Clear() = 0;
  virtual void AppendBatch(int first, int count) = 0;
  // The document body as the page holds it once everything appended so far
  // has reached it; nullopt on timeout.
  virtual std::optional<QString> Body() = 0;
};

// The client's control, driven only through its public interface.
class ControlTarget final : public Target {
 public:
  ControlTarget() {
    m_owner.CreateEx(0, L"owner", L"bench", WS_POPUP | WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, nullptr, 0);
    m_html.m_nMaxLines = kKeep;
    m_html.m_bAutoScroll = TRUE;
    m_html.Create(WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, &m_owner, 1);
  }
  ~ControlTarget() override {
    m_html.DestroyWindow();
    m_owner.DestroyWindow();
    // The view's widget and page go at the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QWidget* View() override { return platform::WidgetFromHandle(m_html.GetSafeHwnd()); }

  bool Load() override {
    // The control holds appends until its document has loaded: a line that
    // comes back from its body query has gone through that wait.
    m_html.ClearDocument();
    m_html.AppendHtml(CString(QStringLiteral("<div>bench-page-ready</div>")));
    return WaitFor([&] {
      const std::optional<QString> body = Body();
      return body && body->contains(QStringLiteral("bench-page-ready"));
    });
  }

  void Clear() override { m_html.ClearDocument(); }

  void AppendBatch(int first, int count) override {
    for (int i = first; i < first + count; ++i) m_html.AppendHtml(CString(Lines()[static_cast<size_t>(i)]));
  }

  std::optional<QString> Body() override {
    std::optional<QString> body;
    m_html.GetBodyHtml([&body](const CString& html) { body = html.ToQString(); });
    if (!WaitFor([&] { return body.has_value(); })) return std::nullopt;
    return body;
  }

 private:
  CWnd m_owner;
  CHtmlCtrl m_html;
};

// The floor: a bare web view, the same markup inserted by one script call
// per batch, which also drops the oldest lines and scrolls to the end.
class BareViewTarget final : public Target {
 public:
  BareViewTarget() {
    m_view.setGeometry(0, 0, kWidth, kHeight);
    m_view.show();
  }

  QWidget* View() override { return &m_view; }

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
    QString markup;
    for (int i = first; i < first + count; ++i) markup += Lines()[static_cast<size_t>(i)];
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{markup}).toJson(QJsonDocument::Compact));
    m_view.page()->runJavaScript(
        QStringLiteral("(function(h){var b=document.body;b.insertAdjacentHTML('beforeend',h);"
                       "while(b.childElementCount>%1)b.firstElementChild.remove();"
                       "var e=document.scrollingElement||b;e.scrollTop=e.scrollHeight;})(%2[0])")
            .arg(kKeep)
            .arg(literal));
  }

  std::optional<QString> Body() override {
    // Scripts run in the order they were sent: this one after every batch.
    std::optional<QString> body;
    m_view.page()->runJavaScript(QStringLiteral("document.body.innerHTML"),
                                 [&body](const QVariant& v) { body = v.toString(); });
    if (!WaitFor([&] { return body.has_value(); })) return std::nullopt;
    return body;
  }

 private:
  QWebEngineView m_view;
};

QImage Grab(QWidget* view) { return view->grab().toImage(); }

void Feed(Target& target, int batch) {
  for (int i = 0; i < kLines; i += batch) {
    target.AppendBatch(i, std::min(batch, kLines - i));
    QApplication::processEvents();
  }
}

// The picture once painting has settled: unchanged over half a second.
std::optional<QImage> SettledPicture(QWidget* view) {
  QImage last = Grab(view);
  QElapsedTimer still;
  still.start();
  return WaitFor([&] {
    QImage now = Grab(view);
    if (now != last) {
      last = std::move(now);
      still.restart();
    }
    return still.elapsed() >= 500;
  })
             ? std::optional<QImage>(last)
             : std::nullopt;
}

// Empties the document and waits until the empty page is on screen, so that
// a timed run never starts from the last run's picture.
bool ClearAndPaint(Target& target, const QImage& full) {
  target.Clear();
  return WaitFor([&] {
           const std::optional<QString> body = target.Body();
           return body && HoldsNoLine(*body);
         }) &&
         WaitFor([&] { return Grab(target.View()) != full; });
}

void RunAppend(benchmark::State& state, Target& target) {
  const int batch = static_cast<int>(state.range(0));
  (void)Lines();
  if (!target.View()) {
    state.SkipWithError("no web view");
    return;
  }
  if (!target.Load()) {
    state.SkipWithError("the page did not load");
    return;
  }
  // Untimed: the picture the last lines make once painted.
  target.Clear();
  Feed(target, batch);
  const std::optional<QString> first = target.Body();
  if (!first || !HoldsLastLines(*first)) {
    state.SkipWithError("the page does not hold the last lines (untimed run)");
    return;
  }
  const std::optional<QImage> full = SettledPicture(target.View());
  if (!full) {
    state.SkipWithError("the painting never settled");
    return;
  }

  for (auto _ : state) {
    if (!ClearAndPaint(target, *full)) {
      state.SkipWithError("the empty document was never painted");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    Feed(target, batch);
    const bool painted = WaitFor([&] { return Grab(target.View()) == *full; });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    if (!painted) {
      state.SkipWithError("the last lines were never painted");
      break;
    }
    const std::optional<QString> body = target.Body();
    if (!body || !HoldsLastLines(*body)) {
      state.SkipWithError("the page does not hold the last lines");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_HtmlCtrlAppend(benchmark::State& state) {
  ControlTarget target;
  RunAppend(state, target);
}

void BM_WebViewAppend(benchmark::State& state) {
  BareViewTarget target;
  RunAppend(state, target);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
}
BENCHMARK(BM_HtmlCtrlAppend)->Apply(Sizes);
BENCHMARK(BM_WebViewAppend)->Apply(Sizes);

MORVIA_BENCH_FLOOR("BM_HtmlCtrlAppend/10", "BM_WebViewAppend/10");
MORVIA_BENCH_FLOOR("BM_HtmlCtrlAppend/100", "BM_WebViewAppend/100");
MORVIA_BENCH_FLOOR("BM_HtmlCtrlAppend/1000", "BM_WebViewAppend/1000");

}  // namespace

int main(int argc, char** argv) {
  RegisterHtmlSchemes();
  QApplication app(argc, argv);
  return morvia_bench::RunWithFloorTable(argc, argv);
}
