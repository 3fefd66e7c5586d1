/*
 * Provides printf-style formatting with Windows conventions and the larger members of CStringT,
 * for narrow and wide text alike. FormatImpl parses each conversion, fetches the argument in the
 * type its size prefix calls for, and leaves numbers to snprintf; characters and strings it
 * converts and pads itself. Text that crosses between narrow and wide goes through the CP_ACP code
 * page, both in formatting and in the CStringT constructors.
 */
#include <platform/cstring.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <vector>

#include <QString>

#include <platform/codepage.h>

namespace {

// Widest field we format; larger widths/precisions are clamped so a hostile
// or mistaken format cannot ask for gigabytes.
constexpr int kMaxField = 1 << 20;

enum class Size { None, HH, H, L, LL, J, Z, T, BigL, Wide, Narrow };

// Going through unsigned char keeps a byte above 0x7F from being sign-extended into a wide
// character.
template <typename T>
void AppendAscii(std::basic_string<T>* out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) out->push_back(static_cast<T>(static_cast<unsigned char>(s[i])));
}

// Runs snprintf for one numeric conversion and appends its ASCII result.
template <typename T, typename V>
void AppendNumber(std::basic_string<T>* out, const std::string& spec, V value) {
  char small[128];
  // snprintf returns the full length without the terminator, even when the text was cut. A result
  // of 128 or more therefore does not fit in small and is formatted again into a buffer of the
  // exact size.
  int n = std::snprintf(small, sizeof(small), spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof(small)) {
    AppendAscii(out, small, static_cast<size_t>(n));
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  AppendAscii(out, big.data(), static_cast<size_t>(n));
}

// Width is a minimum: longer text is not cut. It counts units of the output, so in narrow text a
// two-byte GBK character fills two columns.
template <typename T>
void AppendPadded(std::basic_string<T>* out, const std::basic_string<T>& text, int width, bool left) {
  size_t pad = width > 0 && static_cast<size_t>(width) > text.size() ? static_cast<size_t>(width) - text.size() : 0;
  if (!left) out->append(pad, T(' '));
  out->append(text);
  if (left) out->append(pad, T(' '));
}

// Text argument converted to the output width.
std::wstring ToOut(const wchar_t* s, size_t n, wchar_t*) { return std::wstring(s, n); }
// The unnamed last parameter carries no data; its type selects the overload for the wanted output.
std::string ToOut(const wchar_t* s, size_t n, char*) { return platform::Encode(CP_ACP, std::wstring_view(s, n)); }
std::wstring ToOut(const char* s, size_t n, wchar_t*) { return platform::Decode(CP_ACP, std::string_view(s, n)); }
std::string ToOut(const char* s, size_t n, char*) { return std::string(s, n); }

// Precision counts units of the source before conversion, so for a narrow argument it counts bytes
// even when the output is wide. A null pointer prints as "(null)" and is cut like other text: a
// precision of 3 gives "(nu".
template <typename T, typename A>
std::basic_string<T> TextArg(const A* s, int precision) {
  static const A kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (!s) s = kNull;
  size_t n = 0;
  while (s[n] && (precision < 0 || n < static_cast<size_t>(precision))) ++n;
  return ToOut(s, n, static_cast<T*>(nullptr));
}

// Arguments are read strictly in order, so each branch must consume exactly what its conversion
// was passed, or all later ones go wrong. A null format gives an empty string.
template <typename T>
std::basic_string<T> FormatImpl(const T* fmt, va_list ap) {
  std::basic_string<T> out;
  if (!fmt) return out;
  const T* p = fmt;
  while (*p) {
    if (*p != T('%')) {
      out.push_back(*p++);
      continue;
    }
    const T* specStart = p++;
    if (*p == T('%')) {
      out.push_back(T('%'));
      ++p;
      continue;
    }
    std::string flags;
    while (*p == T('-') || *p == T('+') || *p == T(' ') || *p == T('#') || *p == T('0'))
      flags.push_back(static_cast<char>(*p++));
    int width = -1;
    if (*p == T('*')) {
      width = va_arg(ap, int);
      if (width < 0) {
        // As in C, a negative width from an argument means left alignment. INT_MIN cannot be
        // negated in an int, so it goes straight to the limit.
        flags.push_back('-');
        width = width == INT_MIN ? kMaxField : -width;
      }
      ++p;
    } else {
      while (*p >= T('0') && *p <= T('9')) {
        width = (width < 0 ? 0 : width) * 10 + static_cast<int>(*p++ - T('0'));
        // Clamping after every digit keeps the next multiplication by ten within an int, however
        // many digits follow.
        if (width > kMaxField) width = kMaxField;
      }
    }
    if (width > kMaxField) width = kMaxField;
    int precision = -1;
    if (*p == T('.')) {
      ++p;
      // A dot with no digits means precision 0, unlike no dot at all, which leaves -1.
      precision = 0;
      if (*p == T('*')) {
        precision = va_arg(ap, int);
        // A negative precision from an argument counts as none given.
        if (precision < 0) precision = -1;
        ++p;
      } else {
        while (*p >= T('0') && *p <= T('9')) {
          precision = precision * 10 + static_cast<int>(*p++ - T('0'));
          if (precision > kMaxField) precision = kMaxField;
        }
      }
    }
    if (precision > kMaxField) precision = kMaxField;
    Size size = Size::None;
    if (*p == T('h')) {
      ++p;
      size = Size::H;
      if (*p == T('h')) ++p, size = Size::HH;
    } else if (*p == T('l')) {
      ++p;
      size = Size::L;
      if (*p == T('l')) ++p, size = Size::LL;
    } else if (*p == T('I')) {
      if (p[1] == T('6') && p[2] == T('4')) {
        p += 3, size = Size::LL;
      } else if (p[1] == T('3') && p[2] == T('2')) {
        p += 3, size = Size::None;
      } else {
        ++p, size = Size::Z;
      }
    } else if (*p == T('z')) {
      ++p, size = Size::Z;
    } else if (*p == T('j')) {
      ++p, size = Size::J;
    } else if (*p == T('t')) {
      ++p, size = Size::T;
    } else if (*p == T('L')) {
      ++p, size = Size::BigL;
    } else if (*p == T('w')) {
      ++p, size = Size::Wide;
    }
    T conv = *p;
    if (!conv) {
      // The format ended inside a conversion; the unfinished part is copied as text.
      out.append(specStart, p);
      break;
    }
    ++p;
    bool left = flags.find('-') != std::string::npos;
    // Rebuilt from the parsed and clamped values, so the width and precision snprintf sees are
    // bounded. The size prefix is left out because the conversions below add their own.
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    constexpr bool kWideOut = std::is_same_v<T, wchar_t>;
    switch (conv) {
      case T('d'):
      case T('i'): {
        long long v;
        switch (size) {
          case Size::HH:
            // Small integers arrive promoted to int, so they are read as int and then narrowed:
            // 300 with %hhd prints 44.
            v = static_cast<signed char>(va_arg(ap, int));
            break;
          case Size::H:
            v = static_cast<short>(va_arg(ap, int));
            break;
          case Size::L:
            v = va_arg(ap, long);
            break;
          case Size::LL:
            v = va_arg(ap, long long);
            break;
          case Size::J:
            v = va_arg(ap, intmax_t);
            break;
          case Size::Z:
          case Size::T:
            v = va_arg(ap, ptrdiff_t);
            break;
          default:
            v = va_arg(ap, int);
            break;
        }
        // Every signed size has been widened to long long, so one length modifier serves them all:
        // "%-5hd" becomes "%-5lld".
        AppendNumber(&out, spec + "lld", v);
        break;
      }
      case T('u'):
      case T('o'):
      case T('x'):
      case T('X'): {
        unsigned long long v;
        switch (size) {
          case Size::HH:
            // Narrowing to the unsigned type drops the sign-extended bits: -1 with %hhx prints ff.
            v = static_cast<unsigned char>(va_arg(ap, unsigned));
            break;
          case Size::H:
            v = static_cast<unsigned short>(va_arg(ap, unsigned));
            break;
          case Size::L:
            v = va_arg(ap, unsigned long);
            break;
          case Size::LL:
            v = va_arg(ap, unsigned long long);
            break;
          case Size::J:
            v = va_arg(ap, uintmax_t);
            break;
          case Size::Z:
          case Size::T:
            v = va_arg(ap, size_t);
            break;
          default:
            v = va_arg(ap, unsigned);
            break;
        }
        AppendNumber(&out, spec + "ll" + static_cast<char>(conv), v);
        break;
      }
      case T('f'):
      case T('F'):
      case T('e'):
      case T('E'):
      case T('g'):
      case T('G'):
      case T('a'):
      case T('A'):
        // A float is promoted to double when passed, so only the L prefix changes the type to
        // fetch.
        if (size == Size::BigL)
          AppendNumber(&out, spec + "L" + static_cast<char>(conv), va_arg(ap, long double));
        else
          AppendNumber(&out, spec + static_cast<char>(conv), va_arg(ap, double));
        break;
      case T('p'):
        AppendNumber(&out, "%" + (width >= 0 ? std::to_string(width) : std::string()) + "p", va_arg(ap, void*));
        break;
      case T('c'):
      case T('C'): {
        // Windows meaning: %c is the output's own width, %C the other one.
        bool wideArg = size == Size::L || size == Size::Wide ? true
                       : size == Size::H                     ? false
                       : conv == T('c')                      ? kWideOut
                                                             : !kWideOut;
        std::basic_string<T> text;
        if (wideArg) {
          wchar_t c = static_cast<wchar_t>(va_arg(ap, wint_t));
          text = ToOut(&c, 1, static_cast<T*>(nullptr));
        } else {
          char c = static_cast<char>(va_arg(ap, int));
          text = ToOut(&c, 1, static_cast<T*>(nullptr));
        }
        AppendPadded(&out, text, width, left);
        break;
      }
      case T('s'):
      case T('S'): {
        // %s expects text of the output's own width and %S the other one. The prefixes h, l and w
        // override that, so %hs takes narrow and %ls wide text in both kinds of format.
        bool wideArg = size == Size::L || size == Size::Wide ? true
                       : size == Size::H                     ? false
                       : conv == T('s')                      ? kWideOut
                                                             : !kWideOut;
        // Only the chosen branch is evaluated, so exactly one argument is consumed.
        std::basic_string<T> text = wideArg ? TextArg<T>(va_arg(ap, const wchar_t*), precision)
                                            : TextArg<T>(va_arg(ap, const char*), precision);
        AppendPadded(&out, text, width, left);
        break;
      }
      case T('n'):
        (void)va_arg(ap, void*);  // never written through
        break;
      default:
        // Unknown conversion: copy it as it stands.
        out.append(specStart, p);
        break;
    }
  }
  return out;
}

// Wide characters go through towlower, so what is folded beyond ASCII depends on the C locale in
// force.
template <typename T>
T FoldChar(T c) {
  if constexpr (std::is_same_v<T, wchar_t>)
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  else
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
template <typename T>
T UpperChar(T c) {
  if constexpr (std::is_same_v<T, wchar_t>)
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  else
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// The ideographic space U+3000 is tested by itself, so it is trimmed whatever the locale says
// about it.
template <typename T>
bool IsSpace(T c) {
  if constexpr (std::is_same_v<T, wchar_t>)
    return std::iswspace(static_cast<wint_t>(c)) || c == L'\x3000';
  else
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

namespace platform {
// Works on a copy, so the caller's args stay usable, for instance for a second pass.
std::wstring FormatV(const wchar_t* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  std::wstring r = FormatImpl<wchar_t>(format, copy);
  va_end(copy);
  return r;
}
std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  std::string r = FormatImpl<char>(format, copy);
  va_end(copy);
  return r;
}
std::wstring Format(const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::wstring r = FormatImpl<wchar_t>(format, ap);
  va_end(ap);
  return r;
}
std::string Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string r = FormatImpl<char>(format, ap);
  va_end(ap);
  return r;
}
}  // namespace platform

// A null pointer makes an empty string, here and in the constructor from wide text below.
template <>
CStringT<wchar_t>::CStringT(const char* s) : s_(s ? platform::Decode(CP_ACP, s) : std::wstring()) {}
template <>
CStringT<char>::CStringT(const wchar_t* s) : s_(s ? platform::Encode(CP_ACP, s) : std::string()) {}
template <>
CStringT<wchar_t>::CStringT(const CStringT<char>& o) : s_(platform::Decode(CP_ACP, o.str())) {}
// Characters that CP_ACP cannot express become "?", so going from wide to narrow and back may lose
// text.
template <>
CStringT<char>::CStringT(const CStringT<wchar_t>& o) : s_(platform::Encode(CP_ACP, o.str())) {}
template <>
CStringT<wchar_t>::CStringT(const QString& s) : s_(platform::FromQString(s)) {}
template <>
CStringT<char>::CStringT(const QString& s) : s_(platform::Encode(CP_ACP, platform::FromQString(s))) {}
template <>
QString CStringT<wchar_t>::ToQString() const {
  return platform::ToQString(s_);
}
template <>
QString CStringT<char>::ToQString() const {
  return platform::ToQString(platform::Decode(CP_ACP, s_));
}

template <typename T>
CStringT<T>::operator QString() const {
  return ToQString();
}

// Returns -1, 0 or 1, and takes a null argument as an empty string.
template <typename T>
int CStringT<T>::CompareNoCase(const T* s) const {
  if (!s) s = EmptyLiteral();
  size_t i = 0;
  for (;; ++i) {
    // Reading 0 past the end makes a prefix sort first: for "ab" against "ABC", the third step
    // compares 0 with 'c' and gives -1.
    T a = i < s_.size() ? FoldChar(s_[i]) : T(0);
    T b = FoldChar(s[i]);
    if (a != b) return a < b ? -1 : 1;
    if (!a && i >= s_.size()) return 0;
  }
}

// start is a cursor: begin with 0 and call until it turns -1, which comes one call after the last
// token. For "a,,b" split at "," the calls give "a" with start 2, "b" with start 4, then an empty
// string with start -1. Runs of delimiters yield no empty tokens.
template <typename T>
CStringT<T> CStringT<T>::Tokenize(const T* delims, int& start) const {
  if (start < 0 || start > GetLength()) {
    start = -1;
    return CStringT();
  }
  // Without delimiters the rest of the string is a single token, and the next call ends the walk.
  if (!delims || !*delims) {
    CStringT r = Mid(start);
    start = r.IsEmpty() ? -1 : GetLength();
    return r;
  }
  size_t b = s_.find_first_not_of(delims, static_cast<size_t>(start));
  if (b == StringType::npos) {
    start = -1;
    return CStringT();
  }
  size_t e = s_.find_first_of(delims, b);
  if (e == StringType::npos) e = s_.size();
  // Steps over the delimiter that ended the token, but stays at the length when the text ran out,
  // which the range check above still accepts.
  start = static_cast<int>(e < s_.size() ? e + 1 : e);
  return CStringT(s_.substr(b, e - b));
}

// Returns the number of replacements. The search runs over the original text and does not look at
// what was inserted, so replacing "a" by "aa" in "aba" gives "aabaa" and 2.
template <typename T>
int CStringT<T>::Replace(const T* oldText, const T* newText) {
  // An empty search text would match at every position without moving pos, and the loop would not
  // end.
  if (!oldText || !*oldText) return 0;
  StringType from(oldText), to(newText ? newText : EmptyLiteral());
  int n = 0;
  StringType result;
  size_t pos = 0;
  for (;;) {
    size_t hit = s_.find(from, pos);
    if (hit == StringType::npos) break;
    result.append(s_, pos, hit - pos);
    result += to;
    pos = hit + from.size();
    ++n;
  }
  // With no match the string is left alone and the partial result is dropped.
  if (n) {
    result.append(s_, pos, StringType::npos);
    s_.swap(result);
  }
  return n;
}

template <typename T>
CStringT<T>& CStringT<T>::MakeLower() {
  for (auto& c : s_) c = FoldChar(c);
  return *this;
}
template <typename T>
CStringT<T>& CStringT<T>::MakeUpper() {
  for (auto& c : s_) c = UpperChar(c);
  return *this;
}
template <typename T>
CStringT<T>& CStringT<T>::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && IsSpace(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}
template <typename T>
CStringT<T>& CStringT<T>::TrimRight() {
  size_t n = s_.size();
  while (n > 0 && IsSpace(s_[n - 1])) --n;
  s_.resize(n);
  return *this;
}

// The member templates are defined in this source file, so another character type would need its
// own line here. The specialisations above must stay ahead of these instantiations.
template class CStringT<wchar_t>;
template class CStringT<char>;
