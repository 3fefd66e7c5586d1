// The new controls as windows: texts of tips shown as text, the splitter's
// notice, and controls that go inside their own handlers.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QWindow>
#include <QMouseEvent>
#include <QTextEdit>

#include "../controls/support.h"
#include "AlphaWnd.h"
#include "BmpProgressCtrl.h"
#include "BitmapPool.h"
#include "ComBoxEx.h"
#include "FontCreator.h"
#include "PPToolTip.h"
#include "RichEditEx.h"
#include "SplitterControl.h"
#include "TipLogic.h"

#include <platform/dc.h>
#include <platform/escape.h>
#include <platform/image.h>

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
  // The balloon lets clicks through to what lies under it: a tip shown by
  // the pointer must not take the double-click meant for the item under it.
  QWidget* balloon = tip.GetWidget();
  ASSERT_NE(balloon, nullptr);
  ASSERT_NE(balloon->windowHandle(), nullptr);
  EXPECT_TRUE(balloon->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  // A tooltip to the window manager: never framed, never given a click.
  EXPECT_EQ(balloon->windowType(), Qt::ToolTip);
  EXPECT_TRUE(balloon->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(balloon->parentWidget(), host.GetWidget()) << "still owned by its window";
  // A relayed click takes the notice down.
  MSG msg{host.GetSafeHwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5)};
  tip.RelayEvent(&msg);
  EXPECT_FALSE(tip.IsTipVisible());
  tip.DestroyWindow();
  EXPECT_TRUE(tip.Rules().tools().empty());
}

namespace {
// A tip on the test's clock, with the host's buy-VIP picture as its tool.
void MakeVipTip(CPPToolTip& tip, CWnd& host, const long long& now) {
  tip.SetClock([&now] { return now; });
  ASSERT_TRUE(tip.Create(&host));
  const RECT vip{10, 10, 60, 40};
  tip.AddTool(&host, L"充值、购买VIP", &vip, 1);
}
}  // namespace

TEST_F(NewControls, TooltipHoverFollowsItsClock) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 60));
  long long now = 0;
  CPPToolTip tip;
  MakeVipTip(tip, host, now);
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
  // The shared fonts (the fixed one is made at its first use) and pooled
  // images stay for the process.
  CFontCreator::Instance()->Fixed12();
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

// The open list of a combo box closes as a user expects: a press anywhere
// else, the application losing the activation or another of its windows
// becoming active; a press on the list or the box does not count as
// elsewhere (the list chooses, the box toggles).
TEST_F(NewControls, ComboListClosesOnAPressElsewhereAndOnDeactivation) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 200));
  CComBoxEx box;
  ASSERT_TRUE(box.Create(CBS_DROPDOWNLIST | WS_VISIBLE, CRect(10, 10, 110, 32), &host, 5));
  box.SetArrowBitmap(L"controls/combo/arrow.bmp");
  for (const wchar_t* s : {L"1", L"10", L"520"}) box.AddString(s);
  Pump();
  QWidget* hostWidget = platform::WidgetFromHandle(host.GetSafeHwnd());
  QWidget* boxWidget = platform::WidgetFromHandle(box.GetSafeHwnd());
  ASSERT_NE(hostWidget, nullptr);
  ASSERT_NE(boxWidget, nullptr);
  auto press = [](QWidget* w, QPoint local) {
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(local), QPointF(w->mapToGlobal(local)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(local), QPointF(w->mapToGlobal(local)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
    Pump();
  };
  auto open = [&] {
    box.ShowDropDown(TRUE);
    Pump();
    ASSERT_TRUE(box.GetDroppedState());
    ASSERT_TRUE(box.DropList()->IsWindowVisible());
  };
  const int closeUps0 = host.Count(WM_COMMAND);

  // A press on the host outside the box and the list.
  open();
  press(hostWidget, QPoint(250, 150));
  EXPECT_FALSE(box.GetDroppedState());
  EXPECT_FALSE(box.DropList()->IsWindowVisible());
  EXPECT_GT(host.Count(WM_COMMAND), closeUps0);  // the parent heard the close-up

  // A press on the list itself leaves it open (between items: no choice).
  open();
  QWidget* listWidget = platform::WidgetFromHandle(box.DropList()->GetSafeHwnd());
  ASSERT_NE(listWidget, nullptr);
  press(listWidget, QPoint(5, 0));
  EXPECT_TRUE(box.GetDroppedState());
  // A second press on the box closes it once (not closed then opened again).
  press(boxWidget, QPoint(20, 10));
  EXPECT_FALSE(box.GetDroppedState());

  // The application loses the activation.
  open();
  QEvent deactivate(QEvent::ApplicationDeactivate);
  QApplication::sendEvent(qApp, &deactivate);
  Pump();
  EXPECT_FALSE(box.GetDroppedState());

  // Another window of the application becomes active.
  open();
  QWidget other;
  other.setGeometry(600, 100, 100, 100);
  other.show();
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&other, &activate);
  Pump();
  EXPECT_FALSE(box.GetDroppedState());

  // The box's own window or its list becoming active is no reason.
  open();
  QApplication::sendEvent(hostWidget, &activate);
  QApplication::sendEvent(listWidget, &activate);
  Pump();
  EXPECT_TRUE(box.GetDroppedState());

  // Closed, nothing watches any more: a press elsewhere changes nothing,
  // and a box destroyed with its list open leaves no watcher behind.
  box.ShowDropDown(FALSE);
  const int commands = host.Count(WM_COMMAND);
  press(hostWidget, QPoint(250, 150));
  EXPECT_EQ(host.Count(WM_COMMAND), commands);
  open();
  box.DestroyWindow();
  press(hostWidget, QPoint(250, 150));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(box.GetDroppedState());
  host.DestroyWindow();
}

