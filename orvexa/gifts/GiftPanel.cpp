/*
 * Draws and drives the gift panel: a strip of group tabs, a grid of gifts with a hover tip, a
 * recipient combo and a quantity box. RefreshCatalogue labels the tabs and picks a group, and
 * SelectGroup refills the grid from it. A click in the grid is sent synchronously to the panel,
 * which takes a count from the quantity box and sends the gift on to the room window. The
 * recipient ids run parallel to the combo's rows, and m_firstTab holds the strip's scroll position
 * between layouts. Sizes depend on the compact or full arrangement, which Layout and OnPaint must
 * work out alike.
 */
#include "GiftPanel.h"

#include <algorithm>
#include <cwchar>

#include "GiftCatalog.h"
#include "BitmapPool.h"
#include "MemoryDC.h"
#include "core/AppConfig.h"
#include "proto/UserData.h"
#include "util/Folders.h"

#include <platform/dc.h>
#include <platform/escape.h>

#include <QWidget>

namespace gifts {

namespace {

// Hit testing, painting and scrolling all divide by this cell size, so a click lands on the cell
// that was drawn.
constexpr int kCellW = 46;
constexpr int kCellH = 50;
// The ten tabs take the ids 1132 to 1141, directly below the arrow buttons at 1142 and 1143. An
// eleventh tab would collide with them.
constexpr UINT kIdGrid = 1125, kIdRecipients = 1126, kIdQuantity = 1127, kIdHistory = 1128, kIdFirstTab = 1132;
constexpr UINT kIdQuantityEdit = 1001;  // the quantity combo's text box
constexpr UINT kIdTabPrev = 1142, kIdTabNext = 1143;
constexpr int kComboArrowWidth = 18;
constexpr const wchar_t* kQuantities[] = {L"1", L"11", L"88", L"99", L"520", L"666", L"777", L"888", L"999", L"1314"};

std::wstring Trimmed(const std::wstring& t) {
  const auto a = t.find_first_not_of(L" \t\r\n");
  if (a == std::wstring::npos) return {};
  return t.substr(a, t.find_last_not_of(L" \t\r\n") - a + 1);
}

std::unique_ptr<platform::Picture> SkinPicture(const wchar_t* rel) {
  return platform::Picture::FromFile(GetSkinFolder() + rel);
}

}  // namespace

// Works out how many to send; 0 means send nothing, and it is the result for empty, non-numeric,
// zero or negative text. Digits at the start are enough, so "12x" gives 12, and huge numbers are
// held at INT32_MAX.
int PanelSendCount(const GiftPanelChoice& choice, int giftValue) {
  const std::wstring text = Trimmed(choice.quantityText);
  const long long q = text.empty() ? 0 : std::wcstoll(text.c_str(), nullptr, 10);
  if (q <= 0) return 0;
  // Guards against carrying a large count over to a gift of another price. After 99 pieces of a
  // gift worth 10, a click on one worth 500 gives 1, unless the user has touched the quantity.
  if (choice.lastSentValue > 0 && choice.lastSentValue != giftValue && !choice.quantityTouched) return 1;
  return static_cast<int>(std::min<long long>(q, INT32_MAX));
}

// ------------------------------------------------------------------ tip --

std::wstring GiftValueText(const GiftInfo& gift) {
  // A gift without a value whose tip merely repeats its name gets no value text, and Show then
  // leaves out the tip text as well.
  if (gift.value == 0 && gift.name == gift.tip) return {};
  wchar_t value[64];
  std::swprintf(value, 64, gift.kind == 5 ? L"价    值：%d点贝壳" : L"价    值：%d金币", gift.value);
  return value;
}

void CGiftInfoTipWnd::Show(const GiftInfo& gift, const std::wstring& picturePath, const RECT& grid, bool onRight) {
  m_name = gift.name;
  m_value = GiftValueText(gift);
  m_tip = m_value.empty() ? std::wstring() : gift.tip;
  // The animation timer is stopped before the picture is replaced and starts again below just when
  // there is a new picture.
  if (GetSafeHwnd()) KillTimer(kFrameTimer);
  m_picture = picturePath.empty() ? nullptr : platform::Picture::FromFile(CString(picturePath.c_str()));
  int w = 150, h = 80;
  // A 100 by 100 picture gives a window of 250 by 170: 150 beside it for the text, 70 for the rows
  // above and below. Without a picture the size stays 150 by 80.
  if (m_picture) w += static_cast<int>(m_picture->GetWidth()), h = static_cast<int>(m_picture->GetHeight()) + 40 + 30;
  // The right side is used just for a tip with a picture; a tip of text alone opens to the left of
  // the grid whatever onRight says.
  const int x = (m_picture && onRight) ? grid.right : grid.left - w;
  // The window is made at the first tip and kept afterwards, so later calls merely move and refill
  // it. The tip is shown without activation, so the keyboard focus stays where it was.
  if (!GetSafeHwnd() &&
      CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"GiftTipWnd", L"", WS_POPUP, x, grid.top, w, h, nullptr, 0))
    platform::MakeTipWindow(m_hWnd);
  SetWindowPos(nullptr, x, grid.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(SW_SHOWNOACTIVATE);
  if (m_picture) SetTimer(kFrameTimer, 200, nullptr);
  Invalidate();
}

void CGiftInfoTipWnd::Hide() {
  if (!GetSafeHwnd()) return;
  KillTimer(kFrameTimer);
  ShowWindow(SW_HIDE);
}

void CGiftInfoTipWnd::OnTimer(UINT_PTR id) {
  if (id != kFrameTimer || !m_picture) return;
  // The timer also runs for still pictures, where a single frame leaves nothing to do. For
  // animations the frame number wraps to 0 after the last one.
  const UINT frames = m_picture->GetFrameCount();
  if (frames > 1) {
    m_picture->SelectActiveFrame((m_picture->GetActiveFrame() + 1) % frames);
    // Just the picture's area is redrawn, so these offsets must match the 8, 33 at which OnPaint
    // draws it.
    RECT area{8, 33, 8 + static_cast<LONG>(m_picture->GetWidth()), 33 + static_cast<LONG>(m_picture->GetHeight())};
    InvalidateRect(&area, FALSE);
  }
}

void CGiftInfoTipWnd::OnPaint() {
  CPaintDC paint(this);
  RECT rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, RGB(226, 240, 254));
  CBrush frame(RGB(143, 181, 214));
  dc.FrameRect(&rc, &frame);
  HGDIOBJ old = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  dc.TextOut(8, 10, m_name.c_str(), static_cast<int>(m_name.size()));
  int textX = 8;
  if (m_picture) {
    const int pw = static_cast<int>(m_picture->GetWidth()), ph = static_cast<int>(m_picture->GetHeight());
    // White goes under the picture first, so transparent parts do not show the tip's blue. The
    // frame lies one pixel outside the picture, and the text moves to its right.
    dc.FillSolidRect(8, 33, pw, ph, RGB(255, 255, 255));
    platform::Graphics g(dc.GetSafeHdc());
    g.DrawImage(m_picture.get(), 8, 33);
    CBrush pictureFrame(RGB(167, 208, 238));
    RECT pr{7, 32, 9 + pw, 34 + ph};
    dc.FrameRect(&pr, &pictureFrame);
    textX = 8 + pw + 13;
  }
  dc.TextOut(textX, 33, m_value.c_str(), static_cast<int>(m_value.size()));
  RECT tip{textX, 58, rc.right - 5, rc.bottom - 5};
  dc.DrawText(m_tip.c_str(), static_cast<int>(m_tip.size()), &tip, DT_WORDBREAK | DT_NOPREFIX);
  dc.SelectObject(old);
}

