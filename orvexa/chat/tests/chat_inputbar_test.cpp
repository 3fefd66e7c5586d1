// The rich-edit chat box and the input bar on real widgets (offscreen):
// faces in and out as codes, the limit for typing, pasting and input
// methods, Enter sending through the speaking rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <platform/window.h>

#include <MenuXP.h>

#include "Recording.h"
#include "chat/ChatInputBar.h"
#include "chat/ChatMessages.h"
#include "chat/FontBar.h"

using namespace chat;
using namespace chat_test;

namespace {

class InputOwner : public CWnd {
 public:
  std::vector<UINT> got;
  BOOL Make() { return CreateEx(0, L"owner", L"owner", WS_POPUP | WS_VISIBLE, RECT{0, 0, 500, 120}, nullptr, 0); }
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == chat::WM_CHAT_INPUTCUT) got.push_back(m);
    return CWnd::WindowProc(m, w, l);
  }
};

QString Face(int n) {
  return qEnvironmentVariable("MORVIA_OUT_DIR") + QStringLiteral("/resources/ktvres/face/%1.png").arg(n);
}

class InputBar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.Make());
    room.ownId = 1001;
    room.Add(1001, L"我", 5);
    bar.SetChat(&room, &chat);
    ASSERT_TRUE(bar.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 500, 120}, &owner, 9));
    edit = qobject_cast<QTextEdit*>(platform::WidgetFromHandle(bar.Box().GetSafeHwnd()));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
  }
  void TearDown() override {
    bar.DestroyWindow();
    owner.DestroyWindow();
  }
  InputOwner owner;
  RecordingRoom room;
  RecordingPanels panels;
  ChatController chat{room, panels};
  CChatWnd bar;
  QTextEdit* edit = nullptr;
};

}  // namespace

TEST_F(InputBar, FacesTravelAsCodesAndEnterSends) {
  ASSERT_TRUE(bar.InsertFace(CString(Face(3)), 3));
  QTest::keyClicks(edit, QStringLiteral("hi"));
  EXPECT_EQ(bar.GetInputText().str(), L"[/3]hi");
  CString vip;
  EXPECT_EQ(bar.Box().GetFaceText(vip, TRUE), 1);
  EXPECT_EQ(vip.str(), L"[/VIP3]hi");
  QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
  ASSERT_EQ(room.sent.size(), 1u);
  const std::wstring sent = platform::FromU16(room.sent[0].record.message);
  EXPECT_NE(sent.find(L"┃[/3]hi┃"), std::wstring::npos) << platform::ToUtf8(sent);
  EXPECT_TRUE(bar.GetInputText().IsEmpty()) << "the box is emptied once the text went out";

  // A code text comes back as pictures; broken codes stay text.
  const CString faces = CString(qEnvironmentVariable("MORVIA_OUT_DIR")) + L"/resources/ktvres/face/%d.png";
  bar.Box().SetFaceText(L"hi[/12]x[/ab][/]", faces.GetString());
  CString back;
  EXPECT_EQ(bar.Box().GetFaceText(back, FALSE), 1);
  EXPECT_EQ(back.str(), L"hi[/12]x[/ab][/]");
}

TEST_F(InputBar, TheLimitForTypingFacesPasteAndInputMethods) {
  CRichEditEx& box = bar.Box();
  box.m_nMaxLength = 10;
  QTest::keyClicks(edit, QStringLiteral("ab"));
  ASSERT_TRUE(box.InsertFace(CString(Face(12)), 12));  // "ab[/12]" = 7
  EXPECT_FALSE(box.InsertFace(CString(Face(3)), 3)) << "7 + 4 passes 10";
  QTest::keyClicks(edit, QStringLiteral("cdefg"));
  EXPECT_EQ(bar.GetInputText().str(), L"ab[/12]cde") << "typing stops at the limit";
  box.Clear();
  box.m_nMaxLength = 100;
  box.AppendText(CString(L'x', 95), FALSE);
  box.PasteText(CString(L'y', 100));
  EXPECT_EQ(bar.GetInputText().str(), CString(L'x', 95).str() + L"yyyyy");
  box.Clear();
  box.AppendText(CString(L'x', 97), FALSE);
  box.CommitInputMethodText(L"中文输入");
  EXPECT_EQ(bar.GetInputText().GetLength(), 100);
  for (int i = 0; i < 5 && owner.got.empty(); ++i) {
    QTest::qWait(10);
    platform::DeliverPostedMessages();
  }
  EXPECT_EQ(owner.got.size(), 1u) << "the parent hears of the cut";
  box.CommitInputMethodText(L"再");
  EXPECT_EQ(bar.GetInputText().GetLength(), 100);
}

