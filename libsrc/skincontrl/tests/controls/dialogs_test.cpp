// The message box (each button set and its results, Esc, the close
// button, the modal count) and the pop-up dialog base.
#include <gtest/gtest.h>

#include <vector>

#include <QFile>
#include <QKeyEvent>
#include <QTimer>

#include <platform/dc.h>

#include "AlphaDlg.h"
#include "BitmapPool.h"
#include "LobbyBaseDlg.h"
#include "UMessageBox.h"
#include "support.h"

using namespace testsupport;

namespace {

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApp(); }
  void TearDown() override { Singleton<BitmapPool>::Destroy(); }
};

// Clicks the centre of a rectangle of the box's client area.
void Click(HWND box, const CRect& r) {
  const CPoint c = r.CenterPoint();
  Mouse(box, WM_MOUSEMOVE, c.x, c.y);
  Mouse(box, WM_LBUTTONDOWN, c.x, c.y, MK_LBUTTON);
  Mouse(box, WM_LBUTTONUP, c.x, c.y);
}

// Whatever a test did, its dialog ends: a stuck one ends with -99. Keyed
// by the handle, which no later window reuses.
void EndLater(CDialog& dlg) {
  const HWND h = dlg.GetSafeHwnd();
  QTimer::singleShot(1500, [h] {
    if (auto* d = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(h))) d->EndDialog(-99);
  });
}

// Shows the box and runs `drive` inside its modal loop.
INT_PTR RunBox(UMessageBox& box, UINT type, const std::function<void(UMessageBox&)>& drive) {
  QTimer::singleShot(0, [&] {
    drive(box);
    EndLater(box);
  });
  return box.Show(L"text", L"caption", type);
}

TEST_F(Dialogs, EachButtonSetAnswersWithItsResults) {
  struct Case {
    UINT type;
    int slot;  // 0 left, 1 middle, 2 right
    INT_PTR result;
  } cases[] = {
      {MB_OK, 2, IDOK},
      {MB_OKCANCEL, 1, IDOK},
      {MB_OKCANCEL, 2, IDCANCEL},
      {MB_ABORTRETRYIGNORE, 0, IDABORT},
      {MB_ABORTRETRYIGNORE, 1, IDRETRY},
      {MB_ABORTRETRYIGNORE, 2, IDIGNORE},
      {MB_YESNOCANCEL, 0, IDYES},
      {MB_YESNOCANCEL, 1, IDNO},
      {MB_YESNOCANCEL, 2, IDCANCEL},
      {MB_YESNO, 1, IDYES},
      {MB_YESNO, 2, IDNO},
      {MB_RETRYCANCEL, 1, IDRETRY},
      {MB_RETRYCANCEL, 2, IDCANCEL},
  };
  for (const Case& c : cases) {
    UMessageBox box;
    int countInside = -1;
    const INT_PTR r = RunBox(box, c.type | MB_ICONQUESTION, [&](UMessageBox& b) {
      countInside = CSkinDlg::GetModalCount();
      const CGdiPlusButton& button = b.AnswerButton(c.slot);
      ASSERT_TRUE(button.IsVisible());
      EXPECT_EQ(CString(UMessageBox::Label(static_cast<int>(c.result))), button.GetCaption());
      Click(b, button.GetRect());
    });
    EXPECT_EQ(r, c.result) << "type " << c.type << " slot " << c.slot;
    EXPECT_EQ(countInside, 1);
    EXPECT_EQ(CSkinDlg::GetModalCount(), 0);
  }
}