// ----------------------------------------------------------------- grid --

void CGiftPage::AddGift(const GiftInfo& gift) {
  for (const GiftItem& item : m_items)
    if (item.info.name == gift.name) return;  // one cell per name
  GiftItem item;
  item.info = gift;
  // The .png file is preferred and the .bmp is the fallback.
  item.pngPath = FindGiftFile(gift.id + L".png");
  item.bmpPath = FindGiftFile(gift.id + L".bmp");
  const std::wstring& path = !item.pngPath.empty() ? item.pngPath : item.bmpPath;
  // A null entry is stored for a gift without a file, so that m_pictures keeps the same indexes as
  // m_items. The path refers into the item, which is why the item is moved into the list last.
  m_pictures.push_back(path.empty() ? nullptr : platform::Picture::FromFile(CString(path.c_str())));
  m_items.push_back(std::move(item));
}

// The scroll row is lost here, so SelectGroup saves it for the old group before it calls this.
void CGiftPage::Clear() {
  m_selected = -1;
  m_scroll = 0;
  m_items.clear();
  m_pictures.clear();
  if (GetSafeHwnd()) Invalidate();
}

// Converts a point to an item index, or -1 for none. In a grid 230 wide there are 5 columns; the
// point 100, 60 with one row scrolled away gives column 2, row 2 and so index 12. The leftover
// strip right of the last column counts as no item.
int CGiftPage::ItemAt(CPoint point) const {
  if (!GetSafeHwnd()) return -1;
  RECT rc;
  GetClientRect(&rc);
  const int columns = std::max(1, static_cast<int>(rc.right) / kCellW);
  const int col = point.x / kCellW, row = point.y / kCellH + m_scroll;
  if (point.x < 0 || point.y < 0 || col >= columns) return -1;
  const int index = row * columns + col;
  return index < static_cast<int>(m_items.size()) ? index : -1;
}

