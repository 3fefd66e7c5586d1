// Texts in GBK, GB18030, UTF-8 and UTF-16 arrive from servers, peers and
// files: every conversion must take any bytes or wide values, strict and
// lenient forms must agree, and what converts strictly must come back as it
// went.
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include <platform/codepage.h>

#include "FuzzSupport.h"

namespace {

// Open faults (see FuzzSupport.h): the UTF-8 decoder takes 4-byte forms
// above U+10FFFF and 5- and 6-byte forms for values (even strictly), the
// UTF-8 encoder writes such values back out, and ToQString takes a leading
// U+FEFF or U+FFFE for a byte order mark.
using fuzz::CheckOpenFaults;

constexpr UINT kCodePages[] = {CP_UTF8, CP_GBK, CP_GB18030, CP_UTF16LE, CP_ACP};

bool IsScalar(wchar_t c) {
  const auto v = static_cast<uint32_t>(c);
  return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
}

bool AllScalars(const std::wstring& text) {
  for (wchar_t c : text)
    if (!IsScalar(c)) return false;
  return true;
}

// The call forms: size query, exact buffer, one too small.
void CheckDecodeCall(UINT codePage, DWORD flags, std::string_view bytes, const std::optional<std::wstring>& expected) {
  if (bytes.empty()) return;
  const int len = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), len, nullptr, 0);
  if (expected) FUZZ_CHECK(needed == static_cast<int>(expected->size()));
  if (needed <= 0) return;
  constexpr wchar_t kGuard = 0x5A5A5A5A;
  std::vector<wchar_t> out(static_cast<size_t>(needed) + 4, kGuard);
  FUZZ_CHECK(MultiByteToWideChar(codePage, flags, bytes.data(), len, out.data(), needed) == needed);
  for (size_t i = static_cast<size_t>(needed); i < out.size(); ++i) FUZZ_CHECK(out[i] == kGuard);
  if (expected) FUZZ_CHECK(std::wstring(out.data(), static_cast<size_t>(needed)) == *expected);
  if (needed == 1) return;  // a size of 0 asks for the size
  std::vector<wchar_t> small(static_cast<size_t>(needed) + 3, kGuard);
  FUZZ_CHECK(MultiByteToWideChar(codePage, flags, bytes.data(), len, small.data(), needed - 1) == 0);
  FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  for (wchar_t c : small) FUZZ_CHECK(c == kGuard);
}

void CheckEncodeCall(UINT codePage, DWORD flags, const std::wstring& text, const std::optional<std::string>& expected) {
  if (text.empty()) return;
  const int len = static_cast<int>(text.size());
  BOOL usedDefault = FALSE;
  const int needed = WideCharToMultiByte(codePage, flags, text.data(), len, nullptr, 0, nullptr, &usedDefault);
  if (expected) FUZZ_CHECK(needed == static_cast<int>(expected->size()));
  if (needed <= 0) return;
  std::vector<char> out(static_cast<size_t>(needed) + 4, '\x5A');
  FUZZ_CHECK(WideCharToMultiByte(codePage, flags, text.data(), len, out.data(), needed, "#", nullptr) == needed);
  for (size_t i = static_cast<size_t>(needed); i < out.size(); ++i) FUZZ_CHECK(out[i] == '\x5A');
  if (expected) FUZZ_CHECK(std::string(out.data(), static_cast<size_t>(needed)) == *expected);
  if (needed == 1) return;
  std::vector<char> small(static_cast<size_t>(needed) + 3, '\x5A');
  FUZZ_CHECK(WideCharToMultiByte(codePage, flags, text.data(), len, small.data(), needed - 1, nullptr, nullptr) == 0);
  FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  for (char c : small) FUZZ_CHECK(c == '\x5A');
}