// The icon is the skin's own drawing for each icon kind, pixel for pixel
// where the drawing is opaque (not the system's icon scaled).
TEST_F(Dialogs, IconIsTheSkinDrawingOfItsKind) {
  struct Case {
    UINT type;
    const char* file;
  } cases[] = {{MB_ICONHAND, "nobilityTool/icon_error.png"},
               {MB_ICONQUESTION, "nobilityTool/icon_question.png"},
               {MB_ICONEXCLAMATION, "nobilityTool/icon_warning.png"},
               {MB_ICONASTERISK, "nobilityTool/icon_info.png"},
               {0, "nobilityTool/icon_info.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QImage icon = QImage(GetSkinFolder().ToQString() + c.file).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(32, 32));
    UMessageBox box;
    QImage shot;
    RunBox(box, MB_OK | c.type, [&](UMessageBox& b) {
      Pump();
      shot = Grab(b).convertToFormat(QImage::Format_RGB32);
      b.EndDialog(IDOK);
    });
    ASSERT_FALSE(shot.isNull());
    int opaque = 0, differing = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (qAlpha(icon.pixel(x, y)) == 255) {
          ++opaque;
          if ((shot.pixel(30 + x, 60 + y) & 0xFFFFFF) != (icon.pixel(x, y) & 0xFFFFFF)) ++differing;
        }
    EXPECT_GT(opaque, 300);
    EXPECT_EQ(differing, 0);
  }
}

// The dialogs' title icons are pictures of the site's own folder of the
// skin, joined with one "/" between the parts, also without a site id.
TEST_F(Dialogs, SiteSkinFilesJoinWithOneSlash) {
  const CString skin = GetSkinFolder();
  ASSERT_EQ(skin.Right(1), L"/");
  EXPECT_EQ(SiteSkinFile(L"Icon.bmp"), skin + L"local/Icon.bmp");
  EXPECT_TRUE(QFile::exists(SiteSkinFile(L"Icon.bmp").ToQString()));
  const CString site = g_pAppConfig->m_strSiteId;
  g_pAppConfig->m_strSiteId.Empty();
  EXPECT_EQ(SiteSkinFile(L"Icon.bmp"), skin + L"Icon.bmp");
  EXPECT_EQ(SiteSkinFile(L"Icon.bmp").Find(L"//"), -1);
  g_pAppConfig->m_strSiteId = site;
}

TEST_F(Dialogs, ButtonsAreRightAligned) {
  UMessageBox box;
  RunBox(box, MB_YESNOCANCEL, [](UMessageBox& b) {
    EXPECT_EQ(b.AnswerButton(2).GetRect(), CRect(255, 120, 337, 147));
    EXPECT_EQ(b.AnswerButton(1).GetRect(), CRect(170, 120, 252, 147));
    EXPECT_EQ(b.AnswerButton(0).GetRect(), CRect(85, 120, 167, 147));
    b.EndDialog(IDCANCEL);
  });
  UMessageBox ok;
  RunBox(ok, MB_OK, [](UMessageBox& b) {
    EXPECT_EQ(b.AnswerButton(2).GetRect().left, 255);
    EXPECT_FALSE(b.AnswerButton(1).IsVisible());
    EXPECT_FALSE(b.AnswerButton(0).IsVisible());
    CRect rc;
    b.GetClientRect(&rc);
    EXPECT_EQ(rc.Size(), CSize(340, 150));
    b.EndDialog(IDOK);
  });
}

TEST_F(Dialogs, EscAndCloseGiveTheEscResultOrNothing) {
  // MB_OK: Esc gives IDOK.
  UMessageBox a;
  EXPECT_EQ(RunBox(a, MB_OK, [](UMessageBox& b) { b.SendMessage(WM_COMMAND, IDCANCEL, 0); }), IDOK);
  // MB_OKCANCEL: the close button gives IDCANCEL; an IDOK command does nothing first.
  UMessageBox c;
  EXPECT_EQ(RunBox(c, MB_OKCANCEL,
                   [](UMessageBox& b) {
                     b.SendMessage(WM_COMMAND, IDOK, 0);
                     EXPECT_TRUE(b.IsWindowVisible());
                     ASSERT_TRUE(b.CloseButton().IsVisible());
                     Click(b, b.CloseButton().GetRect());
                   }),
            IDCANCEL);
  // MB_YESNO: no close button, IDCANCEL and IDOK commands end nothing; only an
  // answer does.
  UMessageBox y;
  EXPECT_EQ(RunBox(y, MB_YESNO,
                   [](UMessageBox& b) {
                     EXPECT_FALSE(b.CloseButton().IsVisible());
                     b.SendMessage(WM_COMMAND, IDCANCEL, 0);
                     b.SendMessage(WM_COMMAND, IDOK, 0);
                     QTimer::singleShot(20, [&b] {
                       EXPECT_TRUE(b.IsWindowVisible());
                       Click(b, b.AnswerButton(2).GetRect());
                     });
                   }),
            IDNO);
}

// The keys of the box, per kind: Enter answers nothing (a yes/no box is
// never answered by a key meant for something else); Esc gives the kind's
// Esc result where it has one and nothing on the abort/retry/ignore and
// yes/no boxes; Space presses the button that has the keyboard, the first
// one until Tab or an arrow key moves it on.
TEST_F(Dialogs, EnterEscAndSpacePerKindOfBox) {
  constexpr INT_PTR kStays = -7;  // still open after the keys: the test ends it
  struct Case {
    UINT type;
    std::vector<Qt::Key> keys;
    INT_PTR result;
  } cases[] = {
      {MB_OK, {Qt::Key_Return}, kStays},
      {MB_OK, {Qt::Key_Enter}, kStays},
      {MB_OK, {Qt::Key_Escape}, IDOK},
      {MB_OK, {Qt::Key_Space}, IDOK},
      {MB_OKCANCEL, {Qt::Key_Return}, kStays},
      {MB_OKCANCEL, {Qt::Key_Escape}, IDCANCEL},
      {MB_OKCANCEL, {Qt::Key_Space}, IDOK},
      {MB_OKCANCEL, {Qt::Key_Tab, Qt::Key_Space}, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {Qt::Key_Return}, kStays},
      {MB_ABORTRETRYIGNORE, {Qt::Key_Escape}, kStays},
      {MB_ABORTRETRYIGNORE, {Qt::Key_Space}, IDABORT},
      {MB_ABORTRETRYIGNORE, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Space}, IDIGNORE},
      {MB_ABORTRETRYIGNORE, {Qt::Key_Left, Qt::Key_Space}, IDIGNORE},
      {MB_YESNOCANCEL, {Qt::Key_Return}, kStays},
      {MB_YESNOCANCEL, {Qt::Key_Escape}, IDCANCEL},
      {MB_YESNOCANCEL, {Qt::Key_Space}, IDYES},
      {MB_YESNOCANCEL, {Qt::Key_Tab, Qt::Key_Space}, IDNO},
      {MB_YESNO, {Qt::Key_Return}, kStays},
      {MB_YESNO, {Qt::Key_Enter}, kStays},
      {MB_YESNO, {Qt::Key_Escape}, kStays},
      {MB_YESNO, {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Return}, kStays},
      {MB_YESNO, {Qt::Key_Space}, IDYES},
      {MB_YESNO, {Qt::Key_Tab, Qt::Key_Space}, IDNO},
      {MB_YESNO, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}, IDYES},
      {MB_RETRYCANCEL, {Qt::Key_Return}, kStays},
      {MB_RETRYCANCEL, {Qt::Key_Escape}, IDCANCEL},
      {MB_RETRYCANCEL, {Qt::Key_Space}, IDRETRY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.keys.size() << " keys ending in "
                                    << c.keys.back());
    UMessageBox box;
    bool stayed = false;
    // The check below is dropped with this case: a box the keys closed
    // leaves it pending, and it must not reach the next case's box.
    QObject pending;
    const INT_PTR r = RunBox(box, c.type, [&](UMessageBox& b) {
      const HWND h = b.GetSafeHwnd();
      for (const Qt::Key key : c.keys) {
        if (!::IsWindow(h) || !::IsWindowVisible(h)) break;
        const QString text = key == Qt::Key_Space                            ? QStringLiteral(" ")
                             : key == Qt::Key_Escape                         ? QStringLiteral("\x1b")
                             : key == Qt::Key_Tab                            ? QStringLiteral("\t")
                             : key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                                                                             : QString();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(b.GetWidget(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(b.GetWidget(), &up);
      }
      // Still open a moment later: the test ends it.
      QTimer::singleShot(30, &pending, [h, &stayed] {
        if (auto* d = dynamic_cast<UMessageBox*>(CWnd::FromHandlePermanent(h)); d && d->IsWindowVisible()) {
          stayed = true;
          d->EndDialog(kStays);
        }
      });
    });
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(stayed, c.result == kStays);
    EXPECT_EQ(CSkinDlg::GetModalCount(), 0);
  }
}

TEST_F(Dialogs, PressOnOneButtonAndReleaseOnAnotherEndsNothing) {
  UMessageBox box;
  const INT_PTR r = RunBox(box, MB_YESNO, [](UMessageBox& b) {
    const CPoint yes = b.AnswerButton(1).GetRect().CenterPoint();
    const CPoint no = b.AnswerButton(2).GetRect().CenterPoint();
    Mouse(b, WM_LBUTTONDOWN, yes.x, yes.y, MK_LBUTTON);
    Mouse(b, WM_LBUTTONUP, no.x, no.y);
    QTimer::singleShot(20, [&b] {
      EXPECT_TRUE(b.IsWindowVisible());
      Click(b, b.AnswerButton(1).GetRect());
    });
  });
  EXPECT_EQ(r, IDYES);
}

TEST_F(Dialogs, TypeOutsideTheTableHasNoButtonsButCloses) {
  UMessageBox box;
  const INT_PTR r = RunBox(box, 7, [](UMessageBox& b) {
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(b.AnswerButton(i).IsVisible());
    EXPECT_TRUE(b.CloseButton().IsVisible());
    Click(b, b.CloseButton().GetRect());
  });
  EXPECT_EQ(r, IDCANCEL);
}

class GuardedDlg : public CLobbyBaseDlg {
 public:
  int allow = 0;
  int asked = 0;
  int CanClose() override {
    ++asked;
    return allow;
  }
};

TEST_F(Dialogs, PopupCloseButtonAsksCanClose) {
  GuardedDlg dlg;
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(CSkinDlg::GetModalCount(), 1);
    CRect rc;
    dlg.GetClientRect(&rc);
    CRect btn;
    dlg.CloseButton().GetWindowRect(&btn);
    dlg.ScreenToClient(&btn);
    EXPECT_EQ(btn, CRect(rc.right - 33, 2, rc.right - 3, 32));
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CLobbyBaseDlg::kCloseId, BN_CLICKED), 0);
    QTimer::singleShot(20, [&] {
      EXPECT_TRUE(dlg.IsWindowVisible());
      dlg.allow = 1;
      dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CLobbyBaseDlg::kCloseId, BN_CLICKED), 0);
      EndLater(dlg);
    });
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.asked, 2);
  EXPECT_EQ(CSkinDlg::GetModalCount(), 0);
}