// A picture that cannot be loaded is reported ("系统提示") and leaves no
// face; the box's menu copies and pastes, the paste and a drop under the
// limit.
TEST_F(InputBar, APictureThatFailsTheMenuAndDropsUnderTheLimit) {
  CRichEditEx& box = bar.Box();
  std::vector<CString> reported;
  CRichEditEx::SetPictureFailureReporter([&](const CString& text) { reported.push_back(text); });
  EXPECT_FALSE(box.InsertImage(L"/nonexistent/face/999.png", 3));
  CRichEditEx::SetPictureFailureReporter(nullptr);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].Find(L"999.png"), -1);
  CString text;
  EXPECT_EQ(box.GetFaceText(text, FALSE), 0);

  box.m_nMaxLength = 10;
  QApplication::clipboard()->clear();
  std::vector<std::pair<CString, UINT>> entries;
  const auto look = [&](CMenuXP& menu) {
    entries.clear();
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) entries.emplace_back(CString(), menu.GetMenuState(i));
    return 2u;
  };
  EXPECT_EQ(box.ShowContextMenu(POINT{0, 0}, look), 2u);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].second & MF_GRAYED, 0u) << "复制 without a selection";
  EXPECT_NE(entries[1].second & MF_GRAYED, 0u) << "粘贴 with an empty clipboard";
  QApplication::clipboard()->setText(QStringLiteral("0123456789abc"));
  box.ShowContextMenu(POINT{0, 0}, [](CMenuXP&) { return 2u; });
  EXPECT_EQ(bar.GetInputText().str(), L"0123456789") << "the menu's paste keeps the limit";

  box.Clear();
  QTest::keyClicks(edit, QStringLiteral("ab"));
  QMimeData dropped;
  dropped.setText(QStringLiteral("cdefghijklmn"));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(edit->viewport(), &enter);
  QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(edit->viewport(), &move);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(edit->viewport(), &drop);
  EXPECT_EQ(bar.GetInputText().str(), L"cdefghijab") << "a drop goes in where it fell, cut to the limit";
}

