// The effect's outside files: shape files and dynamic_config.xml, good and
// bad.
#include <gtest/gtest.h>

#include "EffectConfig.h"
#include "EffectShape.h"

using gifts::ShapePoint;

namespace {

// Builds the string byte by byte, so zero bytes stay inside it; a plain literal turned into a
// std::string would end at the first zero.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Appends n as four bytes, lowest first, then the raw point bytes: 2 becomes 02 00 00 00. The
// shift works on the unsigned value, so -1 gives four FF bytes.
std::string WithCount(std::string magic, std::int32_t n, std::string points = {}) {
  for (int i = 0; i < 4; ++i) magic.push_back(static_cast<char>((static_cast<std::uint32_t>(n) >> (8 * i)) & 0xFF));
  return magic + points;
}

// Ten bytes: each letter is followed by a zero byte, as in little-endian 16-bit text.
const std::string kMagic = Bytes({'q', 0, 'n', 0, 's', 0, 'd', 0, 'e', 0});
const std::string kUpperMagic = Bytes({'Q', 0, 'N', 0, 'S', 0, 'D', 0, 'E', 0});

}  // namespace

TEST(EffectShape, ReadsWhatTheToolWritesAndAnyCaseOfMagic) {
  const std::vector<ShapePoint> points = {{10, 20}, {-5, 7}, {900, 600}};
  std::vector<ShapePoint> read;
  std::string error;
  ASSERT_TRUE(gifts::ParseEffectShape(gifts::EncodeEffectShape(points), &read, &error)) << error;
  EXPECT_EQ(read, points);
  std::string upper = gifts::EncodeEffectShape(points);
  // Swaps only the ten magic bytes; the count and points behind them stay as encoded.
  upper.replace(0, 10, kUpperMagic);
  ASSERT_TRUE(gifts::ParseEffectShape(upper, &read, &error));
  // The vector still held the three points of the first read, so equality also shows that a read
  // replaces its output and does not append to it.
  EXPECT_EQ(read, points);
}

TEST(EffectShape, RefusesMalformedFiles) {
  // Eight bytes for one point: the numbers 1 and 2, each 32 bits, lowest byte first.
  const std::string onePoint = Bytes({1, 0, 0, 0, 2, 0, 0, 0});
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short magic", kMagic.substr(0, 9)},
      {"other magic", WithCount(Bytes({'x', 0, 'n', 0, 's', 0, 'd', 0, 'e', 0}), 1, onePoint)},
      {"magic in 8-bit text", WithCount("qnsdeqnsde", 1, onePoint)},
      {"no count", kMagic + Bytes({1, 0})},
      {"zero points", WithCount(kMagic, 0)},
      {"negative count", WithCount(kMagic, -1, onePoint)},
      {"count past the file", WithCount(kMagic, 2, onePoint)},
      {"huge count", WithCount(kMagic, 0x7FFFFFFF, onePoint)},
      {"count above the limit", WithCount(kMagic, gifts::kMaxEffectShapePoints + 1)},
  };
  for (const auto& c : cases) {
    // Starts with a point in it, so the emptiness check below proves that a refused file clears
    // the output.
    std::vector<ShapePoint> read = {{1, 1}};
    std::string error;
    EXPECT_FALSE(gifts::ParseEffectShape(c.bytes, &read, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(read.empty()) << c.what;
  }
}

namespace {

// The capitalised "Sender" entry comes last on purpose: were types matched without regard to case,
// its 1,1,1,1 would overwrite the sender's rectangle.
const char kShipped[] = R"(<?xml version="1.0" encoding="utf-8"?>
<dynamic>
  <labelcard image="card.png">
    <position type="sender" rect="42,55,163,75" RGB="50,166,250"/>
    <position type="send" rect="165,55,206,75" RGB="0,0,0"/>
    <position type="receiver" rect="28,110,207,135" RGB="250,84,178"/>
    <position type="number" rect="125,160,180,180" RGB="255,255,255"/>
    <position type="giftname" rect="110,190,200,220" RGB="0,0,0"/>
    <position type="Sender" rect="1,1,1,1" RGB="1,1,1"/>
  </labelcard>
  <effects>
    <effect index="520" cardxpos="300" cardypos="280"/>
    <effect index="9999" cardxpos="185" cardypos="275"/>
  </effects>
</dynamic>)";

}  // namespace

TEST(EffectConfig, ReadsTheCardAndThePositions) {
  gifts::EffectLayout layout;
  std::string error;
  ASSERT_TRUE(gifts::ApplyEffectConfig(kShipped, L"/inst/ktvres/dynamic_effect", layout, &error)) << error;
  EXPECT_EQ(layout.cardImagePath, L"/inst/ktvres/dynamic_effect/card.png");
  EXPECT_EQ(layout.rects[gifts::kFieldSender], (gifts::LabelRect{42, 55, 163, 75}));  // "Sender" is another type
  // Red sits in the lowest byte: 50, 166, 250 packs to 0xFAA632.
  EXPECT_EQ(layout.colours[gifts::kFieldSender], 50u | (166u << 8) | (250u << 16));
  EXPECT_EQ(layout.rects[gifts::kFieldGiftName], (gifts::LabelRect{110, 190, 200, 220}));
  EXPECT_EQ(layout.colours[gifts::kFieldNumber], 0xFFFFFFu);
  ASSERT_EQ(layout.cards.size(), 2u);
  EXPECT_EQ(layout.cards.at(520), (gifts::CardPos{520, 300, 280}));
}

