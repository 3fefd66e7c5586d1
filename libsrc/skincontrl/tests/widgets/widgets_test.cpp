// The new controls as windows: texts of tips shown as text, the splitter's
// notice, and controls that go inside their own handlers.
#include <gtest/gtest.h>

#include <QLabel>

#include "../controls/support.h"
#include "AlphaWnd.h"
#include "BitmapPool.h"
#include "ComBoxEx.h"
#include "FontCreator.h"
#include "PPToolTip.h"
#include "SplitterControl.h"

using namespace testsupport;

class NewControls : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApp(); }
};

TEST_F(NewControls, TooltipTextFromOutsideIsShownAsText) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 60));
  CPPToolTip tip;
  ASSERT_TRUE(tip.Create(&host));
  const CString hostile = L"<img src=\"http://example.invalid/x.png\"><script>alert(1)</script><b>粗</b>";
  tip.ShowNotice(POINT{200, 300}, hostile);
  Pump();
  ASSERT_TRUE(tip.IsTipVisible());
  QLabel* label = tip.TextLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), hostile.ToQString());  // every character as it came
  EXPECT_FALSE(label->openExternalLinks());
  // A relayed click takes the notice down.
  MSG msg{host.GetSafeHwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5)};
  tip.RelayEvent(&msg);
  EXPECT_FALSE(tip.IsTipVisible());
  tip.DestroyWindow();
  EXPECT_TRUE(tip.Rules().tools().empty());
}

TEST_F(NewControls, TooltipHoverFollowsItsClock) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 60));
  long long now = 0;
  CPPToolTip tip;
  tip.SetClock([&] { return now; });
  ASSERT_TRUE(tip.Create(&host));
  const RECT vip{10, 10, 60, 40};
  tip.AddTool(&host, L"充值、购买VIP", &vip, 1);
  MSG move{host.GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(20, 20)};
  tip.RelayEvent(&move);
  now = 400;
  tip.Poll();
  EXPECT_FALSE(tip.IsTipVisible());
  now = 500;
  tip.Poll();
  EXPECT_TRUE(tip.IsTipVisible());
  EXPECT_EQ(tip.TextLabel()->text(), QString::fromUtf8("充值、购买VIP"));
  now = 5500;
  tip.Poll();
  EXPECT_FALSE(tip.IsTipVisible());
}

namespace {
class SplitterHost : public HostWnd {
 public:
  CSplitterControl* bar = nullptr;
  int delta = 12345;
  bool destroyOnNotice = false;

 protected:
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT*) override {
    auto* n = reinterpret_cast<SplitterMoveNotify*>(lParam);
    if (n->hdr.code != SPLITTER_MOVED) return FALSE;
    delta = n->delta;
    if (destroyOnNotice) {
      delete bar;  // the owner lays out again and drops the bar
      bar = nullptr;
    }
    return TRUE;
  }
};
}  // namespace

TEST_F(NewControls, SplitterDragNotifiesTheDistanceAndSurvivesItsOwner) {
  for (bool destroy : {false, true}) {
    SplitterHost host;
    ASSERT_TRUE(host.CreateAt(100, 100, 300, 400));
    host.bar = new CSplitterControl;
    host.bar->m_bMovable = TRUE;
    host.bar->Create(0, CRect(0, 200, 300, 200), &host, 77);
    host.bar->m_nMin = 100;
    host.bar->m_nMax = 300;
    host.destroyOnNotice = destroy;
    CRect rc;
    host.bar->GetClientRect(&rc);
    EXPECT_EQ(rc.Height(), 5);
    const HWND bar = host.bar->GetSafeHwnd();
    Mouse(bar, WM_LBUTTONDOWN, 10, 2, MK_LBUTTON);
    EXPECT_TRUE(host.bar->IsDragLineShown());
    Mouse(bar, WM_MOUSEMOVE, 10, 62, MK_LBUTTON);   // 60 px down
    Mouse(bar, WM_MOUSEMOVE, 10, 500, MK_LBUTTON);  // held at the maximum
    Mouse(bar, WM_LBUTTONUP, 10, 500);
    EXPECT_EQ(host.delta, 300 - 202) << destroy;
    if (!destroy) {
      EXPECT_FALSE(host.bar->IsDragLineShown());
      CRect wr;
      host.bar->GetWindowRect(&wr);
      host.ScreenToClient(&wr);
      EXPECT_EQ((wr.top + wr.bottom) / 2, 300);
      delete host.bar;
    } else {
      EXPECT_FALSE(::IsWindow(bar));
    }
    Pump();
  }
}

TEST_F(NewControls, ResourcesOfTipsAndBoxesGoWithThem) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 60));
  CFontCreator::Instance();  // the shared fonts and pooled images stay for the process
  HBITMAP pooled = nullptr;
  BitmapPool::Instance()->GetBitmap(ResolveSkinPath(L"controls/combo/arrow.bmp"), &pooled);
  Pump();
  const size_t before = platform::GdiObjectCount();
  {
    CBalloonTipCtrl balloon;
    ASSERT_TRUE(balloon.Create(&host));
    balloon.ShowTip(POINT{300, 300}, L"0123456789");
    EXPECT_EQ(balloon.GetTipWidth(), 135);
    CRect wr;
    balloon.GetWindowRect(&wr);
    EXPECT_EQ(wr.Width(), 135);
    EXPECT_EQ(300 - wr.top, 50);
    MSG key{host.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0};
    EXPECT_TRUE(balloon.RelayEvent(&key));
    EXPECT_FALSE(balloon.IsWindowVisible());
    CMyTip tip;
    ASSERT_TRUE(tip.Create(&host));
    tip.AddTool(&host, L"提示");
    POINT p{200, 200};
    CWnd other;
    tip.ShowTip(&other, &p);  // no text for that window: nothing
    EXPECT_TRUE(tip.GetCurrentText().IsEmpty());
    tip.ShowTip(&host, &p);
    EXPECT_EQ(tip.GetCurrentText(), CString(L"提示"));
    CComBoxEx box;
    ASSERT_TRUE(box.Create(CBS_DROPDOWNLIST | WS_VISIBLE, CRect(10, 10, 110, 32), &host, 5));
    box.SetArrowBitmap(L"controls/combo/arrow.bmp");
    box.AddString(L"520");
    box.ShowDropDown(TRUE);
    EXPECT_TRUE(box.GetDroppedState());
  }
  Pump();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the widgets themselves
  EXPECT_EQ(platform::GdiObjectCount(), before);
}
