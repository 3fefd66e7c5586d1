/*
 * Converts text between byte code pages and wide strings, behind both the Win32-style functions
 * and the platform helpers. Calls end up in DecodeImpl or EncodeImpl, which use hand-written code
 * for UTF-8, copy plain ASCII directly, and pass the rest to Run with an iconv descriptor cached
 * per thread. Strict mode fails on the first bad sequence, while lenient mode puts in a
 * replacement and goes on. Results are appended to the output only once the whole conversion has
 * succeeded, so a failure leaves it as it was.
 */
#include <platform/codepage.h>

#include <iconv.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <QString>

namespace {

// iconv's name for the wide character type in host order.
constexpr const char* kWideName = "WCHAR_T";
// The UTF-8 routines below treat one wchar_t as one whole code point, which a 16-bit type could
// not hold.
static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 on this platform");

// This is also the list of supported code pages: IsSupportedCodePage tests for null here. The
// ANSI, OEM and thread defaults all map to GBK, in step with GetACP, so a change to one needs a
// change to the other.
const char* IconvName(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case CP_GBK:
      return "GBK";
    case CP_GB18030:
      return "GB18030";
    case CP_UTF8:
      return "UTF-8";
    case CP_UTF16LE:
      return "UTF-16LE";
    default:
      return nullptr;
  }
}

// One iconv descriptor per thread and direction, opened on first use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Call this only when ok() holds. A conversion that stopped on an error may leave the descriptor
  // in the middle of a state, so each user starts from a reset one.
  iconv_t get() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    return cd_;
  }

 private:
  iconv_t cd_;
};

// Returns null for an unsupported code page or when iconv cannot open the pair. The pointer
// belongs to this thread's cache; it stays valid while the vector grows, because the entries hold
// the converters through unique_ptr.
Converter* GetConverter(UINT codePage, bool decode) {
  const char* name = IconvName(codePage);
  if (!name) return nullptr;
  struct Entry {
    std::string key;
    std::unique_ptr<Converter> conv;
  };
  // An iconv descriptor carries state and must not be used by two threads at once; one cache per
  // thread avoids a lock.
  thread_local std::vector<Entry> cache;
  // Keyed by iconv name rather than by number, so CP_ACP and CP_GBK share the entry "d:GBK" for
  // decoding.
  std::string key = std::string(decode ? "d:" : "e:") + name;
  for (auto& e : cache)
    if (e.key == key) return e.conv->ok() ? e.conv.get() : nullptr;
  auto conv = decode ? std::make_unique<Converter>(kWideName, name) : std::make_unique<Converter>(name, kWideName);
  // A failed open is stored as well, so later calls return null without trying iconv_open again.
  cache.push_back({key, std::move(conv)});
  return cache.back().conv->ok() ? cache.back().conv.get() : nullptr;
}

// Converts in chunks; on an invalid or incomplete sequence either fails
// (strict) or emits `replacement`, skips one input unit and notes it.
template <typename Out>
bool Run(iconv_t cd, const char* in, size_t inLen, size_t unit, bool strict, const Out& replacement, Out* out,
         bool* replaced) {
  using CharT = typename Out::value_type;
  char buf[4096];
  char* inp = const_cast<char*>(in);
  size_t left = inLen;
  Out tmp;
  auto flush = [&](char* end) {
    tmp.append(reinterpret_cast<const CharT*>(buf), static_cast<size_t>(end - buf) / sizeof(CharT));
  };
  for (;;) {
    char* outp = buf;
    size_t outLeft = sizeof(buf);
    // A null input flushes any shift state once the input is used up.
    size_t r = left > 0 ? iconv(cd, &inp, &left, &outp, &outLeft) : iconv(cd, nullptr, nullptr, &outp, &outLeft);
    // Output produced before an error is valid and has to be kept, so the buffer is collected
    // before the result is looked at.
    flush(outp);
    if (r != static_cast<size_t>(-1)) {
      // Using up the input is not enough to stop: the loop goes round again with a null input and
      // ends when a pass writes nothing.
      if (left == 0 && outp == buf) break;
      continue;
    }
    // The buffer was merely full. It has been emptied above, and iconv has moved inp and left
    // forward, so the next pass carries on from there.
    if (errno == E2BIG) continue;
    if ((errno != EILSEQ && errno != EINVAL) || strict) return false;
    // The replacement bypasses iconv, so the caller must supply it already in the output encoding.
    tmp.append(replacement);
    if (replaced) *replaced = true;
    // The tail may be shorter than a unit: with an odd number of UTF-16LE bytes, left is 1 while
    // unit is 2, and subtracting 2 would wrap around.
    size_t skip = std::min(unit, left);
    inp += skip;
    left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out->append(tmp);
  return true;
}

// iconv's UTF-8 decoder accepts the old five- and six-byte forms and code
// points past U+10FFFF; decode UTF-8 here with the standard's rules instead.
bool DecodeUtf8(std::string_view s, bool strict, std::wstring* out) {
  std::wstring tmp;
  tmp.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      tmp.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    int len = 0;
    uint32_t cp = 0;
    // C0 and C1 could only begin overlong forms of ASCII, and F5 and above lie past U+10FFFF. They
    // keep len at 0, as does a stray continuation byte, and are rejected below.
    if (c >= 0xC2 && c <= 0xDF)
      len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
      len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
      len = 4, cp = c & 0x07;
    // The length test has to come before the loop, which would otherwise read past the end of a
    // truncated sequence.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      // Each continuation byte adds six bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Catches what the lead byte alone cannot show: overlong forms such as E0 80 80, values past
    // U+10FFFF, and surrogates such as ED A0 80, which decodes to 0xD800. In lenient mode that
    // last one gives three U+FFFD, one for each byte.
    if (ok &&
        ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      if (strict) return false;
      tmp.push_back(L'\xFFFD');
      ++i;  // skip one byte and resynchronise, as the other code pages do
      continue;
    }
    tmp.push_back(static_cast<wchar_t>(cp));
    i += static_cast<size_t>(len);
  }
  out->append(tmp);
  return true;
}

