// dynamic_config.xml: the label card of the gift effects (the picture and
// the rectangle and colour of each of its five texts) and where the card
// sits in each effect.
//
//   <dynamic>
//     <labelcard image="card.png">
//       <position type="sender" rect="42,55,163,75" RGB="50,166,250"/> ...
//     </labelcard>
//     <effects><effect index="520" cardxpos="300" cardypos="280"/> ...</effects>
//   </dynamic>
//
// The file is outside data: one that does not parse changes nothing and is
// logged; the card picture must be a file of the configuration's own folder
// (a name with a folder part, ".." or an absolute path is refused).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace gifts {

// The card's texts, in the order of the layout arrays.
enum LabelField { kFieldSender = 0, kFieldReceiver, kFieldSend, kFieldNumber, kFieldGiftName, kLabelFieldCount };

struct LabelRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const LabelRect&) const = default;
};

struct CardPos {
  int index = 0;
  int cardxpos = 0;
  int cardypos = 0;
  bool operator==(const CardPos&) const = default;
};

// What the effect manager keeps of the file. Colours are 0x00BBGGRR; a
// field whose colour was never read is black.
struct EffectLayout {
  std::array<LabelRect, kLabelFieldCount> rects{};
  std::array<std::uint32_t, kLabelFieldCount> colours{};
  std::wstring cardImagePath;  // full path of the card picture
  std::map<int, CardPos> cards;
};

// Applies the text of a dynamic_config.xml onto the layout: the fields and
// the card picture are replaced by what the file holds, card positions are
// only added (an index already known keeps its entry). `folder` is the
// folder of the file ("/"-terminated or not). False with the reason in
// *error when the text does not parse or has no "dynamic" root; the layout
// is then unchanged.
bool ApplyEffectConfig(std::string_view xmlText, const std::wstring& folder, EffectLayout& layout, std::string* error);

// The leading decimal integer of a text (blanks, a sign, digits; 0 when it
// has no digits), held to 32 bits.
std::int32_t LeadingInt32(std::wstring_view text);

}  // namespace gifts