// Both files go into one layout. Complete rectangles and colours overwrite earlier ones, while an
// effect index already present keeps its first card position and a new index is added. The error
// pointer may be null.
TEST(EffectConfig, ASecondFileChangesTheCardButNotKnownPositions) {
  gifts::EffectLayout layout;
  ASSERT_TRUE(gifts::ApplyEffectConfig(kShipped, L"/a", layout, nullptr));
  const char second[] = R"(<dynamic><labelcard image="card2.png">
      <position type="sender" rect="1,2,3,4" RGB="300,2,3"/>
      <position type="receiver" rect="1,2,3" RGB="9,9"/>
      <position type="number" rect="x,7y,,-4" RGB="1,2,3"/>
    </labelcard>
    <effects><effect index="520" cardxpos="1" cardypos="1"/><effect index="99" cardxpos="5" cardypos="6"/></effects>
    </dynamic>)";
  // This folder ends in a slash and the first did not; both must give exactly one slash before the
  // picture's name.
  ASSERT_TRUE(gifts::ApplyEffectConfig(second, L"/b/", layout, nullptr));
  EXPECT_EQ(layout.cardImagePath, L"/b/card2.png");
  EXPECT_EQ(layout.rects[gifts::kFieldSender], (gifts::LabelRect{1, 2, 3, 4}));
  // 300 is 0x12C, so 44 remains; its ninth bit would otherwise spill into green and turn 2 into 3.
  EXPECT_EQ(layout.colours[gifts::kFieldSender], 44u | (2u << 8) | (3u << 16));  // low 8 bits of 300
  // Three parts of a rectangle, two of a colour: the field keeps its values.
  EXPECT_EQ(layout.rects[gifts::kFieldReceiver], (gifts::LabelRect{28, 110, 207, 135}));
  EXPECT_EQ(layout.colours[gifts::kFieldReceiver], 250u | (84u << 8) | (178u << 16));
  // The empty third part still counts, which makes four parts: "x" reads as 0, "7y" as 7, the
  // empty one as 0.
  EXPECT_EQ(layout.rects[gifts::kFieldNumber], (gifts::LabelRect{0, 7, 0, -4}));
  EXPECT_EQ(layout.cards.at(520), (gifts::CardPos{520, 300, 280}));
  EXPECT_EQ(layout.cards.at(99), (gifts::CardPos{99, 5, 6}));
}

TEST(EffectConfig, BadFilesChangeNothing) {
  gifts::EffectLayout shipped;
  ASSERT_TRUE(gifts::ApplyEffectConfig(kShipped, L"/a", shipped, nullptr));
  const struct {
    const char* what;
    const char* xml;
    bool accepted;
  } cases[] = {
      {"not XML", "<<<>", false},
      {"cut short", "<dynamic><labelcard image=\"x.png\">", false},
      {"another root", "<effects><effect index=\"5\"/></effects>", false},
      {"empty", "", false},
      {"a card picture elsewhere", "<dynamic><labelcard image=\"../../etc/x.png\"/></dynamic>", true},
      {"an absolute card picture", "<dynamic><labelcard image=\"/tmp/x.png\"/></dynamic>", true},
      {"a card picture with a folder", "<dynamic><labelcard image=\"sub\\x.png\"/></dynamic>", true},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so one case's changes can't hide or cause another's.
    gifts::EffectLayout layout = shipped;
    std::string error;
    EXPECT_EQ(gifts::ApplyEffectConfig(c.xml, L"/a", layout, &error), c.accepted) << c.what;
    // Holds for the accepted rows too: a refused picture name leaves a message although the call
    // returns true, so the result, not the text, tells whether the file was taken.
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(layout.cardImagePath, shipped.cardImagePath) << c.what;
    EXPECT_EQ(layout.cards, shipped.cards) << c.what;
    EXPECT_EQ(layout.rects, shipped.rects) << c.what;
  }
}

TEST(EffectConfig, NumbersReadAsLeadingIntegers) {
  EXPECT_EQ(gifts::LeadingInt32(L" 42px"), 42);
  EXPECT_EQ(gifts::LeadingInt32(L"-7"), -7);
  EXPECT_EQ(gifts::LeadingInt32(L"abc"), 0);
  EXPECT_EQ(gifts::LeadingInt32(L"99999999999"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int. Values out of range stop at
  // the nearest limit and do not wrap.
  EXPECT_EQ(gifts::LeadingInt32(L"-99999999999"), -2147483647 - 1);
}