void CGiftPage::ClickItem(int index) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  m_selected = index;
  // A local copy is sent, because the parent handles the click before SendMessage returns and its
  // work may refill the grid. The pointer is good for that call and no longer.
  GiftInfo gift = m_items[static_cast<std::size_t>(index)].info;
  if (CWnd* parent = GetParent()) parent->SendMessage(kWmGiftClicked, 0, reinterpret_cast<LPARAM>(&gift));
  if (GetSafeHwnd()) Invalidate();
}

void CGiftPage::OnPaint() {
  CPaintDC paint(this);
  RECT rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, RGB(248, 248, 248));
  HGDIOBJ old = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(51, 51, 51));
  const int columns = std::max(1, static_cast<int>(rc.right) / kCellW);
  platform::Graphics g(dc.GetSafeHdc());
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    // Rows scrolled off the top are skipped, and the loop can stop at the first row below the
    // window because the rows come in ascending order.
    const int row = static_cast<int>(i) / columns - m_scroll, col = static_cast<int>(i) % columns;
    if (row < 0) continue;
    const int x = col * kCellW, y = row * kCellH;
    if (y > rc.bottom) break;
    if (static_cast<int>(i) == m_selected) dc.FillSolidRect(x, y, kCellW, kCellH, RGB(188, 224, 225));
    if (const platform::Picture* p = m_pictures[i].get()) {
      // Width and height are limited to 32 separately, so a larger picture is squeezed into the
      // cell and a smaller one keeps its size and is centred.
      const int pw = std::min<int>(static_cast<int>(p->GetWidth()), 32),
                ph = std::min<int>(static_cast<int>(p->GetHeight()), 32);
      g.DrawImage(p, x + (kCellW - pw) / 2, y + 4, pw, ph);
    }
    std::wstring name = m_items[i].info.name;
    if (name.size() > 3) name.resize(3);
    RECT text{x, y + 35, x + kCellW, y + kCellH};
    dc.DrawText(name.c_str(), static_cast<int>(name.size()), &text, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  dc.SelectObject(old);
}

void CGiftPage::OnLButtonDown(UINT, CPoint point) { ClickItem(ItemAt(point)); }

void CGiftPage::OnMouseMove(UINT, CPoint point) {
  // Windows sends the leave message once per request, so tracking is asked for again after
  // OnMouseLeave has cleared the flag.
  if (!m_tracking) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, GetSafeHwnd(), 0};
    ::TrackMouseEvent(&track);
    m_tracking = true;
  }
  const int index = ItemAt(point);
  // Moves within one cell end here; otherwise the tip would load its picture from file again on
  // each mouse move.
  if (index == m_hover) return;
  m_hover = index;
  if (index < 0) {
    m_tip.Hide();
    return;
  }
  // The tip is a popup window of its own, so it is placed by the grid's screen coordinates and not
  // by client ones.
  RECT screen;
  GetWindowRect(&screen);
  const GiftInfo& gift = m_items[static_cast<std::size_t>(index)].info;
  m_tip.Show(gift, FindGiftFile(gift.picture), screen, m_tipRight);
}

void CGiftPage::OnMouseLeave() {
  m_tracking = false;
  m_hover = -1;
  m_tip.Hide();
}

BOOL CGiftPage::OnMouseWheel(UINT, short delta, CPoint) {
  RECT rc;
  GetClientRect(&rc);
  const int columns = std::max(1, static_cast<int>(rc.right) / kCellW);
  // Rounds up so that a part-filled last row counts. With 23 gifts in 5 columns there are 5 rows;
  // if 3 are visible, the scroll row stops at 2. One wheel message moves one row, whatever the
  // size of its delta.
  const int rows = (static_cast<int>(m_items.size()) + columns - 1) / columns;
  const int visible = std::max(1, static_cast<int>(rc.bottom) / kCellH);
  m_scroll = std::clamp(m_scroll + (delta < 0 ? 1 : -1), 0, std::max(0, rows - visible));
  Invalidate();
  return TRUE;
}

