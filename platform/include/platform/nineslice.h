// A framed picture drawn at any size: the picture is cut into nine pieces
// by four insets; the corners keep their size, the top and bottom edges
// stretch across, the left and right edges stretch down and the centre
// both ways. One geometry for every skin frame; the drawing itself is the
// caller's (a DC blit, a QPainter).
#pragma once

#include <array>

#include <platform/types.h>

namespace platform {

struct NinePieceInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// One piece: where it goes and where it comes from in the picture.
struct FramePiece {
  RECT target;
  RECT source;
};

// Indexes of the pieces, row by row.
enum NinePieceIndex {
  kPieceTopLeft,
  kPieceTop,
  kPieceTopRight,
  kPieceLeft,
  kPieceCentre,
  kPieceRight,
  kPieceBottomLeft,
  kPieceBottom,
  kPieceBottomRight,
};

// The border alone (no centre), corners first: the order the plain frames
// are drawn in.
inline constexpr std::array<int, 8> kFrameBorderPieces = {kPieceTopLeft,     kPieceTopRight, kPieceBottomLeft,
                                                          kPieceBottomRight, kPieceTop,      kPieceBottom,
                                                          kPieceLeft,        kPieceRight};

// The nine pieces of a picture of size picture drawn into a target of size
// target at (0, 0). Sizes are not checked: a target smaller than the insets
// gives pieces of zero or negative size, which the caller skips or draws as
// its blit does.
inline std::array<FramePiece, 9> NinePieces(SIZE picture, SIZE target, NinePieceInsets in) {
  const LONG pw = picture.cx, ph = picture.cy, tw = target.cx, th = target.cy;
  // Column and row edges in the target and in the picture.
  const LONG tx[4] = {0, in.left, tw - in.right, tw};
  const LONG ty[4] = {0, in.top, th - in.bottom, th};
  const LONG px[4] = {0, in.left, pw - in.right, pw};
  const LONG py[4] = {0, in.top, ph - in.bottom, ph};
  std::array<FramePiece, 9> pieces{};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      pieces[size_t(row * 3 + col)] = {RECT{tx[col], ty[row], tx[col + 1], ty[row + 1]},
                                       RECT{px[col], py[row], px[col + 1], py[row + 1]}};
  return pieces;
}

}  // namespace platform