// The cast makes a negative wchar_t a huge number, so it fails the range test too.
bool IsUnicodeScalar(wchar_t wc) {
  const uint32_t c = static_cast<uint32_t>(wc);
  return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// UTF-8 of text made of Unicode scalar values only, as iconv writes it.
void EncodeUtf8(std::wstring_view text, std::string* out) {
  std::string tmp;
  tmp.reserve(text.size());
  for (const wchar_t wc : text) {
    const uint32_t c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
      tmp.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      tmp.push_back(static_cast<char>(0xC0 | (c >> 6)));
      tmp.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+4E2D, for example, splits into 4, 0x38 and 0x2D and is written as E4 B8 AD.
      tmp.push_back(static_cast<char>(0xE0 | (c >> 12)));
      tmp.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      tmp.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      tmp.push_back(static_cast<char>(0xF0 | (c >> 18)));
      tmp.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      tmp.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      tmp.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  out->append(tmp);
}

// The byte code pages here (GBK, GB18030, UTF-8) write ASCII as it is:
// such text needs no converter (opening one for GBK loads its tables).
bool IsAsciiCompatible(UINT codePage) { return IconvName(codePage) && codePage != CP_UTF16LE; }

// Appends to out. A false result means bad input in strict mode or no converter for the code page;
// the latter fails in lenient mode too.
bool DecodeImpl(UINT codePage, std::string_view bytes, bool strict, std::wstring* out) {
  if (codePage == CP_UTF8) return DecodeUtf8(bytes, strict, out);
  if (IsAsciiCompatible(codePage) &&
      std::all_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
    out->append(bytes.begin(), bytes.end());
    return true;
  }
  Converter* c = GetConverter(codePage, true);
  if (!c) return false;
  // Skipping two bytes after an error keeps the following UTF-16 units aligned.
  size_t unit = codePage == CP_UTF16LE ? 2 : 1;
  return Run<std::wstring>(c->get(), bytes.data(), bytes.size(), unit, strict, std::wstring(1, L'\xFFFD'), out,
                           nullptr);
}

bool EncodeImpl(UINT codePage, std::wstring_view text, bool strict, const std::string& defaultChar, std::string* out,
                bool* usedDefault) {
  if (usedDefault) *usedDefault = false;
  if (IsAsciiCompatible(codePage) &&
      std::all_of(text.begin(), text.end(), [](wchar_t wc) { return static_cast<uint32_t>(wc) < 0x80; })) {
    for (const wchar_t wc : text) out->push_back(static_cast<char>(wc));
    return true;
  }
  // Values that are no Unicode character (past U+10FFFF, lone surrogates)
  // would come out as malformed sequences: refuse them or replace them.
  std::wstring checked;
  if (!std::all_of(text.begin(), text.end(), IsUnicodeScalar)) {
    if (strict) return false;
    // The view points at the caller's text, so the substitutions go into a copy. That copy is
    // declared outside this block because text refers to it until the conversion ends.
    checked.assign(text);
    for (wchar_t& wc : checked)
      if (!IsUnicodeScalar(wc)) wc = L'\xFFFD';
    text = checked;
  }
  if (codePage == CP_UTF8) {
    EncodeUtf8(text, out);
    return true;
  }
  Converter* c = GetConverter(codePage, false);
  if (!c) return false;
  // iconv's output here is bytes, so U+FFFD is spelled out in little-endian order; the other code
  // pages take the caller's default character.
  const std::string repl = codePage == CP_UTF16LE ? std::string("\xFD\xFF", 2) : defaultChar;
  bool replaced = false;
  if (!Run<std::string>(c->get(), reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t),
                        sizeof(wchar_t), strict, repl, out, &replaced))
    return false;
  // Only characters the converter rejected count. A value swapped for U+FFFD above is reported
  // only if the target code page cannot express U+FFFD either.
  if (usedDefault) *usedDefault = replaced && codePage != CP_UTF16LE;
  return true;
}

}  // namespace