// The limit depends on the number of gifts, so call this after the grid has been filled. Without a
// window the row becomes 0.
void CGiftPage::ScrollToRow(int row) {
  int rows = 0, visible = 1;
  if (GetSafeHwnd()) {
    RECT rc;
    GetClientRect(&rc);
    const int columns = std::max(1, static_cast<int>(rc.right) / kCellW);
    rows = (static_cast<int>(m_items.size()) + columns - 1) / columns;
    visible = std::max(1, static_cast<int>(rc.bottom) / kCellH);
  }
  m_scroll = std::clamp(row, 0, std::max(0, rows - visible));
  if (GetSafeHwnd()) Invalidate();
}

void CGiftPage::OnDestroy() {
  // The tip was created without an owner window, so Windows does not destroy it along with the
  // grid.
  if (m_tip.GetSafeHwnd()) m_tip.DestroyWindow();
  CWnd::OnDestroy();
}

// ---------------------------------------------------------------- panel --

CToolWnd::CToolWnd() = default;
CToolWnd::~CToolWnd() = default;

int CToolWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_grid.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, GetSafeHwnd(), kIdGrid);
  m_grid.SetTipSide(Compact());
  // A placeholder size for the child windows; the Layout call at the end gives them their places.
  const RECT none{0, 0, 10, 10};
  m_recipients.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, none, this, kIdRecipients);
  m_recipients.SetArrowBitmap(L"controls/combox/default.bmp");
  m_quantity.Create(this, kIdQuantity, kIdQuantityEdit, kQuantities, static_cast<int>(std::size(kQuantities)));
  m_history.Create(L"送礼记录", WS_CHILD | (Compact() ? 0 : WS_VISIBLE), none, this, kIdHistory);
  m_history.SetBitmap(L"toolwnd/Consumption.bmp");
  // Created hidden; the full arrangement shows them (Layout).
  m_points.Create(L"积分兑换", WS_CHILD, none, this, kIdPointsButton);
  m_points.SetBitmap(L"toolwnd/Integration.bmp");
  m_owner.Create(L"房主功能", WS_CHILD, none, this, kIdOwnerButton);
  m_owner.SetBitmap(L"toolwnd/Homeowners.bmp");
  m_tabPrev.Create(L"", WS_CHILD, none, this, kIdTabPrev);
  m_tabPrev.SetBitmap(L"toolwnd/tabPrev.bmp");
  m_tabPrev.SetToolTipText(L"上一组");
  m_tabNext.Create(L"", WS_CHILD, none, this, kIdTabNext);
  m_tabNext.SetBitmap(L"toolwnd/tabNext.bmp");
  m_tabNext.SetToolTipText(L"下一组");
  m_shellLabel.Create(L"贝壳", none, this, kIdShellLabel);
  if (QWidget* label = platform::WidgetFromHandle(m_shellLabel.GetSafeHwnd()))
    label->setToolTip(QStringLiteral("贝壳说明"));
  Layout();
  return 0;
}

void CToolWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Layout();
}

// Places the children for the current size and arrangement. Sizing can happen before OnCreate has
// made them, hence the handle tests. In the compact form the recipient and quantity boxes sit
// above the tabs; in the full form they sit below the grid.
void CToolWnd::Layout() {
  if (!GetSafeHwnd()) return;
  RECT rc;
  GetClientRect(&rc);
  const int W = rc.right, H = rc.bottom;
  const bool compact = Compact();
  // At a height of 400 the full grid starts at 30 and is 290 high, which leaves 80 for the
  // controls below. The compact grid starts at 62 and is 336 high.
  const int top = compact ? 62 : 30;
  if (m_grid.GetSafeHwnd()) m_grid.MoveWindow(1, top, std::max(0, W - 2), std::max(0, H - top - (compact ? 2 : 80)));
  LayoutTabs(W);
  if (m_recipients.GetSafeHwnd()) m_recipients.MoveWindow(23, compact ? 6 : H - 76, 105, 20);
  m_quantity.Move(166, compact ? 6 : H - 76, compact ? 50 : 70);
  if (m_history.GetSafeHwnd() && !compact) m_history.MoveWindow(3, H - 25, 70, 20);
  for (CBMPButton* button : {&m_points, &m_owner}) {
    if (!button->GetSafeHwnd()) continue;
    if (compact) {
      button->ShowWindow(SW_HIDE);
      continue;
    }
    // The two buttons start at one third and two thirds of the width plus 3, so at 240 they stand
    // at 83 and 163.
    button->MoveWindow(W * (button == &m_points ? 1 : 2) / 3 + 3, H - 25, 70, 20);
    button->ShowWindow(SW_SHOW);
  }
  if (m_shellLabel.GetSafeHwnd()) {
    // Only for members who may exchange points.
    const bool shown = !compact && HasRoomWindow() && CanExchangeScoreOf(m_pRoom);
    if (shown) m_shellLabel.MoveWindow(136, H - 47, 25, 20);
    m_shellLabel.ShowWindow(shown ? SW_SHOW : SW_HIDE);
  }
}

