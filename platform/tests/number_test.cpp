// Small shared text and geometry helpers of the platform layer.
#include <gtest/gtest.h>

#include <platform/decimal.h>
#include <platform/nineslice.h>
#include <platform/unicode.h>

#include <string_view>

namespace {

// Compares all four edges, so two empty rectangles at different places are not the same.
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The insets read left 2, top 5, right 3, bottom 4. The target's inner edges are therefore 2 and
// 100 - 3 = 97 across, 5 and 60 - 4 = 56 down; the source's are 2 and 17, 5 and 26.
TEST(NinePieces, CornersKeepTheirSizeEdgesAndCentreStretch) {
  // A 20 x 30 picture with insets 2, 5, 3, 4 drawn at 100 x 60.
  const auto p = platform::NinePieces(SIZE{20, 30}, SIZE{100, 60}, platform::NinePieceInsets{2, 5, 3, 4});
  struct Case {
    int index;
    RECT target;
    RECT source;
  } cases[] = {
      {platform::kPieceTopLeft, {0, 0, 2, 5}, {0, 0, 2, 5}},
      {platform::kPieceTop, {2, 0, 97, 5}, {2, 0, 17, 5}},
      {platform::kPieceTopRight, {97, 0, 100, 5}, {17, 0, 20, 5}},
      {platform::kPieceLeft, {0, 5, 2, 56}, {0, 5, 2, 26}},
      {platform::kPieceCentre, {2, 5, 97, 56}, {2, 5, 17, 26}},
      {platform::kPieceRight, {97, 5, 100, 56}, {17, 5, 20, 26}},
      {platform::kPieceBottomLeft, {0, 56, 2, 60}, {0, 26, 2, 30}},
      {platform::kPieceBottom, {2, 56, 97, 60}, {2, 26, 17, 30}},
      {platform::kPieceBottomRight, {97, 56, 100, 60}, {17, 26, 20, 30}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Same(p[size_t(c.index)].target, c.target)) << "target of piece " << c.index;
    EXPECT_TRUE(Same(p[size_t(c.index)].source, c.source)) << "source of piece " << c.index;
  }
  // The border alone: corners first, then top, bottom, left, right; never the centre.
  for (int index : platform::kFrameBorderPieces) EXPECT_NE(index, platform::kPieceCentre);
  // Indices 0 to 3 hold the corners, so 4 is the first edge.
  EXPECT_EQ(platform::kFrameBorderPieces[4], platform::kPieceTop);
}

}  // namespace

namespace {

TEST(Decimal, OneParserForEveryReading) {
  struct Case {
    const wchar_t* text;
    long long value;
    // The characters consumed, sign included; 0 means no number was found, which tells "abc" from
    // "0", both of value 0.
    size_t length;
    // On overflow the value stops at the nearest 64-bit limit, but the length still covers every
    // digit: 21 for a minus and twenty nines, leaving the x unread.
    bool overflow;
  } cases[] = {
      {L"", 0, 0, false},
      {L"abc", 0, 0, false},
      {L"-", 0, 0, false},
      {L"+", 0, 0, false},
      {L" 5", 0, 0, false},  // blanks are the caller's to skip
      {L"0", 0, 1, false},
      {L"42abc", 42, 2, false},
      {L"-17;", -17, 3, false},
      {L"+8", 8, 2, false},
      {L"9223372036854775807", 9223372036854775807LL, 19, false},
      {L"-9223372036854775808", -9223372036854775807LL - 1, 20, false},
      {L"9223372036854775808", 9223372036854775807LL, 19, true},
      {L"-99999999999999999999x", -9223372036854775807LL - 1, 21, true},
  };
  for (const Case& c : cases) {
    const platform::DecimalPrefix n = platform::ReadDecimal(std::wstring_view(c.text));
    EXPECT_EQ(n.value, c.value) << c.text;
    EXPECT_EQ(n.length, c.length) << c.text;
    EXPECT_EQ(n.overflow, c.overflow) << c.text;
  }
  // Narrow texts read the same way.
  EXPECT_EQ(platform::ReadDecimal(std::string_view("123 ")).value, 123);
  EXPECT_EQ(platform::SkipBlanks(std::string_view(" \t\r\n7")), 4u);
  // The result is a position in the whole text, not a count: starting at 2, two blanks are passed
  // and 4 comes back.
  EXPECT_EQ(platform::SkipBlanks(std::wstring_view(L"ab  c"), 2), 4u);
}

}  // namespace

namespace {

TEST(Hex, DigitsBothWaysAndSurrogatePairs) {
  std::string out;
  platform::AppendHexByte(out, 0x0F);
  // The third argument asks for capitals; without it digits are lowercase. Each call appends two
  // digits, keeping the leading zero of 0x0F.
  platform::AppendHexByte(out, 0xA5, true);
  EXPECT_EQ(out, "0fA5");
  for (unsigned v = 0; v < 16; ++v) {
    EXPECT_EQ(platform::HexValue(platform::HexDigit(v)), int(v));
    EXPECT_EQ(platform::HexValue(platform::HexDigit(v, true)), int(v));
  }
  for (char c : {'g', 'G', ' ', '-', '\0'}) EXPECT_EQ(platform::HexValue(c), -1);
  // One supplementary character becomes a surrogate pair and back.
  const std::wstring text = L"a\U0001F600b";
  // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00. The literal is split because b would otherwise be read as another digit of the
  // \xDE00 escape.
  EXPECT_EQ(platform::ToU16(text), std::u16string(u"a\xD83D\xDE00"
                                                  u"b"));
  EXPECT_EQ(platform::FromU16(platform::ToU16(text)), text);
  // A high surrogate with no partner becomes the replacement character, and the x after it is
  // kept.
  EXPECT_EQ(platform::FromU16(u"\xD800x"), L"\xFFFDx");
}

}  // namespace
