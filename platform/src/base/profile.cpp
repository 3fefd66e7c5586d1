/*
 * Answers the Windows private-profile calls from INI text files on disk. A read call loads the
 * whole file, decodes and parses it into a list of lines, and looks up the section and then the
 * key in that list. A write call parses in the same way, changes only the lines concerned, turns
 * the list back into bytes and replaces the file. Nothing is kept between calls, so an edit made
 * outside is seen by the next call. One process-wide mutex covers each load and each
 * load-change-save cycle. The narrow-character calls convert their arguments and go through the
 * wide ones.
 */
#include <platform/profile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <platform/codepage.h>
#include <platform/path.h>

#include "file_io.h"

namespace {

// Mixed means that the bytes as a whole are neither valid UTF-8 nor strict GBK. Lines are then
// decoded one by one, and changed ones are written as UTF-8.
enum class Encoding { Utf8, Gbk, Utf16, Mixed };

// Serialize writes raw for an unchanged line and encodes text for a changed one, so an edit to
// text has no effect on the file unless changed is set too.
struct Line {
  std::string raw;    // original bytes without the line break; empty when changed
  std::wstring text;  // decoded text
  bool changed = false;
  std::string eol;  // the line's own break ("\n", "\r\n", "\r"); empty: the file's
};

// One parsed profile file. Lines are kept in order so a rewrite changes only
// what the caller changed.
struct IniDoc {
  Encoding encoding = Encoding::Utf8;
  bool bom = false;
  // Taken from the first break in the file; a file without a break, or a new one, uses "\n".
  bool crlf = false;  // line break for new lines
  bool finalNewline = true;
  std::vector<Line> lines;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f'; }

std::wstring Trim(std::wstring_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::wstring(s.substr(b, e - b));
}

// Folds one character at a time through towlower, so which letters match beyond ASCII depends on
// the current C locale.
bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// Section name of a "[name]" line, if it is one.
std::optional<std::wstring> SectionOf(const std::wstring& text) {
  std::wstring t = Trim(text);
  if (t.empty() || t[0] != L'[') return std::nullopt;
  // Text after the "]" is ignored, and a missing "]" is tolerated: "[ab]x" and "[ab" both give
  // "ab".
  size_t close = t.find(L']');
  return Trim(std::wstring_view(t).substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
}

// Key and raw value of a "key=value" line, if it is one.
bool KeyValueOf(const std::wstring& text, std::wstring* key, std::wstring* value) {
  std::wstring t = Trim(text);
  // Comments and section headers are ruled out before "=" is looked for, so "[a=b]" stays a header
  // and ";a=b" stays a comment.
  if (t.empty() || t[0] == L';' || t[0] == L'[') return false;
  size_t eq = t.find(L'=');
  if (eq == std::wstring::npos) return false;
  *key = Trim(std::wstring_view(t).substr(0, eq));
  if (key->empty()) return false;
  if (value) {
    std::wstring v = Trim(std::wstring_view(t).substr(eq + 1));
    // One pair of matching quotes is removed after trimming, which lets a value keep its outer
    // spaces: k=" a " gives a space, a and a space. The size check stops a lone quote from
    // counting as both ends.
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    *value = v;
  }
  return true;
}

// The order of the tests matters: a byte order mark comes first, then UTF-8, then GBK. Many UTF-8
// byte sequences also pass as GBK, so testing GBK first would misread them. Plain ASCII counts as
// UTF-8.
IniDoc Parse(const std::string& bytes) {
  IniDoc doc;
  std::string body = bytes;
  if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc.bom = true;
    body.erase(0, 3);
  } else if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0xFF &&
             static_cast<unsigned char>(body[1]) == 0xFE) {
    doc.encoding = Encoding::Utf16;
    doc.bom = true;
    body.erase(0, 2);
  }
  std::wstring whole;
  bool wholeDecoded = false;
  // UTF-16 is decoded before it is split, because a byte equal to "\r" or "\n" can be half of
  // another character there.
  if (doc.encoding == Encoding::Utf16) {
    whole = platform::Decode(CP_UTF16LE, body);
    wholeDecoded = true;
  } else if (platform::IsValidUtf8(body)) {
    doc.encoding = Encoding::Utf8;
  } else if (platform::DecodeStrict(CP_GBK, body)) {
    doc.encoding = Encoding::Gbk;
  } else {
    doc.encoding = Encoding::Mixed;
  }
  // Lines end at "\r\n", "\n" or a lone "\r"; each keeps its own break so a
  // rewrite changes no byte of the lines it leaves alone.
  auto split = [&](const auto& body, auto onLine) {
    using Str = std::decay_t<decltype(body)>;
    // Text that ends in a break gives no extra empty line, since the loop stops at the end. "a\nb"
    // gives two lines and clears finalNewline; empty text gives none and leaves it true.
    size_t start = 0;
    bool sawBreak = false;
    while (start < body.size()) {
      size_t brk = body.find_first_of(Str{typename Str::value_type('\r'), typename Str::value_type('\n')}, start);
      if (brk == Str::npos) {
        onLine(body.substr(start), std::string());
        doc.finalNewline = false;
        return;
      }
      size_t len = 1;
      // "\r\n" must count as one break; taken as two it would add an empty line after each real
      // one.
      if (body[brk] == '\r' && brk + 1 < body.size() && body[brk + 1] == '\n') len = 2;
      std::string eol = len == 2 ? "\r\n" : body[brk] == '\r' ? "\r" : "\n";
      if (!sawBreak) doc.crlf = len == 2, sawBreak = true;
      onLine(body.substr(start, brk - start), eol);
      start = brk + len;
    }
  };
  if (wholeDecoded) {
    split(whole, [&](std::wstring text, std::string eol) {
      // UTF-16 files are always written whole.
      doc.lines.push_back(Line{std::string(), std::move(text), true, std::move(eol)});
    });
    return doc;
  }
  // Splitting the undecoded bytes works here because neither UTF-8 nor GBK uses the values of "\r"
  // and "\n" inside a multi-byte character. It also yields the raw bytes that unchanged lines are
  // written from.
  split(body, [&](std::string raw, std::string eol) {
    std::wstring text;
    switch (doc.encoding) {
      case Encoding::Utf8:
        text = platform::Decode(CP_UTF8, raw);
        break;
      case Encoding::Gbk:
        text = platform::Decode(CP_GBK, raw);
        break;
      default:
        text = platform::IsValidUtf8(raw) ? platform::Decode(CP_UTF8, raw) : platform::Decode(CP_GBK, raw);
        break;
    }
    doc.lines.push_back(Line{std::move(raw), std::move(text), false, std::move(eol)});
  });
  return doc;
}

// The break after line i: its own, or the file's for new lines; nothing
// after the last line when the file did not end in a break.
std::string LineBreak(const IniDoc& doc, size_t i) {
  const Line& l = doc.lines[i];
  bool last = i + 1 == doc.lines.size();
  // This looks at the position, not at the line itself. With "[s]\na=1" and b=2 added at the end,
  // a=1 is no longer last and gets the file's break, while b=2 ends the file without one.
  if (last && !doc.finalNewline) return std::string();
  if (!l.eol.empty()) return l.eol;
  return doc.crlf ? "\r\n" : "\n";
}

std::string Serialize(IniDoc& doc) {
  // A GBK file that must take a character GBK cannot hold becomes UTF-8 as a
  // whole (every line decoded cleanly, so nothing is lost).
  if (doc.encoding == Encoding::Gbk) {
    // Only changed lines need the test, as the others were decoded from GBK bytes in the first
    // place. Marking all lines as changed then forces them to be encoded again; otherwise raw GBK
    // bytes would end up in a UTF-8 file.
    for (auto& l : doc.lines) {
      if (l.changed && !platform::EncodeStrict(CP_GBK, l.text)) {
        doc.encoding = Encoding::Utf8;
        for (auto& m : doc.lines) m.changed = true;
        break;
      }
    }
  }
  std::string out;
  if (doc.encoding == Encoding::Utf16) {
    std::wstring all;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
      all += doc.lines[i].text;
      std::string eol = LineBreak(doc, i);
      // The break is plain ASCII, so widening it character by character is enough.
      all += std::wstring(eol.begin(), eol.end());
    }
    return std::string("\xFF\xFE", 2) + platform::Encode(CP_UTF16LE, all);
  }
  if (doc.bom) out = "\xEF\xBB\xBF";
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    const Line& l = doc.lines[i];
    if (!l.changed)
      out += l.raw;
    else
      out += platform::Encode(doc.encoding == Encoding::Gbk ? CP_GBK : CP_UTF8, l.text);
    out += LineBreak(doc, i);
  }
  return out;
}