void CToolWnd::OnPaint() {
  CPaintDC paint(this);
  RECT rc;
  GetClientRect(&rc);
  const int W = rc.right, H = rc.bottom;
  const bool compact = Compact();
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
  platform::Graphics g(dc.GetSafeHdc());
  if (auto band = SkinPicture(L"toolwnd/topbg.bmp")) g.DrawImage(band.get(), 0, compact ? 32 : 0, W, 30);
  CPen pen(PS_SOLID, 1, RGB(78, 167, 229));
  CPen* oldPen = dc.SelectObject(&pen);
  dc.MoveTo(0, H - 85);
  dc.LineTo(W, H - 85);
  const int frameTop = compact ? 0 : 29;
  dc.MoveTo(0, frameTop);
  dc.LineTo(0, H - 1);
  dc.LineTo(W - 1, H - 1);
  dc.LineTo(W - 1, frameTop);
  dc.SelectObject(oldPen);
  HGDIOBJ old = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  const int labelY = compact ? 10 : H - 71;
  dc.TextOut(7, labelY, L"赠", 1);
  dc.TextOut(136, labelY, L"数量", 2);
  // The balance needs a room window and a known own user. The points beside it follow the same
  // exchange permission that Layout asks for the shell label.
  if (const TUserData* own = HasRoomWindow() ? GetOwnUserOf(m_pRoom) : nullptr) {
    if (auto coin = SkinPicture(L"toolwnd/money.bmp")) g.DrawImage(coin.get(), 3, H - 47);
    const std::wstring word = GetCoinWord().str() + L"：";
    dc.SetTextColor(RGB(129, 141, 167));
    dc.TextOut(20, H - 47, word.c_str(), static_cast<int>(word.size()));
    const std::wstring coins = std::to_wstring(own->coins);
    dc.SetTextColor(RGB(255, 0, 0));
    dc.TextOut(56, H - 47, coins.c_str(), static_cast<int>(coins.size()));
    if (CanExchangeScoreOf(m_pRoom)) {
      if (auto charm = SkinPicture(L"toolwnd/charm.bmp")) g.DrawImage(charm.get(), 146, H - 47);
      const std::wstring points = L"：" + std::to_wstring(own->points);
      dc.TextOut(162, H - 47, points.c_str(), static_cast<int>(points.size()));
    }
  }
  dc.SelectObject(old);
}

// Counts up to the first missing or unlabelled tab. This relies on RefreshCatalogue filling the
// tabs from 0 without gaps and blanking the captions of those no longer used.
int CToolWnd::TabCount() const {
  int n = 0;
  while (n < 10 && m_tabs[n] && m_tabs[n]->GetWindowTextLength() > 0) ++n;
  return n;
}

void CToolWnd::LayoutTabs(int width) {
  const TabStrip strip = LayTabStrip(TabCount(), m_firstTab, width, Compact());
  // The strip may have corrected the position, for example after the panel grew wider or lost
  // groups, so the corrected one is stored.
  m_firstTab = strip.first;
  for (int i = 0; i < 10; ++i) {
    if (!m_tabs[i]) continue;
    const bool shown = i >= strip.first && i < strip.first + strip.shown;
    if (shown) m_tabs[i]->MoveWindow(strip.x0 + strip.pitch * (i - strip.first), strip.y, kTabWidth, kTabHeight);
    m_tabs[i]->ShowWindow(shown ? SW_SHOW : SW_HIDE);
  }
  const struct {
    CBMPButton& button;
    int x;
    bool enabled;
  } arrows[] = {{m_tabPrev, strip.prevX, strip.first > 0},
                {m_tabNext, strip.nextX, strip.first + strip.shown < TabCount()}};
  // While there are too many tabs to fit, both arrows stay visible and the one with nothing left
  // on its side is disabled.
  for (const auto& a : arrows) {
    if (!a.button.GetSafeHwnd()) continue;
    if (strip.arrows) {
      a.button.MoveWindow(a.x, strip.y, kTabArrowWidth, kTabHeight);
      a.button.EnableWindow(a.enabled ? TRUE : FALSE);
    }
    a.button.ShowWindow(strip.arrows ? SW_SHOW : SW_HIDE);
  }
}

