// The lucky strip (CLuckyRewardWnd, panel 6): the latest wins of lucky
// gifts, one line at a time, "<winner>获得了<n>倍<gift>奖, 共<coins>币！"
// after the gift's picture. A new win slides in from below; previous and
// next step through the last ten wins; close hides the strip.
//
// The award strip (CAwardWnd) is the public view's hidden result panel of a
// lucky round.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <platform/dc.h>
#include <platform/window.h>

#include "BMPButton.h"
#include "BitmapEx.h"

namespace platform {
class Picture;
}

namespace gifts {

// One win. The gift is the catalogue's: its id, name and picture file.
struct LuckyRewardItem {
  int giftId = 0;  // 0: no gift
  std::wstring giftName;
  std::wstring giftPicture;  // full path of the gift's picture
  std::wstring winner;
  std::wstring multiplier;
  std::int32_t coins = 0;
};

// The strip's wins and position apart from the window: at most ten wins,
// the one shown and the one sliding out.
class LuckyRewardList {
 public:
  static constexpr size_t kKept = 10;
  void Add(LuckyRewardItem item);
  // Previous / next: false when there is none.
  bool Previous();
  bool Next();
  // Makes an out-of-range current index 0; then whether previous and next
  // have somewhere to go.
  bool CanGoBack();
  bool CanGoOn();
  const std::deque<LuckyRewardItem>& Items() const { return m_items; }
  int Current() const { return m_current; }
  int Leaving() const { return m_leaving; }
  void StopSlide() { m_leaving = -1; }

 private:
  std::deque<LuckyRewardItem> m_items;
  int m_current = -1;
  int m_leaving = -1;
};

// A picture path inside one of the installation's folders (site, room
// resources, downloaded resources), without ".." parts.
bool IsInstalledPicturePath(const std::wstring& path);

class CLuckyRewardWnd : public CWnd {
 public:
  static constexpr UINT kCloseId = 2500;
  static constexpr UINT kPreviousId = 2501;
  static constexpr UINT kNextId = 2502;
  static constexpr UINT_PTR kSlideTimer = 200;
  CLuckyRewardWnd();
  ~CLuckyRewardWnd() override;

  void AddReward(const LuckyRewardItem& item);

  const LuckyRewardList& Wins() const { return m_list; }
  int SlideOffset() const { return m_offset; }
  UINT SlideInterval() const;
  CBMPButton& Button(UINT id);

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void UpdateButtons();
  void DrawWin(CDC& dc, int index, int y);
  platform::Picture* PictureOf(const std::wstring& path);

  CBMPButton m_close, m_previous, m_next;
  LuckyRewardList m_list;
  int m_offset = 0;
  int m_height = 0;
  std::map<std::wstring, std::unique_ptr<platform::Picture>> m_pictures;
};

// The result of a lucky round: who, and the coins in total.
struct AwardResult {
  std::wstring name;
  std::int32_t coins = 0;
};

class CAwardWnd : public CWnd {
 public:
  static constexpr UINT_PTR kHideTimer = 1000;
  CAwardWnd();
  ~CAwardWnd() override;
  void SetResult(const AwardResult& result, const std::wstring& text, int x500, int x100, int x10);

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;

 private:
  CBitmapEx m_background;
  CFont m_regular, m_bold, m_large;
  std::wstring m_text;  // at most 16 characters
  std::optional<AwardResult> m_result;
  int m_x500 = 0, m_x100 = 0, m_x10 = 0;
};

}  // namespace gifts
