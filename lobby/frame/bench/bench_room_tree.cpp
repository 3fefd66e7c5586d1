// The lobby's room tree filled from a room list of 10,000 rooms (14
// categories, as make_room_seed.py lays them out), then redrawn, against a
// plain QTreeWidget filled with the same rows in the same run. Time per
// fill and per full redraw. Memory, measured the same way on both sides:
// the heap bytes in use after one fill less those before it (counter
// "heap_kib", from mallinfo2), and the growth of the resident set
// ("rss_kib", which reads 0 when the fill reuses freed pages). The
// QTreeWidget shows the same number of rows per page as the tree (its
// viewport as tall as the tree's client area, its rows as tall as the
// tree's), so both page through the same distance in the same number of
// pages (counter "pages"). Run by hand (offscreen is fine):
//   QT_QPA_PLATFORM=offscreen ./bench_room_tree
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include "FloorTable.h"
#include "ScrollInfo.h"
#include "core/AppConfig.h"
#include "frame/LobbyListWnd.h"

#include <platform/unicode.h>
#include <platform/window.h>

namespace {

constexpr int kRooms = 10000;
constexpr int kGroups = 14;

long ResidentKib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long HeapKib() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

// The tree's row heights (35 for a category, 30 for a room) and client
// height inside the list window, which the QTreeWidget copies.
constexpr int kCategoryRow = 35;
constexpr int kRoomRow = 30;
constexpr int kTreeWidth = 240;
int g_treeClientHeight = 584;

const RoomTreeNode& List() {
  static const RoomTreeNode root = [] {
    RoomTreeNode r;
    const int perGroup = (kRooms + kGroups - 1) / kGroups;
    int id = 100000;
    for (int g = 0; g < kGroups; ++g) {
      RoomCategoryNode c;
      c.id = 1000 + g;
      c.name = u"分组 " + platform::ToU16(std::to_wstring(g));
      c.flags = 2;  // every category open: the redraw walks every row
      for (int i = 0; i < perGroup && id < 100000 + kRooms; ++i, ++id) {
        RoomListNode room;
        room.id = id;
        room.kind = 1;
        room.name = u"房间 " + platform::ToU16(std::to_wstring(id));
        room.link = u"http://web.test/room.html?rid=" + platform::ToU16(std::to_wstring(id));
        room.onlineCount = id % 50;
        c.children.push_back(std::move(room));
      }
      r.children.push_back(std::move(c));
    }
    return r;
  }();
  return root;
}

class Host : public CWnd {};

struct Drawn {
  Host host;
  std::unique_ptr<CLobbyListWnd> list;
  Drawn() {
    host.CreateEx(0, nullptr, L"bench", WS_POPUP | WS_VISIBLE, 50, 50, 260, 700, nullptr, 0);
    list = std::make_unique<CLobbyListWnd>();
    list->SetLocalNodeFile(L"/nonexistent/LocalNode.xml");
    list->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, kTreeWidth, 700, host.m_hWnd, 3002);
    QApplication::processEvents();
    CRect client;
    list->Tree().GetClientRect(&client);
    g_treeClientHeight = client.Height();
  }
  ~Drawn() {
    list.reset();
    host.DestroyWindow();
  }
  [[gnu::noinline]] void Fill() { list->FillTree(List()); }
  // Pages from the top to the bottom of the list, painting each page. Every
  // iteration starts at the top again: the previous one ended at the bottom.
  int Redraw() {
    CRoomListCtrlTree& tree = list->Tree();
    tree.SendMessage(WM_VSCROLL, SB_TOP, 0);
    tree.UpdateWindow();
    int steps = 0;
    for (int last = -1; last != skin::GetScrollPos(tree, SB_VERT) && steps < 100000; ++steps) {
      last = skin::GetScrollPos(tree, SB_VERT);
      tree.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
      tree.UpdateWindow();
    }
    return steps;
  }
};

// Rows as tall as the tree's, without a size value stored in every item.
class RowHeights : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(index.parent().isValid() ? kRoomRow : kCategoryRow);
    return s;
  }
};

struct Widget {
  std::unique_ptr<QTreeWidget> tree;
  Widget() {
    tree = std::make_unique<QTreeWidget>();
    tree->setHeaderHidden(true);
    tree->setColumnCount(2);
    tree->setFrameShape(QFrame::NoFrame);
    tree->setItemDelegate(new RowHeights(tree.get()));
    tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree->setGeometry(400, 50, kTreeWidth, g_treeClientHeight);
    tree->show();
    QApplication::processEvents();
  }
  [[gnu::noinline]] void Fill() {
    for (const RoomCategoryNode& c : List().children) {
      auto* group = new QTreeWidgetItem(QStringList{QString::fromStdU16String(c.name), QString::number(c.onlineCount)});
      group->setData(0, Qt::UserRole, c.id);
      tree->addTopLevelItem(group);
      for (const RoomListNode& r : c.children) {
        auto* room =
            new QTreeWidgetItem(QStringList{QString::fromStdU16String(r.name), QString::number(r.onlineCount)});
        room->setData(0, Qt::UserRole, r.id);
        room->setData(0, Qt::UserRole + 1, QString::fromStdU16String(r.link));
        group->addChild(room);
      }
      group->setExpanded(true);
    }
    tree->viewport()->repaint();
  }
  int Redraw() {
    QScrollBar* bar = tree->verticalScrollBar();
    int steps = 0;
    for (int v = bar->minimum(); v <= bar->maximum(); v += std::max(1, bar->pageStep()), ++steps) {
      bar->setValue(v);
      tree->viewport()->repaint();
    }
    return steps;
  }
};

template <typename T>
void BM_Fill(benchmark::State& state) {
  long grown = 0, heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<T>();
    malloc_trim(0);
    const long before = ResidentKib();
    const long heapBefore = HeapKib();
    state.ResumeTiming();
    t->Fill();
    state.PauseTiming();
    grown = ResidentKib() - before;
    heap = HeapKib() - heapBefore;
    t.reset();
    state.ResumeTiming();
  }
  state.counters["rss_kib"] = static_cast<double>(grown);
  state.counters["heap_kib"] = static_cast<double>(heap);
}

template <typename T>
void BM_Redraw(benchmark::State& state) {
  auto t = std::make_unique<T>();
  t->Fill();
  int steps = 0;
  for (auto _ : state) steps = t->Redraw();
  state.counters["pages"] = steps;
}

BENCHMARK(BM_Fill<Drawn>)->Name("BM_FillRoomTree_10k")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Fill<Widget>)->Name("BM_FillRoomTree_10k_QTreeWidget")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Redraw<Drawn>)->Name("BM_RedrawRoomTree_10k")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Redraw<Widget>)->Name("BM_RedrawRoomTree_10k_QTreeWidget")->Unit(benchmark::kMillisecond)->Iterations(3);

MORVIA_BENCH_FLOOR("BM_FillRoomTree_10k", "BM_FillRoomTree_10k_QTreeWidget");
MORVIA_BENCH_FLOOR("BM_RedrawRoomTree_10k", "BM_RedrawRoomTree_10k_QTreeWidget");

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  static CAppConfig config;
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  if (!out.isEmpty()) config.m_strSkinFolder = CString(out + "/resources/skin/skin_blue/");
  config.m_strSiteId = L"local";
  g_pAppConfig = &config;
  List();
  { Drawn probe; }  // the tree's client height, which the QTreeWidget copies
  return morvia_bench::RunWithFloorTable(argc, argv);
}
