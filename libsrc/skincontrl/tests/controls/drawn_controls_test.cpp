// What the drawn controls put on the screen, read back from their painted
// pixels: the link text, the prompt edit's grey prompt, the layered window's
// picture and its own drawing, the report list's grid and its scroll bar,
// and a tree item's expand sign, text and selection.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AlphaWnd.h"
#include "BitmapPool.h"
#include "FontCreator.h"
#include "HyperlinkStatic.h"
#include "PromptEdit.h"
#include "ScrollInfo.h"
#include "SmpList.h"
#include "TreeItem.h"
#include "support.h"

using namespace testsupport;

namespace {

// Pixels of a rectangle of the image that have this colour.
int CountColour(const QImage& image, const QRect& area, QRgb colour) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
    for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
  return n;
}

// Pixels close to a colour (anti-aliased text keeps its colour only at the
// cores of its strokes).
int CountNear(const QImage& image, const QRect& area, QRgb colour) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
    for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) + std::abs(qBlue(p) - qBlue(colour)) <
          90)
        ++n;
    }
  return n;
}

// Pixels that are neither the background nor close to it: ink.
int CountInk(const QImage& image, const QRect& area, QRgb background) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
    for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
              std::abs(qBlue(p) - qBlue(background)) >
          120)
        ++n;
    }
  return n;
}

class DrawnControls : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(host.CreateAt(0, 0, 400, 300));
  }
  HostWnd host;
};

TEST_F(DrawnControls, TheLinkIsItsTextInItsColourUnderlinedOverItsBackground) {
  CHyperlinkStatic link;
  ASSERT_TRUE(link.Create(L"用户协议", CRect(10, 10, 110, 30), &host, 1));
  link.m_crText = RGB(0, 0x90, 0xFF);
  link.m_crBack = RGB(0xFF, 0xFF, 0xFF);
  link.SetBaseFont(CFontCreator::Instance()->Normal12());
  link.Invalidate();
  Pump();
  const QImage image = Grab(link.m_hWnd);
  ASSERT_FALSE(image.isNull());
  // The text's colour is there, nothing else than text and background.
  const int ink = CountNear(image, image.rect(), qRgb(0, 0x90, 0xFF));
  EXPECT_GT(ink, 20);
  // The text is what a click reaches (this measures it too).
  EXPECT_TRUE(link.IsOnText(CPoint(3, image.height() / 2)));
  EXPECT_FALSE(link.IsOnText(CPoint(image.width() - 2, image.height() / 2)));
  ASSERT_GT(link.m_sizeText.cx, 20);
  // Underlined: one row under the text is (nearly) all link colour over the
  // text's width.
  int bestRow = 0;
  for (int y = 0; y < image.height(); ++y)
    bestRow = std::max(bestRow, CountNear(image, QRect(0, y, image.width(), 1), qRgb(0, 0x90, 0xFF)));
  EXPECT_GE(bestRow, link.m_sizeText.cx - 2);
  // Right of the text only the background.
  EXPECT_EQ(CountInk(image, QRect(link.m_sizeText.cx + 2, 0, image.width(), image.height()), qRgb(255, 255, 255)), 0);
}

TEST_F(DrawnControls, ThePromptShowsGreyWhileTheEditIsEmptyAndUnfocused) {
  CPromptEdit edit;
  ASSERT_TRUE(edit.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 40, 210, 64), &host, 2));
  edit.m_strPrompt = L"频道号/主播名";
  edit.ApplyLook();
  host.SetFocus();
  Pump();
  EXPECT_TRUE(edit.IsPromptShown());
  QImage image = Grab(edit.m_hWnd);
  const int promptInk = CountInk(image, image.rect().adjusted(2, 2, -2, -2), qRgb(255, 255, 255));
  EXPECT_GT(promptInk, 30);
  // Grey, not black: no pixel of the prompt is darker than mid grey.
  int dark = 0;
  for (int y = 2; y < image.height() - 2; ++y)
    for (int x = 2; x < image.width() - 2; ++x)
      if (qGray(image.pixel(x, y)) < 90) ++dark;
  EXPECT_EQ(dark, 0);
  // Text typed: the prompt goes, the text is drawn dark.
  edit.SetWindowText(L"12");
  Pump();
  EXPECT_FALSE(edit.IsPromptShown());
  image = Grab(edit.m_hWnd);
  int darkNow = 0;
  for (int y = 2; y < image.height() - 2; ++y)
    for (int x = 2; x < image.width() - 2; ++x)
      if (qGray(image.pixel(x, y)) < 90) ++darkNow;
  EXPECT_GT(darkNow, 5);
  EXPECT_LT(CountInk(image, image.rect().adjusted(2, 2, -2, -2), qRgb(255, 255, 255)), promptInk);
}

