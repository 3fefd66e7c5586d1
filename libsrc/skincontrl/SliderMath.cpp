/*
 * Computes slider thumb positions and splitter rectangles in plain integer arithmetic. No state is
 * kept: results depend on the arguments alone, and the rectangles passed in are left unchanged.
 */
#include "SliderMath.h"

namespace slider {

int ThumbFromMouse(int coord, bool horizontal, bool thumbLoaded, int trackLength, int clientTop, int clientHeight,
                   int thumbExtent) {
  int c = coord < 0 ? 0 : coord;
  if (thumbLoaded && c > trackLength) c = trackLength;
  if (horizontal) return c;
  // Flips the axis: with height 100, thumb 10 and the mouse at y 20, the position is 100 - 10 - 20
  // = 70 for a client top of 0.
  return clientHeight - thumbExtent - c - clientTop;
}

}  // namespace slider

namespace splitter {

int OrientationOf(const RECT& rect) {
  return (rect.right - rect.left) >= (rect.bottom - rect.top) ? kHorizontal : kVertical;
}

RECT BarRect(const RECT& rect, int orientation) {
  RECT r = rect;
  if (orientation == kVertical)
    r.right = r.left + kThickness;
  else
    r.bottom = r.top + kThickness;
  return r;
}

RECT MovedBar(const RECT& bar, int orientation, int x, int y) {
  RECT r = bar;
  if (orientation == kVertical) {
    // A bar from 100 to 105 has its centre at 102, so x 110 shifts both edges by 8.
    const int dx = x - (bar.left + bar.right) / 2;
    r.left += dx;
    r.right += dx;
  } else {
    const int dy = y - (bar.top + bar.bottom) / 2;
    r.top += dy;
    r.bottom += dy;
  }
  return r;
}

RECT GripCell(int pictureWidth, int pictureHeight, int orientation, int cell) {
  if (orientation == kHorizontal) {
    // A picture 40 high has cells of 10, so cell 2 covers rows 20 to 30.
    const int h = pictureHeight / 4;
    return RECT{0, cell * h, pictureWidth, cell * h + h};
  }
  const int w = pictureWidth / 4;
  return RECT{cell * w, 0, cell * w + w, pictureHeight};
}

}  // namespace splitter