void CToolWnd::ScrollTabs(int by) {
  // Just the lower end is held here; LayTabStrip limits the upper one.
  m_firstTab = std::max(0, m_firstTab + by);
  RECT rc;
  GetClientRect(&rc);
  LayoutTabs(rc.right);
}

BOOL CToolWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == kIdTabPrev || id == kIdTabNext) {
    ScrollTabs(id == kIdTabPrev ? -1 : 1);
    return TRUE;
  }
  if (id >= kIdFirstTab && id < kIdFirstTab + 10) {
    CString text;
    // The caption doubles as the group's name, so a tab whose text differs from the catalogue's
    // group name would select nothing. A blank caption is ignored.
    if (m_tabs[id - kIdFirstTab]) m_tabs[id - kIdFirstTab]->GetWindowText(text);
    if (!text.IsEmpty()) SelectGroup(text.str());
    return TRUE;
  }
  if (m_quantity.OnCommand(id, code)) return TRUE;
  if (id == kIdHistory) {
    // Posted and not sent, so this handler has returned before the room acts on the request.
    if (HWND room = RoomWindow()) ::PostMessageW(room, kWmRoomGiftHistory, 0, 0);
    return TRUE;
  }
  if (id == kIdPointsButton) {
    // The exchange for members who may exchange points, else the site's page.
    if (HWND room = RoomWindow()) {
      if (CanExchangeScoreOf(m_pRoom))
        ::PostMessageW(room, kWmRoomExchangeScore, 0, 0);
      else
        ::PostMessageW(room, kWmRoomOpenUrl, static_cast<WPARAM>(RoomIdOf(m_pRoom)), 3);
    }
    return TRUE;
  }
  if (id == kIdOwnerButton) {
    if (HWND room = RoomWindow()) ::PostMessageW(room, WM_COMMAND, kRoomOwnerCommand, 0);
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

LRESULT CToolWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The pointer belongs to ClickItem's local gift, so it has to be used before this call returns
  // and must not be kept.
  if (message == kWmGiftClicked && lParam) {
    OnGiftClicked(*reinterpret_cast<const GiftInfo*>(lParam));
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// Turns a click into a send. Without a room window nothing happens, and with a count of 0 the
// click ends after the tip has been hidden.
void CToolWnd::OnGiftClicked(const GiftInfo& clicked) {
  HWND room = RoomWindow();
  if (!room) return;
  // The click may open a dialog: the tip does not stay over it.
  m_grid.Tip().Hide();
  const int count = m_quantity.TakeCount(clicked.value);
  if (count == 0) return;
  GiftInfo gift = clicked;
  gift.count = count;
  const std::int64_t recipient = GetSelectedRecipient();
  // A negative id means no recipient is chosen, and the room then gets 0. SendMessage is needed
  // here, because the gift lives on this stack frame and a posted pointer would outlive it.
  if (recipient < 0) {
    ::SendMessageW(room, kWmRoomSendGift, 0, reinterpret_cast<LPARAM>(&gift));
  } else {
    ::SendMessageW(room, kWmRoomSendGift, static_cast<WPARAM>(recipient), reinterpret_cast<LPARAM>(&gift));
    // After these gifts the box goes back to 1, so a large count is not repeated by the next
    // click. This happens just for a send with a chosen recipient.
    if (gift.IsNoble() || gift.group == L"金币") m_quantity.ResetToFirst();
  }
  m_quantity.Sent();
}

// ------------------------------------------------------------- quantity --

void GiftQuantityBox::Create(CWnd* parent, UINT comboId, UINT editId, const wchar_t* const* entries, int count) {
  m_comboId = comboId;
  m_editId = editId;
  const RECT none{0, 0, 10, 10};
  m_combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, none, parent, comboId);
  m_combo.SetArrowBitmap(L"controls/combox/default.bmp");
  for (int i = 0; i < count; ++i) m_combo.AddString(entries[i]);
  // The first entry, the edit's initial text and the stored choice all start at 1, so box and
  // state agree before any notification arrives.
  m_combo.SetCurSel(0);
  m_edit.Create(nullptr, L"1", WS_CHILD | WS_VISIBLE, none, parent, editId);
  m_choice.quantityText = L"1";
}

void GiftQuantityBox::Move(int x, int y, int width) {
  if (m_combo.GetSafeHwnd()) m_combo.MoveWindow(x, y, width, 20);
  // The text box covers the combo but its arrow.
  if (m_edit.GetSafeHwnd()) m_edit.MoveWindow(x + 1, y + 1, width - kComboArrowWidth - 1, 18);
}

// Returns true when the message belonged to this box. Picking an entry and typing a number both
// mark the quantity as touched, which lets it survive a change to a gift of another value.
bool GiftQuantityBox::OnCommand(UINT id, UINT code) {
  if (id == m_comboId && code == CBN_SELCHANGE) {
    CString text;
    m_combo.GetLBText(m_combo.GetCurSel(), text);
    SetText(text.str());
    m_choice.quantityTouched = true;
    return true;
  }
  if (id == m_editId && code == EN_CHANGE) {
    // Text set by SetText is not the user's typing and must not mark the quantity as touched.
    if (m_setting) return true;
    CString text;
    m_edit.GetWindowText(text);
    m_choice.quantityText = text.str();
    m_choice.quantityTouched = true;  // the user typed a count
    return true;
  }
  return false;
}

int GiftQuantityBox::TakeCount(int giftValue) {
  const int count = PanelSendCount(m_choice, giftValue);
  if (count == 0) return 0;
  // Repeats the condition by which PanelSendCount falls back to 1, so that the box also shows 1.
  // The two tests have to be changed together.
  if (count == 1 && m_choice.lastSentValue > 0 && m_choice.lastSentValue != giftValue && !m_choice.quantityTouched)
    ResetToFirst();
  m_choice.lastSentValue = giftValue;
  return count;
}

void GiftQuantityBox::ResetToFirst() {
  if (m_combo.GetSafeHwnd()) m_combo.SetCurSel(0);
  SetText(L"1");
}

void GiftQuantityBox::SetText(const std::wstring& text) {
  // The choice is updated directly, because the edit's change notification is ignored while
  // m_setting is true.
  m_choice.quantityText = text;
  m_setting = true;
  if (m_edit.GetSafeHwnd()) m_edit.SetWindowText(text.c_str());
  m_setting = false;
}

std::int64_t SelectedRecipient(const CComBoxEx& combo, const std::vector<std::int64_t>& ids) {
  const int sel = combo.GetCurSel();
  return sel >= 0 && sel < static_cast<int>(ids.size()) ? ids[static_cast<std::size_t>(sel)] : -1;
}

// Adds, selects or removes a user while keeping ids[i] the id of combo row i. An existing user
// with add set is not added twice; the row is merely selected if asked, and its text stays as it
// was.
void UpdateRecipientCombo(CComBoxEx& combo, std::vector<std::int64_t>& ids, const TUserData& user, bool add,
                          bool select) {
  const auto it = std::find(ids.begin(), ids.end(), user.userId);
  if (it != ids.end()) {
    const int index = static_cast<int>(it - ids.begin());
    if (!add) {
      // The combo has no removal: it is filled again without the user.
      std::vector<CString> texts;
      for (int i = 0; i < combo.GetCount(); ++i) {
        CString t;
        combo.GetLBText(i, t);
        texts.push_back(t);
      }
      // Read before ResetContent, which clears the selection along with the rows.
      const int selected = combo.GetCurSel();
      combo.ResetContent();
      ids.erase(it);
      texts.erase(texts.begin() + index);
      for (const CString& t : texts) combo.AddString(t);
      // Rows after the removed one move up: with row 3 selected and row 1 removed, row 2 is
      // selected. If the removed user was the selected one, nobody is, so the next gift does not
      // go to a neighbour by accident.
      if (selected != index) combo.SetCurSel(selected > index ? selected - 1 : selected);
    } else if (select) {
      combo.SetCurSel(index);
    }
    return;
  }
  if (!add) return;
  const std::wstring text = user.nickname.str() + L"(" + user.idText.str() + L")";
  combo.AddString(text.c_str());
  ids.push_back(user.userId);
  if (select) combo.SetCurSel(combo.GetCount() - 1);
}

// Pure arithmetic for the tab strip: which tabs show, where they start and whether arrows are
// needed. SelectGroup uses it to test visibility and LayoutTabs to place the buttons, so the two
// agree.
TabStrip LayTabStrip(int tabs, int first, int width, bool compact) {
  TabStrip s;
  s.x0 = compact ? 3 : 5;
  s.pitch = compact ? 35 : 33;
  s.y = compact ? 37 : 5;
  const int most = compact ? 5 : 10;
  tabs = std::clamp(tabs, 0, 10);
  // How many tabs fit when the strip's right edge is at `right`.
  auto fitting = [&](int right) { return right < s.x0 + kTabWidth ? 0 : (right - s.x0 - kTabWidth) / s.pitch + 1; };
  // With all tabs fitting, the function returns without arrows. The compact form holds at most 5,
  // so 6 groups bring the arrows at any width.
  const int all = std::min({tabs, most, fitting(width - 2)});
  if (all >= tabs) {
    s.shown = tabs;
    return s;
  }
  // The arrows take the strip's right end; at least one tab stays.
  s.arrows = true;
  s.nextX = width - 2 - kTabArrowWidth;
  s.prevX = s.nextX - kTabArrowWidth;
  s.shown = std::max(1, std::min(most, fitting(s.prevX - 2)));
  // Keeps the strip filled to its end: with 10 tabs and 4 shown, the first one can be 6 at most.
  s.first = std::clamp(first, 0, std::max(0, tabs - s.shown));
  return s;
}

std::int64_t CToolWnd::GetSelectedRecipient() const { return SelectedRecipient(m_recipients, m_recipientIds); }

void CToolWnd::UpdateRecipient(const TUserData& user, bool add, bool select) {
  UpdateRecipientCombo(m_recipients, m_recipientIds, user, add, select);
}

// Relabels the tabs from the catalogue and fills the grid again. Existing buttons are reused, and
// groups beyond the tenth get no tab.
void CToolWnd::RefreshCatalogue() {
  if (!m_catalogue || !GetSafeHwnd()) return;
  const std::vector<std::wstring>& names = m_catalogue->GroupNames();
  for (int i = 0; i < 10; ++i) {
    if (i < static_cast<int>(names.size())) {
      if (!m_tabs[i]) {
        m_tabs[i] = std::make_unique<CBMPButton>();
        const RECT none{0, 0, 33, 25};
        m_tabs[i]->Create(names[static_cast<std::size_t>(i)].c_str(), WS_CHILD | WS_VISIBLE, none, this,
                          kIdFirstTab + static_cast<UINT>(i));
        m_tabs[i]->SetBitmap(L"controls/tab/tabTool.bmp");
      }
      m_tabs[i]->SetWindowText(names[static_cast<std::size_t>(i)].c_str());
      m_tabs[i]->ShowWindow(SW_SHOW);
    } else if (m_tabs[i]) {
      // The blank caption is what makes TabCount stop here; hiding the button alone would still
      // count it.
      m_tabs[i]->SetWindowText(L"");
      m_tabs[i]->ShowWindow(SW_HIDE);
    }
  }
  m_grid.Clear();
  const std::wstring current = m_currentGroup;
  // Stays on the current group if the catalogue still has it, otherwise goes to the first. Without
  // groups the grid stays empty.
  if (!current.empty() && m_catalogue->Group(current))
    SelectGroup(current);
  else if (!names.empty())
    SelectGroup(names.front());
  Layout();
}

void CToolWnd::SelectGroup(const std::wstring& group) {
  if (!m_grid.GetSafeHwnd() || !m_catalogue) return;
  // The group left keeps its scroll position for its next showing.
  if (!m_currentGroup.empty()) m_scrollPositions[m_currentGroup] = m_grid.ScrollRow();
  m_currentGroup = group;
  m_grid.Clear();
  if (const std::vector<GiftInfo>* gifts = m_catalogue->Group(group))
    for (const GiftInfo& g : *gifts) m_grid.AddGift(g);
  // Looked up after the gifts are in, since ScrollToRow limits the row by their number. A group
  // not shown before starts at the top.
  const auto kept = m_scrollPositions.find(group);
  m_grid.ScrollToRow(kept == m_scrollPositions.end() ? 0 : kept->second);
  int chosen = -1;
  for (int i = 0; i < 10; ++i) {
    if (!m_tabs[i]) continue;
    CString text;
    m_tabs[i]->GetWindowText(text);
    const bool mine = text.str() == group;
    if (mine && chosen < 0) chosen = i;
    m_tabs[i]->SetSelected(mine ? TRUE : FALSE);
  }
  // The chosen group's tab is brought into the strip.
  if (chosen >= 0) {
    RECT rc;
    GetClientRect(&rc);
    const TabStrip strip = LayTabStrip(TabCount(), m_firstTab, rc.right, Compact());
    if (chosen < strip.first || chosen >= strip.first + strip.shown) {
      // Scrolls just far enough. With tabs 2 to 5 showing, choosing 7 makes 4 the first so that 7
      // is the last one shown, while choosing 0 makes 0 the first.
      m_firstTab = chosen < strip.first ? chosen : chosen - strip.shown + 1;
      LayoutTabs(rc.right);
    }
  }
  m_grid.Invalidate();
}

void CToolWnd::Repaint() {
  if (GetSafeHwnd()) Invalidate();
}

}  // namespace gifts