class MarkedAlphaWnd : public CAlphaWnd {
 protected:
  void OnDrawLayer(CDC* dc, HBITMAP) override { dc->FillSolidRect(4, 4, 6, 6, RGB(0, 0, 0xFF)); }
};

TEST_F(DrawnControls, TheLayeredWindowShowsItsPictureWithItsAlphaAndTheOwnDrawing) {
  QTemporaryDir dir;
  QImage picture(40, 30, QImage::Format_ARGB32);
  picture.fill(qRgba(0, 0, 0, 0));
  for (int y = 0; y < 30; ++y)
    for (int x = 20; x < 40; ++x) picture.setPixel(x, y, qRgba(0xFF, 0, 0, 0xFF));
  const QString path = dir.path() + "/layer.png";
  ASSERT_TRUE(picture.save(path));
  MarkedAlphaWnd window;
  ASSERT_TRUE(window.Create(&host, CString(path), L"", -1, -1, CRect(0, 0, 0, 0)));
  EXPECT_EQ(window.m_nWidth, 40);
  EXPECT_EQ(window.m_nHeight, 30);
  window.ShowWindow(SW_SHOWNOACTIVATE);
  window.UpdateLayered();
  Pump();
  const QImage shown = Grab(window.m_hWnd).convertToFormat(QImage::Format_ARGB32);
  ASSERT_GE(shown.width(), 40);
  EXPECT_EQ(qAlpha(shown.pixel(30, 15)), 0xFF);  // the opaque half of the picture
  EXPECT_EQ(shown.pixel(30, 15) & 0xFFFFFF, 0xFF0000u);
  EXPECT_LT(qAlpha(shown.pixel(15, 20)), 0x10);        // the clear half
  EXPECT_EQ(shown.pixel(6, 6) & 0xFFFFFF, 0x0000FFu);  // what OnDrawLayer adds
  window.DestroyWindow();
}

TEST_F(DrawnControls, TheReportListDrawsItsGridAndScrollsWithItsBar) {
  CSmpList list;
  list.SetColumns(nullptr, 2, 0, 24, 0);
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 210, 174), &host, 3));
  const std::vector<std::wstring> names = [] {
    std::vector<std::wstring> v;
    for (int i = 0; i < 30; ++i) v.push_back(L"行" + std::to_wstring(i));
    return v;
  }();
  for (const std::wstring& n : names) list.AddRow({n.c_str(), L"x"});
  Pump();
  QImage image = Grab(list.m_hWnd);
  // Rows of 20 pixels under the 24-pixel header: even rows white, odd ones
  // the grey of the grid, a white line between the columns.
  const int top = 24;
  EXPECT_EQ(image.pixel(50, top + 10) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(image.pixel(50, top + 20 + 10) & 0xFFFFFF, qRgb(0xE9, 0xEB, 0xEC) & 0xFFFFFF);
  const int divider = list.GetColumnWidth(0) - 1;
  EXPECT_EQ(image.pixel(divider, top + 20 + 10) & 0xFFFFFF, 0xFFFFFFu);
  // Grey text in the first cell.
  EXPECT_GT(CountInk(image, QRect(2, top + 2, 60, 16), qRgb(255, 255, 255)), 10);

  // 30 rows, 7 shown: the bar is shown and moves the rows.
  ASSERT_TRUE(list.ScrollBar().GetSafeHwnd());
  EXPECT_TRUE(::IsWindowVisible(list.ScrollBar().m_hWnd));
  skin::ScrollInfo si;
  skin::GetScrollInfo(list.m_hWnd, SB_VERT, &si);
  EXPECT_EQ(si.nMax, 29);
  EXPECT_EQ(si.nPage, 7u);
  list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(list.GetTopRow(), 1);
  list.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(list.GetTopRow(), 23);
  list.SendMessage(WM_VSCROLL, SB_PAGEUP, 0);
  EXPECT_EQ(list.GetTopRow(), 16);
  Pump();
  // The first row shown is now row 16: white again (even), its text drawn.
  image = Grab(list.m_hWnd);
  EXPECT_EQ(image.pixel(50, top + 10) & 0xFFFFFF, 0xFFFFFFu);
  // A click on the bar's track below the thumb pages down.
  CRect bar;
  list.ScrollBar().GetClientRect(&bar);
  Mouse(list.ScrollBar().m_hWnd, WM_LBUTTONDOWN, bar.CenterPoint().x, bar.bottom - 3, MK_LBUTTON);
  Mouse(list.ScrollBar().m_hWnd, WM_LBUTTONUP, bar.CenterPoint().x, bar.bottom - 3);
  EXPECT_GT(list.GetTopRow(), 16);
  // Few rows: no bar.
  list.DeleteAllItems();
  Pump();
  EXPECT_FALSE(::IsWindowVisible(list.ScrollBar().m_hWnd));
  EXPECT_EQ(list.GetTopRow(), 0);
}

