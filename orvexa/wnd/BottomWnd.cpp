/*
 * Runs the bar's three buttons, the web dialog they open and the dialog that takes an amount of
 * points. A button press reaches CBottomWnd::OnCommand, is looked up in kBottomButtons and ends
 * either as a message posted to the room window or as an address built by PageUrl and shown in a
 * fresh CStoreDlg. The dialogs create their child controls in OnInitDialog, and later calls test
 * the handles first because sizes and values can arrive before the controls exist. CChargeDlg only
 * checks the typed amount and posts it to the window given to SetPoints.
 */
#include "BottomWnd.h"

#include <FontCreator.h>
#include <HtmlCtrl.h>
#include <MemoryDC.h>

#include "PropsMessages.h"
#include "RoomWnd.h"
#include "core/AppConfig.h"
#include "proto/UserData.h"

#include <platform/dc.h>

namespace {

// One row per button. The key names the site value that PageUrl splits into address, width and
// height, and guestText is what the room is sent instead when the own user's level is 0.
struct BottomButton {
  UINT id;
  const wchar_t* picture;
  const wchar_t* tip;
  const wchar_t* key;
  const wchar_t* caption;
  const wchar_t* guestText;
};
constexpr BottomButton kBottomButtons[] = {
    {CBottomWnd::kShop, L"bottom/store.bmp", L"商城", L"4tiq_shopping", L"4tiq商城", L"商城功能需要注册后才能使用"},
    {CBottomWnd::kSignIn, L"bottom/sign.bmp", L"每日签到", L"DailyAttendance", L"4tiq签到",
     L"签到功能需要注册后才能使用"},
    {CBottomWnd::kBag, L"bottom/packet.bmp", L"包裹", L"mypackage", L"4tiq商城", L"包裹功能需要注册后才能使用"},
};

// Null means the id is no button of the bar, which OnCommand uses to decide whether a command is
// its own. The pointer goes into the constant table, so it stays valid for the whole run.
const BottomButton* FindBottomButton(UINT id) {
  for (const BottomButton& b : kBottomButtons)
    if (b.id == id) return &b;
  return nullptr;
}

// Split at every ";" with empty parts kept; an empty value gives no parts.
std::vector<CString> SplitSiteValue(const CString& value) {
  std::vector<CString> parts;
  if (value.IsEmpty()) return parts;
  int start = 0;
  for (;;) {
    const int at = value.Find(L';', start);
    // For "p;640;" the parts are "p", "640" and "": the last search starts at the end of the text,
    // finds nothing, and Mid gives the empty rest.
    if (at < 0) {
      parts.push_back(value.Mid(start));
      break;
    }
    parts.push_back(value.Mid(start, at - start));
    start = at + 1;
  }
  return parts;
}

}  // namespace

// ------------------------------------------------------------ web dialog --

CPropsWebDlg::CPropsWebDlg(CWnd* parent, int top, bool hideScrollBars)
    : CPropsWebDlg(parent, 300, 200, top, hideScrollBars) {}

CPropsWebDlg::CPropsWebDlg(CWnd* parent, int width, int height, int top, bool hideScrollBars)
    : CBaseDlg(parent, width, height), m_top(top), m_hideScrollBars(hideScrollBars) {}

// The window goes first and takes the view's child window with it, while m_view and this class's
// overrides still exist. Only then is the view object freed.
CPropsWebDlg::~CPropsWebDlg() {
  if (m_hWnd) DestroyWindow();
  m_view.reset();
}

BOOL CPropsWebDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_view = std::make_unique<CHtmlCtrl>();
  // Set before Create, so the control already has the setting when its window comes up.
  m_view->m_bHideScrollBar = m_hideScrollBars ? TRUE : FALSE;
  CRect rc;
  GetClientRect(&rc);
  // ViewRect is virtual, so CStoreDlg's narrower margins apply here as well as in OnSize. The
  // control id is taken from the tick count, so the view cannot be looked up by a fixed id; use
  // View().
  m_view->Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, ViewRect(rc.Width(), rc.Height()), this,
                 static_cast<UINT>(GetTickCount()));
  m_view->Navigate(L"about:blank");
  return TRUE;
}

void CPropsWebDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  // A size message can come while the dialog is still being created, before OnInitDialog has made
  // the view.
  if (m_view && m_view->GetSafeHwnd()) m_view->MoveWindow(ViewRect(cx, cy), TRUE);
}

// Without a view the address is only remembered, and OnInitDialog does not load it later. Callers
// therefore create the dialog first and navigate afterwards, as CBottomWnd::Command does.
void CPropsWebDlg::Navigate(const CString& url) {
  m_url = url;
  if (m_view && m_view->GetSafeHwnd()) m_view->Navigate(url);
}

// ------------------------------------------------------------ bottom bar --

CBottomWnd::CBottomWnd() = default;

// The web dialog was created with this window as its parent, so it is destroyed before the buttons
// and the window base go.
CBottomWnd::~CBottomWnd() { m_dialog.reset(); }

int CBottomWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  for (UINT id : {kBag, kShop, kSignIn}) {
    const BottomButton* b = FindBottomButton(id);
    CBMPButton& button = id == kBag ? m_bag : id == kShop ? m_shop : m_sign;
    // The rectangle is empty because OnSize gives each button its place.
    button.Create(L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this,
                  id);
    button.SetBitmap(b->picture, 4);
    button.SetWindowText(L"");
    button.SetToolTipText(b->tip);
  }
  return 0;
}

void CBottomWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  CRect rc;
  GetClientRect(&rc);
  if (m_shop.GetSafeHwnd()) m_shop.MoveWindow(5, 7, 80, 22);
  // The bag stands 10 pixels right of the shop (5 + 80 + 10 = 95) and takes the shop's place when
  // that button has no window.
  if (m_bag.GetSafeHwnd()) m_bag.MoveWindow(m_shop.GetSafeHwnd() ? 95 : 5, 7, 80, 22);
  // Tied to the right edge with a gap of 10 pixels: in a bar 600 wide the button covers 510 to
  // 590.
  if (m_sign.GetSafeHwnd()) m_sign.MoveWindow(rc.right - 90, 7, 80, 22);
}

void CBottomWnd::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  // OnEraseBkgnd leaves the background alone, so the whole client area has to be filled here.
  // Drawing goes through a memory DC to avoid flicker.
  CMemoryDC dc(&paint, &rc);
  const COLORREF back = g_pAppConfig ? g_pAppConfig->m_clrRoomBack : COLORREF(15259135);
  const COLORREF border = g_pAppConfig ? g_pAppConfig->m_clrRoomBorder : COLORREF(12617983);
  dc.FillSolidRect(&rc, back);
  CPen pen(PS_SOLID, 1, border);
  CPen* old = dc.SelectObject(&pen);
  // Three sides only, the top stays open. LineTo leaves out its end point, so the last line aims
  // one pixel above the top to include the top row.
  dc.MoveTo(rc.left + 1, rc.top);
  dc.LineTo(rc.left + 1, rc.bottom - 2);
  dc.LineTo(rc.right - 1, rc.bottom - 2);
  dc.LineTo(rc.right - 1, rc.top - 1);
  // The pen must be out of the DC before it is destroyed at the end of this function.
  dc.SelectObject(old);
}

// A site value is "address;width;height", and further parts are ignored. For the sign-in,
// "p?a=1;640;480" with session S gives "p?a=1&sessionId=S", 640 and 480. With fewer than three
// parts width and height keep the caller's values, and a size that does not start with a number
// becomes 0.
CString CBottomWnd::PageUrl(UINT id, const CString& siteValue, const CString& sessionId, unsigned roomId, int* width,
                            int* height) {
  const std::vector<CString> parts = SplitSiteValue(siteValue);
  if (parts.size() < 3) return CString();
  if (width) *width = static_cast<int>(wcstol(parts[1].GetString(), nullptr, 10));
  if (height) *height = static_cast<int>(wcstol(parts[2].GetString(), nullptr, 10));
  CString url;
  if (id == kSignIn)
    url.Format(parts[0].Find(L'?') >= 0 ? L"%s&sessionId=%s" : L"%s?sessionId=%s", parts[0].GetString(),
               sessionId.GetString());
  else
    url.Format(L"%s?sessionId=%s&userid=%u", parts[0].GetString(), sessionId.GetString(), roomId);
  return url;
}