void FromBytes(std::string_view bytes, bool calls) {
  for (UINT cp : kCodePages) {
    const std::optional<std::wstring> strict = platform::DecodeStrict(cp, bytes);
    const std::wstring lenient = platform::Decode(cp, bytes);
    const bool openFault = cp == CP_UTF8 && !CheckOpenFaults();
    if (!openFault) FUZZ_CHECK(AllScalars(lenient));
    if (cp == CP_UTF8 && !openFault) FUZZ_CHECK(strict.has_value() == platform::IsValidUtf8(bytes));
    if (!strict) {
      // Something was replaced, so the lenient text is not empty.
      FUZZ_CHECK(!lenient.empty());
      continue;
    }
    FUZZ_CHECK(lenient == *strict);
    if (!openFault) FUZZ_CHECK(AllScalars(*strict));
    const std::optional<std::string> back = platform::EncodeStrict(cp, *strict);
    FUZZ_CHECK(back.has_value());
    // GBK has a few bytes that decode to a character encoded otherwise; the
    // text still comes back.
    if (cp == CP_GBK || cp == CP_ACP)
      FUZZ_CHECK(platform::DecodeStrict(cp, *back) == strict);
    else
      FUZZ_CHECK(*back == bytes);
    if (calls) CheckDecodeCall(cp, MB_ERR_INVALID_CHARS, bytes, strict);
  }
  if (calls) CheckDecodeCall(CP_GBK, 0, bytes, platform::Decode(CP_GBK, bytes));
  if (calls) {
    // A NUL-terminated text (its NUL converted too) read no further than
    // its end; UTF-16 texts end in two NUL bytes.
    const std::string_view head = bytes.substr(0, bytes.find('\0'));
    for (UINT cp : {CP_UTF8, CP_GBK, CP_GB18030}) {
      const fuzz::GuardedText text(head);
      const int needed = MultiByteToWideChar(cp, 0, text.c_str(), -1, nullptr, 0);
      FUZZ_CHECK(needed == static_cast<int>(platform::Decode(cp, head).size()) + 1);
    }
    std::string units(bytes);
    for (size_t i = 0; i + 1 < units.size(); i += 2)
      if (units[i] == 0 && units[i + 1] == 0) units.resize(i);
    if (units.size() % 2) units.pop_back();
    const fuzz::GuardedText text(units, 1);
    const int needed = MultiByteToWideChar(CP_UTF16LE, 0, text.c_str(), -1, nullptr, 0);
    FUZZ_CHECK(needed == static_cast<int>(platform::Decode(CP_UTF16LE, units).size()) + 1);
  }
}

void FromWide(const std::wstring& text, bool calls) {
  const bool valid = AllScalars(text);
  // UTF-16 through Qt and back.
  const std::wstring lead = CheckOpenFaults() ? L"" : L"x";
  const std::wstring viaQt = platform::FromQString(platform::ToQString(lead + text));
  const std::wstring viaU16 = platform::FromU16(platform::ToU16(text));
  FUZZ_CHECK(viaQt == lead + viaU16);
  FUZZ_CHECK(AllScalars(viaU16));
  FUZZ_CHECK(viaU16.size() == text.size());
  if (valid) FUZZ_CHECK(viaU16 == text);

  for (UINT cp : kCodePages) {
    const std::string lenient = platform::Encode(cp, text);
    const std::optional<std::string> strict = platform::EncodeStrict(cp, text);
    // The Unicode forms hold every character (GB18030 all but a few private
    // use ones that its current mapping no longer has).
    if (cp == CP_UTF8 || cp == CP_UTF16LE) FUZZ_CHECK(strict.has_value() == valid);
    if (cp == CP_GB18030 && strict) FUZZ_CHECK(valid);
    if (!strict) {
      FUZZ_CHECK(!lenient.empty());
      continue;
    }
    FUZZ_CHECK(lenient == *strict);
    // iconv drops the invisible language tags (U+E0000..U+E007F) on the way
    // into GBK rather than refusing them.
    std::wstring expected = text;
    if (cp == CP_GBK || cp == CP_ACP) std::erase_if(expected, [](wchar_t c) { return c >= 0xE0000 && c <= 0xE007F; });
    FUZZ_CHECK(platform::DecodeStrict(cp, *strict) == expected);
    if (calls) CheckEncodeCall(cp, WC_ERR_INVALID_CHARS, text, strict);
  }
  if (calls) CheckEncodeCall(CP_GBK, 0, text, std::nullopt);
  if (valid) FUZZ_CHECK(platform::IsValidUtf8(platform::ToUtf8(text)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t mode = input.Byte();
  const std::string_view bytes = input.Rest();
  const bool calls = (mode & 2) != 0;
  if (mode & 1) {
    // Raw values, folded into the code space (lone surrogates stay in)
    // unless the open faults are checked.
    std::wstring wide = fuzz::RawWide(bytes);
    if (!CheckOpenFaults())
      for (wchar_t& c : wide) c = static_cast<wchar_t>(static_cast<uint32_t>(c) % 0x110000);
    FromWide(wide, calls);
    // The same bytes read as text, then converted back out.
    FromWide(platform::Decode(CP_GB18030, bytes), false);
  } else {
    FromBytes(bytes, calls);
  }
  return 0;
}
