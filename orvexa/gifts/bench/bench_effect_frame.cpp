// One frame of the gift effect at 950 x 650 (the gather's last step: the
// background, 241 gift pictures, the card and its five texts, put on screen
// as the window's layered content) against a bare QPainter drawing the same
// pictures into an image of the same size, in the same run.
//
//   build/bench/bench_gift_effect   (after a build with -DMORVIA_WITH_BENCH=ON)
#include <benchmark/benchmark.h>

#include <filesystem>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <platform/window.h>

#include "../../../bench/FloorTable.h"
#include "EffectManager.h"
#include "EffectWnd.h"
#include "core/AppConfig.h"

namespace {

struct Fixture {
  Fixture() {
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR", QDir::currentPath() + "/build/out") + "/resources/";
    config.m_strSkinFolder = CString(out + "skin/skin_blue/");
    config.m_strInstallRoot = CString(out);
    config.m_strKtvResFolder = CString(out + "ktvres");
    const auto site = std::filesystem::temp_directory_path() / "morvia-bench-giftfx";
    std::filesystem::create_directories(site / "gift");
    config.m_strSiteFolder = CString(site.c_str());
    g_pAppConfig = &config;
    QImage gift(24, 24, QImage::Format_ARGB32_Premultiplied);
    gift.fill(Qt::transparent);
    QPainter p(&gift);
    p.setBrush(QColor(255, 80, 140));
    p.drawEllipse(1, 1, 22, 22);
    p.end();
    gift.save(QString::fromStdString((site / "gift" / "000406.png").string()));
    manager.LoadConfig(gifts::CEffectWnd::ResourcePath(L"dynamic_effect/dynamic_config.xml"));
    manager.CreateEffectWnd();
    wnd = manager.EffectWnd();
    ok = wnd && wnd->Play({520, 406, L"520朵玫瑰", L"alice", L"bob"});
    platform::DeliverPostedMessages();
    while (ok && wnd->Phase() == 1) wnd->Tick();
  }
  CAppConfig config;
  gifts::CEffectManger manager;
  gifts::CEffectWnd* wnd = nullptr;
  bool ok = false;
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void EffectFrame(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("no installed effect content (build the project first)");
    return;
  }
  // The gather's last step: the most drawn of any frame.
  for (auto _ : state) f.wnd->RenderStep(2, 60);
}

void BarePainter(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("no installed effect content");
    return;
  }
  const QImage background(QString::fromStdWString(gifts::CEffectWnd::ResourcePath(L"dynamic_effect/520.png")));
  const QImage gift(QString::fromStdWString(gifts::CEffectWnd::ResourcePath(L"gift/000406.png")));
  const QImage card(QString::fromStdWString(f.manager.GetCardImagePath()));
  const std::vector<gifts::ShapePoint> starts = f.wnd->StartPoints();
  for (auto _ : state) {
    QImage frame(gifts::CEffectWnd::kWidth, gifts::CEffectWnd::kHeight, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    const QPoint origin = f.wnd->Origin();
    p.drawImage(origin, background);
    for (const gifts::ShapePoint& s : starts) p.drawImage(s.x, s.y, gift);
    p.drawImage(origin + QPoint(300, 280), card);
    p.end();
    benchmark::DoNotOptimize(frame.constBits());
  }
}

}  // namespace

BENCHMARK(EffectFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BarePainter)->Unit(benchmark::kMillisecond);
MORVIA_BENCH_FLOOR("EffectFrame", "BarePainter");

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  return morvia_bench::RunWithFloorTable(argc, argv);
}