// A window that acts on Escape in itself and its children before they do
// (as the main frame closes its rooms on it).
class EscapeFrame : public HostWnd {
 public:
  int escapes = 0;
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE &&
        (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
      ++escapes;
      return TRUE;
    }
    return HostWnd::PreTranslateMessage(msg);
  }
};

void PressEscape(QWidget* w) {
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &up);
  Pump();
}

// The keys of a drop-down, as the platform's combo box answers them: with
// the list open, Down and Up move its choice (from the box's) and Enter
// takes it (CBN_SELCHANGE); the window below hears none of them. With the
// list closed, Enter is the window's again.
TEST_F(NewControls, ArrowsAndEnterChooseInTheOpenList) {
  class KeyFrame : public HostWnd {
   public:
    int returns = 0;
    BOOL PreTranslateMessage(MSG* msg) override {
      if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_DOWN)) ++returns;
      return HostWnd::PreTranslateMessage(msg);
    }
  } frame;
  ASSERT_TRUE(frame.CreateAt(100, 100, 300, 200));
  CComBoxEx box;
  ASSERT_TRUE(box.Create(CBS_DROPDOWNLIST | WS_VISIBLE, CRect(10, 10, 110, 32), &frame, 5));
  for (const wchar_t* s : {L"1", L"10", L"30", L"66"}) box.AddString(s);
  box.SetCurSel(1);
  Pump();
  QWidget* boxWidget = platform::WidgetFromHandle(box.GetSafeHwnd());
  auto press = [&](Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
    QApplication::sendEvent(boxWidget, &down);
    Pump();
  };
  const struct Case {
    std::vector<Qt::Key> keys;
    int chosen;
  } cases[] = {
      {{Qt::Key_Down, Qt::Key_Return}, 2},
      {{Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, 0},
      {{Qt::Key_Up, Qt::Key_Return}, 0},  // stays at the top
      {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, 3},
  };
  for (const Case& c : cases) {
    const int commands = frame.Count(WM_COMMAND);
    box.ShowDropDown(TRUE);
    Pump();
    for (Qt::Key key : c.keys) press(key);
    EXPECT_FALSE(box.GetDroppedState());
    EXPECT_EQ(box.GetCurSel(), c.chosen);
    EXPECT_GT(frame.Count(WM_COMMAND), commands);
    EXPECT_EQ(frame.returns, 0) << "the window below heard a key of the open list";
  }
  press(Qt::Key_Return);
  EXPECT_GT(frame.returns, 0) << "with the list closed Enter is the window's";
  frame.DestroyWindow();
}

