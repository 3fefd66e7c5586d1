/*
 * Shows queued gift broadcasts as a line of pictures and text that a timer moves leftwards.
 * AddGift applies the drop rule, queues the entry and starts the timer if the strip is visible.
 * Each tick, Scroll raises the offset and asks for a repaint; OnPaint draws the front entry at
 * that offset and measures it into m_contentWidth, which Scroll needs to tell when the line has
 * passed. Painting and scrolling thus depend on each other, and a change to the drawn line also
 * changes how long a pass lasts.
 */
#include "BigGiftWnd.h"

#include <ctime>

#include <QWidget>

#include <platform/nineslice.h>
#include <uiskin/Logger.h>

#include "BitmapPool.h"
#include "GifImage.h"
#include "MemoryDC.h"
#include "core/AppConfig.h"
#include "util/TextUtil.h"

namespace gifts {

namespace {

constexpr std::int64_t kCostlyWorth = 10000000;
constexpr std::int64_t kHoldSeconds = 30;
// Frames of the pictures advance every sixth scroll tick (120 ms), counted
// across all banners.
int g_bigGiftTicks = 0;

std::int64_t SystemNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Refuses path separators, colons, control characters and the two dot names, so that a name cannot
// point to another folder. An empty name would pass; the caller filters those out.
bool IsPlainPictureName(const std::wstring& name) {
  if (name == L"." || name == L"..") return false;
  for (wchar_t c : name)
    if (c == L'/' || c == L'\\' || c == L':' || c < 0x20) return false;
  return true;
}

}  // namespace

// With 12,000,000 on screen, a newcomer worth 5,000,000 is dropped at an age of 29 seconds but
// accepted at 30. Equal worth is never dropped. The age counts from the entry's own time, not from
// when it reached the screen.
bool DropsBigGift(const BigGiftItem& onScreen, const BigGiftItem& newcomer, std::int64_t now) {
  return onScreen.Worth() >= kCostlyWorth && now - onScreen.time < kHoldSeconds && onScreen.Worth() > newcomer.Worth();
}

std::vector<std::wstring> BigGiftPictureNames(const std::wstring& list) {
  std::vector<std::wstring> names;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    std::wstring name = list.substr(start, end - start);
    if (!name.empty()) {
      if (IsPlainPictureName(name))
        names.push_back(std::move(name));
      else
        LOGGER_ERROR(L"big gift: picture name refused: %ls", name.c_str());
    }
    start = end + 1;
  }
  return names;
}

CBigGiftWnd::CBigGiftWnd() : m_now(&SystemNow) {}

CBigGiftWnd::~CBigGiftWnd() {
  if (GetSafeHwnd()) DestroyWindow();
}

int CBigGiftWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  if (!LoadPooledBitmap(GetSkinFolder() + L"biggiftbk.bmp", &m_background)) {
    LOGGER_ERROR("big gift banner: no background picture");
    return -1;
  }
  const CString face = platform::MapFontFace(L"微软雅黑");
  m_large.CreateFont(42, 0, 0, 0, 400, 0, 0, 0, 134, 0, 0, ANTIALIASED_QUALITY, 0, face);
  m_small.CreateFont(25, 0, 0, 0, 400, 0, 0, 0, 134, 0, 0, ANTIALIASED_QUALITY, 0, face);
  m_bold.CreateFont(40, 0, 0, 0, 700, 0, 0, 0, 134, 0, 0, ANTIALIASED_QUALITY, 0, face);
  // The strip paints every pixel of itself: a scroll tick repaints the strip
  // alone, never the room beneath it.
  if (QWidget* widget = platform::WidgetFromHandle(GetSafeHwnd())) widget->setAttribute(Qt::WA_OpaquePaintEvent);
  return 0;
}

bool CBigGiftWnd::AddGift(const BigGiftItem& item, bool dropWhenBusy) {
  // Only the front entry can hold the strip; those waiting behind it are not compared.
  if (dropWhenBusy && !m_queue.empty() && DropsBigGift(m_queue.front(), item, m_now())) return false;
  m_queue.push_back(item);
  // Also speeds up the line now on screen, so its current pass becomes its last.
  if (m_queue.size() > 1) m_step = 7;
  if (m_pictures.empty()) LoadPictures(item);
  UpdateTimer();
  return true;
}

void CBigGiftWnd::UpdateTimer() { RunTimer(!m_queue.empty() && (GetStyle() & WS_VISIBLE)); }

void CBigGiftWnd::RunTimer(bool wanted) {
  // m_timerStarted mirrors the real timer, so repeated calls neither restart the interval nor stop
  // a timer twice. Without a window nothing starts, and a queued line waits for a later call.
  if (!GetSafeHwnd() || wanted == m_timerStarted) return;
  if (wanted)
    SetTimer(kScrollTimer, 20, nullptr);
  else
    KillTimer(kScrollTimer);
  m_timerStarted = wanted;
}

void CBigGiftWnd::OnShowWindow(BOOL show, UINT status) {
  CWnd::OnShowWindow(show, status);
  // Hidden, the strip shows nothing: no ticks until it shows again (its
  // style may not say so yet while this runs).
  RunTimer(show && !m_queue.empty());
}

void CBigGiftWnd::LoadPictures(const BigGiftItem& item) {
  m_pictures.clear();
  for (const std::wstring& name : BigGiftPictureNames(item.pictures)) {
    auto picture = std::make_unique<CGifImage>();
    // Only the installation's gift folders are looked in.
    CString path;
    if (g_pAppConfig) g_pAppConfig->GetGiftResource(path, name.c_str(), false);
    if (!path.IsEmpty()) picture->Load(path);
    // Added even when no file was found, so that an entry with at least one accepted name leaves
    // m_pictures non-empty; OnPaint draws no line without it.
    m_pictures.push_back(std::move(picture));
  }
}