TEST_F(InputBar, TheInputRuleRefusesLongTextsOfLowLevelsAndKeepsTheBox) {
  room.users[1001].roomLevelIndex = 0;
  QTest::keyClicks(edit, QStringLiteral("0123456789X"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(room.sent.empty());
  EXPECT_EQ(bar.GetInputText().str(), L"0123456789X");
  EXPECT_NE(CString(panels.AllText()).Find(L"发言字数限制在10个"), -1);
}

TEST(FontBarWindow, ReportsEveryChangeToItsOwner) {
  class Sink : public CWnd {
   public:
    std::vector<std::pair<WPARAM, LPARAM>> fonts;
    int closed = 0;
    std::vector<WPARAM> closedByKeys;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
      if (m == chat::WM_ROOM_CHATFONT) fonts.emplace_back(w, l);
      if (m == chat::WM_ROOM_FONTBARCLOSED) {
        ++closed;
        closedByKeys.push_back(w);
      }
      return CWnd::WindowProc(m, w, l);
    }
  } owner;
  ASSERT_TRUE(owner.CreateEx(0, L"owner", L"owner", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 40}, nullptr, 0));
  chat::CFontWnd bar;
  bar.SetKind(1);
  bar.SetOwner(owner.GetSafeHwnd());
  bar.m_chooseColour = [](COLORREF* c) {
    *c = RGB(1, 2, 3);
    return true;
  };
  ASSERT_TRUE(bar.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 32}, &owner, 11));
  LOGFONTW font{};
  font.lfHeight = 15;
  font.lfWeight = 600;
  bar.SetLogFont(font);
  EXPECT_EQ(bar.SizeList().GetCurSel(), 2) << "height 15 is the size 11";
  // Both lists show their choice in the box: what it paints differs with
  // and without one.
  for (CComBoxEx* list : {&bar.SizeList(), &bar.FaceList()}) {
    QWidget* box = platform::WidgetFromHandle(list->GetSafeHwnd());
    ASSERT_NE(box, nullptr);
    box->resize(85, 20);
    if (list->GetCount() == 0) continue;  // no Chinese font installed
    const int chosen = list->GetCurSel();
    if (chosen < 0) list->SetCurSel(0);
    const QImage shown = box->grab().toImage();
    list->SetCurSel(-1);
    EXPECT_NE(box->grab().toImage(), shown) << "the box shows the chosen entry";
    list->SetCurSel(chosen);
  }
  // The face list: Chinese family names, each once.
  for (int i = 0; i < bar.FaceList().GetCount(); ++i) {
    CString face;
    bar.FaceList().GetLBText(i, face);
    for (int k = i + 1; k < bar.FaceList().GetCount(); ++k) {
      CString other;
      bar.FaceList().GetLBText(k, other);
      EXPECT_NE(face.str(), other.str());
    }
  }
  bar.SendMessage(WM_COMMAND, 1201, 0);
  EXPECT_EQ(bar.GetLogFont().lfWeight, 700);
  bar.SendMessage(WM_COMMAND, 1201, 0);
  EXPECT_EQ(bar.GetLogFont().lfWeight, 400);
  bar.SendMessage(WM_COMMAND, 1204, 0);
  bar.SendMessage(WM_COMMAND, 1207, 0);
  for (int i = 0; i < 5; ++i) {
    QTest::qWait(10);
    platform::DeliverPostedMessages();
  }
  ASSERT_EQ(owner.fonts.size(), 3u);
  EXPECT_EQ(owner.fonts[0].first, 0u);
  EXPECT_EQ(owner.fonts[2].first, 1u);
  EXPECT_EQ(static_cast<COLORREF>(owner.fonts[2].second), RGB(1, 2, 3));
  EXPECT_EQ(owner.closed, 1) << "a horn composer's bar tells its parent it closed";
  EXPECT_FALSE(bar.IsWindowVisible());
  // Closed with the keyboard on its close button, it says so: the parent
  // gives the keyboard back to its text.
  bar.ShowWindow(SW_SHOW);
  owner.GetWidget()->activateWindow();
  ::SetFocus(::GetDlgItem(bar.GetSafeHwnd(), 1207));
  bar.SendMessage(WM_COMMAND, 1207, 0);
  for (int i = 0; i < 5; ++i) {
    QTest::qWait(10);
    platform::DeliverPostedMessages();
  }
  EXPECT_EQ(owner.closedByKeys, (std::vector<WPARAM>{0, 1}));
  bar.DestroyWindow();
  owner.DestroyWindow();
}

// The colour chosen on the font bar is the colour one types in: clicking
// into the box (its focus notification) keeps it, as does a face inserted
// over the placeholder.
TEST_F(InputBar, TheChosenColourShowsInTheOwnBox) {
  const COLORREF chosen = RGB(0xD0, 0x10, 0x20);
  bar.SetTextColor(chosen);
  ::SendMessageW(bar.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1101, EN_SETFOCUS),
                 reinterpret_cast<LPARAM>(bar.Box().GetSafeHwnd()));
  EXPECT_EQ(edit->currentCharFormat().foreground().color(), QColor(0xD0, 0x10, 0x20));
  QTest::keyClicks(edit, QStringLiteral("ab"));
  QTextCursor cursor(edit->document());
  cursor.setPosition(1);
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0xD0, 0x10, 0x20)) << "the typed text is in the colour";
}

// The size and colour chosen on the font bar stay after a line went out:
// the next line is typed in them too.
TEST_F(InputBar, TheChosenSizeStaysForTheNextLine) {
  LOGFONTW font{};
  font.lfHeight = FontHeightOfSizeIndex(8);
  font.lfWeight = 400;
  wcscpy(font.lfFaceName, L"Sans");
  bar.SetLogFont(font);
  bar.SetTextColor(RGB(0x10, 0x60, 0xC0));
  QTest::keyClicks(edit, QStringLiteral("ab"));
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(room.sent.size(), 1u);
  ASSERT_TRUE(bar.GetInputText().IsEmpty());
  QTest::keyClicks(edit, QStringLiteral("cd"));
  QTextCursor cursor(edit->document());
  cursor.setPosition(1);
  EXPECT_EQ(cursor.charFormat().font().pixelSize(), static_cast<int>(font.lfHeight)) << "the size is kept";
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0x10, 0x60, 0xC0)) << "the colour is kept";
}