// An open drop-down takes the Escape pressed over it and closes; the window
// below never sees that key, only the next one. A dialog over the window
// keeps its Escape too.
TEST_F(NewControls, EscapeClosesTheOpenListAndGoesNoFurther) {
  EscapeFrame frame;
  ASSERT_TRUE(frame.CreateAt(100, 100, 300, 200));
  CComBoxEx box;
  ASSERT_TRUE(box.Create(CBS_DROPDOWNLIST | WS_VISIBLE, CRect(10, 10, 110, 32), &frame, 5));
  for (const wchar_t* s : {L"1", L"10"}) box.AddString(s);
  Pump();
  QWidget* boxWidget = platform::WidgetFromHandle(box.GetSafeHwnd());
  ASSERT_NE(boxWidget, nullptr);

  // Pressed where the keys go (the box keeps them while its list is open).
  box.ShowDropDown(TRUE);
  Pump();
  ASSERT_TRUE(box.GetDroppedState());
  PressEscape(boxWidget);
  EXPECT_FALSE(box.GetDroppedState());
  EXPECT_FALSE(box.DropList()->IsWindowVisible());
  EXPECT_EQ(frame.escapes, 0);
  PressEscape(boxWidget);
  EXPECT_EQ(frame.escapes, 1) << "with the list closed the key is the window's again";

  // Pressed in the list itself.
  box.ShowDropDown(TRUE);
  Pump();
  PressEscape(platform::WidgetFromHandle(box.DropList()->GetSafeHwnd()));
  EXPECT_FALSE(box.GetDroppedState());
  EXPECT_EQ(frame.escapes, 1);

  // A list closed some other way holds nothing.
  box.ShowDropDown(TRUE);
  Pump();
  box.ShowDropDown(FALSE);
  PressEscape(boxWidget);
  EXPECT_EQ(frame.escapes, 2);

  // A dialog of the window takes its own Escape (it hides); the window
  // below does not hear it.
  CDialog dialog;
  ASSERT_TRUE(dialog.Create(0u, &frame));
  dialog.ShowWindow(SW_SHOW);
  Pump();
  PressEscape(dialog.GetWidget());
  EXPECT_FALSE(dialog.IsWindowVisible());
  EXPECT_EQ(frame.escapes, 2);
  dialog.DestroyWindow();
  box.DestroyWindow();
  frame.DestroyWindow();
}

// Escape closes an open list, whichever of its windows has the keys, and
// goes no further: the window around the box never hears it (there it
// might close a room). Without an open list the key is the window's again.
TEST_F(NewControls, ComboListClosesOnEscapeAndKeepsTheKey) {
  struct KeyHost : HostWnd {
    int escapes = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_KEYDOWN && wParam == VK_ESCAPE) ++escapes;
      return HostWnd::WindowProc(message, wParam, lParam);
    }
  } host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 200));
  CComBoxEx box;
  ASSERT_TRUE(box.Create(CBS_DROPDOWNLIST | WS_VISIBLE, CRect(10, 10, 110, 32), &host, 5));
  for (const wchar_t* s : {L"1", L"10", L"520"}) box.AddString(s);
  Pump();
  QWidget* hostWidget = platform::WidgetFromHandle(host.GetSafeHwnd());
  ASSERT_NE(hostWidget, nullptr);
  auto escape = [](QWidget* target) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &key);
    Pump();
  };
  box.ShowDropDown(TRUE);
  Pump();
  ASSERT_TRUE(box.GetDroppedState());
  QWidget* listWidget = platform::WidgetFromHandle(box.DropList()->GetSafeHwnd());
  for (QWidget* target : {hostWidget, platform::WidgetFromHandle(box.GetSafeHwnd()), listWidget}) {
    ASSERT_NE(target, nullptr);
    box.ShowDropDown(TRUE);
    Pump();
    escape(target);
    EXPECT_FALSE(box.GetDroppedState());
    EXPECT_EQ(host.escapes, 0);
  }
  escape(hostWidget);
  EXPECT_EQ(host.escapes, 1);
  host.DestroyWindow();
}