void CBigGiftWnd::OnTimer(UINT_PTR id) {
  if (id != kScrollTimer) return;
  // A strip that was hidden or has nothing to scroll stops its ticks.
  UpdateTimer();
  if (m_timerStarted) Scroll();
}

void CBigGiftWnd::Scroll() {
  if (++g_bigGiftTicks >= 6) {
    for (auto& picture : m_pictures) picture->NextFrame();
    g_bigGiftTicks = 0;
  }
  m_offset += m_step;
  CRect client(0, 0, 0, 0);
  if (GetSafeHwnd()) GetClientRect(&client);
  // The line starts at the right edge and is gone once it has moved its own width plus the
  // strip's. With 900 of content on a 600 strip that is 1500 pixels, or 500 ticks at step 3.
  if (m_offset >= m_contentWidth + client.Width()) {
    // The front entry leaves only at the end of a fast pass with another waiting; otherwise the
    // same line starts over. The last entry left goes back to step 3.
    if (m_step == 7 && m_queue.size() > 1) {
      m_queue.pop_front();
      m_step = m_queue.size() < 2 ? 3 : 7;
      if (!m_queue.empty()) LoadPictures(m_queue.front());
    }
    m_offset = 0;
  }
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CBigGiftWnd::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  const CSize bg = m_background.GetSize();
  for (const platform::FramePiece& piece :
       platform::NinePieces(SIZE{bg.cx, bg.cy}, SIZE{rc.Width(), rc.Height()}, platform::NinePieceInsets{1, 1, 1, 1})) {
    const RECT& t = piece.target;
    const RECT& s = piece.source;
    if (t.right > t.left && t.bottom > t.top && s.right > s.left && s.bottom > s.top)
      m_background.Draw(&dc, t.left, t.top, t.right - t.left, t.bottom - t.top, s.left, s.top, s.right - s.left,
                        s.bottom - s.top);
  }
  if (!m_queue.empty() && !m_pictures.empty()) {
    const BigGiftItem& item = m_queue.front();
    dc.SetBkMode(TRANSPARENT);
    const int start = rc.Width() - m_offset;
    int x = start;
    for (int n = 0; n < item.count; ++n) {
      for (auto& picture : m_pictures) {
        const SIZE size = picture->GetSize();
        // Pictures wholly off the strip are only counted.
        if (x + size.cx > 0 && x < rc.Width()) picture->Draw(dc, x, 2);
        x += size.cx + 2;
      }
      if (x > rc.Width() + 4096 && n + 1 < item.count) {
        // The rest of a very long run is never seen before it has scrolled;
        // count it without drawing.
        int runWidth = 0;
        // Take one picture 48 wide, a count of 10,000, a 600 strip and offset 0: the loop stops
        // after 82 gifts at x = 4700, and the other 9,918 add 50 each, giving 500,600, the same as
        // the full loop.
        for (auto& picture : m_pictures) runWidth += picture->GetSize().cx + 2;
        x += runWidth * (item.count - n - 1);
        break;
      }
    }
    x += 10;
    // Draws at the current x and returns the width, which the caller adds to x. Text off the strip
    // still goes through here, because its width counts towards m_contentWidth.
    auto text = [&](const std::wstring& s, CFont& font, COLORREF colour, int y) {
      HGDIOBJ old = dc.SelectObject(font);
      dc.SetTextColor(colour);
      const CString t(s.c_str());
      dc.TextOut(x, y, t);
      const int w = dc.GetTextExtent(t).cx;
      dc.SelectObject(old);
      return w;
    };
    auto party = [&](const std::wstring& name, std::int32_t id) {
      x += text(id == 0 ? std::wstring(L"天外贵宾") : HtmlUnescape(name), m_large, RGB(232, 7, 108), 10);
      if (id != 0) {
        x += 3;
        x += text(L"(" + std::to_wstring(id) + L")", m_small, RGB(36, 0, 80), 20);
      }
    };
    party(item.senderName, item.senderId);
    x += 10;
    x += text(L"送给", m_large, RGB(36, 0, 80), 10);
    x += 10;
    party(item.receiverName, item.receiverId);
    x += 10;
    x += text(std::to_wstring(item.count) + item.unit, m_large, RGB(36, 0, 80), 10);
    x += 5;
    x += text(item.giftName, m_large, RGB(232, 7, 108), 10);
    x += 5;
    x += text(HtmlUnescape(item.closingText), m_bold, RGB(97, 22, 45), 10);
    wchar_t when[32] = {};
    const std::time_t t = static_cast<std::time_t>(item.time);
    std::tm local{};
    // If the conversion fails, the text stays empty and only the brackets are drawn.
    if (localtime_r(&t, &local)) std::wcsftime(when, 32, L"%m.%d %H:%M", &local);
    x += text(std::wstring(L"【") + when + L"】", m_small, RGB(36, 0, 80), 20);
    // The offset is part of both x and start, so it cancels out and the width is the same at every
    // scroll position.
    m_contentWidth = x - start;
  }
  const COLORREF border = g_pAppConfig ? g_pAppConfig->m_clrRoomBorder : RGB(0xFF, 0x88, 0xC0);
  CBrush frame(border);
  // Drawn last so that passing pictures and text do not cover the border.
  dc.FrameRect(&rc, &frame);
}

}  // namespace gifts