// A quick-reply phrase sent while the grey placeholder shows: the box is then
// an ordinary box again. A click, typed lines sent by Enter and by the send
// button, and a face inserted after typed text, which keeps the text.
TEST_F(InputBar, AfterAPhraseSentOverThePlaceholderTypedLinesAreSent) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString greet = home.filePath("greet.xml");
  ASSERT_TRUE(QuickReplies::Save(CString(greet), {L"大家好"}));
  bar.SetGreetPaths({CString(greet)});
  bar.SetPlaceholder(L"随便叨叨,每天心情好!!!");
  ASSERT_TRUE(bar.Box().m_bHintShown);
  bar.ShowQuickReplyMenu([](CMenuXP&) { return 1u; });  // the first phrase
  ASSERT_EQ(room.sent.size(), 1u);
  EXPECT_NE(platform::FromU16(room.sent[0].record.message).find(L"大家好"), std::wstring::npos);
  EXPECT_TRUE(bar.GetInputText().IsEmpty());

  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
  ::SendMessageW(bar.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1101, EN_SETFOCUS),
                 reinterpret_cast<LPARAM>(bar.Box().GetSafeHwnd()));
  QTest::keyClicks(edit, QStringLiteral("hello"));
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(room.sent.size(), 2u) << "Enter sends what was typed";
  EXPECT_NE(platform::FromU16(room.sent[1].record.message).find(L"hello"), std::wstring::npos);

  QTest::keyClicks(edit, QStringLiteral("abc"));
  ASSERT_TRUE(bar.InsertFace(CString(Face(3)), 3));
  EXPECT_EQ(bar.GetInputText().str(), L"abc[/3]") << "a face keeps the typed text";
  bar.SendMessage(WM_COMMAND, 1102, 0);
  ASSERT_EQ(room.sent.size(), 3u) << "the send button sends";
  EXPECT_NE(platform::FromU16(room.sent[2].record.message).find(L"abc[/3]"), std::wstring::npos);
  EXPECT_TRUE(bar.GetInputText().IsEmpty());
}

// The box's grey hint goes at the first click, the text then typed is the
// box's whole text, in black; a background picture is tiled in whole tiles.
TEST_F(InputBar, TheHintGoesAtTheFirstClickAndTheBackgroundIsTiled) {
  CRichEditEx& box = bar.Box();
  LOGFONTW font{};
  font.lfHeight = 13;
  font.lfWeight = 400;
  box.Clear();
  box.SetDefaultFont(font, box.m_crHint);
  box.AppendText(L"请输入副室主IDX", FALSE);
  box.m_bHintShown = TRUE;
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(10, 8));
  EXPECT_TRUE(bar.GetInputText().IsEmpty()) << "the hint went";
  EXPECT_EQ(box.m_crHint, 0u);
  QTest::keyClicks(edit, QStringLiteral("10002"));
  EXPECT_EQ(bar.GetInputText().str(), L"10002");
  QTextCursor cursor(edit->document());
  cursor.setPosition(1);
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0, 0, 0)) << "typed in black";

  const QImage tile(Face(3));
  ASSERT_FALSE(tile.isNull());
  ASSERT_TRUE(box.m_background.Load(CString(Face(3))));
  box.Clear();
  // A box whose text area ends in the middle of a tile.
  QWidget* view = edit->viewport();
  const QPoint inside(tile.width() / 2, tile.height() / 6);  // inside the face, clear of its eyes
  for (int w = 4 * tile.width(); w < 6 * tile.width() && view->width() % tile.width() <= inside.x() + 1; ++w) {
    edit->resize(w, 3 * tile.height());
    QCoreApplication::sendPostedEvents();
  }
  ASSERT_GT(view->width() % tile.width(), inside.x() + 1);
  const int whole = view->width() / tile.width();
  const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QRgb face = tile.convertToFormat(QImage::Format_ARGB32).pixel(inside);
  EXPECT_EQ(shown.pixel(inside), face) << "the first tile";
  EXPECT_EQ(shown.pixel(inside + QPoint((whole - 1) * tile.width(), tile.height())), face) << "a later whole tile";
  EXPECT_NE(shown.pixel(inside + QPoint(whole * tile.width(), 0)), face) << "no part of a tile at the edge";
}