// The old dialog is destroyed before the new one is made, so the bar owns at most one. The new one
// is kept only if its window could be created; on failure WebDialog() is null too. Callers must
// not hold the pointer past the next call.
CStoreDlg* CBottomWnd::OpenWebDialog() {
  m_dialog.reset();
  auto dialog = std::make_unique<CStoreDlg>(this);
  if (!dialog->Create(2007, this)) return nullptr;
  m_dialog = std::move(dialog);
  return m_dialog.get();
}

// The checks run in order: a known button and a room window, then the user's level, then the bag,
// and last the pages, which also need the site configuration. An own user that is not known yet is
// not treated as a guest.
void CBottomWnd::Command(UINT id) {
  const BottomButton* b = FindBottomButton(id);
  if (!b || !HasRoomWindow()) return;
  const TUserData* own = GetOwnUserOf(m_pRoom);
  if (own && own->GetRoomLevel() == 0) {
    // Ownership of the text goes with the posted message.
    platform::PostMessageOwnedW(RoomHwndOf(m_pRoom), WM_ROOM_BOTTOMCMD, std::make_unique<CString>(b->guestText), 0);
    return;
  }
  if (id == kBag) {
    // The bag is the room's own dialog: its items can be used and boxes
    // opened there, which a page cannot do.
    ::PostMessageW(RoomHwndOf(m_pRoom), WM_ROOM_SHOWPACKET, 0, 0);
    return;
  }
  if (!g_pAppConfig) return;
  int width = 0, height = 0;
  const CString url = PageUrl(id, g_pAppConfig->GetValue(b->key), m_pRoom->GetSessionId(),
                              static_cast<unsigned>(m_pRoom->GetRoomId()), &width, &height);
  // Tested before OpenWebDialog, so an unusable site value leaves the dialog that is already open
  // in place.
  if (url.IsEmpty()) return;
  CStoreDlg* dialog = OpenWebDialog();
  if (!dialog) return;
  dialog->SetCaption(b->caption);
  dialog->SetWindowText(b->caption);
  // Starting from the page's own size makes the centring below give 0, 0 if the room's rectangle
  // is not read. With a room at left 100 and 1000 wide, a page 640 wide is placed at 100 + 180 =
  // 280.
  CRect over(0, 0, width, height);
  if (HWND room = RoomHwndOf(m_pRoom)) ::GetWindowRect(room, &over);
  dialog->MoveWindow(over.left + (over.Width() - width) / 2, over.top + (over.Height() - height) / 2, width, height);
  dialog->ShowWindow(SW_SHOW);
  // Comes last because the view exists only once Create has run OnInitDialog.
  dialog->Navigate(url);
}

BOOL CBottomWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (FindBottomButton(id)) {
    Command(id);
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

// -------------------------------------------------------------- exchange --

CChargeDlg::CChargeDlg() : CBaseDlg(nullptr, 294, 200) { SetCaption(L"兑换"); }

CChargeDlg::~CChargeDlg() {
  if (m_hWnd) DestroyWindow();
}

BOOL CChargeDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_amount.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{75, 50, 219, 70}, this, kAmountEdit);
  ::SendMessageW(m_amount.GetSafeHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(CFontCreator::Instance()->Normal12()),
                 TRUE);
  m_exchange.Create(L"兑换", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{110, 158, 180, 180}, this, kExchange);
  m_exchange.SetBitmap(L"Common/CommonButton.bmp", 4);
  m_cancel.Create(L"取消", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{190, 158, 260, 180}, this, kCancel);
  m_cancel.SetBitmap(L"Common/CommonButton.bmp", 4);
  // Shows points that SetPoints stored before the edit field existed.
  CString points;
  points.Format(L"%lld", static_cast<long long>(m_points));
  m_amount.SetWindowText(points);
  // Posted, so the layout runs once initialisation is over; OnSize replaces the zero sizes by the
  // real ones.
  PostMessage(WM_SIZE, 0, 0);
  return TRUE;
}

void CChargeDlg::OnSize(UINT type, int cx, int cy) {
  FillClientSize(*this, cx, cy);  // the posted WM_SIZE carries none
  CBaseDlg::OnSize(type, cx, cy);
  if (m_amount.GetSafeHwnd()) m_amount.MoveWindow(75, 50, 144, 20);
  if (m_exchange.GetSafeHwnd()) m_exchange.MoveWindow(110, 158, 70, 22);
  if (m_cancel.GetSafeHwnd()) m_cancel.MoveWindow(190, 158, 70, 22);
}

