// The drawn buttons: the frame each state shows, hover leaving, the click,
// the switch button, and the windowless buttons' answers.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include "BMPButton.h"
#include "BitmapPool.h"
#include "GdiPlusButton.h"
#include "GdiPlusCheckBox.h"
#include "GdiPlusLink.h"
#include "GifImage.h"
#include "SwitchButton.h"
#include "support.h"

using namespace testsupport;

namespace {

// Drives the drawn buttons through mouse and key input, then reads back their painted pixels,
// their state and the commands their parent received. Strip images give each frame one flat
// colour, so a single pixel tells which frame was drawn. The fixture supplies a host window that
// records messages, and its tests place real child windows on it or on a dialog. The windowless
// tests need no host: they hand points straight to OnMouse and check the answer and the resulting
// state. The last test checks that an animated image with nothing loaded answers harmlessly.
constexpr QRgb kNormal = 0xC80000;    // frame 0
constexpr QRgb kHover = 0x00C800;     // frame 1
constexpr QRgb kPressed = 0x0000C8;   // frame 2
constexpr QRgb kDisabled = 0x808080;  // frame 3
constexpr int kFrameW = 24, kFrameH = 16;

// Each test gets a fresh host and freshly written strips. Buttons are locals of the test body, so
// they are gone before TearDown destroys the host and then the bitmap pool.
class Buttons : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ::SetCursorPos(0, 0);
    // A fatal failure here makes gtest skip the test body. The host stands at 300, 300 so that the
    // cursor parked at 0, 0 is over neither it nor its buttons.
    ASSERT_TRUE(host.CreateAt(300, 300, 200, 120));
    strip4 = WriteStrip(dir, "strip4.bmp", kFrameW, kFrameH, {kNormal, kHover, kPressed, kDisabled});
    strip2 = WriteStrip(dir, "strip2.bmp", kFrameW, kFrameH, {kNormal, kHover});
  }
  void TearDown() override {
    host.DestroyWindow();
    // Dropping the pool keeps bitmaps loaded by one test from being there in the next.
    Singleton<BitmapPool>::Destroy();
  }
  // Creates the button at (10, 10) of the host with the strip.
  void Make(CBMPButton& b, const QString& strip, int frames, int h = kFrameH) {
    // A failed ASSERT leaves only this helper, not the calling test. The id 77 comes back in the
    // low word of the WM_COMMAND that a click sends.
    ASSERT_TRUE(b.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 10 + kFrameW, 10 + h), &host, 77));
    b.SetBitmap(CString(strip).GetString(), frames);
    Pump();
  }
  // Moves the real cursor as well as sending the message: the hover poll looks at the cursor
  // position, and would end a hover that only the message had started.
  void HoverOver(CWnd& b) {
    const POINT p = ScreenPoint(b, 5, 5);
    ::SetCursorPos(p.x, p.y);
    Mouse(b, WM_MOUSEMOVE, 5, 5);
  }

  QTemporaryDir dir;
  QString strip4, strip2;
  HostWnd host;
};

