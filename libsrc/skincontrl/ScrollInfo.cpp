/*
 * Keeps scroll range, page and position per window handle and direction in one map, and works out
 * where a scroll request leads. Writes pass through SetScrollInfo, which clamps the whole state,
 * so readers get consistent values. RequestedScrollPos stores nothing; its result takes effect
 * once the caller sets it.
 */
#include "ScrollInfo.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace skin {
namespace {

std::unordered_map<HWND, std::array<ScrollInfo, 2>>& States() {
  static std::unordered_map<HWND, std::array<ScrollInfo, 2>> states;
  return states;
}

// Order matters: range, then page, then position, each limited by the one before. Range 0 to 99
// with page 10 turns position 95 into 90; page 0 allows positions up to nMax.
void Clamp(ScrollInfo& s) {
  if (s.nMax < s.nMin) s.nMax = s.nMin;
  const long long range = static_cast<long long>(s.nMax) - s.nMin + 1;
  if (static_cast<long long>(s.nPage) > range) s.nPage = static_cast<UINT>(range);
  const long long top = static_cast<long long>(s.nMax) - std::max<long long>(static_cast<long long>(s.nPage) - 1, 0);
  s.nPos = static_cast<int>(std::clamp<long long>(s.nPos, s.nMin, std::max<long long>(top, s.nMin)));
}

}  // namespace

int SetScrollInfo(HWND hwnd, int bar, const ScrollInfo& info, BOOL redraw) {
  if (!::IsWindow(hwnd) || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  ScrollInfo& s = States()[hwnd][bar];
  const ScrollInfo before = s;
  if (info.fMask & SIF_RANGE) s.nMin = info.nMin, s.nMax = info.nMax;
  if (info.fMask & SIF_PAGE) s.nPage = info.nPage;
  if (info.fMask & SIF_POS) s.nPos = info.nPos;
  // Runs whatever the mask names, so a smaller range also pulls the position back.
  Clamp(s);
  // Only a change is redrawn: lists set their range from their own paint,
  // and redrawing an unchanged state there would paint them again without end.
  const bool changed =
      s.nMin != before.nMin || s.nMax != before.nMax || s.nPage != before.nPage || s.nPos != before.nPos;
  if (redraw && changed) ::InvalidateRect(hwnd, nullptr, TRUE);
  return s.nPos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, ScrollInfo* info) {
  if (!info || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  const UINT mask = info->fMask;
  ScrollInfo zero;
  // find, not [], so that asking about a window adds no entry.
  auto it = States().find(hwnd);
  *info = it == States().end() ? zero : it->second[bar];
  info->fMask = mask;
  info->cbSize = sizeof(ScrollInfo);
  return ::IsWindow(hwnd);
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  ScrollInfo old;
  GetScrollInfo(hwnd, bar, &old);
  ScrollInfo next;
  next.fMask = SIF_POS;
  next.nPos = pos;
  SetScrollInfo(hwnd, bar, next, redraw);
  return old.nPos;
}

int GetScrollPos(HWND hwnd, int bar) {
  ScrollInfo s;
  GetScrollInfo(hwnd, bar, &s);
  return s.nPos;
}

// Entries are keyed by handle value, so one left behind would pass to a later window given the
// same handle.
void ForgetScrollInfo(HWND hwnd) { States().erase(hwnd); }

int RequestedScrollPos(const ScrollInfo& si, UINT code, int line, bool hasBar) {
  int pos = si.nPos;
  switch (code) {
    case SB_LINEUP:
      if (pos > si.nMin) pos -= line;
      break;
    case SB_LINEDOWN:
      if (pos <= si.nMax - static_cast<int>(si.nPage)) pos += line;
      break;
    case SB_PAGEUP:
      pos = std::max(pos - static_cast<int>(si.nPage), si.nMin);
      break;
    case SB_PAGEDOWN:
      pos = std::min(pos + static_cast<int>(si.nPage), si.nMax);
      break;
    case SB_TOP:
      pos = si.nMin;
      break;
    case SB_BOTTOM:
      pos = si.nMax;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      pos = hasBar ? si.nPos : si.nTrackPos;
      break;
    default:
      break;
  }
  return pos;
}

}  // namespace skin
