// Renders every drawn control of the library in each of its states, with
// the skin rendered by the build, into one picture (skin-sheet.png in the
// build folder; skin-sheet@2x.png when run on a 2x screen) so the look can
// be reviewed at a glance.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include "../controls/support.h"
#include "AlphaDlg.h"
#include "BMPButton.h"
#include "BitmapPool.h"
#include "GdiPlusButton.h"
#include "GdiPlusCheckBox.h"
#include "GdiPlusLink.h"
#include "LobbyBaseDlg.h"
#include "MenuXP.h"
#include "SkinList.h"
#include "SwitchButton.h"
#include "tree_sheet.h"
#include "UMessageBox.h"
// The combo box, progress bar, link, report list, prompt edit, slider,
// splitter and tips.
#include "AlphaWnd.h"
#include "BmpProgressCtrl.h"
#include "ComBoxEx.h"
#include "HyperlinkStatic.h"
#include "PPToolTip.h"
#include "PromptEdit.h"
#include "RichEditEx.h"
#include "SkinSlider.h"
#include "SmpList.h"
#include "SplitterControl.h"
#include "FontCreator.h"

using namespace testsupport;

namespace {

// Couples a picture with the caption drawn under it. The image keeps its own device pixel ratio,
// so tiles of different density can share a row.
struct Tile {
  QString label;
  QImage image;
};
// Tiles are drawn from left to right in the order they were added, under one bold title.
struct Row {
  QString title;
  std::vector<Tile> tiles;
};

// Sizes in units: on a 2x screen the tiles and the sheet have twice the pixels.
QSize Units(const QImage& img) { return img.deviceIndependentSize().toSize(); }

// A block of a grabbed image, in units.
QImage Cut(const QImage& img, int x, int y, int w, int h) {
  // The arguments are units while QImage::copy counts pixels, so everything is multiplied by the
  // ratio. With a ratio of 2, Cut(all, 0, 52, 400, 30) copies 800 x 60 pixels from (0, 104). The
  // copy keeps the ratio and still measures 400 x 30 units.
  const qreal k = img.devicePixelRatio();
  return img.copy(qRound(x * k), qRound(y * k), qRound(w * k), qRound(h * k));
}

// A tile is as wide as its picture or its caption, whichever is wider, so
// that no caption is cut by the next tile.
int TileWidth(const Tile& t) {
  // A 30-unit button with a 40-unit caption gets the minimum of 60; a 96-unit caption gets 100.
  // Both passes of Compose call this function, so the measured width and the drawing step agree.
  return std::max({Units(t.image).width(), 60, QFontMetrics(QFont()).horizontalAdvance(t.label) + 4});
}

// Works in two passes over the same rows: the first adds up the size of the sheet, the second
// draws with the same sums. A change to the spacing must be made in both passes, or the last tiles
// fall outside the image.
QImage Compose(const std::vector<Row>& rows) {
  const int pad = 10, labelH = 16, titleH = 20;
  int width = 0, height = pad;
  // Becomes the highest ratio among the tiles, so a sharp tile loses no pixels when plain ones
  // stand beside it.
  qreal ratio = 1;
  for (const Row& r : rows) {
    // Starts with the left margin, and each tile adds its width and a gap: two tiles of 60 and 100
    // give 10 + 70 + 110 = 190.
    int w = pad, h = 0;
    for (const Tile& t : r.tiles) {
      w += TileWidth(t) + pad;
      h = std::max(h, Units(t.image).height());
      ratio = std::max(ratio, t.image.devicePixelRatio());
    }
    QFont bold;
    bold.setBold(true);
    // The title may be longer than its tiles. It is measured in bold, as it is drawn, with a
    // margin on both sides.
    width = std::max({width, w, 2 * pad + QFontMetrics(bold).horizontalAdvance(r.title)});
    // A row whose highest tile has 30 units takes 20 + 30 + 16 + 10 = 76. A row without tiles has
    // h = 0 and still keeps room for its title.
    height += titleH + h + labelH + pad;
  }
  QImage sheet(qRound(width * ratio), qRound(height * ratio), QImage::Format_RGB32);
  // Must be set before the painter is created: from then on the painter counts in units, although
  // the buffer was allocated in pixels.
  sheet.setDevicePixelRatio(ratio);
  sheet.fill(QColor(236, 236, 236));
  QPainter p(&sheet);
  int y = pad;
  for (const Row& r : rows) {
    p.setPen(Qt::black);
    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
    // The y of drawText is the baseline, so 14 puts the title inside its band of 20.
    p.drawText(pad, y + 14, r.title);
    // Back to the default font, the one TileWidth measured the captions with. In bold they could
    // run into the next tile.
    p.setFont(QFont());
    y += titleH;
    int x = pad, h = 0;
    for (const Tile& t : r.tiles) {
      // Drawn at a point without a target size, an image takes its size in units from its own
      // ratio, so a 2x tile is not drawn twice as large.
      p.drawImage(x, y, t.image);
      p.setPen(QColor(80, 80, 80));
      p.drawText(x, y + Units(t.image).height() + 13, t.label);
      x += TileWidth(t) + pad;
      h = std::max(h, Units(t.image).height());
    }
    // Has to match the height added per row in the first pass.
    y += h + labelH + pad;
  }
  return sheet;
}

// A painting host for windowless controls.
class PaintHost : public CWnd {
 public:
  // Bare pointers that the host does not own. Painting goes through them, so a control in this
  // list must be alive whenever OnPaint runs. Check boxes and links are kept through the same base
  // type.
  std::vector<CGdiPlusButton*> controls;

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    // The background goes first because the controls are drawn straight onto it. Filling later
    // would wipe them out.
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    for (CGdiPlusButton* c : controls) c->Draw(&dc);
  }
};

