/*
 * Draws two strips of lucky-gift results. In the lucky strip AddReward appends a win to
 * LuckyRewardList, sets the offset to the strip's height and starts the slide timer; each tick
 * lowers the offset by a pixel and repaints, and OnPaint places the leaving and the current win by
 * it. The step buttons stop the slide before they move through the list. The award strip paints
 * what SetResult stored over a stretched background and hides when its timer fires.
 */
#include "LuckyRewardWnd.h"

#include <uiskin/Logger.h>

#include <platform/image.h>
#include <platform/nineslice.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "MemoryDC.h"
#include "util/Folders.h"

namespace gifts {

// ---------------------------------------------------------------- the list --

void LuckyRewardList::Add(LuckyRewardItem item) {
  while (m_items.size() > kKept - 1) m_items.pop_front();
  // The loop above leaves at most nine wins, so this one makes ten at the most.
  m_items.push_back(std::move(item));
  // With three wins the leaving index is 1 and the current one 2. The first win gives -1, which
  // DrawWin skips.
  m_leaving = static_cast<int>(m_items.size()) - 2;
  m_current = static_cast<int>(m_items.size()) - 1;
}

// The leaving win is dropped even when there is nothing earlier, so a step ends the slide either
// way.
bool LuckyRewardList::Previous() {
  m_leaving = -1;
  if (m_current <= 0) return false;
  --m_current;
  return true;
}

bool LuckyRewardList::Next() {
  m_leaving = -1;
  if (m_current + 1 >= static_cast<int>(m_items.size())) return false;
  ++m_current;
  return true;
}

// On an empty list the index turns from -1 into 0, so Current() may name a win that doesn't exist.
// Users of the index have to check it against the size, as DrawWin and UpdateButtons do.
bool LuckyRewardList::CanGoBack() {
  if (m_current < 0 || m_current >= static_cast<int>(m_items.size())) m_current = 0;
  return m_current > 0;
}

bool LuckyRewardList::CanGoOn() {
  if (m_current < 0 || m_current >= static_cast<int>(m_items.size())) m_current = 0;
  return m_current + 1 < static_cast<int>(m_items.size());
}

// Compares the start of the path with each folder, exactly and with case. Two dots anywhere refuse
// the path, even inside a file name such as "a..b.png".
bool IsInstalledPicturePath(const std::wstring& path) {
  if (path.empty() || path.find(L"..") != std::wstring::npos) return false;
  for (const CString& folder : {GetSiteFolder(), GetKtvResFolder(), GetResDataFolder()}) {
    std::wstring base = folder.GetString();
    // An unset folder must be skipped: the next step would make it "/", which every absolute path
    // starts with.
    if (base.empty()) continue;
    // The closing slash keeps a folder "/data/site" from matching "/data/site2/x.png".
    if (base.back() != L'/') base += L'/';
    if (path.compare(0, base.size(), base) == 0) return true;
  }
  return false;
}

// ------------------------------------------------------------ lucky strip --

CLuckyRewardWnd::CLuckyRewardWnd() = default;

// The window goes while the buttons, list and pictures still exist, as messages sent during
// destruction can still reach this class's handlers.
CLuckyRewardWnd::~CLuckyRewardWnd() {
  if (GetSafeHwnd()) DestroyWindow();
}

// An id that is neither close nor previous gives the next button.
CBMPButton& CLuckyRewardWnd::Button(UINT id) {
  return id == kCloseId ? m_close : id == kPreviousId ? m_previous : m_next;
}

int CLuckyRewardWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  struct Spec {
    CBMPButton& button;
    UINT id;
    const wchar_t* picture;
    const wchar_t* tip;
  };
  for (const Spec& s : {Spec{m_close, kCloseId, L"nobilityTool/close_btn.bmp", L"关闭窗口"},
                        Spec{m_previous, kPreviousId, L"nobilityTool/up_btn.bmp", L"上一条"},
                        Spec{m_next, kNextId, L"nobilityTool/down_btn.bmp", L"下一条"}}) {
    // Created without a size; OnSize gives the buttons their places.
    s.button.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, s.id);
    s.button.SetBitmap(s.picture, 4);
    s.button.SetToolTipText(s.tip);
  }
  UpdateButtons();
  return 0;
}

void CLuckyRewardWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // Kept before the button test because the slide's start and speed depend on the height, whether
  // or not the buttons exist yet.
  m_height = cy;
  if (!m_close.GetSafeHwnd()) return;
  ::SetWindowPos(m_previous.GetSafeHwnd(), HWND_TOP, 2, 3, 15, 11, 0);
  ::SetWindowPos(m_next.GetSafeHwnd(), HWND_TOP, 2, cy - 14, 15, 11, 0);
  ::SetWindowPos(m_close.GetSafeHwnd(), HWND_TOP, cx - 16, 1, 15, 15, 0);
}

