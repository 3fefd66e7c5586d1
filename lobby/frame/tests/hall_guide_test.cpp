// The lobby's first-use guide over a plain main window: placed over the
// frame with the callout below the lobby's top, one more step on a click or
// the timer, closed on the step after or on its close button.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <platform/dc.h>
#include <platform/window.h>

#include "FrameTestSupport.h"
#include "frame/HallGuide.h"
#include "lobby/LoginStart.h"

namespace {

using namespace frametest;

class HallGuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(m_frame.CreateEx(0, nullptr, L"frame", WS_POPUP, 100, 100, 800, 600, nullptr, 0));
  }
  void TearDown() override { m_frame.DestroyWindow(); }
  static void Pump() {
    testsupport::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  }

  CWnd m_frame;
};

TEST_F(HallGuideTest, ShowsOverTheFrameStepsOnceAndCloses) {
  CLobbyHallGuide guide;
  const CRect area(100, 100, 900, 700), lobby(102, 132, 898, 698);
  ASSERT_TRUE(guide.ShowOver(&m_frame, area, lobby));
  ASSERT_TRUE(::IsWindow(guide.m_hWnd));
  EXPECT_TRUE(::IsWindowVisible(guide.m_hWnd));
  CRect placed;
  guide.GetWindowRect(&placed);
  EXPECT_EQ(placed, area);
  EXPECT_EQ(guide.Step(), CLobbyHallGuide::kFirstStep);
  // The close button (the guides' 28x28 picture) sits at the callout's top, inside the overlay.
  const CRect close = guide.CloseRect();
  EXPECT_EQ(close.Size(), CSize(28, 28));
  EXPECT_EQ(close.bottom, lobby.top - area.top + 145);
  EXPECT_LE(close.right, area.Width());
  // The cover darkens: a pixel away from the callout is dark and translucent.
  QWidget* widget = platform::WidgetFromHandle(guide.m_hWnd);
  ASSERT_NE(widget, nullptr);
  const QImage picture = widget->grab().toImage();
  const QColor cover = picture.pixelColor(5, 5);
  EXPECT_LT(cover.lightness(), 40);
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  const QString shots = (out.isEmpty() ? QDir::currentPath() : QFileInfo(out).absolutePath()) + "/shots";
  QDir().mkpath(shots);
  picture.save(shots + "/hall-guide.png");

  // A click beside the close button: the second step; the next one closes.
  ::SendMessageW(guide.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_EQ(guide.Step(), CLobbyHallGuide::kFirstStep + 1);
  EXPECT_TRUE(::IsWindow(guide.m_hWnd));
  guide.NextStep();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return !::IsWindow(guide.m_hWnd); }, std::chrono::seconds(5)));
}

// Without a compositing manager a window cannot be see-through: the guide
// shows what lies under it under its veil, so a window under it is seen
// through it, darkened, and its callout over it; and the window is seen as
// it is while the guide shows (a page that loaded, a box that closed), not
// as it was when the guide came up.
TEST_F(HallGuideTest, WithoutACompositorTheWindowUnderItIsSeenThroughTheVeil) {
  QWidget under;
  under.setWindowFlag(Qt::FramelessWindowHint);
  QPalette red;
  red.setColor(QPalette::Window, QColor(230, 20, 20));
  under.setPalette(red);
  under.setAutoFillBackground(true);
  under.setGeometry(100, 100, 800, 600);
  // The guide's owner is shown (a small window goes with its owner); the
  // window under the guide lies over it.
  m_frame.ShowWindow(SW_SHOWNOACTIVATE);
  under.show();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return under.isVisible(); }, std::chrono::seconds(2)));
  Pump();
  platform::SetCompositingOverride(0);
  CLobbyHallGuide guide;
  ASSERT_TRUE(guide.ShowOver(&m_frame, CRect(100, 100, 900, 700), CRect(102, 132, 898, 698)));
  QWidget* widget = platform::WidgetFromHandle(guide.m_hWnd);
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(guide.IsWindowVisible());
  auto corner = [&] { return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32).pixel(5, 5); };
  // Away from the callout: the red window, darkened by the veil.
  const QRgb veiled = corner();
  EXPECT_GT(qRed(veiled), qGreen(veiled) + 25) << "the window under the guide is not seen";
  EXPECT_LT(qRed(veiled), 200) << "not darkened";
  EXPECT_EQ(qAlpha(veiled), 255);
  QPalette green;
  green.setColor(QPalette::Window, QColor(20, 230, 20));
  under.setPalette(green);
  under.update();
  EXPECT_TRUE(testsupport::PumpUntil([&] { return qGreen(corner()) > qRed(corner()) + 25; }, std::chrono::seconds(2)))
      << "the veil keeps the picture of the window as it was when the guide came up";
  guide.DestroyWindow();
  platform::SetCompositingOverride(-1);
}

TEST_F(HallGuideTest, TheCloseButtonClosesAtOnce) {
  CLobbyHallGuide guide;
  ASSERT_TRUE(guide.ShowOver(&m_frame, CRect(100, 100, 900, 700), CRect(102, 132, 898, 698)));
  const CPoint inside = guide.CloseRect().CenterPoint();
  ::SendMessageW(guide.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inside.x, inside.y));
  EXPECT_EQ(guide.Step(), CLobbyHallGuide::kFirstStep);
  ASSERT_TRUE(testsupport::PumpUntil([&] { return !::IsWindow(guide.m_hWnd); }, std::chrono::seconds(5)));
}

// The decision the lobby takes when the shown frame closes.
TEST(HallGuideDecision, OnlyAFirstLoginOnceARun) {
  EXPECT_TRUE(ShouldShowHallGuide(0, false, 0));
  EXPECT_TRUE(ShouldShowHallGuide(0, false, 1));
  EXPECT_FALSE(ShouldShowHallGuide(1, false, 0));
  EXPECT_FALSE(ShouldShowHallGuide(0, true, 0));
  EXPECT_FALSE(ShouldShowHallGuide(0, false, 2));
}

}  // namespace
