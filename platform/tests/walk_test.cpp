// The control walk's record: a click on a control, where its command went
// (a window's code, or the default procedure when no code took it), and the
// snapshot of the controls a click reaches, with their places and labels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdlib>
#include <functional>

#include <platform/walkarea.h>
#include <platform/window.h>

namespace {

// Null outside the environment's SetUp and TearDown, so LedgerPath may be called only from a
// running test.
QTemporaryDir* g_dir = nullptr;
QString LedgerPath() { return g_dir->filePath(QStringLiteral("walk.txt")); }

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_dir = new QTemporaryDir;
    // Read once, when the first window is made.
    setenv("MORVIA_WALK_LEDGER", LedgerPath().toLocal8Bit().constData(), 1);
    // QApplication keeps references to argc and argv for as long as it lives, so they are static
    // and not locals of SetUp.
    static int argc = 1;
    static char name[] = "test_platform_walk";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    delete g_dir;
  }

 private:
  QApplication* app_ = nullptr;
};
// Registered while statics are set up, before the tests run. The test framework owns the
// environment from here on and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The condition is checked before the clock, so one that already holds succeeds without running
// any events. After five seconds it gives up and returns false, which the caller must assert on.
bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 5000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A file that cannot be opened gives an empty list, so a missing record shows up as a failed
// expectation in the test.
QStringList Lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString Key(const CWnd& w) { return QString::number(reinterpret_cast<std::uintptr_t>(w.m_hWnd)); }

// A window whose code takes the command of control 1 only.
class TakesOne : public CWnd {
 public:
  // The low word of wParam is the control's id. FALSE for the others passes the command on to the
  // default procedure, which the record shows as unhandled.
  BOOL OnCommand(WPARAM wParam, LPARAM) override { return LOWORD(wParam) == 1; }
};