// The time per pixel shrinks as the height grows, so a slide takes about three seconds: at 32
// pixels it is 3000 / 32 = 93 ms a step, 2976 ms in all. The fallback height also prevents a
// division by zero.
UINT CLuckyRewardWnd::SlideInterval() const {
  // A strip not sized yet slides as a strip of the layouts' 32 pixels.
  const int height = m_height > 0 ? m_height : 32;
  return static_cast<UINT>(3000 / height);
}

void CLuckyRewardWnd::AddReward(const LuckyRewardItem& item) {
  m_list.Add(item);
  // A full strip height puts the new win just below the visible area, from where the timer moves
  // it up.
  m_offset = m_height > 0 ? m_height : 32;
  if (GetSafeHwnd()) {
    Invalidate(FALSE);
    // Setting the same timer id again replaces a running timer, so a win that arrives during a
    // slide starts a fresh one.
    SetTimer(kSlideTimer, SlideInterval(), nullptr);
  }
  UpdateButtons();
}

void CLuckyRewardWnd::OnTimer(UINT_PTR id) {
  if (id != kSlideTimer) return;
  // One pixel a tick; at 0 the win is in place and the timer has to stop, or the strip would go on
  // repainting.
  if (--m_offset <= 0) {
    m_offset = 0;
    KillTimer(kSlideTimer);
  }
  Invalidate(FALSE);
}

BOOL CLuckyRewardWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id == kCloseId) {
    // Only hides: the wins and the position stay for the next time the strip is shown.
    ShowWindow(SW_HIDE);
    return TRUE;
  }
  if (id == kPreviousId || id == kNextId) {
    // Stopping the timer and zeroing the offset puts the chosen win at rest; otherwise it would
    // appear partway through the old slide.
    KillTimer(kSlideTimer);
    m_offset = 0;
    if (id == kPreviousId)
      m_list.Previous();
    else
      m_list.Next();
    Invalidate(FALSE);
    UpdateButtons();
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

void CLuckyRewardWnd::UpdateButtons() {
  // Read before CanGoBack and CanGoOn, because both reset an index that is out of range and would
  // hide that it was.
  const int current = m_list.Current();
  const bool outOfRange = current < 0 || current >= static_cast<int>(m_list.Items().size());
  const bool back = m_list.CanGoBack();
  const bool on = m_list.CanGoOn();
  if (outOfRange || !m_previous.GetSafeHwnd()) return;  // the buttons stay as they are
  m_previous.EnableWindow(back);
  m_next.EnableWindow(on);
}

// Loads each path once. The map owns the picture and nothing here removes entries, so the returned
// pointer holds as long as the window object.
platform::Picture* CLuckyRewardWnd::PictureOf(const std::wstring& path) {
  auto it = m_pictures.find(path);
  if (it == m_pictures.end()) {
    std::unique_ptr<platform::Picture> picture;
    if (IsInstalledPicturePath(path))
      picture = platform::Picture::FromFile(CString(path.c_str()));
    else if (!path.empty())
      LOGGER_ERROR(L"lucky strip: picture outside the installation refused: %ls", path.c_str());
    // A null result is stored too, so a refused path is checked and logged once, not on every
    // repaint.
    it = m_pictures.emplace(path, std::move(picture)).first;
  }
  return it->second.get();
}

// Callers may pass -1 or a stale index; such a call draws nothing, nor does a win without a gift
// or winner. The text starts 5 pixels after the picture: one 24 wide puts it at 30 + 24 + 5 = 59,
// none at 35.
void CLuckyRewardWnd::DrawWin(CDC& dc, int index, int y) {
  if (index < 0 || index >= static_cast<int>(m_list.Items().size())) return;
  const LuckyRewardItem& win = m_list.Items()[static_cast<size_t>(index)];
  if (win.giftId == 0 || win.winner.empty()) return;
  int x = 30;
  if (platform::Picture* picture = PictureOf(win.giftPicture)) {
    platform::Graphics g(dc);
    g.DrawImage(picture, 30, y + 1, static_cast<int>(picture->GetWidth()), static_cast<int>(picture->GetHeight()));
    x += static_cast<int>(picture->GetWidth());
  }
  CString line;
  line.Format(L"%s获得了%s倍%s奖, 共%d币！", win.winner.c_str(), win.multiplier.c_str(), win.giftName.c_str(),
              win.coins);
  dc.TextOut(x + 5, y + 7, line);
}

void CLuckyRewardWnd::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  // OnEraseBkgnd leaves the background alone, so this fill must cover the whole client area.
  dc.FillSolidRect(&rc, RGB(255, 252, 223));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(255, 0, 0));
  HGDIOBJ old = dc.SelectObject(CFontCreator::Instance()->Normal13());
  // The two wins stay one strip height apart. At height 32 and offset 10 the old one is at -22 and
  // the new one at 10; at offset 0 the old one is out of sight.
  DrawWin(dc, m_list.Leaving(), m_offset - rc.Height());
  DrawWin(dc, m_list.Current(), m_offset);
  dc.SelectObject(old);
}