// The text box shows scroll bars only where its style asks for them, and a
// box without ES_MULTILINE keeps its text on one line.
TEST_F(NewControls, RichEditScrollBarsAndLinesFollowItsStyle) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 200));
  struct Case {
    DWORD style;
    Qt::ScrollBarPolicy vertical;
    QTextEdit::LineWrapMode wrap;
  };
  for (const Case& c : {Case{0, Qt::ScrollBarAlwaysOff, QTextEdit::NoWrap},
                        Case{ES_MULTILINE, Qt::ScrollBarAlwaysOff, QTextEdit::WidgetWidth},
                        Case{WS_VSCROLL | ES_MULTILINE, Qt::ScrollBarAsNeeded, QTextEdit::WidgetWidth}}) {
    SCOPED_TRACE(c.style);
    CRichEditEx box;
    ASSERT_TRUE(box.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | c.style, RECT{10, 10, 170, 33}, &host, 9));
    auto* edit = qobject_cast<QTextEdit*>(platform::WidgetFromHandle(box.GetSafeHwnd()));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), c.vertical);
    EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(edit->lineWrapMode(), c.wrap);
    box.DestroyWindow();
  }
  host.DestroyWindow();
}

// The font and colour an owner gives the box (a font bar's choice) stay its
// typing format when the user empties the box: text typed then shows them.
TEST_F(NewControls, RichEditKeepsItsDefaultFontWhenEmptiedByTheKeys) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 200));
  CRichEditEx box;
  ASSERT_TRUE(box.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | ES_MULTILINE, RECT{10, 10, 250, 100}, &host, 9));
  auto* edit = qobject_cast<QTextEdit*>(platform::WidgetFromHandle(box.GetSafeHwnd()));
  ASSERT_NE(edit, nullptr);
  LOGFONTW font{};
  font.lfHeight = 23;
  font.lfWeight = 700;
  box.SetDefaultFont(font, RGB(200, 0, 0));
  const auto typed = [&](const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
    }
  };
  const auto sendKey = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(edit, &press);
  };
  typed(QStringLiteral("ab"));
  sendKey(Qt::Key_A, Qt::ControlModifier);
  sendKey(Qt::Key_Backspace);
  ASSERT_TRUE(edit->toPlainText().isEmpty());
  typed(QStringLiteral("c"));
  ASSERT_EQ(edit->toPlainText(), QStringLiteral("c"));
  QTextCursor at(edit->document());
  at.setPosition(1);
  EXPECT_EQ(at.charFormat().font().pixelSize(), 23);
  EXPECT_TRUE(at.charFormat().font().bold());
  EXPECT_EQ(at.charFormat().foreground().color(), QColor(200, 0, 0));
  box.DestroyWindow();
  host.DestroyWindow();
}

// A fill image narrower than the bar still fills the bar up to the
// position: never a band of black after the image's end.
TEST_F(NewControls, ProgressFillCoversItsLengthWithAShortFillImage) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 60));
  QTemporaryDir dir;
  const QRgb track = qRgb(0xDD, 0xDD, 0xDD), fillColour = qRgb(0x20, 0x80, 0xE0);
  const QString back = WriteStrip(dir, "bg.bmp", 40, 8, {track});
  const QString fill = WriteStrip(dir, "fill.bmp", 40, 8, {fillColour});
  CBmpProgressCtrl bar;
  ASSERT_TRUE(bar.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 170, 20), &host, 21));
  bar.SetBitmaps(CString(fill), CString(back));
  struct Case {
    int pos;
    int fillEnd;  // 2 + (160 - 4) x pos / 100
  };
  for (Case c : {Case{10, 17}, Case{40, 64}, Case{99, 156}, Case{100, 160}}) {
    bar.m_nPos = c.pos;
    bar.Invalidate();
    Pump();
    const QImage shot = Grab(bar.GetSafeHwnd());
    ASSERT_EQ(shot.width(), 160);
    for (int x = 2; x < 158; ++x) {
      const QRgb want = x < c.fillEnd ? fillColour : track;
      ASSERT_EQ(shot.pixel(x, 4) & 0xFFFFFF, want & 0xFFFFFF) << "position " << c.pos << " x " << x;
    }
  }
  EXPECT_EQ(progress::FillSourceWidth(200, 100), 100);  // a long image: its block, unscaled
  EXPECT_EQ(progress::FillSourceWidth(40, 100), 36);    // a short one: its middle, stretched
}