// Supplies the two drawing hooks with plain colours. The number in every item makes it visible in
// the picture how far the list has scrolled.
class DemoList : public CSkinList {
 protected:
  void DrawBackground(CDC* dc) override {
    CRect rc;
    GetClientRect(&rc);
    dc->FillSolidRect(&rc, RGB(250, 250, 250));
  }
  void DrawItem(CDC* dc, int index, RECT* rect) override {
    CRect r(rect);
    // Leaves a seam of background between neighbours: a cell of 64 x 40 gets a box of 60 x 36.
    r.DeflateRect(2, 2);
    dc->FillSolidRect(&r, index % 2 ? RGB(220, 232, 248) : RGB(240, 244, 250));
    CString text;
    text.Format(L"项目 %d", index);
    // Without this the text would paint its own background over the colour of the box.
    dc->SetBkMode(TRANSPARENT);
    dc->DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
};

// Starts with the cursor parked in the screen's corner, so that no control is under the mouse by
// chance when its normal look is taken.
class Sheet : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ::SetCursorPos(0, 0);
  }
  // Runs after the locals of the test body are gone, so the controls made there no longer exist
  // when the pool is destroyed.
  void TearDown() override { Singleton<BitmapPool>::Destroy(); }
};

// Takes one button through five looks by sending it mouse messages and changing its flags. The
// order matters, since each step starts from the state the previous one left. At the end the
// button is enabled and not selected again, so the caller can go on using it.
std::vector<Tile> ButtonStates(CBMPButton& b) {
  std::vector<Tile> tiles;
  ::SetCursorPos(0, 0);
  Pump();
  tiles.push_back({"normal", Grab(b)});
  // The real cursor is moved to the same spot as the message, so that the button's position and
  // the cursor's agree while it counts as hovered.
  const POINT p = ScreenPoint(b, 3, 3);
  ::SetCursorPos(p.x, p.y);
  Mouse(b, WM_MOUSEMOVE, 3, 3);
  tiles.push_back({"hover", Grab(b)});
  Mouse(b, WM_LBUTTONDOWN, 3, 3, MK_LBUTTON);
  tiles.push_back({"pressed", Grab(b)});
  ::SetCursorPos(0, 0);
  // The button is let go at a point outside its area, after the cursor has left, so the press does
  // not end over the button.
  Mouse(b, WM_LBUTTONUP, -50, -50);
  // The hover state ends only while messages are processed. Without the wait, the next pictures
  // could still be taken from a hovered button.
  PumpUntil([&] { return !b.IsHovered(); });
  b.EnableWindow(FALSE);
  Pump();
  tiles.push_back({"disabled", Grab(b)});
  // Enabled again before it is selected, so that the last picture shows the selection alone and
  // not a disabled button.
  b.EnableWindow(TRUE);
  b.SetSelected(TRUE);
  Pump();
  tiles.push_back({"selected", Grab(b)});
  b.SetSelected(FALSE);
  return tiles;
}

