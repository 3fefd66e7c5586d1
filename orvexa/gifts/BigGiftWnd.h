// The big-gift banner (CBigGiftWnd, panel 19): one line per gift broadcast,
// the gift's pictures once per gift sent, the sender, "送给", the receiver,
// the count and unit, the gift's name, a closing text and the time,
// scrolling from right to left. The line in front scrolls through again and
// again until another broadcast waits; then it finishes its pass faster and
// gives way. A costly broadcast holds the strip for 30 seconds against
// cheaper ones offered with the drop rule.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <platform/dc.h>
#include <platform/window.h>

#include "BitmapEx.h"

class CGifImage;

namespace gifts {

struct BigGiftItem {
  std::int32_t count = 0;
  std::int32_t price = 0;       // coins per gift
  std::int32_t senderId = 0;    // 0: the sender is not named
  std::int32_t receiverId = 0;  // 0: the receiver is not named
  std::int64_t time = 0;        // seconds since 1970, against the local clock
  std::wstring unit;
  std::wstring senderName;    // HTML-escaped
  std::wstring receiverName;  // HTML-escaped
  std::wstring giftName;
  std::wstring closingText;  // HTML-escaped
  std::wstring pictures;     // picture file names separated by ";"
  std::wstring extra;        // kept, not drawn
  // count x price, in 64 bits (a large count must not wrap into a cheap worth).
  std::int64_t Worth() const { return std::int64_t{count} * price; }
};

// The drop rule: a newcomer offered with drop-when-busy is dropped while the
// entry on screen is worth at least 10,000,000, is younger than 30 seconds
// and is worth more than the newcomer.
bool DropsBigGift(const BigGiftItem& onScreen, const BigGiftItem& newcomer, std::int64_t now);
// The picture names of an entry's list ("a.gif;b.gif"): empty names are
// skipped, and so is a name that is not a plain file name (logged).
std::vector<std::wstring> BigGiftPictureNames(const std::wstring& list);

class CBigGiftWnd : public CWnd {
 public:
  static constexpr UINT_PTR kScrollTimer = 100;
  CBigGiftWnd();
  ~CBigGiftWnd() override;

  // Queues an entry; false when it was dropped.
  bool AddGift(const BigGiftItem& item, bool dropWhenBusy);

  // State, for tests and the review picture.
  const std::deque<BigGiftItem>& Queue() const { return m_queue; }
  int ScrollStep() const { return m_step; }
  int ScrollOffset() const { return m_offset; }
  int ContentWidth() const { return m_contentWidth; }
  size_t PictureCount() const { return m_pictures.size(); }
  // One scroll tick (the timer's work).
  void Scroll();
  // The scroll timer runs: only while a line is queued and the strip shows.
  bool Scrolling() const { return m_timerStarted; }
  // The clock the drop rule compares with (tests set their own).
  void SetClock(std::int64_t (*now)()) { m_now = now; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  void OnShowWindow(BOOL show, UINT status) override;

 private:
  void LoadPictures(const BigGiftItem& item);
  // Starts the scroll timer when there is a line to scroll on a strip that
  // shows, stops it when there is none.
  void UpdateTimer();
  void RunTimer(bool wanted);

  int m_offset = 0;
  int m_step = 3;
  int m_contentWidth = 0;
  CBitmapEx m_background;
  std::vector<std::unique_ptr<CGifImage>> m_pictures;
  std::deque<BigGiftItem> m_queue;
  CFont m_large, m_small, m_bold;
  bool m_timerStarted = false;
  std::int64_t (*m_now)() = nullptr;
};

}  // namespace gifts