// ------------------------------------------------------------ award strip --

CAwardWnd::CAwardWnd() = default;

CAwardWnd::~CAwardWnd() {
  if (GetSafeHwnd()) DestroyWindow();
}

int CAwardWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // Returning -1 makes the window's creation fail, so the strip doesn't exist without its
  // background.
  if (!LoadPooledBitmap(GetSkinFolder() + L"ChatRoomH/bgAward.bmp", &m_background)) return -1;
  const CString yahei = platform::MapFontFace(L"微软雅黑");
  m_regular.CreateFont(20, 0, 0, 0, 400, 0, 0, 0, 134, 0, 0, ANTIALIASED_QUALITY, 0, yahei);
  m_bold.CreateFont(20, 0, 0, 0, 700, 0, 0, 0, 134, 0, 0, ANTIALIASED_QUALITY, 0, yahei);
  m_large.CreateFont(25, 0, 0, 0, 700, 0, 0, 0, 134, 0, 0, ANTIALIASED_QUALITY, 0, platform::MapFontFace(L"楷体"));
  return 0;
}

// Can be called before the window exists: the values are kept and the first paint shows them.
void CAwardWnd::SetResult(const AwardResult& result, const std::wstring& text, int x500, int x100, int x10) {
  m_result = result;
  m_text = text.substr(0, 16);
  m_x500 = x500;
  m_x100 = x100;
  m_x10 = x10;
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CAwardWnd::OnTimer(UINT_PTR id) {
  if (id != kHideTimer) return;
  // Makes the timer fire once; left running, it would hide the strip again each time it was shown.
  KillTimer(kHideTimer);
  ShowWindow(SW_HIDE);
}

void CAwardWnd::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  const CSize bg = m_background.GetSize();
  // The background is cut into nine pieces so it can fit the window's size without stretching its
  // edges like the middle. Pieces that come out empty are skipped.
  for (const platform::FramePiece& piece : platform::NinePieces(SIZE{bg.cx, bg.cy}, SIZE{rc.Width(), rc.Height()},
                                                                platform::NinePieceInsets{315, 5, 85, 8})) {
    const RECT& t = piece.target;
    const RECT& s = piece.source;
    if (t.right > t.left && t.bottom > t.top && s.right > s.left && s.bottom > s.top)
      m_background.Draw(&dc, t.left, t.top, t.right - t.left, t.bottom - t.top, s.left, s.top, s.right - s.left,
                        s.bottom - s.top);
  }
  // Until SetResult has been called the strip shows its background only.
  if (!m_result) return;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  int x = 15;
  // Draws at x and moves x on by the text's width, so the parts follow each other whatever the
  // name's length. The width must be measured while the font is still selected. A first part 60
  // wide puts the bold text at 15 + 60 + 18 = 93.
  auto put = [&](CFont& font, const CString& text) {
    HGDIOBJ old = dc.SelectObject(font);
    dc.TextOut(x, 32, text);
    x += dc.GetTextExtent(text).cx;
    dc.SelectObject(old);
  };
  CString who;
  who.Format(L"%s的", m_result->name.c_str());
  put(m_regular, who);
  x += 18;
  put(m_bold, CString(m_text.c_str()));
  x += 21;
  CString line;
  line.Format(L"本轮中奖: 500倍(%d次), 100倍(%d次), 10倍(%d次), 共%d币", m_x500, m_x100, m_x10, m_result->coins);
  put(m_regular, line);
  // The large counts stand at fixed places and don't use the running x.
  HGDIOBJ old = dc.SelectObject(m_large);
  dc.SetTextColor(RGB(0, 109, 178));
  CString n;
  n.Format(L"X%d", m_x500);
  dc.TextOut(100, 3, n);
  n.Format(L"X%d", m_x100);
  dc.TextOut(200, 0, n);
  n.Format(L"X%d", m_x10);
  dc.TextOut(300, 0, n);
  dc.SelectObject(old);
}

}  // namespace gifts