// Pictures whose caps are all key colour: no magenta reaches the screen at
// any position, caps included; there the window's background shows (the
// host's colour here).
TEST_F(NewControls, ProgressCapsLeaveOutTheKeyColour) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 60));
  QTemporaryDir dir;
  const QRgb key = qRgb(255, 0, 255), track = qRgb(0xDD, 0xDD, 0xDD), fillColour = qRgb(0x20, 0x80, 0xE0);
  // Frames of 2 pixels: key, then the colour for 36 pixels, then key.
  auto capped = [&](const char* name, QRgb colour) {
    std::vector<QRgb> columns(40, colour);
    columns[0] = columns[1] = columns[38] = columns[39] = key;
    return WriteStrip(dir, name, 1, 8, columns);
  };
  CBmpProgressCtrl bar;
  ASSERT_TRUE(bar.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 170, 20), &host, 21));
  bar.SetBitmaps(CString(capped("fill.bmp", fillColour)), CString(capped("bg.bmp", track)));
  for (int pos : {0, 50, 100}) {
    bar.m_nPos = pos;
    bar.Invalidate();
    Pump();
    const QImage shot = Grab(host.GetSafeHwnd()).convertToFormat(QImage::Format_RGB32);
    const QRgb under = shot.pixel(5, 14) & 0xFFFFFF;
    for (int y = 10; y < 18; ++y)
      for (int x = 10; x < 170; ++x) {
        const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
        ASSERT_NE(p, key & 0xFFFFFF) << "position " << pos << " x " << x << " y " << y;
        if (x < 12 || x >= 168) ASSERT_EQ(p, under) << "position " << pos << " x " << x;
      }
    EXPECT_EQ(shot.pixel(13, 14) & 0xFFFFFF, (pos > 0 ? fillColour : track) & 0xFFFFFF) << pos;
  }
}

// A notice balloon as the screen shows it, with and without a compositing
// manager: drawn (never an empty or black box); without one the window is
// cut to the balloon, its corners outside.
TEST_F(NewControls, TooltipBalloonIsDrawnWithAndWithoutACompositor) {
  for (const bool composed : {true, false}) {
    SCOPED_TRACE(composed ? "with a compositor" : "without a compositor");
    platform::SetCompositingOverride(composed ? 1 : 0);
    HostWnd host;
    ASSERT_TRUE(host.CreateAt(100, 100, 300, 60));
    CPPToolTip tip;
    ASSERT_TRUE(tip.Create(&host));
    tip.ShowNotice(POINT{200, 300}, L"充值、购买VIP");
    for (int i = 0; i < 5; ++i) Pump();
    ASSERT_TRUE(tip.IsTipVisible());
    QWidget* w = tip.GetWidget();
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The balloon's body under the text is opaque and not black.
    const QRect text = tip.TextLabel()->geometry();
    const QRgb body = shot.pixel(text.left() - 2, text.center().y());
    EXPECT_EQ(qAlpha(body), 255);
    EXPECT_GT(qRed(body) + qGreen(body) + qBlue(body), 3 * 128) << "a dark box";
    if (!composed) {
      EXPECT_TRUE(w->mask().contains(QPoint(text.left() - 2, text.center().y())));
      EXPECT_FALSE(w->mask().contains(QPoint(w->width() - 1, 0))) << "a corner outside the balloon stays";
    }
    tip.DestroyWindow();
  }
  platform::SetCompositingOverride(-1);
}