UINT GetACP() { return CP_GBK; }

// Returns the number of wide characters, or 0 with the last error set. A cchDst of 0 asks for the
// needed size, which costs a full conversion. With cbSrc at -1 the terminator is converted and
// counted, so "abc" gives 4; with an explicit length no terminator is added. A buffer that is too
// small is left untouched.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst) {
  if (!src || cbSrc == 0 || cbSrc < -1 || cchDst < 0 || (cchDst > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!platform::IsSupportedCodePage(codePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = cbSrc == -1 ? std::strlen(src) + 1 : static_cast<size_t>(cbSrc);
  if (codePage == CP_UTF16LE && cbSrc == -1) {
    // NUL-terminated UTF-16: find the 16-bit terminator.
    len = 0;
    while (src[len] || src[len + 1]) len += 2;
    len += 2;
  }
  std::wstring out;
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  if (!DecodeImpl(codePage, std::string_view(src, len), strict, &out)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // The count is returned as an int, so a larger result cannot be reported.
  if (out.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (cchDst == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cchDst)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), out.size() * sizeof(wchar_t));
  return static_cast<int>(out.size());
}

// Follows the same size and terminator rules as MultiByteToWideChar, counting bytes of output.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar) {
  if (!src || cchSrc == 0 || cchSrc < -1 || cbDst < 0 || (cbDst > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!platform::IsSupportedCodePage(codePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = cchSrc == -1 ? std::wcslen(src) + 1 : static_cast<size_t>(cchSrc);
  std::string out;
  bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
  bool used = false;
  // A null or empty default character falls back to "?".
  std::string def = defaultChar && *defaultChar ? std::string(defaultChar) : std::string("?");
  if (!EncodeImpl(codePage, std::wstring_view(src, len), strict, def, &out, &used)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // Set before the size checks, so a call that only measures reports it as well.
  if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  if (out.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (cbDst == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cbDst)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), out.size());
  return static_cast<int>(out.size());
}

namespace platform {

bool IsSupportedCodePage(UINT codePage) { return IconvName(codePage) != nullptr; }

std::optional<std::wstring> DecodeStrict(UINT codePage, std::string_view bytes) {
  std::wstring out;
  if (!DecodeImpl(codePage, bytes, true, &out)) return std::nullopt;
  return out;
}

// A character the code page lacks gives nullopt; the "?" passed here is not used in strict mode.
std::optional<std::string> EncodeStrict(UINT codePage, std::wstring_view text) {
  std::string out;
  if (!EncodeImpl(codePage, text, true, "?", &out, nullptr)) return std::nullopt;
  return out;
}

// Bad bytes become U+FFFD. An unsupported code page gives an empty string, which looks the same as
// empty input.
std::wstring Decode(UINT codePage, std::string_view bytes) {
  std::wstring out;
  DecodeImpl(codePage, bytes, false, &out);
  return out;
}

std::string Encode(UINT codePage, std::wstring_view text) {
  std::string out;
  EncodeImpl(codePage, text, false, "?", &out, nullptr);
  return out;
}

bool IsValidUtf8(std::string_view s) {
  std::wstring ignored;
  return DecodeUtf8(s, true, &ignored);
}

QString ToQString(std::wstring_view text) {
  // Built from the units as they are: a leading U+FEFF or U+FFFE is text
  // here, not a byte-order mark.
  const std::u16string units = ToU16(text);
  return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

std::wstring FromQString(const QString& text) {
  return FromU16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

}  // namespace platform
