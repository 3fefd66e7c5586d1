// The value and geometry rules of the slider and the splitter, as plain
// functions of sizes and points, so they are tested without windows.
#pragma once

#include <platform/types.h>

namespace slider {

// Pixels the thumb can travel: the client extent along the track less the
// thumb extent (may be 0 or negative for a slider too small for its thumb).
inline int TrackLength(int clientExtent, int thumbExtent) { return clientExtent - thumbExtent; }

// The value shown for a thumb position: 0 when there is no track.
inline int ValueOf(int thumbPos, int trackLength, int range) {
  if (trackLength < 1) return 0;
  return static_cast<int>(static_cast<long long>(range) * thumbPos / trackLength);
}

// The thumb position of a value (range is positive).
inline int ThumbOf(int value, int trackLength, int range) {
  if (range == 0) return 0;
  return static_cast<int>(static_cast<long long>(value) * trackLength / range);
}

// The thumb position a mouse point gives: coord is x (horizontal) or y
// (vertical) in client coordinates. The point is kept on the track (when
// the thumb picture is loaded); a vertical slider counts from the bottom.
int ThumbFromMouse(int coord, bool horizontal, bool thumbLoaded, int trackLength, int clientTop, int clientHeight,
                   int thumbExtent);

// Drawn thumb placement: x of a horizontal thumb, top edge of a vertical one.
inline int HorizontalThumbX(int left, int right, int thumbPos, int thumbExtent) {
  const int limit = right - thumbExtent - left;
  return left + (thumbPos < limit ? thumbPos : limit);
}
inline int VerticalThumbTop(int top, int bottom, int thumbPos, int thumbExtent) {
  const int limit = bottom - thumbExtent - top;
  return bottom - thumbExtent - (thumbPos < limit ? thumbPos : limit) - top;
}

}  // namespace slider

namespace splitter {

constexpr int kVertical = 1;    // taller than wide, moves left and right
constexpr int kHorizontal = 2;  // moves up and down
constexpr int kThickness = 5;

// The orientation a creation rectangle gives (an empty one: horizontal) and
// the rectangle made kThickness thick across it.
int OrientationOf(const RECT& rect);
RECT BarRect(const RECT& rect, int orientation);

// A drag point in the parent's client coordinates kept within [min, max]
// on both axes; when max < min the maximum wins.
inline int Clamp(int v, int minimum, int maximum) {
  if (v < minimum) v = minimum;
  if (v > maximum) v = maximum;
  return v;
}
inline POINT ClampPoint(POINT p, int minimum, int maximum) {
  return POINT{Clamp(p.x, minimum, maximum), Clamp(p.y, minimum, maximum)};
}

// The move reported at the end of a drag, on the moving axis.
inline int Delta(int orientation, POINT start, POINT end) {
  return orientation == kVertical ? end.x - start.x : end.y - start.y;
}

// Where the bar's window goes so that its centre on the moving axis lies on
// the point; the size stays (rect and result in the parent's client
// coordinates).
RECT MovedBar(const RECT& bar, int orientation, int x, int y);

// The grip cell (0 normal, 2 dragging) as a block of the picture: for a
// horizontal bar the cells lie one under the other, for a vertical one side
// by side.
RECT GripCell(int pictureWidth, int pictureHeight, int orientation, int cell);

}  // namespace splitter