// Both events are sent, not posted, so the whole click is handled before this returns. The release
// names no held buttons, since the left one is already up by then.
void Click(QWidget* w) {
  const QPointF at(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

TEST(ControlWalk, AClickIsRecordedWithTheCodeThatTookItsCommand) {
  TakesOne parent;
  ASSERT_TRUE(parent.CreateEx(0, L"test", L"frame", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0));
  CButton taken, dropped;
  ASSERT_TRUE(taken.CreateEx(0, L"BUTTON", L"发送", WS_CHILD | WS_VISIBLE, RECT{0, 0, 60, 24}, &parent, 1));
  ASSERT_TRUE(dropped.CreateEx(0, L"BUTTON", L"清屏", WS_CHILD | WS_VISIBLE, RECT{70, 0, 130, 24}, &parent, 2));
  Click(taken.GetWidget());
  Click(dropped.GetWidget());
  // Read without running the event loop: the lines have to be in the file by the time the click
  // returns.
  const QStringList lines = Lines(LedgerPath());
  const QString wm = QString::number(WM_COMMAND);
  EXPECT_TRUE(lines.contains(QStringLiteral("click\t%1\tCButton").arg(Key(taken))));
  EXPECT_TRUE(
      lines.contains(QStringLiteral("route\t%1\t%2\t(anonymous namespace)::TakesOne\thandled").arg(Key(taken), wm)))
      << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines.contains(
      QStringLiteral("route\t%1\t%2\t(anonymous namespace)::TakesOne\tunhandled").arg(Key(dropped), wm)));
  parent.DestroyWindow();
}

TEST(ControlWalk, TheSnapshotHoldsTheControlsAClickReaches) {
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, L"test", L"frame", WS_POPUP | WS_VISIBLE, RECT{40, 30, 340, 230}, nullptr, 0));
  CButton shown, hidden, disabled, covered, cover;
  ASSERT_TRUE(shown.CreateEx(0, L"BUTTON", L"送礼\t物", WS_CHILD | WS_VISIBLE, RECT{10, 10, 70, 34}, &frame, 11));
  shown.GetWidget()->setToolTip(QStringLiteral("送出选中的礼物"));
  ASSERT_TRUE(hidden.CreateEx(0, L"BUTTON", L"hidden", WS_CHILD, RECT{80, 10, 140, 34}, &frame, 12));
  ASSERT_TRUE(
      disabled.CreateEx(0, L"BUTTON", L"off", WS_CHILD | WS_VISIBLE | WS_DISABLED, RECT{150, 10, 210, 34}, &frame, 13));
  ASSERT_TRUE(covered.CreateEx(0, L"BUTTON", L"under", WS_CHILD | WS_VISIBLE, RECT{10, 50, 70, 74}, &frame, 14));
  ASSERT_TRUE(cover.CreateEx(0, L"BUTTON", L"over", WS_CHILD | WS_VISIBLE, RECT{0, 40, 100, 90}, &frame, 15));
  // With 15 on top, control 14 (10,50 to 70,74) lies wholly inside its box (0,40 to 100,90) and no
  // click can reach it.
  cover.GetWidget()->raise();
  // A control that draws a part of its own with a tip (a link in a bar):
  // listed where its latest note put it; a part outside the control is not.
  CWnd bar;
  ASSERT_TRUE(bar.CreateEx(0, L"test", L"bar", WS_CHILD | WS_VISIBLE, RECT{120, 100, 300, 190}, &frame, 16));
  platform::NoteWalkArea(bar.m_hWnd, 21, RECT{20, 10, 80, 30}, L"充值、购买VIP");
  platform::NoteWalkArea(bar.m_hWnd, 21, RECT{40, 20, 100, 40}, L"充值、购买VIP");
  // The bar is 180 by 90, so this part's corner (170,80) is inside it but its middle (205,100) is
  // not.
  platform::NoteWalkArea(bar.m_hWnd, 22, RECT{170, 80, 240, 120}, L"outside");
  const QString snap = LedgerPath() + QStringLiteral(".snap");
  // An old snapshot would satisfy the wait below at once, so it goes before the request is made.
  QFile::remove(snap);
  // The request is the file's existence; it stays empty. The answer is complete once the snapshot
  // is there and the request file is gone, so the wait checks both.
  QFile ask(LedgerPath() + QStringLiteral(".ask"));
  ASSERT_TRUE(ask.open(QIODevice::WriteOnly));
  ask.close();
  ASSERT_TRUE(PumpUntil([&] { return QFile::exists(snap) && !QFile::exists(ask.fileName()); }));
  QMap<QString, QStringList> byId;
  for (const QString& line : Lines(snap)) {
    const QStringList f = line.split(QLatin1Char('\t'));
    // Stops the test on a malformed line, as the fields are read by index up to 15 below.
    ASSERT_EQ(f.size(), 16) << line.toStdString();
    byId[f[2]] = f;
  }
  // Asserted before the lookup because operator[] would insert an empty list for a missing id, and
  // reading its fields would run out of range.
  ASSERT_TRUE(byId.contains(QStringLiteral("11")));
  const QStringList& f = byId[QStringLiteral("11")];
  EXPECT_EQ(f[3], QStringLiteral("CButton"));
  // Places are in screen coordinates, so they are measured from where the frame really is and not
  // from the 40,30 it asked for.
  const QPoint origin = frame.GetWidget()->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(f[8].toInt(), origin.x() + 10);
  EXPECT_EQ(f[9].toInt(), origin.y() + 10);
  EXPECT_EQ(f[10].toInt(), 60);
  EXPECT_EQ(f[11].toInt(), 24);
  EXPECT_EQ(f[14], QStringLiteral("送礼 物"));  // a tab would split the line
  EXPECT_EQ(f[15], QStringLiteral("送出选中的礼物"));
  EXPECT_TRUE(byId.contains(QStringLiteral("15")));
  ASSERT_TRUE(byId.contains(QStringLiteral("21")));
  const QStringList& area = byId[QStringLiteral("21")];
  // A drawn part has no window of its own: its line carries the handle of the control that draws
  // it.
  EXPECT_EQ(area[1], Key(bar));
  // The click lands in the middle of the latest place.
  EXPECT_NEAR(area[12].toInt(), origin.x() + 120 + 70, 1);
  // The latest note spans 40 to 100 across and 20 to 40 down, so its middle is (70,30), added to
  // the bar's corner at (120,100). The first note's middle, (50,20), is further off than the 1
  // allowed for rounding.
  EXPECT_NEAR(area[13].toInt(), origin.y() + 100 + 30, 1);
  EXPECT_EQ(area[15], QStringLiteral("充值、购买VIP"));
  // Each is missing for its own reason: 12 was made without WS_VISIBLE, 13 is disabled, 14 is
  // covered, and 22 reaches out of its bar.
  for (const char* absent : {"12", "13", "14", "22"}) EXPECT_FALSE(byId.contains(QLatin1String(absent))) << absent;
  frame.DestroyWindow();
}

}  // namespace
