/*
 * Reads and writes shape files as flat byte strings. ParseEffectShape checks the magic, then the
 * count, then the total length, and reads points only after all three hold; that order is what
 * keeps ReadInt32 within the data. EncodeEffectShape writes the same layout.
 */
#include "EffectShape.h"

#include <cstring>

namespace gifts {

namespace {

constexpr size_t kShapeMagicBytes = 10;

// Has no bounds check: the caller must know that four bytes exist at this offset. Going through
// unsigned char stops bytes above 0x7F from being sign-extended over the others.
std::int32_t ReadInt32(std::string_view bytes, size_t at) {
  const auto b = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return static_cast<std::int32_t>(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
}

void WriteInt32(std::string& out, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Needs at least ten bytes. Only A to Z are folded to lower case, and each high byte must be zero.
bool IsShapeMagic(std::string_view bytes) {
  static const char kMagic[] = "qnsde";
  for (size_t i = 0; i < 5; ++i) {
    const unsigned char lo = static_cast<unsigned char>(bytes[2 * i]);
    const unsigned char hi = static_cast<unsigned char>(bytes[2 * i + 1]);
    if (hi != 0) return false;
    const unsigned char lower = (lo >= 'A' && lo <= 'Z') ? static_cast<unsigned char>(lo - 'A' + 'a') : lo;
    if (lower != static_cast<unsigned char>(kMagic[i])) return false;
  }
  return true;
}

}  // namespace

// With null points the file is only checked. On failure a given vector is emptied, so no earlier
// points remain in it.
bool ParseEffectShape(std::string_view bytes, std::vector<ShapePoint>* points, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    if (points) points->clear();
    return false;
  };
  if (bytes.size() < kShapeMagicBytes) return fail("shorter than its magic");
  if (!IsShapeMagic(bytes.substr(0, kShapeMagicBytes))) return fail("not a shape file (magic)");
  if (bytes.size() < kShapeMagicBytes + 4) return fail("no point count");
  const std::int32_t n = ReadInt32(bytes, kShapeMagicBytes);
  if (n < 1) return fail("no points");
  if (n > kMaxEffectShapePoints) return fail("too many points");
  // Three points need 10 + 4 + 24 = 38 bytes. The count was limited above, so the product stays
  // small; bytes after the last point are ignored.
  const size_t need = kShapeMagicBytes + 4 + static_cast<size_t>(n) * 8;
  if (bytes.size() < need) return fail("fewer points than its count");
  if (points) {
    points->clear();
    points->reserve(static_cast<size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
      const size_t at = kShapeMagicBytes + 4 + static_cast<size_t>(i) * 8;
      points->push_back({ReadInt32(bytes, at), ReadInt32(bytes, at + 4)});
    }
  }
  if (error) error->clear();
  return true;
}

std::string EncodeEffectShape(const std::vector<ShapePoint>& points) {
  std::string out;
  for (char c : std::string_view("qnsde")) {
    out.push_back(c);
    out.push_back('\0');
  }
  WriteInt32(out, static_cast<std::int32_t>(points.size()));
  for (const ShapePoint& p : points) {
    WriteInt32(out, p.x);
    WriteInt32(out, p.y);
  }
  return out;
}

}  // namespace gifts