TEST_F(Dialogs, OverlayIsTranslucent) {
  CAlphaDlg overlay;
  ASSERT_TRUE(overlay.Create(100, nullptr));
  EXPECT_TRUE(overlay.GetExStyle() & WS_EX_LAYERED);
  QWidget* w = overlay.GetWidget();
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR(w->windowOpacity(), 180.0 / 255.0, 0.01);
  overlay.DestroyWindow();
}

// Without a compositing manager the overlay's opacity is not drawn: what it
// paints shows the window under it (a red one here) under its own colour,
// never a solid box of that colour.
TEST_F(Dialogs, OverlayShowsWhatLiesUnderItWithoutACompositor) {
  QWidget under;
  under.setWindowFlag(Qt::FramelessWindowHint);
  QPalette red;
  red.setColor(QPalette::Window, QColor(220, 0, 0));
  under.setPalette(red);
  under.setAutoFillBackground(true);
  under.setGeometry(120, 120, 300, 200);
  under.show();
  ASSERT_TRUE(PumpUntil([&] { return under.isVisible(); }));
  Pump();
  platform::SetCompositingOverride(0);
  CAlphaDlg overlay;
  ASSERT_TRUE(overlay.Create(100, nullptr));
  overlay.ShowOver(RECT{120, 120, 420, 320});
  Pump();
  QWidget* w = overlay.GetWidget();
  ASSERT_NE(w, nullptr);
  auto middle = [&] {
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return shot.pixel(shot.width() / 2, shot.height() / 2);
  };
  EXPECT_GT(qRed(middle()), qGreen(middle()) + 30) << "the red window under the overlay does not show";
  EXPECT_GT(qGreen(middle()), 40) << "the overlay's own colour is not over it";
  // What changes under it while it shows is seen through it, not a picture
  // of the screen taken before it came up.
  QPalette blue;
  blue.setColor(QPalette::Window, QColor(0, 0, 220));
  under.setPalette(blue);
  under.update();
  EXPECT_TRUE(PumpUntil([&] { return qBlue(middle()) > qRed(middle()) + 30; }))
      << "the overlay still shows the window as it was when it came up";
  overlay.DestroyWindow();
  platform::SetCompositingOverride(-1);
}

}  // namespace