// Each block has its own scope: its controls are destroyed before the next block starts, and the
// order of the blocks is the order of rows on the sheet. A failed ASSERT leaves the function at
// once, and then no picture is written.
TEST_F(Sheet, RendersEveryControlInEachState) {
  ASSERT_NE(g_pAppConfig, nullptr) << "MORVIA_OUT_DIR must point at the build's output";
  std::vector<Row> rows;
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 400, 300));

  {
    CBMPButton close, common, missing;
    close.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 40, 40), &host, 1);
    close.SetBitmap(L"Common/SysClose.bmp", 4);
    rows.push_back({"CBMPButton  Common/SysClose.bmp (4 frames)", ButtonStates(close)});
    // The spaces around the caption are the input for the trimming that the row's title speaks of.
    common.Create(nullptr, L" 确定 ", WS_CHILD | WS_VISIBLE, CRect(50, 10, 132, 37), &host, 2);
    common.SetBitmap(L"login/btn_common_u.png", 4);
    rows.push_back({"CBMPButton with text  login/btn_common_u.png, trimmed text", ButtonStates(common)});
    missing.Create(nullptr, L"无图片", WS_CHILD | WS_VISIBLE, CRect(140, 10, 222, 37), &host, 3);
    // This path names no image, which makes the button fall back to the look shown in the last row
    // of this block.
    missing.SetBitmap(L"missing/none.bmp", 4);
    common.SetWindowText(L"确定");
    CBMPButton tall;
    // The button is 30 wide and 60 high, while SysClose above got a square of 30.
    tall.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(230, 10, 260, 70), &host, 4);
    tall.SetBitmap(L"Common/SysMin.bmp", 4);
    Row extra{"CBMPButton fallbacks: missing image, taller than its strip (SysMin)", {}};
    extra.tiles.push_back({"no image", Grab(missing)});
    missing.EnableWindow(FALSE);
    extra.tiles.push_back({"no image, disabled", Grab(missing)});
    extra.tiles.push_back({"tall", Grab(tall)});
    rows.push_back(extra);
  }
  {
    CSwitchButton sw;
    sw.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 40, 40), &host, 5);
    const CString skin = GetSkinFolder();
    // One path is relative and the other starts with the skin folder, so both ways of naming an
    // image are used.
    sw.SetBitmaps(L"Common/SysMin.bmp", (skin + L"Common/SysClose.bmp").GetString());
    Row r{"CSwitchButton  on = SysMin, off = SysClose", {}};
    // SetOn has not been called yet: this tile shows the state the switch starts in.
    r.tiles.push_back({"on", Grab(sw)});
    sw.SetOn(FALSE);
    r.tiles.push_back({"off", Grab(sw)});
    rows.push_back(r);
  }
  {
    // The controls in this block have no window of their own. SetHost names the window they belong
    // to, and the list in PaintHost gets them drawn, so a control needs both.
    PaintHost ph;
    ASSERT_TRUE(ph.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &host, 9));
    CGdiPlusButton b[4];
    for (int i = 0; i < 4; ++i) {
      b[i].SetImage(L"login/btn_common_u.png", 4);
      b[i].SetHost(&ph);
      // Each button is 82 wide with a gap of 8. The last one covers 280 to 362, inside the 380
      // units cut out below.
      b[i].SetRect(10 + 90 * i, 10, 92 + 90 * i, 37);
      b[i].SetCaption(L"按钮");
      b[i].SetState(i);
      ph.controls.push_back(&b[i]);
    }
    CGdiPlusCheckBox c[6];
    for (int i = 0; i < 6; ++i) {
      c[i].SetImage(L"login/ckeckbox.png", 4);
      c[i].SetHost(&ph);
      // Boxes of 16 x 16 in steps of 64, which leaves 48 units for each caption. The sixth box
      // starts at 330.
      c[i].SetRect(10 + 64 * i, 60, 26 + 64 * i, 76);
      c[i].SetCaption(L"记住");
      c[i].SetCheckState(i);
      ph.controls.push_back(&c[i]);
    }
    CGdiPlusLink l[2];
    for (int i = 0; i < 2; ++i) {
      l[i].SetHost(&ph);
      l[i].SetRect(10 + 120 * i, 100, 110 + 120 * i, 116);
      l[i].SetCaption(i ? L"链接 (悬停)" : L"链接");
      l[i].SetLinkState(i);
      ph.controls.push_back(&l[i]);
    }
    CGdiPlusButton closeBox;
    closeBox.SetImage(L"login/btn_close.png", 4);
    closeBox.SetHost(&ph);
    closeBox.SetRect(10, 130, 47, 148);
    ph.controls.push_back(&closeBox);
    // One grab serves four tiles. The bands cut from it must follow the rectangles above: buttons
    // at 10 to 37, check boxes at 60 to 76, links at 100 to 116 and the close button at 130 to
    // 148.
    const QImage all = Grab(ph);
    rows.push_back({"CGdiPlusButton states 0-3 (btn_common_u.png)",
                    {{"normal | hover | pressed | disabled", Cut(all, 0, 0, 380, 45)}}});
    rows.push_back({"CGdiPlusCheckBox states 0-5 (ckeckbox.png), CGdiPlusLink normal/hover, box close button",
                    {{"0 .. 5", Cut(all, 0, 52, 400, 30)},
                     {"links", Cut(all, 0, 95, 260, 26)},
                     {"close", Cut(all, 5, 125, 50, 28)}}});
  }
  {
    DemoList grid, list;
    // 25 items in three columns make 9 rows of 40, or 360 units in a window of 120, so there is
    // something to scroll. Three cells of 64 take 192 of the width of 200.
    grid.m_nItemCount = 25;
    grid.m_nItemHeight = 40;
    grid.m_nCellWidth = 64;
    ASSERT_TRUE(grid.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 210, 130), &host, 10));
    // Six rows of 24 make 144, just more than the height of 120, so this list scrolls too.
    list.m_nItemCount = 6;
    list.m_nItemHeight = 24;
    list.m_bGrayScrollBar = 1;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(220, 10, 380, 130), &host, 11));
    // The sizes repeat those of the Create rectangles (210 - 10 = 200, 380 - 220 = 160). If one is
    // changed, the other has to follow.
    grid.OnSize(SIZE_RESTORED, 200, 120);
    list.OnSize(SIZE_RESTORED, 160, 120);
    Pump();
    const QImage before = Grab(host);
    grid.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    // The position was changed by a message to the list, not by dragging the thumb. The thumb is
    // brought in line before the second picture.
    grid.ScrollBar().UpdateThumbPos();
    list.ScrollBar().UpdateThumbPos();
    Pump();
    const QImage after = Grab(host);
    rows.push_back({"CSkinList grid (3 columns) and list with CScrollBar_Bmp (normal and gray image)",
                    {{"top", Cut(before, 5, 5, 380, 130)}, {"scrolled", Cut(after, 5, 5, 380, 130)}}});
    // The thumb in its three looks, magnified.
    CScrollBar_Bmp& bar = grid.ScrollBar();
    Row thumbs{"CScrollBar_Bmp thumb: normal, hover, pressed (2x)", {}};
    auto shot = [&](const char* label) {
      const QImage img = Grab(bar);
      // Doubles the pixel counts. The default scaling does not smooth, so the single pixels of the
      // thumb stay visible.
      thumbs.tiles.push_back({label, img.scaled(img.width() * 2, img.height() * 2)});
    };
    shot("normal");
    // The middle of the thumb, so that the mouse surely hits it: a thumb at 30 with a length of 40
    // is hit at 50.
    const int mid = bar.GetThumbPosition() + bar.GetThumbLength() / 2;
    Mouse(bar, WM_MOUSEMOVE, 5, mid);
    shot("hover");
    Mouse(bar, WM_LBUTTONDOWN, 5, mid, MK_LBUTTON);
    shot("pressed");
    // Released where it was pressed: this ends the drag without moving the list.
    Mouse(bar, WM_LBUTTONUP, 5, mid);
    rows.push_back(thumbs);
  }
  host.DestroyWindow();

  {
    Row r{"UMessageBox", {}};
    // One message box to show. The field link asks for an additional link line; the first text is
    // long enough to wrap.
    struct Box {
      UINT type;
      const wchar_t* text;
      const char* label;
      bool link;
    } boxes[] = {
        {MB_YESNOCANCEL | MB_ICONQUESTION,
         L"是否保存当前的设置？这是一段比较长的文字，用来查看换行以后是否仍然在垂直方向居中显示。",
         "MB_YESNOCANCEL | MB_ICONQUESTION", false},
        {MB_OK | MB_ICONHAND, L"连接服务器失败。", "MB_OK | MB_ICONHAND, link", true},
        {MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION, L"下载中断。", "MB_ABORTRETRYIGNORE, hover", false},
    };
    for (const Box& spec : boxes) {
      UMessageBox box;
      if (spec.link) box.SetLink(L"查看帮助", L"https://example.invalid/help");
      // Show does not return while the box is open, so the work is queued beforehand and runs
      // inside the box's own message loop. The references it captures stay valid because Show
      // returns only after EndDialog. Without that call the test would hang.
      QTimer::singleShot(0, [&] {
        Pump();
        // The mask removes the icon bits: MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION is 0x32, and
        // 0x32 & 0x0F leaves 2, the value of MB_ABORTRETRYIGNORE.
        if (!spec.link && (spec.type & MB_TYPEMASK) == MB_ABORTRETRYIGNORE) {
          const CPoint c = box.AnswerButton(1).GetRect().CenterPoint();
          Mouse(box, WM_MOUSEMOVE, c.x, c.y);
        }
        r.tiles.push_back({spec.label, Grab(box)});
        box.EndDialog(IDCANCEL);
      });
      box.Show(spec.text, L"提示", spec.type);
    }
    rows.push_back(r);
  }
  {
    class Demo : public CLobbyBaseDlg {
     public:
      Demo() { m_nButtonStyle = 2; }
      void DrawContent(CDC* dc) override {
        CRect r(20, 50, 300, 80);
        dc->DrawText(CString(L"派生对话框在这里画自己的内容。"), &r, DT_LEFT | DT_SINGLELINE);
      }
      BOOL OnInitDialog() override {
        // The base class goes first, so that caption and size are applied to a dialog it has
        // already set up.
        CLobbyBaseDlg::OnInitDialog();
        SetCaption(L"设置");
        MoveWindow(0, 0, 360, 220);
        return TRUE;
      }
    } dlg;
    Row r{"CLobbyBaseDlg (close and minimise, caption, icon, corners cut)", {}};
    // As with the message boxes, this runs inside DoModal, and EndDialog lets DoModal return.
    QTimer::singleShot(0, [&] {
      Pump();
      r.tiles.push_back({"dialog", Grab(dlg)});
      const POINT p = ScreenPoint(dlg.CloseButton(), 3, 3);
      ::SetCursorPos(p.x, p.y);
      Mouse(dlg.CloseButton(), WM_MOUSEMOVE, 3, 3);
      // The dialog is 360 wide, so 240 + 120 takes exactly its upper right corner, where the
      // hovered button is.
      r.tiles.push_back({"close hovered", Cut(Grab(dlg), 240, 0, 120, 40)});
      dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    rows.push_back(r);
  }
  {
    CMenuXP menu;
    QImage iconImage(16, 16, QImage::Format_ARGB32_Premultiplied);
    iconImage.fill(QColor(40, 130, 200));
    auto* withIcon = new CMenuXPText(41, L"带图标");
    withIcon->m_hIcon = platform::IconFromImage(iconImage);
    menu.AppendItem(withIcon);
    menu.AppendText(42, L"复制\tCtrl+C");
    menu.AppendText(43, L"已勾选");
    // The item is addressed by its command number 43, not by its position, and so must have been
    // appended before.
    menu.CheckMenuItem(43, MF_CHECKED);
    menu.AppendSeparator();
    menu.AppendText(44, L"不可用");
    menu.EnableMenuItem(44, MF_GRAYED);
    auto* grayIcon = new CMenuXPText(45, L"不可用图标");
    grayIcon->m_hIcon = platform::IconFromImage(iconImage);
    menu.AppendItem(grayIcon);
    menu.EnableMenuItem(45, MF_GRAYED);
    auto* sub = new CMenuXP;
    sub->AppendText(50, L"子菜单项");
    menu.AppendPopup(sub, new CMenuXPText(0, L"更多"));
    CMenuXP bar;
    auto* side = new CMenuXPItem;
    side->m_bSideBar = true;
    side->m_nSize = 22;
    side->m_strText = L"Morvia";
    bar.AppendItem(side);
    bar.AppendText(60, L"第一项");
    bar.AppendText(61, L"第二项");
    bar.AppendText(62, L"第三项");
    Row r{"CMenuXP (icon, accelerator, check, separator, grayed, popup; side bar)", {}};
    // The popup window is asked for inside the queued function, while TrackPopupMenu is running
    // and the menu is open.
    QTimer::singleShot(0, [&] {
      CWnd* popup = menu.GetPopupWindow();
      Pump();
      r.tiles.push_back({"plain", Grab(*popup)});
      // 1 + 26 skips what lies above the second item and 10 goes well into it, so y is 37. Another
      // item height would need another number here.
      Mouse(*popup, WM_MOUSEMOVE, 40, 1 + 26 + 10);
      r.tiles.push_back({"second selected", Grab(*popup)});
      // Escape closes the menu without choosing a command. Until the menu closes, TrackPopupMenu
      // does not return.
      popup->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    });
    menu.TrackPopupMenu(TPM_RETURNCMD, 200, 200, nullptr);
    QTimer::singleShot(0, [&] {
      CWnd* popup = bar.GetPopupWindow();
      Pump();
      r.tiles.push_back({"side bar", Grab(*popup)});
      popup->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    });
    bar.TrackPopupMenu(TPM_RETURNCMD, 200, 200, nullptr);
    rows.push_back(r);
  }

  // ---- combo box, progress bar, link, report list, prompt edit, slider,
  // splitter, layered window and tips ----
  {
    // A second, larger host for the remaining controls. The inner scopes destroy each group of
    // controls before the next is made and before the host itself goes.
    HostWnd h2;
    ASSERT_TRUE(h2.CreateAt(100, 100, 520, 360));
    const CString skin = GetSkinFolder();
    {
      Row r{"CComBoxEx (arrow frames 0-3; the list shows captions of gift quantities)", {}};
      CComBoxEx box;
      ASSERT_TRUE(box.Create(CBS_DROPDOWNLIST | WS_VISIBLE, CRect(10, 10, 130, 32), &h2, 20));
      box.SetArrowBitmap(L"controls/combo/arrow.bmp");
      for (const wchar_t* t : {L"1", L"99", L"520", L"1314", L"7"}) box.AddString(t);
      // Index 2, counted from 0, is the entry 520.
      box.SetCurSel(2);
      Pump();
      r.tiles.push_back({"normal", Grab(box)});
      // Sets the flag directly instead of moving the mouse. Writing a field repaints nothing,
      // hence the Invalidate.
      box.m_bHovered = TRUE;
      box.Invalidate();
      Pump();
      r.tiles.push_back({"hover", Grab(box)});
      box.m_bHovered = FALSE;
      box.ShowDropDown(TRUE);
      Pump();
      r.tiles.push_back({"open", Grab(box)});
      // The list is a window of its own and is not part of the box's picture. It has to be taken
      // while it is open.
      r.tiles.push_back({"its list", Grab(*box.DropList())});
      box.ShowDropDown(FALSE);
      box.EnableWindow(FALSE);
      Pump();
      r.tiles.push_back({"disabled", Grab(box)});
      rows.push_back(r);
    }
    {
      Row r{"CBmpProgressCtrl (0, 40, 99, 100) and CHyperlinkStatic", {}};
      CBmpProgressCtrl bar;
      ASSERT_TRUE(bar.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 50, 170, 60), &h2, 21));
      bar.SetBitmaps(skin + L"controls/progress/fill.bmp", skin + L"controls/progress/bg.bmp");
      // Both ends, a middle value and 99, where the bar must still look different from a full one.
      for (int pos : {0, 40, 99, 100}) {
        bar.m_nPos = pos;
        bar.Invalidate();
        Pump();
        r.tiles.push_back({QString::number(pos), Grab(bar)});
      }
      CHyperlinkStatic link;
      ASSERT_TRUE(link.Create(L"查看帮助", CRect(10, 70, 110, 88), &h2, 22));
      link.SetBaseFont(CFontCreator::Instance()->Normal12());
      link.SetLink(L"https://example.invalid/help");
      Pump();
      r.tiles.push_back({"link", Grab(link)});
      rows.push_back(r);
    }
    {
      Row r{"CSmpList (header picture, shares 33/33/34, a divider dragged, a selected row)", {}};
      CSmpList list;
      list.SetColumns(skin + L"controls/list/header.png", 3, 0, 26, 0);
      ASSERT_TRUE(list.Create(WS_VISIBLE, CRect(10, 100, 310, 230), &h2, 23));
      list.SetHeaderText(0, L"昵称");
      const wchar_t* rows3[][3] = {{L"1", L"小明", L"520"},
                                   {L"2", L"阿花", L"99"},
                                   {L"3", L"一个很长很长很长的名字", L"1"},
                                   {L"4", L"老王", L"7"}};
      for (auto& row : rows3) list.AddRow({row[0], row[1], row[2]});
      Pump();
      r.tiles.push_back({"plain", Grab(list)});
      list.SetSelected(1);
      // The divider moves after the plain picture was taken, so the two tiles show the same rows
      // with different column widths.
      list.ResizeColumnPair(0, 60);
      Pump();
      r.tiles.push_back({"divider moved, row selected", Grab(list)});
      rows.push_back(r);
    }
    {
      Row r{"CPromptEdit (prompt, with a frame, focused and typed)", {}};
      CPromptEdit edit;
      edit.m_strPrompt = L"频道号/主播名";
      ASSERT_TRUE(edit.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(330, 10, 480, 34), &h2, 24));
      edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(CFontCreator::Instance()->Normal12()), TRUE);
      Pump();
      r.tiles.push_back({"prompt", Grab(edit)});
      edit.m_crFrame = RGB(0x53, 0xA6, 0xCE);
      // The frame colour is only a field. ApplyLook makes the existing window take it over.
      edit.ApplyLook();
      Pump();
      r.tiles.push_back({"framed", Grab(edit)});
      edit.SetWindowText(L"12345");
      Pump();
      r.tiles.push_back({"typed", Grab(edit)});
      rows.push_back(r);
    }
    {
      Row r{"CSkinSlider (horizontal 0/50/100, vertical 30) and CSplitterControl (normal, dragging)", {}};
      CSkinSlider hs, vs;
      ASSERT_TRUE(hs.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(330, 50, 373, 62), &h2, 25));
      hs.SetBitmaps(skin + L"controls/slider/bg.bmp", skin + L"controls/slider/fill.bmp",
                    skin + L"controls/slider/thumb.bmp");
      for (int v : {0, 50, 100}) {
        hs.SetPos(v);
        Pump();
        const QImage img = Grab(hs);
        r.tiles.push_back({QString::number(v), img.scaled(img.width() * 2, img.height() * 2)});
      }
      // Set before the window and its pictures are made, so the slider is vertical from the start.
      vs.m_bHorizontal = FALSE;
      ASSERT_TRUE(vs.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(400, 50, 412, 119), &h2, 26));
      vs.SetBitmaps(skin + L"controls/slider/bg_v.bmp", skin + L"controls/slider/fill_v.bmp",
                    skin + L"controls/slider/thumb_v.bmp");
      vs.SetPos(30);
      Pump();
      r.tiles.push_back({"vertical 30", Grab(vs)});
      CSplitterControl split;
      split.m_bMovable = TRUE;
      // Top and bottom are both 140: the rectangle gives a width of 150 but no thickness.
      split.Create(0, CRect(330, 140, 480, 140), &h2, 27);
      LoadPooledBitmap(skin + L"controls/spliter/sliderDown.bmp", &split.m_bmpGrip);
      Pump();
      r.tiles.push_back({"splitter", Grab(split).scaled(300, 10)});
      // The button stays down while the picture is taken. The release comes at the same point, so
      // the splitter does not move.
      Mouse(split, WM_LBUTTONDOWN, 5, 2, MK_LBUTTON);
      Pump();
      r.tiles.push_back({"dragging", Grab(split).scaled(300, 10)});
      Mouse(split, WM_LBUTTONUP, 5, 2);
      rows.push_back(r);
    }
    {
      Row r{"CAlphaWnd (per-pixel alpha), CBalloonTipCtrl, CMyTip, CPPToolTip (hover, notice)", {}};
      CAlphaWnd alpha;
      ASSERT_TRUE(alpha.Create(&h2, skin + L"controls/alpha/logo.png", L"", -1, -1, CRect(0, 0, 10, 10)));
      alpha.ShowWindow(SW_SHOWNOACTIVATE);
      Pump();
      r.tiles.push_back({"layered", Grab(alpha)});
      CBalloonTipCtrl balloon;
      ASSERT_TRUE(balloon.Create(&h2));
      balloon.ShowTip(POINT{300, 300}, L"网络连接已断开");
      Pump();
      r.tiles.push_back({"balloon", Grab(balloon)});
      CMyTip tip;
      // This tip waits on a real timer, so the delay is cut short and the wait below runs until
      // the window is visible.
      tip.m_nInitialDelay = 1;
      ASSERT_TRUE(tip.Create(&h2));
      tip.AddTool(&h2, L"点击这里打开设置");
      const POINT at{300, 300};
      tip.ShowTip(&h2, &at);
      PumpUntil([&] { return tip.IsWindowVisible() != FALSE; });
      Pump();
      r.tiles.push_back({"timed tip", Grab(tip)});
      // A clock moved by hand replaces waiting. It is declared before the tip that reads it, and
      // so outlives it.
      long long now = 0;
      CPPToolTip pp;
      pp.SetClock([&] { return now; });
      ASSERT_TRUE(pp.Create(&h2));
      const RECT vip{10, 10, 60, 40};
      pp.AddTool(&h2, L"充值、购买VIP", &vip, 1);
      MSG move{h2.GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(20, 20)};
      // The point (20, 20) lies inside the tool's rectangle of 10 to 60 by 10 to 40. Then the
      // clock jumps by 600 and Poll has the tip look at it at once.
      pp.RelayEvent(&move);
      now = 600;
      pp.Poll();
      Pump();
      r.tiles.push_back({"hover tip", Grab(pp)});
      pp.ShowNotice(POINT{400, 400}, L"您有新的悄悄话，点击查看 <b>不是标记</b>");
      Pump();
      r.tiles.push_back({"notice (text as text)", Grab(pp)});
      rows.push_back(r);
    }
    {
      Row r{"CRichEditEx chat box: text with faces (our face 3 and 17), at its limit", {}};
      CRichEditEx box;
      ASSERT_TRUE(
          box.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(20, 300, 260, 340), &h2, 28));
      LOGFONTW font{};
      font.lfHeight = 15;
      font.lfWeight = 400;
      wcscpy(font.lfFaceName, L"微软雅黑");
      box.SetDefaultFont(font, RGB(0x33, 0x33, 0x33));
      const CString faces = CString(qEnvironmentVariable("MORVIA_OUT_DIR")) + L"/resources/ktvres/face/%d.png";
      box.SetFaceText(L"大家好[/3]，今晚唱什么[/17]", faces);
      Pump();
      r.tiles.push_back({"faces", Grab(box)});
      // The limit is set when the first text is already in the box, so it is the paste that runs
      // into it.
      box.m_nMaxLength = 12;
      box.PasteText(L"一段很长很长的粘贴文字");
      Pump();
      r.tiles.push_back({"paste cut at 12", Grab(box)});
      rows.push_back(r);
    }
    h2.DestroyWindow();
  }

  // The tree's rows come in their own type and are copied into rows of this sheet, at its end.
  for (SheetRow& tree : TreeSheetRows()) {
    Row r{tree.title, {}};
    for (auto& [label, image] : tree.tiles) r.tiles.push_back({label, image});
    rows.push_back(r);
  }

  const QImage sheet = Compose(rows);
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  // The picture goes beside the output folder, not into it: /build/out gives
  // /build/skin-sheet.png. Without the variable, the current folder is used.
  const QString folder = out.isEmpty() ? QDir::currentPath() : QFileInfo(out).absolutePath();
  const QString path = folder + (sheet.devicePixelRatio() > 1 ? "/skin-sheet@2x.png" : "/skin-sheet.png");
  ASSERT_TRUE(sheet.save(path, "PNG")) << path.toStdString();
  // A rough check that something was laid out. The looks themselves are not compared with
  // anything; they are judged by eye.
  EXPECT_GT(sheet.width(), 300);
}

}  // namespace