// Without a compositing manager the balloon is cut to its shape. A tip that
// follows a smaller one (a longer name after a level badge), straight away
// or after the smaller one went, takes the shape of its own size: its whole
// text is inside it, not the smaller tip's outline.
TEST_F(NewControls, ATipAfterASmallerOneHasTheShapeOfItsOwnSize) {
  platform::SetCompositingOverride(0);
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 60));
  for (const bool hiddenBetween : {false, true}) {
    SCOPED_TRACE(hiddenBetween ? "the small tip went first" : "straight from the small tip");
    CPPToolTip tip;
    ASSERT_TRUE(tip.Create(&host));
    QWidget* w = tip.GetWidget();
    tip.ShowNotice(POINT{300, 400}, L"1级");
    for (int i = 0; i < 5; ++i) Pump();
    ASSERT_TRUE(tip.IsTipVisible());
    const QSize small = w->size();
    ASSERT_FALSE(w->mask().isEmpty());
    if (hiddenBetween) {
      tip.HideTooltip();
      Pump();
    }
    tip.ShowNotice(POINT{300, 400}, L"巡管小甜甜(900001) 的昵称比较长一些\n数量: 12");
    for (int i = 0; i < 5; ++i) Pump();
    ASSERT_TRUE(tip.IsTipVisible());
    ASSERT_GT(w->width(), small.width() + 40);
    ASSERT_GT(w->height(), small.height());
    const QRect text = tip.TextLabel()->geometry();
    const QRegion shape = w->mask();
    EXPECT_TRUE(shape.contains(QPoint(text.right() - 1, text.top() + 1))) << "the end of the longer text is cut";
    EXPECT_TRUE(shape.contains(QPoint(text.right() - 1, text.bottom() - 1)));
    EXPECT_GE(shape.boundingRect().width(), text.width() + 2 * tips::kPpMargin - 2);
    EXPECT_FALSE(shape.contains(QPoint(w->width() - 1, 0))) << "still cut to the balloon";
    tip.DestroyWindow();
  }
  platform::SetCompositingOverride(-1);
}

// A tip of the same size as the one before but with another outline (its
// pointer at the other end: an anchor by the screen's right edge puts the
// pointer near the box's right end) has its own shape, not the old one's:
// its pointer is there and the old pointer's place is not.
TEST_F(NewControls, ATipOfTheSameSizeWithAnotherOutlineHasItsOwnShape) {
  platform::SetCompositingOverride(0);
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 60));
  const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
  for (const bool hiddenBetween : {false, true}) {
    SCOPED_TRACE(hiddenBetween ? "the first tip went first" : "straight from the first tip");
    CPPToolTip tip;
    ASSERT_TRUE(tip.Create(&host));
    QWidget* w = tip.GetWidget();
    const POINT left{desk.left() + 200, desk.top() + 300};
    tip.ShowNotice(left, L"巡管小甜甜(900001)");
    for (int i = 0; i < 5; ++i) Pump();
    ASSERT_TRUE(tip.IsTipVisible());
    ASSERT_FALSE(tip.Placement().pointerRight);
    const QSize size = w->size();
    // The first tip's pointer, a little above its tip at the anchor (its
    // base runs right from above the anchor).
    const QPoint oldPointer(left.x - w->x() + 1, left.y - w->y() - 5);
    ASSERT_TRUE(w->mask().contains(oldPointer));
    if (hiddenBetween) {
      tip.HideTooltip();
      Pump();
    }
    // Too near the right edge for the pointer at the box's left end, far
    // enough for it at the right end (whose base runs left to the anchor).
    const POINT right{desk.right() - 20, desk.top() + 300};
    tip.ShowNotice(right, L"巡管小甜甜(900002)");
    for (int i = 0; i < 5; ++i) Pump();
    ASSERT_TRUE(tip.IsTipVisible());
    ASSERT_TRUE(tip.Placement().pointerRight);
    ASSERT_EQ(w->size(), size) << "the same size";
    const QRegion shape = w->mask();
    EXPECT_TRUE(shape.contains(QPoint(right.x - w->x() - 1, right.y - w->y() - 5))) << "its own pointer is lost";
    EXPECT_FALSE(shape.contains(oldPointer)) << "the old pointer's place is kept";
    EXPECT_TRUE(shape.contains(tip.TextLabel()->geometry().center()));
    // And the screen shows it painted: the middle of its pointer (between
    // its base, 16 pixels in from the box's right end, and its tip at the
    // anchor) has the balloon's light colour, not a black triangle.
    for (int i = 0; i < 5; ++i) Pump();
    const RECT& b = tip.Placement().body;
    const double baseRight = b.right - tips::kPpPointerInset, baseLeft = baseRight - tips::kPpPointerWidth;
    const QPoint middle(static_cast<int>((baseLeft + baseRight + right.x) / 3) - w->x(),
                        static_cast<int>((2.0 * b.bottom + right.y) / 3) - w->y());
    ASSERT_TRUE(shape.contains(middle));
    const RECT at{w->x(), w->y(), w->x() + w->width(), w->y() + w->height()};
    const std::unique_ptr<platform::Picture> screen = platform::ScreenPicture(at);
    ASSERT_NE(screen, nullptr);
    const QRgb pointerColour = screen->Frame().pixel(middle);
    EXPECT_GT(qRed(pointerColour) + qGreen(pointerColour) + qBlue(pointerColour), 3 * 128)
        << "the pointer was not painted";
    tip.DestroyWindow();
  }
  platform::SetCompositingOverride(-1);
}