namespace {

// Pixels of the grey of the input's hint (0xB4B4B4, its anti-aliased edges
// a little lighter or darker) in what the bar shows on the screen.
int HintPixels(const QImage& shot) {
  int grey = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (std::abs(c.red() - c.green()) < 8 && std::abs(c.green() - c.blue()) < 8 && c.red() > 120 && c.red() < 215)
        ++grey;
    }
  return grey;
}

// Dark pixels (typed text in black) in what the bar shows.
int InkPixels(const QImage& shot) {
  int dark = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 100;
  return dark;
}

}  // namespace

// The hint the room sets after its login is painted, in grey, in the empty
// box: read from what the bar shows, not from the box's text. A right-click
// menu dismissed leaves the box showing its text again.
TEST_F(InputBar, TheHintIsPaintedAndTheTextShowsAfterTheMenuCloses) {
  owner.MoveWindow(0, 0, 500, 120);
  bar.MoveWindow(0, 0, 500, 120);
  QWidget* shown = platform::WidgetFromHandle(bar.GetSafeHwnd());
  ASSERT_NE(shown, nullptr);
  const auto grab = [&] {
    QApplication::processEvents();
    return shown->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const int before = HintPixels(grab());
  bar.SetPlaceholder(L"随便叨叨,每天心情好!!!");
  const QImage hinted = grab();
  EXPECT_GT(HintPixels(hinted) - before, 40) << "the hint is not painted";
  const QString shots = qEnvironmentVariable("MORVIA_OUT_DIR");
  if (!shots.isEmpty()) hinted.save(QFileInfo(shots).absolutePath() + QStringLiteral("/shots/input-hint-bar.png"));
  // The hint was put in while the box had the keyboard: the first key
  // takes it away.
  QTest::keyClicks(edit, QStringLiteral("ab"));
  EXPECT_EQ(bar.GetInputText().str(), L"ab") << "the first key typed over the hint";
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(bar.GetInputText().str(), L"ab") << "a click after the hint went keeps the text";
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Backspace);
  ASSERT_TRUE(bar.GetInputText().IsEmpty());

  // Text typed, then the box's right-click menu dismissed.
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
  ::SendMessageW(bar.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1101, EN_SETFOCUS),
                 reinterpret_cast<LPARAM>(bar.Box().GetSafeHwnd()));
  QTest::keyClicks(edit, QStringLiteral("WWWWW"));
  const int typed = InkPixels(grab());
  ASSERT_GT(typed, 20) << "the typed text is not painted";
  bar.Box().ShowContextMenu(POINT{30, 30}, [](CMenuXP&) { return 0u; });
  EXPECT_GE(InkPixels(grab()), typed * 3 / 4) << "the text is not shown after the menu closed";
  EXPECT_EQ(bar.GetInputText().str(), L"WWWWW");
}