// Index range [begin, end) of the lines of the first section named `name`
// (begin is the header line). Returns false when there is none.
bool FindSection(const IniDoc& doc, std::wstring_view query, size_t* begin, size_t* end) {
  // Names are compared as the parser sees them: trimmed.
  std::wstring name = Trim(query);
  // With duplicate section names only the first one counts; keys under a later one are not found
  // by name.
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    auto s = SectionOf(doc.lines[i].text);
    if (!s || !EqualNoCase(*s, name)) continue;
    // For the lines "[a]", "x=1", "[b]" and the name a, begin is 0 and end is 2.
    size_t j = i + 1;
    while (j < doc.lines.size() && !SectionOf(doc.lines[j].text)) ++j;
    *begin = i;
    *end = j;
    return true;
  }
  return false;
}

// Takes the range from FindSection and starts after the header. The first of several equal keys
// wins; comments and lines without "=" are passed over.
std::optional<size_t> FindKey(const IniDoc& doc, size_t begin, size_t end, std::wstring_view query) {
  std::wstring key = Trim(query);
  std::wstring k;
  for (size_t i = begin + 1; i < end; ++i)
    if (KeyValueOf(doc.lines[i].text, &k, nullptr) && EqualNoCase(k, key)) return i;
  return std::nullopt;
}