// A tip is put beside the pointer, never over it: the bag's item tip, shown
// 20 pixels under the pointer, would otherwise lie over the item and take
// its double-click. Its box goes below the anchor when above it would cover
// the pointer.
TEST_F(NewControls, ATipsBoxIsPlacedOffThePointer) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 60));
  const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
  const QPoint pointer(desk.left() + 400, desk.top() + 300);
  QCursor::setPos(pointer);
  if (QCursor::pos() != pointer) GTEST_SKIP() << "this display does not move its pointer";
  CPPToolTip tip;
  ASSERT_TRUE(tip.Create(&host));
  tip.ShowNotice(POINT{pointer.x(), pointer.y() + 20}, L"名称:宝箱\n数量：3\n鼠标双击开宝箱");
  Pump();
  ASSERT_TRUE(tip.IsTipVisible());
  const RECT& body = tip.Placement().body;
  EXPECT_TRUE(tip.Placement().below);
  EXPECT_GE(body.top, pointer.y() + tips::kPpPointerClearance) << "the box lies over the pointer";
  tip.DestroyWindow();
}

// No hover reaches a window under an open pop-up: while a drop-down list
// is open the buy-VIP tip of the window under it does not come, however
// long the pointer rests; once the list has closed it comes after its rest
// when the pointer still rests on the picture, and never when the pointer
// went on (through the list) and left it.
TEST_F(NewControls, NoTipComesUnderAnOpenDropDownList) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 300, 200));
  CComBoxEx combo;
  ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE, CRect(10, 150, 110, 172), &host, 77));
  combo.AddString(L"大家");
  combo.AddString(L"小波");
  const auto screenOf = [&](int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(host.GetSafeHwnd(), &p);
    return QPoint(p.x, p.y);
  };
  for (const bool stays : {true, false}) {
    SCOPED_TRACE(stays ? "the pointer stays on the picture" : "the pointer left the picture");
    long long now = 0;
    CPPToolTip tip;
    MakeVipTip(tip, host, now);
    EXPECT_TRUE(platform::HoverReaches(host.GetSafeHwnd()));
    QCursor::setPos(screenOf(20, 20));
    if (QCursor::pos() != screenOf(20, 20)) GTEST_SKIP() << "this display does not move its pointer";
    combo.ShowDropDown(TRUE);
    Pump();
    ASSERT_TRUE(combo.GetDroppedState());
    EXPECT_FALSE(platform::HoverReaches(host.GetSafeHwnd()));
    MSG move{host.GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(20, 20)};
    tip.RelayEvent(&move);
    for (now = 100; now <= 2000; now += 100) tip.Poll();
    EXPECT_FALSE(tip.IsTipVisible()) << "a tip came through the open list";
    if (!stays) QCursor::setPos(screenOf(200, 20));
    combo.ShowDropDown(FALSE);
    Pump();
    EXPECT_TRUE(platform::HoverReaches(host.GetSafeHwnd()));
    now = 2400;
    tip.Poll();
    EXPECT_FALSE(tip.IsTipVisible());
    for (now = 2600; now <= 4000; now += 100) tip.Poll();
    EXPECT_EQ(tip.IsTipVisible(), stays);
    tip.DestroyWindow();
  }
}