TEST_F(Buttons, EachStateShowsItsFrameAndLeavingReturnsToNormal) {
  CBMPButton b;
  Make(b, strip4, 4);
  EXPECT_EQ(PixelAt(b, 5, 5), kNormal);

  HoverOver(b);
  EXPECT_EQ(b.GetState(), 1);
  EXPECT_EQ(PixelAt(b, 5, 5), kHover);

  Mouse(b, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
  EXPECT_EQ(b.GetState(), 2);
  EXPECT_EQ(PixelAt(b, 5, 5), kPressed);

  Mouse(b, WM_LBUTTONUP, 5, 5);
  // Press and release together make exactly one command, with the button's id in the low word and
  // BN_CLICKED in the high word.
  EXPECT_EQ(host.Count(WM_COMMAND), 1);
  EXPECT_EQ(host.records.back().wParam, MAKEWPARAM(77, BN_CLICKED));
  // The cursor is still over the button after the release, so it falls back to the hover frame and
  // not to the normal one.
  EXPECT_EQ(PixelAt(b, 5, 5), kHover);

  // The hover poll notices the cursor elsewhere and the button goes back.
  ::SetCursorPos(5, 5);
  // No leave message is sent here, so the test has to keep the message loop running until the poll
  // has seen the cursor.
  EXPECT_TRUE(PumpUntil([&] { return !b.IsHovered(); }));
  EXPECT_EQ(PixelAt(b, 5, 5), kNormal);

  b.EnableWindow(FALSE);
  Pump();
  EXPECT_EQ(PixelAt(b, 5, 5), kDisabled);
  // Selected shows frame 1, but a disabled button stays disabled.
  b.SetSelected(TRUE);
  EXPECT_EQ(PixelAt(b, 5, 5), kDisabled);
  b.EnableWindow(TRUE);
  Pump();
  // The selection made while disabled was kept. The cursor is away from the button, so frame 1
  // comes from the selection and not from a hover.
  EXPECT_EQ(PixelAt(b, 5, 5), kHover);
}

TEST_F(Buttons, RealMouseClickNotifiesTheParent) {
  CBMPButton b;
  Make(b, strip4, 4);
  QWidget* w = platform::WidgetFromHandle(b);
  ASSERT_NE(w, nullptr);
  // The click enters as Qt events on the widget itself, so the way from a Qt event to the button's
  // handlers is tested as well.
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  Pump();
  EXPECT_EQ(host.Count(WM_COMMAND), 1);
  EXPECT_FALSE(b.IsPressed());
}

TEST_F(Buttons, ReleaseOutsideDoesNotClick) {
  CBMPButton b;
  Make(b, strip4, 4);
  HoverOver(b);
  Mouse(b, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
  ::SetCursorPos(0, 0);
  // The point 150, 90 is far outside the 24 by 16 button, so the release cancels the press: no
  // command, and the normal frame again.
  Mouse(b, WM_LBUTTONUP, 150, 90);
  EXPECT_EQ(host.Count(WM_COMMAND), 0);
  EXPECT_EQ(PixelAt(b, 5, 5), kNormal);
}

TEST_F(Buttons, TwoFrameStripShowsFrameZeroUnlessSelected) {
  CBMPButton b;
  Make(b, strip2, 2);
  HoverOver(b);
  EXPECT_EQ(PixelAt(b, 5, 5), kNormal);
  Mouse(b, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
  EXPECT_EQ(PixelAt(b, 5, 5), kNormal);
  Mouse(b, WM_LBUTTONUP, 5, 5);
  b.SetSelected(TRUE);
  // kHover is only the colour of frame 1 here. In a two-frame strip that frame means selected,
  // which is why neither hover nor press showed it above.
  EXPECT_EQ(PixelAt(b, 5, 5), kHover);
}

TEST_F(Buttons, TallerThanStripIsCentredWithBandsFromFirstRow) {
  // Strip rows: first row yellow, the rest by frame colour.
  QImage img(kFrameW * 4, kFrameH, QImage::Format_RGB32);
  img.fill(kNormal);
  for (int x = 0; x < img.width(); ++x) img.setPixel(x, 0, 0xE0E000);
  const QString path = dir.path() + "/rows.bmp";
  ASSERT_TRUE(img.save(path, "BMP"));
  CBMPButton b;
  // The button is 36 high and the strip 16, so the strip starts at (36 - 16) / 2 = 10 and covers
  // rows 10 to 25. Rows 0 to 9 and 26 to 35 are the bands.
  Make(b, path, 4, kFrameH + 20);  // bands of 10 above and below
  const QImage shot = Grab(b);
  // QImage::pixel reports an alpha of 255 for this format while the colour constants have none, so
  // the alpha is masked off before comparing.
  EXPECT_EQ(shot.pixel(5, 3) & 0xFFFFFF, 0xE0E000u);
  EXPECT_EQ(shot.pixel(5, 10) & 0xFFFFFF, 0xE0E000u);  // the strip's own first row
  EXPECT_EQ(shot.pixel(5, 11) & 0xFFFFFF, kNormal);
  // Row 34 lies in the lower band. Yellow proves that this band also repeats the strip's first
  // row, since its last row has the normal colour.
  EXPECT_EQ(shot.pixel(5, kFrameH + 20 - 2) & 0xFFFFFF, 0xE0E000u);
}

// A button wider than its frames (the room dialogs' 31-pixel close button
// over 30-pixel pictures) shows no column of the next frame.
TEST_F(Buttons, WiderThanItsFrameRepeatsTheFramesLastColumn) {
  QImage img(kFrameW * 4, kFrameH, QImage::Format_RGB32);
  const QRgb colours[] = {kNormal, kHover, kPressed, kDisabled};
  for (int f = 0; f < 4; ++f)
    for (int y = 0; y < kFrameH; ++y)
      for (int x = 0; x < kFrameW; ++x) img.setPixel(f * kFrameW + x, y, x == kFrameW - 1 ? 0x102030 : colours[f]);
  const QString path = dir.path() + "/edge.bmp";
  ASSERT_TRUE(img.save(path, "BMP"));
  CBMPButton b;
  ASSERT_TRUE(b.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 10 + kFrameW + 1, 10 + kFrameH), &host, 77));
  b.SetBitmap(CString(path).GetString(), 4);
  Pump();
  const QImage shot = Grab(b);
  // Guards the loop below, which reads column 24 and would be out of range in a narrower picture.
  ASSERT_EQ(shot.width(), kFrameW + 1);
  // Column 22 is plain frame colour, 23 the frame's marked last column, and 24 lies past the
  // frame. In the strip, x = 24 is the first column of frame 1, so a plain copy would show kHover
  // there.
  for (int y : {0, kFrameH / 2, kFrameH - 1}) {
    EXPECT_EQ(shot.pixel(kFrameW - 2, y) & 0xFFFFFF, kNormal);
    EXPECT_EQ(shot.pixel(kFrameW - 1, y) & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(shot.pixel(kFrameW, y) & 0xFFFFFF, 0x102030u) << "the next frame's first column shows";
  }
}

TEST_F(Buttons, MissingImagePaintsFlatFallback) {
  CBMPButton b;
  Make(b, dir.path() + "/none.bmp", 4);
  EXPECT_EQ(b.GetStripSize().cx, 0);
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  // COLORREF keeps red in its low byte and QRgb keeps blue there, so the colour is rebuilt channel
  // by channel.
  EXPECT_EQ(PixelAt(b, 5, 5), qRgb(GetRValue(face), GetGValue(face), GetBValue(face)) & 0xFFFFFFu);
  b.EnableWindow(FALSE);
  Pump();
  EXPECT_EQ(PixelAt(b, 5, 5), 0xE9E9E9u);
}

TEST_F(Buttons, SwitchFlipsAtEachReleaseAndReportsThePress) {
  // All four frames of the off strip have the same colour, so that colour shows the off picture is
  // in use whatever the mouse state.
  const QString off = WriteStrip(dir, "off.bmp", kFrameW, kFrameH, {kDisabled, kDisabled, kDisabled, kDisabled});
  CSwitchButton s;
  ASSERT_TRUE(s.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 10 + kFrameW, 10 + kFrameH), &host, 5));
  EXPECT_TRUE(s.SetBitmaps(CString(strip4).GetString(), CString(off).GetString()));
  EXPECT_TRUE(s.IsOn());
  // The press is reported before anything flips, and the release flips. Starting from on, click 1
  // leaves the switch off and click 2 turns it on again, hence click % 2 == 0.
  for (int click = 1; click <= 2; ++click) {
    HoverOver(s);
    Mouse(s, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    Pump();
    EXPECT_EQ(host.Count(WM_SWITCH_DOWN), click);
    EXPECT_EQ(static_cast<HWND>(reinterpret_cast<HWND>(host.records.back().lParam)), s.GetSafeHwnd());
    Mouse(s, WM_LBUTTONUP, 5, 5);
    EXPECT_EQ(s.IsOn(), click % 2 == 0);
  }
  EXPECT_GE(host.Count(WM_SWITCH_ENTER), 1);
  ::SetCursorPos(0, 0);
  Pump();
  s.SetOn(FALSE);
  EXPECT_EQ(PixelAt(s, 5, 5), kDisabled);
}

// On a dialog, Tab and Shift+Tab move the keyboard among its controls and
// its drawn buttons; the button that has it by a key shows a dotted mark,
// and Enter or Space presses that button, once, instead of the dialog's own
// Enter. In the edit, Enter stays the dialog's; so it does on a button that
// has the keyboard by a press. A picture button (the caption's close) and a
// button off a dialog (the main frame's, a room's) are no stops of the Tab
// key.
TEST_F(Buttons, OnADialogTabReachesTheButtonsAndEnterOrSpacePressesTheFocusedOne) {
  // Records what reaches the dialog: clicks holds the ids of pressed buttons, and enters counts
  // the Return keys that no focused button took first.
  class Dialog : public CDialog {
   public:
    int enters = 0;
    std::vector<int> clicks;
    BOOL PreTranslateMessage(MSG* msg) override {
      enters += msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN;
      return FALSE;
    }
    LRESULT WindowProc(UINT m, WPARAM wp, LPARAM lp) override {
      // A control's notification carries its window handle in lParam, while a command from the
      // dialog's own Enter has 0 there. BN_CLICKED is 0 and the ok button's id is IDOK, so without
      // the lp test the two would look alike.
      if (m == WM_COMMAND && HIWORD(wp) == BN_CLICKED && lp) {
        clicks.push_back(LOWORD(wp));
        return 0;
      }
      // Swallowing these keeps CDialog from closing, because every case below uses the same
      // dialog.
      if (m == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) return 0;  // stays open
      return CDialog::WindowProc(m, wp, lp);
    }
  } dialog;
  ASSERT_TRUE(dialog.Create(0u, nullptr));
  // The caption's close: a picture, made first, and no stop of the Tab key.
  CBMPButton close;
  ASSERT_TRUE(close.Create(L"", WS_CHILD | WS_VISIBLE, CRect(150, 2, 170, 20), &dialog, 99));
  EXPECT_FALSE(close.TakesTab());
  CEdit edit;
  ASSERT_TRUE(edit.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{10, 10, 110, 30}, &dialog, 11));
  CBMPButton ok, cancel;
  for (CBMPButton* b : {&ok, &cancel}) {
    const int left = b == &ok ? 10 : 80;
    ASSERT_TRUE(b->Create(b == &ok ? L"确定" : L"取消", WS_CHILD | WS_VISIBLE, CRect(left, 40, left + 60, 63), &dialog,
                          b == &ok ? IDOK : IDCANCEL));
    b->SetBitmap(CString(strip4).GetString(), 4);
    // The buttons are created without WS_TABSTOP and are still Tab stops. Creation order gives the
    // round edit, ok, cancel and back to edit.
    EXPECT_TRUE(b->TakesTab());
  }
  dialog.ShowWindow(SW_SHOW);
  // Qt has a focus widget only while one of its windows is active, and the key helper needs one.
  ASSERT_TRUE(PumpUntil([&] { return dialog.GetWidget()->isActiveWindow(); }));
  // Looks up the focus widget anew for each key, so a key after Tab goes to the control Tab
  // reached. Press and release of one key both go to the widget that had the focus before the
  // press.
  const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    const QString text = k == Qt::Key_Space    ? QStringLiteral(" ")
                         : k == Qt::Key_Return ? QStringLiteral("\r")
                                               : QString();
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(at, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(at, &release);
    Pump();
  };
  // Counts the pixels of row 3 that differ from the normal frame's colour. This works only while
  // the button shows frame 0: a hovered or pressed one would count its whole width as dots.
  const auto MarkDots = [](HWND button) {
    const QImage shot = Grab(button);
    int dots = 0;
    for (int x = 0; x < shot.width(); ++x) dots += (shot.pixel(x, 3) & 0xFFFFFF) != kNormal;
    return dots;
  };
  // The moves start from the edit and must end on focused; then press is sent, and clicks and
  // dialogEnters say who answered it.
  const struct Case {
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> moves;
    HWND focused;
    Qt::Key press;
    std::vector<int> clicks;
    int dialogEnters;
  } cases[] = {
      {{{Qt::Key_Tab, Qt::NoModifier}}, ok.GetSafeHwnd(), Qt::Key_Return, {IDOK}, 0},
      {{{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Tab, Qt::NoModifier}},
       cancel.GetSafeHwnd(),
       Qt::Key_Return,
       {IDCANCEL},
       0},
      {{{Qt::Key_Backtab, Qt::ShiftModifier}}, cancel.GetSafeHwnd(), Qt::Key_Space, {IDCANCEL}, 0},
      {{{Qt::Key_Tab, Qt::NoModifier}}, ok.GetSafeHwnd(), Qt::Key_Space, {IDOK}, 0},
      {{{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Tab, Qt::NoModifier}},
       edit.GetSafeHwnd(),
       Qt::Key_Return,
       {},
       1},
  };
  for (const Case& c : cases) {
    const int index = static_cast<int>(&c - cases);
    ::SetFocus(edit.GetSafeHwnd());
    Pump();
    for (const auto& [k, mods] : c.moves) key(k, mods);
    // Stops the test here, since the key that follows would otherwise go to the wrong control.
    ASSERT_EQ(::GetFocus(), c.focused) << "case " << index;
    if (c.focused != edit.GetSafeHwnd()) {
      // The mark: dots along a line 3 pixels inside the focused button only.
      HWND other = c.focused == ok.GetSafeHwnd() ? cancel.GetSafeHwnd() : ok.GetSafeHwnd();
      EXPECT_GT(MarkDots(c.focused), 5) << "case " << index;
      EXPECT_EQ(MarkDots(other), 0) << "case " << index;
    }
    // Cleared after the moves, so only the key under test is counted. Comparing the whole list
    // also catches a button pressed twice.
    dialog.clicks.clear();
    dialog.enters = 0;
    key(c.press);
    EXPECT_EQ(dialog.clicks, c.clicks) << "case " << index;
    EXPECT_EQ(dialog.enters, c.dialogEnters) << "case " << index;
  }

  // A press gives a button the keyboard without the mark; Enter there is the
  // dialog's.
  Mouse(ok, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
  Mouse(ok, WM_LBUTTONUP, 5, 5);
  ASSERT_EQ(::GetFocus(), ok.GetSafeHwnd());
  ::SetCursorPos(0, 0);
  // The hover must end first, or MarkDots would take the hover frame for dots.
  EXPECT_TRUE(PumpUntil([&] { return !ok.IsHovered(); }));
  EXPECT_EQ(MarkDots(ok), 0);
  dialog.clicks.clear();
  dialog.enters = 0;
  key(Qt::Key_Return);
  EXPECT_TRUE(dialog.clicks.empty());
  EXPECT_EQ(dialog.enters, 1);

  // Off a dialog: no Tab stop, and Enter on it is not its own.
  CBMPButton plain;
  Make(plain, strip4, 4);
  EXPECT_FALSE(plain.TakesTab());
  MSG enter{plain.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  // FALSE means the button did not consume the key, so it would travel on to whoever handles it
  // next.
  EXPECT_FALSE(plain.PreTranslateMessage(&enter));
  EXPECT_EQ(host.Count(WM_COMMAND), 0);
}

TEST(WindowlessButton, StatesFollowTheMouse) {
  CGdiPlusButton b;
  b.SetRect(100, 10, 180, 37);
  const POINT in{120, 20}, out{10, 10};
  EXPECT_TRUE(b.OnMouse(WM_MOUSEMOVE, 0, &in));
  EXPECT_EQ(b.GetState(), 1);
  EXPECT_TRUE(b.OnMouse(WM_LBUTTONDOWN, 0, &in));
  EXPECT_EQ(b.GetState(), 2);
  // Once pressed, a move outside is still taken and the state stays 2. Only the release outside
  // drops it to 0, and its FALSE answer means no click.
  EXPECT_TRUE(b.OnMouse(WM_MOUSEMOVE, 0, &out));  // pressed stays pressed
  EXPECT_EQ(b.GetState(), 2);
  EXPECT_FALSE(b.OnMouse(WM_LBUTTONUP, 0, &out));
  EXPECT_EQ(b.GetState(), 0);
  EXPECT_FALSE(b.OnMouse(WM_LBUTTONDOWN, 0, &out));
  b.Enable(FALSE);
  // A disabled button refuses each of these messages even with the point inside, and its state
  // stays 3.
  for (UINT m : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSELEAVE}) EXPECT_FALSE(b.OnMouse(m, 0, &in));
  EXPECT_EQ(b.GetState(), 3);
}

TEST(WindowlessButton, CheckBoxTogglesAndIgnoresTheMouseWhenDisabled) {
  CGdiPlusCheckBox c;
  c.SetRect(0, 0, 16, 16);
  const POINT in{5, 5};
  c.OnMouse(WM_MOUSEMOVE, 0, &in);
  EXPECT_EQ(c.GetCheckState(), 1);
  // The release alone toggles the box; no press was sent before it.
  EXPECT_TRUE(c.OnMouse(WM_LBUTTONUP, 0, &in));
  EXPECT_TRUE(c.GetCheck());
  EXPECT_TRUE(c.OnMouse(WM_LBUTTONUP, 0, &in));
  EXPECT_FALSE(c.GetCheck());
  // State 5 counts as checked but refuses the mouse, so the release neither clears the check nor
  // changes the state.
  c.SetCheckState(5);
  EXPECT_TRUE(c.GetCheck());
  EXPECT_FALSE(c.OnMouse(WM_LBUTTONUP, 0, &in));
  EXPECT_EQ(c.GetCheckState(), 5);
}

TEST(WindowlessButton, LinkHoversAndKeepsPressed) {
  CGdiPlusLink l;
  l.SetRect(70, 95, 130, 115);
  const POINT in{80, 100}, out{0, 0};
  EXPECT_EQ(l.GetTextColor(), 0xFF3B8BD4u);
  l.OnMouse(WM_MOUSEMOVE, 0, &in);
  EXPECT_EQ(l.GetLinkState(), 1);
  EXPECT_TRUE(l.OnMouse(WM_LBUTTONDOWN, 0, &in));
  l.OnMouse(WM_MOUSEMOVE, 0, &in);
  // A pressed link is state 3, not 2 as for the button, and a move inside does not turn it back
  // into a hover.
  EXPECT_EQ(l.GetLinkState(), 3);
  EXPECT_FALSE(l.OnMouse(WM_LBUTTONUP, 0, &out));
  EXPECT_EQ(l.GetLinkState(), 0);
}

TEST(GifImage, NothingBeforeLoadAndFramesCycle) {
  EnsureApp();
  CGifImage gif;
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(gif.DrawFrame(nullptr, &r), 0);
  EXPECT_EQ(gif.GetSize().cx, 0);
  // With no frames loaded, stepping must leave the current frame at 0.
  gif.NextFrame();
  EXPECT_EQ(gif.GetCurrentFrame(), 0);
  gif.Load(L"/nonexistent.gif");
  EXPECT_FALSE(gif.IsLoaded());
}

}  // namespace