// Works before and after the window is created: the members are kept for OnInitDialog, and an
// existing edit field is updated at once. It also puts the note back to the minimum hint, since
// Exchange only hides the dialog and an older refusal could still stand there.
void CChargeDlg::SetPoints(std::int64_t points, HWND notify) {
  m_points = points;
  m_notify = notify;
  if (m_amount.GetSafeHwnd()) {
    CString text;
    text.Format(L"%lld", static_cast<long long>(points));
    m_amount.SetWindowText(text);
  }
  m_note = L"注：积分至少大于1000才能兑换";
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CChargeDlg::SetAmountText(const CString& text) {
  if (m_amount.GetSafeHwnd()) m_amount.SetWindowText(text);
}

// Digits are tested before the value, so a sign, a space or a decimal point gives 10375 whatever
// the number: "-5000" is 10375, "999" is 10374 and "1000" is 0. At most 18 digits, leading zeros
// included, reach wcstoll, and the largest such number fits a signed 64-bit value.
int CChargeDlg::CheckAmount(const CString& text) {
  if (text.IsEmpty()) return 10375;
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] < L'0' || text[i] > L'9') return 10375;
  // A value that does not fit 64 bits is no amount either.
  if (text.GetLength() > 18) return 10375;
  return wcstoll(text.GetString(), nullptr, 10) >= 1000 ? 0 : 10374;
}

// Without an edit field the text stays empty and is refused as not being a number. The points are
// compared only after CheckAmount has accepted the text, so the conversion cannot overflow. With
// 5000 points "5000" is sent and "5001" is refused.
void CChargeDlg::Exchange() {
  CString text;
  if (m_amount.GetSafeHwnd()) m_amount.GetWindowText(text);
  const int check = CheckAmount(text);
  if (check == 0 && wcstoll(text.GetString(), nullptr, 10) > m_points) {
    m_note = L"注：您的积分不足";
  } else if (check == 0) {
    // The amount travels as the typed text, not as a number, and the message owns the string.
    if (m_notify) platform::PostMessageOwned(m_notify, WM_ROOM_EXCHANGESCORE, 1, std::make_unique<CString>(text));
    ShowWindow(SW_HIDE);
    return;
  } else {
    m_note = check == 10374 ? L"注：积分至少大于1000才能兑换" : L"注：积分只能为数字";
  }
  CRect rc;
  GetClientRect(&rc);
  InvalidateRect(CRect(rc.left + 75, rc.top + 50 + 20 + 35, rc.right, rc.top + 50 + 20 + 55), FALSE);
}

BOOL CChargeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kExchange:
      Exchange();
      return TRUE;
    case kCancel:
      // Posted, so the dialog closes after the button's command has returned.
      PostMessage(WM_CLOSE, 0, 0);
      return TRUE;
    default:
      return CBaseDlg::OnCommand(wParam, lParam);
  }
}

void CChargeDlg::DrawBody(CDC* dc, RECT*) {
  // The same rectangle as the edit field in OnInitDialog and OnSize; change them together. The
  // frame below lies one pixel outside it, from 74, 49.
  const int x = 75, y = 50, w = 144, h = 20;
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  const CString label = L"积分：";
  dc->TextOut(x - 40, y + 5, label.GetString(), label.GetLength());
  dc->SetTextColor(RGB(158, 163, 166));
  dc->TextOut(x - 40, y + h + 10, m_rate.GetString(), m_rate.GetLength());
  dc->SetTextColor(RGB(255, 0, 0));
  dc->TextOut(x - 40, y + h + 35, m_note.GetString(), m_note.GetLength());
  dc->SelectObject(old);
  CPen pen(PS_SOLID, 1, RGB(64, 154, 190));
  CPen* oldPen = dc->SelectObject(&pen);
  // The hollow brush leaves the inside of the frame unpainted.
  HGDIOBJ oldBrush = dc->SelectObject(::GetStockObject(NULL_BRUSH));
  dc->Rectangle(x - 1, y - 1, x + w + 1, y + h + 1);
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
}
