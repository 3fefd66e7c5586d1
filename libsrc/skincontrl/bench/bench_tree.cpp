// The drawn tree with 10,000 items (100 groups of 99) against a
// QTreeWidget doing the same in the same run: insert all, expand all, and
// scroll from the top to the bottom one row at a time with a paint at each
// step. Both widgets are 260 x 400 and shown. Run by hand (offscreen is
// fine):
//   QT_QPA_PLATFORM=offscreen ./bench_tree
#include <memory>

#include <QApplication>
#include <QScrollBar>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include "FloorTable.h"

#include <platform/window.h>

#include "TreeCtrl_Plus.h"

namespace {

constexpr int kGroups = 100;
constexpr int kPerGroup = 99;  // 100 + 100 x 99 = 10,000 items

class Host : public CWnd {};

// The item names, made once for both trees: the figures are of the trees,
// not of number formatting (std::to_wstring goes through swprintf).
struct Names {
  std::vector<CString> groups, rooms;
  QStringList qGroups, qRooms;
  Names() {
    for (int g = 0; g < kGroups; ++g) {
      qGroups << QString("分组 %1").arg(g);
      groups.emplace_back(qGroups.back());
      for (int i = 0; i < kPerGroup; ++i) {
        qRooms << QString("房间 %1").arg(g * 1000 + i);
        rooms.emplace_back(qRooms.back());
      }
    }
  }
};
const Names& TheNames() {
  static const Names names;
  return names;
}

struct Drawn {
  Host host;
  std::unique_ptr<CTreeCtrl_Plus> tree;
  std::vector<CTreeItem*> groups;
  Drawn() {
    host.CreateEx(0, nullptr, L"bench", WS_POPUP | WS_VISIBLE, 50, 50, 300, 420, nullptr, 0);
    tree = std::make_unique<CTreeCtrl_Plus>();
    tree->Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 270, 410), &host, 1);
    QApplication::processEvents();
  }
  ~Drawn() {
    tree.reset();
    host.DestroyWindow();
  }
  // Not inlined, so that a profile can be limited to it
  // (valgrind --tool=callgrind --toggle-collect='*Drawn::Insert*').
  [[gnu::noinline]] void Insert() {
    // Owners load many items with the layout suspended: one layout at the end.
    const Names& names = TheNames();
    tree->SetLayoutSuspended(TRUE);
    groups.clear();
    for (int g = 0; g < kGroups; ++g) {
      auto* group = new CTreeItem;
      group->SetText(names.groups[static_cast<size_t>(g)]);
      group->m_nHeight = 24;
      groups.push_back(tree->InsertItem(group, TPI_ROOT, TPI_LAST));
      for (int i = 0; i < kPerGroup; ++i) {
        auto* room = new CTreeItem;
        room->SetText(names.rooms[static_cast<size_t>(g * kPerGroup + i)]);
        tree->InsertItem(room, group, TPI_LAST);
      }
    }
    tree->SetLayoutSuspended(FALSE);
  }
  void ExpandAll() {
    for (CTreeItem* g : groups) tree->Expand(g, 2);
  }
  int ScrollToBottom() {
    int steps = 0;
    for (int last = -1; last != skin::GetScrollPos(*tree, SB_VERT); ++steps) {
      last = skin::GetScrollPos(*tree, SB_VERT);
      tree->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
      tree->UpdateWindow();
    }
    return steps;
  }
};

struct Widget {
  std::unique_ptr<QTreeWidget> tree;
  std::vector<QTreeWidgetItem*> groups;
  Widget() {
    tree = std::make_unique<QTreeWidget>();
    tree->setHeaderHidden(true);
    tree->setUniformRowHeights(false);
    tree->setGeometry(400, 50, 260, 400);
    tree->show();
    QApplication::processEvents();
  }
  [[gnu::noinline]] void Insert() {
    const Names& names = TheNames();
    groups.clear();
    for (int g = 0; g < kGroups; ++g) {
      auto* group = new QTreeWidgetItem(QStringList(names.qGroups[g]));
      tree->addTopLevelItem(group);
      groups.push_back(group);
      for (int i = 0; i < kPerGroup; ++i)
        group->addChild(new QTreeWidgetItem(QStringList(names.qRooms[g * kPerGroup + i])));
    }
    tree->viewport()->repaint();
  }
  void ExpandAll() {
    for (QTreeWidgetItem* g : groups) {
      g->setExpanded(true);
      tree->viewport()->repaint();
    }
  }
  int ScrollToBottom() {
    QScrollBar* bar = tree->verticalScrollBar();
    int steps = 0;
    for (int v = bar->minimum(); v <= bar->maximum(); ++v, ++steps) {
      bar->setValue(v);
      tree->viewport()->repaint();
    }
    return steps;
  }
};

template <typename T>
void BM_InsertAll(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<T>();
    state.ResumeTiming();
    t->Insert();
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
}

template <typename T>
void BM_ExpandAll(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<T>();
    t->Insert();
    state.ResumeTiming();
    t->ExpandAll();
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
}

template <typename T>
void BM_ScrollTopToBottom(benchmark::State& state) {
  auto t = std::make_unique<T>();
  t->Insert();
  t->ExpandAll();
  int steps = 0;
  for (auto _ : state) steps = t->ScrollToBottom();
  state.counters["steps"] = steps;
}

// Each figure of the tree (…_Tree) has its floor, QTreeWidget doing the
// same (…_QTreeWidget), next to it; the goal is a tree within 2x its floor.
BENCHMARK(BM_InsertAll<Drawn>)->Name("BM_InsertAll_Tree")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InsertAll<Widget>)->Name("BM_InsertAll_QTreeWidget")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExpandAll<Drawn>)->Name("BM_ExpandAll_Tree")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExpandAll<Widget>)->Name("BM_ExpandAll_QTreeWidget")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrollTopToBottom<Drawn>)->Name("BM_ScrollTopToBottom_Tree")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScrollTopToBottom<Widget>)
    ->Name("BM_ScrollTopToBottom_QTreeWidget")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

MORVIA_BENCH_FLOOR("BM_InsertAll_Tree", "BM_InsertAll_QTreeWidget");
MORVIA_BENCH_FLOOR("BM_ExpandAll_Tree", "BM_ExpandAll_QTreeWidget");
MORVIA_BENCH_FLOOR("BM_ScrollTopToBottom_Tree", "BM_ScrollTopToBottom_QTreeWidget");

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TheNames();
  return morvia_bench::RunWithFloorTable(argc, argv);
}