// Guards against other threads of this process only. The mutex is not recursive, so code that
// holds it must not call a function that locks it again; GetPrivateProfileIntW and
// GetPrivateProfileSectionNamesW therefore leave the locking to the call they wrap.
std::mutex& ProfileMutex() {
  static std::mutex m;
  return m;
}

// Copies a value, cutting it to the buffer as the Windows call does.
DWORD CopyValue(const std::wstring& v, LPWSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  // One place is kept for the NUL, which the result does not count: "abcdef" with size 4 gives
  // "abc" and returns 3.
  size_t n = std::min<size_t>(v.size(), size - 1);
  std::wmemcpy(out, v.data(), n);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

// Copies a NUL-separated list ending in an extra NUL; cut lists end in two NULs.
DWORD CopyList(const std::vector<std::wstring>& items, LPWSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  // Handled apart because size is unsigned and size - 2 below would wrap around.
  if (size == 1) {
    out[0] = 0;
    return 0;
  }
  std::wstring all;
  for (const auto& s : items) {
    all += s;
    all += L'\0';
  }
  // The items a and bc make 5 units with their NULs, so size 6 is needed and 5 is returned. With
  // size 4 the cut below copies 2 units, adds two NULs and returns 2.
  if (all.size() + 1 <= size) {
    std::wmemcpy(out, all.data(), all.size());
    out[all.size()] = 0;
    return static_cast<DWORD>(all.size());
  }
  std::wmemcpy(out, all.data(), size - 2);
  out[size - 2] = 0;
  out[size - 1] = 0;
  return size - 2;
}

// A break inside a name or value would start a new line in the file and could be read back as
// another key or section, so it becomes a space. Null becomes an empty string.
std::wstring NoLineBreaks(LPCWSTR s) {
  std::wstring t(s ? s : L"");
  for (auto& c : t)
    if (c == L'\r' || c == L'\n') c = L' ';
  return t;
}

// An empty result means a null name or a file that could not be read; an empty file gives a
// document without lines instead.
std::optional<IniDoc> Load(LPCWSTR fileName) {
  std::string bytes;
  if (!fileName || !platform::detail::ReadWholeFile(platform::NativePath(fileName), &bytes)) return std::nullopt;
  return Parse(bytes);
}

}  // namespace

