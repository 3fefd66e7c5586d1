/*
 * Reads the effect configuration text into an EffectLayout. ApplyEffectConfig edits a copy of the
 * caller's layout and moves it back only after the whole document has been walked, so a refused
 * text leaves the caller's data as it was. Rectangles and colours are cut at commas, and each
 * piece goes through LeadingInt32, which clamps large numbers instead of failing. Nothing here
 * takes a lock; CEffectManger calls in with its own configuration lock held.
 */
#include "EffectConfig.h"

#include <limits>
#include <vector>

#include "core/XmlFile.h"

namespace gifts {

namespace {

// Keeps empty pieces, so "1,,3" gives three parts and an empty text gives one; callers rely on
// this to test for an exact count. The parts are views into the given text, which must outlive
// them.
std::vector<std::wstring_view> SplitAtCommas(std::wstring_view text) {
  std::vector<std::wstring_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(L',', start);
    parts.push_back(text.substr(start, comma == std::wstring_view::npos ? std::wstring_view::npos : comma - start));
    if (comma == std::wstring_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The match is case-sensitive. The result indexes the layout arrays, so -1 has to be filtered out
// before use.
int FieldOfType(const std::wstring& type) {
  if (type == L"sender") return kFieldSender;
  if (type == L"receiver") return kFieldReceiver;
  if (type == L"send") return kFieldSend;
  if (type == L"number") return kFieldNumber;
  if (type == L"giftname") return kFieldGiftName;
  return -1;
}

// A plain file name: no folder part, no "..", not absolute, nothing odd.
bool IsPlainFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name)
    if (c == L'/' || c == L'\\' || c == L':' || c < 0x20) return false;
  return true;
}

}  // namespace

std::int32_t LeadingInt32(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t' || text[i] == L'\r' || text[i] == L'\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // Holding the value at 2147483648, one past the largest result, keeps the next multiplication
    // within 64 bits however long the digits run. It also lets a negative number reach the minimum
    // exactly: "-99999999999" ends as -2147483648.
    if (value > std::numeric_limits<std::int32_t>::max())
      value = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

bool ApplyEffectConfig(std::string_view xmlText, const std::wstring& folder, EffectLayout& layout, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  CXmlFile xml;
  xml.Load(std::string(xmlText).c_str(), CXmlFile::kLoadText);
  TiXmlDocument* document = xml.GetDocument();
  if (!document || document->Error()) return fail("not well-formed XML");
  const TiXmlElement* root = CXmlFile::FirstChildElement(document, L"dynamic");
  if (!root) return fail("no dynamic element");

  EffectLayout next = layout;
  if (const TiXmlElement* card = CXmlFile::FirstChildElement(root, L"labelcard")) {
    const std::wstring image = xml.GetAttribute(card, L"image");
    if (IsPlainFileName(image)) {
      std::wstring base = folder;
      if (!base.empty() && base.back() != L'/') base += L'/';
      next.cardImagePath = base + image;
    } else if (!image.empty()) {
      // A refused picture name does not stop the rest: the earlier path stays, the other values
      // are applied, and the result is true with the error text set.
      if (error) *error = "card picture outside the configuration's folder";
    }
    for (const TiXmlElement* e = CXmlFile::FirstChildElement(card); e; e = CXmlFile::NextSiblingElement(e)) {
      const int field = FieldOfType(xml.GetAttribute(e, L"type"));
      if (field < 0) continue;
      // Held in a named string because the parts are views into it.
      const std::wstring rect = xml.GetAttribute(e, L"rect");
      if (const auto parts = SplitAtCommas(rect); parts.size() == 4)
        next.rects[field] = {LeadingInt32(parts[0]), LeadingInt32(parts[1]), LeadingInt32(parts[2]),
                             LeadingInt32(parts[3])};
      const std::wstring rgb = xml.GetAttribute(e, L"RGB");
      if (const auto parts = SplitAtCommas(rgb); parts.size() == 3) {
        const auto low = [](std::wstring_view p) { return static_cast<std::uint32_t>(LeadingInt32(p)) & 0xFF; };
        // Red goes into the lowest byte: "50,166,250" becomes 0x00FAA632. Each part keeps its low
        // eight bits only, so 256 counts as 0.
        next.colours[field] = low(parts[0]) | (low(parts[1]) << 8) | (low(parts[2]) << 16);
      }
    }
  }
  if (const TiXmlElement* effects = CXmlFile::FirstChildElement(root, L"effects")) {
    for (const TiXmlElement* e = CXmlFile::FirstChildElement(effects); e; e = CXmlFile::NextSiblingElement(e)) {
      const int index = LeadingInt32(xml.GetAttribute(e, L"index"));
      // With emplace, the first of two equal indexes within one file wins as well.
      next.cards.emplace(index, CardPos{index, LeadingInt32(xml.GetAttribute(e, L"cardxpos")),
                                        LeadingInt32(xml.GetAttribute(e, L"cardypos"))});
    }
  }
  layout = std::move(next);
  return true;
}

}  // namespace gifts