// The hint goes whenever the box gets the keyboard, however it came, and
// what is then typed is sent alone: a click, Tab, the window activated (the
// room brought to the front); and, with the hint put in while the box had
// the keyboard already, the first key that edits (a tab, a deletion) takes
// it away before it edits.
TEST_F(InputBar, TheHintIsNeverSentWithWhatIsTyped) {
  owner.MoveWindow(0, 0, 500, 120);
  bar.MoveWindow(0, 0, 500, 120);
  QWidget* shown = platform::WidgetFromHandle(bar.GetSafeHwnd());
  ASSERT_NE(shown, nullptr);
  shown->window()->show();
  const auto grab = [&] {
    QApplication::processEvents();
    return shown->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  };
  enum Way { kClick, kTab, kActivated, kTabTypedOverHint, kBackspaceOverHint };
  const struct {
    Way way;
    const char* name;
  } ways[] = {{kClick, "a click"},
              {kTab, "Tab"},
              {kActivated, "the window activated"},
              {kTabTypedOverHint, "a tab typed over the hint"},
              {kBackspaceOverHint, "a deletion over the hint"}};
  for (const auto& w : ways) {
    SCOPED_TRACE(w.name);
    const bool focusedFirst = w.way == kTabTypedOverHint || w.way == kBackspaceOverHint;
    if (focusedFirst)
      edit->setFocus();
    else
      edit->clearFocus();
    QApplication::processEvents();
    const int empty = HintPixels(grab());  // the box's frame and what lies around it
    bar.SetPlaceholder(L"随便叨叨,每天心情好!!!");
    // The room sets its font and colour after the hint: the hint stays.
    LOGFONTW font{};
    font.lfHeight = -12;
    font.lfWeight = 400;
    wcscpy(font.lfFaceName, L"宋体");
    bar.SetLogFont(font);
    bar.SetTextColor(RGB(0, 0, 0));
    ASSERT_GT(HintPixels(grab()) - empty, 40) << "the hint is not painted: " << bar.GetInputText().GetString();
    switch (w.way) {
      case kClick:
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        break;
      case kTab:
        edit->setFocus(Qt::TabFocusReason);
        break;
      case kActivated:
        edit->setFocus(Qt::ActiveWindowFocusReason);
        break;
      case kTabTypedOverHint:
        QTest::keyClick(edit, Qt::Key_Tab);
        break;
      case kBackspaceOverHint:
        QTest::keyClick(edit, Qt::Key_Backspace);
        break;
    }
    QApplication::processEvents();
    if (!focusedFirst) {
      EXPECT_TRUE(bar.GetInputText().IsEmpty()) << "the hint stayed: " << bar.GetInputText().GetString();
      EXPECT_LT(HintPixels(grab()) - empty, 10) << "the hint is still painted";
    }
    QTest::keyClicks(edit, QStringLiteral("hi"));
    const std::size_t before = room.sent.size();
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(room.sent.size(), before + 1) << "Enter sends";
    const std::wstring sent = platform::FromU16(room.sent.back().record.message);
    EXPECT_EQ(sent.find(L"随便叨叨"), std::wstring::npos)
        << "the hint was sent: " << QString::fromStdWString(sent).toStdString();
    EXPECT_NE(sent.find(L"hi"), std::wstring::npos);
    EXPECT_TRUE(bar.GetInputText().IsEmpty());
  }
}

// The room sets its font and colour after the hint, when the box is shown
// and its text laid out already; the focus given back to the box (a menu
// closed) sets the chat font again over typed text. Read from what the bar
// shows: the text must still be painted, not only kept.
TEST_F(InputBar, TheTextStaysPaintedWhenTheFontIsSetAgainOnAShownBox) {
  owner.MoveWindow(0, 0, 500, 120);
  bar.MoveWindow(0, 0, 500, 120);
  QWidget* shown = platform::WidgetFromHandle(bar.GetSafeHwnd());
  ASSERT_NE(shown, nullptr);
  shown->window()->show();
  const auto grab = [&] {
    QApplication::processEvents();
    return shown->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  };
  bar.SetPlaceholder(L"随便叨叨,每天心情好!!!");
  ASSERT_GT(HintPixels(grab()), 40) << "the hint is not painted";  // laid out and painted once
  LOGFONTW font{};
  font.lfHeight = -12;
  font.lfWeight = 400;
  wcscpy(font.lfFaceName, L"宋体");
  bar.SetLogFont(font);
  bar.SetTextColor(RGB(0, 0, 0));
  EXPECT_GT(HintPixels(grab()), 40) << "the hint went from the screen: " << bar.GetInputText().GetString();

  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
  QTest::keyClicks(edit, QStringLiteral("WWWWW"));
  const int typed = InkPixels(grab());
  ASSERT_GT(typed, 20) << "the typed text is not painted";
  ::SendMessageW(bar.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1101, EN_SETFOCUS),
                 reinterpret_cast<LPARAM>(bar.Box().GetSafeHwnd()));
  EXPECT_GE(InkPixels(grab()), typed * 3 / 4) << "the text went from the screen when the focus came back";
  EXPECT_EQ(bar.GetInputText().str(), L"WWWWW");
}