// The null arguments choose the mode: no section lists the section names, no key lists the keys of
// the section, and with both given the value is looked up.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size,
                               LPCWSTR fileName) {
  std::lock_guard lock(ProfileMutex());
  std::optional<IniDoc> doc = Load(fileName);
  if (!section) {
    // Names come in file order, and a section that occurs twice is listed twice.
    std::vector<std::wstring> names;
    if (doc)
      for (const auto& l : doc->lines)
        if (auto s = SectionOf(l.text)) names.push_back(*s);
    return CopyList(names, returned, size);
  }
  size_t b = 0, e = 0;
  bool haveSection = doc && FindSection(*doc, section, &b, &e);
  if (!key) {
    std::vector<std::wstring> keys;
    std::wstring k;
    if (haveSection)
      for (size_t i = b + 1; i < e; ++i)
        if (KeyValueOf(doc->lines[i].text, &k, nullptr)) keys.push_back(k);
    return CopyList(keys, returned, size);
  }
  if (haveSection) {
    if (auto i = FindKey(*doc, b, e, key)) {
      std::wstring k, v;
      KeyValueOf(doc->lines[*i].text, &k, &v);
      return CopyValue(v, returned, size);
    }
  }
  // The default is still returned when the file cannot be loaded; only the last error tells this
  // apart from a missing key.
  if (!doc) SetLastError(ERROR_FILE_NOT_FOUND);
  std::wstring def(defaultValue ? defaultValue : L"");
  while (!def.empty() && def.back() == L' ') def.pop_back();
  return CopyValue(def, returned, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
  // A null here would turn the call below into a list request, so it is answered at once.
  if (!section || !key) return static_cast<UINT>(defaultValue);
  // A marker default that no real value can equal tells "missing" apart.
  static const wchar_t kMissing[] = L"\x1\x2missing\x2\x1";
  std::vector<wchar_t> buf(4096);
  GetPrivateProfileStringW(section, key, kMissing, buf.data(), static_cast<DWORD>(buf.size()), fileName);
  std::wstring v(buf.data());
  if (v == kMissing) return static_cast<UINT>(defaultValue);
  size_t i = 0;
  bool neg = false;
  // Reading stops at the first character that is no digit: "12abc" gives 12, and "abc" gives 0
  // rather than the default.
  if (i < v.size() && (v[i] == L'-' || v[i] == L'+')) neg = v[i++] == L'-';
  unsigned long long n = 0;
  if (i + 1 < v.size() && v[i] == L'0' && (v[i + 1] == L'x' || v[i + 1] == L'X')) {
    for (i += 2; i < v.size() && std::iswxdigit(static_cast<wint_t>(v[i])); ++i) {
      wchar_t c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(v[i])));
      // "0x2A" runs as 0 * 16 + 2 = 2, then 2 * 16 + 10 = 42.
      n = n * 16 + static_cast<unsigned>(c <= L'9' ? c - L'0' : c - L'a' + 10);
      // Keeps n from overflowing on a long run of digits. Carries only move upward, so the low 32
      // bits taken at the end are not affected.
      n &= 0xFFFFFFFFFFull;
    }
  } else {
    for (; i < v.size() && v[i] >= L'0' && v[i] <= L'9'; ++i) {
      n = n * 10 + static_cast<unsigned>(v[i] - L'0');
      n &= 0xFFFFFFFFFFull;
    }
  }
  UINT r = static_cast<UINT>(n);
  // Negation is done unsigned, so "-5" gives 4294967291, which a caller reads as -5 after a cast
  // to INT.
  return neg ? static_cast<UINT>(0u - r) : r;
}