TEST_F(DrawnControls, ATreeItemDrawsItsSignThenItsTextAndItsSelection) {
  QTemporaryDir dir;
  // A sign of two 16 x 16 halves: collapsed red, expanded green.
  const QString sign = WriteStrip(dir, "sign.bmp", 16, 16, {qRgb(0xFF, 0, 0), qRgb(0, 0xC0, 0)});
  CTreeItem item;
  ASSERT_TRUE(item.SetExpandSign(CString(sign)));
  item.SetText(L"热门推荐");
  item.m_uState |= TIS_HASCHILDREN;
  item.m_rcItem = RECT{0, 0, 200, 24};
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap bitmap;
  bitmap.CreateBitmap(200, 24, 1, 32, nullptr);
  HGDIOBJ old = dc.SelectObject(bitmap.m_hObject);
  dc.FillSolidRect(0, 0, 200, 24, RGB(255, 255, 255));
  dc.SelectObject(CFontCreator::Instance()->Normal12());
  CTreeItem::ParentStatus status;
  item.Draw(&dc, 0, 0, 200, 24, &status);
  // The sign in the first row height, collapsed; the text after it.
  int red = 0, ink = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      if (dc.GetPixel(x, y) == RGB(0xFF, 0, 0)) ++red;
  for (int y = 0; y < 24; ++y)
    for (int x = 24; x < 200; ++x)
      if (dc.GetPixel(x, y) != RGB(255, 255, 255)) ++ink;
  EXPECT_GT(red, 100);
  EXPECT_GT(ink, 20);
  ASSERT_GT(item.m_vecInscape.size(), 1u);
  const RECT text = item.m_vecInscape[1].m_rc;
  EXPECT_GE(text.left, 24 + 5);  // a row height, then the 5-pixel gap
  // Expanded: the other half of the sign.
  item.Expand(2);
  dc.FillSolidRect(0, 0, 200, 24, RGB(255, 255, 255));
  item.Draw(&dc, 0, 0, 200, 24, &status);
  int green = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      if (dc.GetPixel(x, y) == RGB(0, 0xC0, 0)) ++green;
  EXPECT_GT(green, 100);
  // Selected in a focused tree: the row gets a background of its own.
  item.SetSelected(TRUE);
  status.m_uFlags = CTreeItem::ParentStatus::kFocus;
  dc.FillSolidRect(0, 0, 200, 24, RGB(255, 255, 255));
  item.Draw(&dc, 0, 0, 200, 24, &status);
  int changed = 0;
  for (int x = 150; x < 200; ++x)
    if (dc.GetPixel(x, 12) != RGB(255, 255, 255)) ++changed;
  EXPECT_GT(changed, 0) << "no selection drawn right of the text";
  dc.SelectObject(old);
}

}  // namespace
