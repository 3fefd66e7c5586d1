// The gift effect's shape file (.ds): where the copies of a gift picture
// land. Little-endian: the five UTF-16 characters "qnsde" (any case), a
// signed 32-bit count n, then n points of two signed 32-bit values each (x,
// y in pixels of the effect's background picture).
//
// A shape file comes with the installation or a site's downloaded
// resources, so it is read as outside data: a file that is short, has
// another magic, a count that is negative, larger than the points it holds or
// larger than kMaxEffectShapePoints is refused (no effect), never read past.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gifts {

struct ShapePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ShapePoint&) const = default;
};

// More points than any effect draws in a frame (the shipped shapes hold
// fewer than 250).
inline constexpr std::int32_t kMaxEffectShapePoints = 4096;

// Parses the bytes of a shape file; false with the reason in *error when
// the file is refused.
bool ParseEffectShape(std::string_view bytes, std::vector<ShapePoint>* points, std::string* error);

// The bytes of a shape file as written by our content tool.
std::string EncodeEffectShape(const std::vector<ShapePoint>& points);

}  // namespace gifts