// A null value deletes the key, and a null key deletes the whole section.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
  if (!section) {
    if (!key && !value) return TRUE;  // "flush": nothing is cached here
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(ProfileMutex());
  std::string path = platform::NativePath(fileName);
  std::string bytes;
  bool exists = platform::detail::ReadWholeFile(path, &bytes);
  // Only a file that does not exist may start out empty. Going on after another read error would
  // replace contents that were never seen.
  if (!exists && errno != ENOENT) {
    platform::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  IniDoc doc = exists ? Parse(bytes) : IniDoc{};
  std::wstring sec = Trim(NoLineBreaks(section));
  size_t b = 0, e = 0;
  bool haveSection = FindSection(doc, sec, &b, &e);
  bool modified = false;
  if (!key) {
    if (haveSection) {
      // Removes the header and all that follows up to the next header, comments and blank lines
      // included.
      doc.lines.erase(doc.lines.begin() + static_cast<long>(b), doc.lines.begin() + static_cast<long>(e));
      modified = true;
    }
  } else if (!value) {
    if (haveSection) {
      if (auto i = FindKey(doc, b, e, NoLineBreaks(key))) {
        doc.lines.erase(doc.lines.begin() + static_cast<long>(*i));
        modified = true;
      }
    }
  } else {
    std::wstring k = Trim(NoLineBreaks(key));
    std::wstring v = NoLineBreaks(value);
    if (haveSection) {
      if (auto i = FindKey(doc, b, e, k)) {
        std::wstring oldKey;
        KeyValueOf(doc.lines[*i].text, &oldKey, nullptr);
        // The key keeps the spelling it has in the file. The new line carries no break of its own,
        // so LineBreak gives it the file's.
        doc.lines[*i] = Line{std::string(), oldKey + L"=" + v, true};
      } else {
        // After the section's last non-blank line.
        size_t at = e;
        while (at > b + 1 && Trim(doc.lines[at - 1].text).empty()) --at;
        doc.lines.insert(doc.lines.begin() + static_cast<long>(at), Line{std::string(), k + L"=" + v, true});
      }
    } else {
      if (!doc.lines.empty() && !doc.finalNewline) doc.finalNewline = true;
      doc.lines.push_back(Line{std::string(), L"[" + sec + L"]", true});
      doc.lines.push_back(Line{std::string(), k + L"=" + v, true});
      doc.finalNewline = true;
    }
    modified = true;
  }
  // Deleting something that is not there leaves an existing file untouched, down to its timestamp.
  if (!modified && exists) return TRUE;
  if (!platform::detail::WriteFileAtomic(path, Serialize(doc))) return FALSE;
  return TRUE;
}

// Returns the trimmed "key=value" lines as they stand, so quotes around a value are kept here,
// unlike in GetPrivateProfileStringW.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR returned, DWORD size, LPCWSTR fileName) {
  std::lock_guard lock(ProfileMutex());
  std::vector<std::wstring> items;
  std::optional<IniDoc> doc = Load(fileName);
  size_t b = 0, e = 0;
  if (doc && section && FindSection(*doc, section, &b, &e)) {
    std::wstring k;
    for (size_t i = b + 1; i < e; ++i)
      if (KeyValueOf(doc->lines[i].text, &k, nullptr)) items.push_back(Trim(doc->lines[i].text));
  }
  return CopyList(items, returned, size);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR returned, DWORD size, LPCWSTR fileName) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, returned, size, fileName);
}

namespace {
// Null and "" look the same after this, so callers test the original pointer wherever null has a
// meaning of its own.
std::wstring W(LPCSTR s) { return platform::Decode(CP_ACP, s ? s : ""); }
}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName) {
  if (!returned || size == 0) return 0;
  std::wstring s = W(section), k = W(key), d = W(defaultValue), f = W(fileName);
  std::vector<wchar_t> buf(65536);
  DWORD n = GetPrivateProfileStringW(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                                     defaultValue ? d.c_str() : nullptr, buf.data(), static_cast<DWORD>(buf.size()),
                                     f.c_str());
  // The count from the wide call leaves out a list's closing NUL, so one more unit is converted:
  // the items a and b give n = 4, and 5 units are encoded.
  bool list = !section || !key;
  std::string bytes = platform::Encode(CP_ACP, std::wstring_view(buf.data(), n + (list ? 1 : 0)));
  if (!list) {
    size_t m = std::min<size_t>(bytes.size(), size - 1);
    std::memcpy(returned, bytes.data(), m);
    returned[m] = 0;
    return static_cast<DWORD>(m);
  }
  if (bytes.size() + 1 <= size) {
    std::memcpy(returned, bytes.data(), bytes.size());
    returned[bytes.size()] = 0;
    // bytes includes the closing NUL, which the result must not count: 5 bytes return 4.
    return static_cast<DWORD>(bytes.empty() ? 0 : bytes.size() - 1);
  }
  if (size < 2) {
    returned[0] = 0;
    return 0;
  }
  std::memcpy(returned, bytes.data(), size - 2);
  returned[size - 2] = returned[size - 1] = 0;
  return size - 2;
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
  if (!section || !key) return static_cast<UINT>(defaultValue);
  return GetPrivateProfileIntW(W(section).c_str(), W(key).c_str(), defaultValue, W(fileName).c_str());
}

// Nulls are passed on as nulls, because they ask for a deletion; an empty string would store an
// empty value instead.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  std::wstring s = W(section), k = W(key), v = W(value), f = W(fileName);
  return WritePrivateProfileStringW(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                                    value ? v.c_str() : nullptr, fileName ? f.c_str() : nullptr);
}
