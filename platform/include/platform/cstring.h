// CString (wide) and CStringA (narrow): value text classes in the shape the
// client code expects. Narrow text is in the ANSI code page (936); converting
// between the two goes through platform/codepage.h (lenient conversion).
//
// Format/AppendFormat take printf-style formats with the Windows meaning of
// the conversions: in a wide format %s and %c take wide arguments and %S/%hs/%C
// narrow ones; in a narrow format it is the other way round; %ls/%ws are always
// wide. Sizes: %h, %l, %ll, %I64, %I32, %I, %z. %n is not supported (it is
// consumed and ignored). Output is built in a growing buffer, never truncated.
// A CString object passed directly through "..." does not compile: pass
// GetString() or (LPCWSTR)text.
#pragma once

#include <cstdarg>
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include <platform/types.h>

class QString;

namespace platform {
std::wstring FormatV(const wchar_t* format, va_list args);
std::string FormatV(const char* format, va_list args);
std::wstring Format(const wchar_t* format, ...);
std::string Format(const char* format, ...);
}  // namespace platform

template <typename T>
class CStringT {
 public:
  using XCHAR = T;
  using PCXSTR = const T*;
  using StringType = std::basic_string<T>;
  using OtherChar = std::conditional_t<std::is_same_v<T, wchar_t>, char, wchar_t>;

  CStringT() = default;
  CStringT(const T* s) : s_(s ? s : EmptyLiteral()) {}
  CStringT(const T* s, int len) : s_(s && len > 0 ? StringType(s, static_cast<size_t>(len)) : StringType()) {}
  CStringT(T ch, int repeat = 1) : s_(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}
  CStringT(const StringType& s) : s_(s) {}
  CStringT(StringType&& s) : s_(std::move(s)) {}
  CStringT(std::basic_string_view<T> s) : s_(s) {}
  // Cross-width construction converts through the ANSI code page.
  CStringT(const OtherChar* s);
  explicit CStringT(const CStringT<OtherChar>& other);
  CStringT(const QString& s);

  // Access
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const T* GetString() const { return s_.c_str(); }
  operator const T*() const { return s_.c_str(); }
  T GetAt(int i) const { return InRange(i) ? s_[static_cast<size_t>(i)] : T(0); }
  void SetAt(int i, T ch) {
    if (InRange(i)) s_[static_cast<size_t>(i)] = ch;
  }
  T operator[](int i) const { return GetAt(i); }
  const StringType& str() const { return s_; }
  StringType& str() { return s_; }
  operator const StringType&() const { return s_; }
  std::basic_string_view<T> view() const { return s_; }
  QString ToQString() const;
  operator QString() const;

  // Assignment and concatenation
  CStringT& operator=(const T* s) {
    s_ = s ? s : EmptyLiteral();
    return *this;
  }
  CStringT& operator=(T ch) {
    s_.assign(1, ch);
    return *this;
  }
  CStringT& operator=(const StringType& s) {
    s_ = s;
    return *this;
  }
  CStringT& operator=(const OtherChar* s) { return *this = CStringT(s); }
  CStringT& operator+=(const CStringT& o) {
    s_ += o.s_;
    return *this;
  }
  CStringT& operator+=(const T* s) {
    if (s) s_ += s;
    return *this;
  }
  CStringT& operator+=(T ch) {
    s_ += ch;
    return *this;
  }
  CStringT& operator+=(const StringType& s) {
    s_ += s;
    return *this;
  }
  void Append(const T* s) { *this += s; }
  void Append(const T* s, int len) {
    if (s && len > 0) s_.append(s, static_cast<size_t>(len));
  }
  void Append(const CStringT& s) { *this += s; }
  void AppendChar(T ch) { s_ += ch; }

  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.s_ + b.s_); }
  friend CStringT operator+(const CStringT& a, const T* b) { return CStringT(a.s_ + (b ? b : EmptyLiteral())); }
  friend CStringT operator+(const T* a, const CStringT& b) { return CStringT((a ? a : EmptyLiteral()) + b.s_); }
  friend CStringT operator+(const CStringT& a, T b) { return CStringT(a.s_ + b); }
  friend CStringT operator+(T a, const CStringT& b) { return CStringT(a + b.s_); }

  // Comparison (exact, by character value)
  int Compare(const T* s) const {
    int c = s_.compare(s ? s : EmptyLiteral());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  int CompareNoCase(const T* s) const;
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
  friend bool operator==(const CStringT& a, const T* b) { return a.s_ == (b ? b : EmptyLiteral()); }
  friend bool operator==(const T* a, const CStringT& b) { return b == a; }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
  friend bool operator!=(const CStringT& a, const T* b) { return !(a == b); }
  friend bool operator!=(const T* a, const CStringT& b) { return !(b == a); }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.s_ < b.s_; }
  friend bool operator>(const CStringT& a, const CStringT& b) { return a.s_ > b.s_; }

  // Searching; positions are 0-based, -1 when not found.
  int Find(T ch, int start = 0) const { return Pos(start < 0 ? npos() : s_.find(ch, Start(start))); }
  int Find(const T* sub, int start = 0) const {
    if (!sub || start < 0 || start > GetLength()) return -1;
    return Pos(s_.find(sub, static_cast<size_t>(start)));
  }
  int ReverseFind(T ch) const { return Pos(s_.rfind(ch)); }
  int FindOneOf(const T* set) const { return set ? Pos(s_.find_first_of(set)) : -1; }

  // Extraction; out-of-range arguments are clamped as MFC does.
  CStringT Mid(int first) const { return Mid(first, GetLength()); }
  CStringT Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    if (first > GetLength()) return CStringT();
    if (count > GetLength() - first) count = GetLength() - first;
    return CStringT(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
  }
  CStringT Left(int count) const { return Mid(0, count); }
  CStringT Right(int count) const {
    if (count < 0) count = 0;
    if (count > GetLength()) count = GetLength();
    return CStringT(s_.substr(s_.size() - static_cast<size_t>(count)));
  }
  CStringT SpanIncluding(const T* set) const { return Left(set ? Pos0(s_.find_first_not_of(set)) : 0); }
  CStringT SpanExcluding(const T* set) const { return set ? Left(Pos0(s_.find_first_of(set))) : *this; }
  // Next token after position start; start becomes -1 after the last one.
  CStringT Tokenize(const T* delims, int& start) const;

  // Modification
  int Replace(T oldCh, T newCh) {
    int n = 0;
    for (auto& c : s_)
      if (c == oldCh) c = newCh, ++n;
    return n;
  }
  int Replace(const T* oldText, const T* newText);
  int Remove(T ch) {
    size_t before = s_.size();
    std::erase(s_, ch);
    return static_cast<int>(before - s_.size());
  }
  int Insert(int index, T ch) { return Insert(index, StringType(1, ch).c_str()); }
  int Insert(int index, const T* text) {
    if (index < 0) index = 0;
    if (index > GetLength()) index = GetLength();
    if (text) s_.insert(static_cast<size_t>(index), text);
    return GetLength();
  }
  int Delete(int index, int count = 1) {
    if (index < 0) index = 0;
    if (index < GetLength() && count > 0) s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
  }
  CStringT& MakeLower();
  CStringT& MakeUpper();
  CStringT& MakeReverse() {
    s_.assign(s_.rbegin(), s_.rend());
    return *this;
  }
  // Trimming without arguments removes white space.
  CStringT& Trim() { return TrimRight().TrimLeft(); }
  CStringT& Trim(T ch) { return TrimRight(ch).TrimLeft(ch); }
  CStringT& Trim(const T* set) { return TrimRight(set).TrimLeft(set); }
  CStringT& TrimLeft();
  CStringT& TrimRight();
  CStringT& TrimLeft(T ch) { return TrimLeft(StringType(1, ch).c_str()); }
  CStringT& TrimRight(T ch) { return TrimRight(StringType(1, ch).c_str()); }
  CStringT& TrimLeft(const T* set) {
    if (set) s_.erase(0, std::min(s_.find_first_not_of(set), s_.size()));
    return *this;
  }
  CStringT& TrimRight(const T* set) {
    if (!set) return *this;
    size_t p = s_.find_last_not_of(set);
    s_.erase(p == StringType::npos ? 0 : p + 1);
    return *this;
  }

  // Formatting
  void Format(const T* format, ...) {
    va_list ap;
    va_start(ap, format);
    s_ = platform::FormatV(format, ap);
    va_end(ap);
  }
  void AppendFormat(const T* format, ...) {
    va_list ap;
    va_start(ap, format);
    s_ += platform::FormatV(format, ap);
    va_end(ap);
  }
  void FormatV(const T* format, va_list args) { s_ = platform::FormatV(format, args); }

  // Direct buffer access. GetBuffer(n) gives room for at least n characters
  // plus a terminating NUL; ReleaseBuffer(-1) takes the length up to the
  // first NUL, ReleaseBuffer(n) exactly n (clamped to the buffer).
  T* GetBuffer() { return s_.data(); }
  T* GetBuffer(int minLength) {
    if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength));
    return s_.data();
  }
  T* GetBufferSetLength(int length) {
    s_.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return s_.data();
  }
  void ReleaseBuffer(int newLength = -1) {
    size_t n = s_.size();
    if (newLength < 0) {
      const T* nul = std::char_traits<T>::find(s_.data(), s_.size(), T(0));
      if (nul) n = static_cast<size_t>(nul - s_.data());
    } else if (static_cast<size_t>(newLength) < n) {
      n = static_cast<size_t>(newLength);
    }
    s_.resize(n);
  }
  void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength); }
  void Preallocate(int length) {
    if (length > 0) s_.reserve(static_cast<size_t>(length));
  }

 private:
  static const T* EmptyLiteral() {
    static const T empty[1] = {T(0)};
    return empty;
  }
  static size_t npos() { return StringType::npos; }
  bool InRange(int i) const { return i >= 0 && i < GetLength(); }
  size_t Start(int start) const { return start < 0 ? 0 : static_cast<size_t>(start); }
  static int Pos(size_t p) { return p == StringType::npos ? -1 : static_cast<int>(p); }
  int Pos0(size_t p) const { return p == StringType::npos ? GetLength() : static_cast<int>(p); }

  StringType s_;
};

using CString = CStringT<wchar_t>;
using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;

template <>
CStringT<wchar_t>::CStringT(const char* s);
template <>
CStringT<char>::CStringT(const wchar_t* s);
template <>
CStringT<wchar_t>::CStringT(const CStringT<char>& other);
template <>
CStringT<char>::CStringT(const CStringT<wchar_t>& other);
template <>
CStringT<wchar_t>::CStringT(const QString& s);
template <>
CStringT<char>::CStringT(const QString& s);
template <>
QString CStringT<wchar_t>::ToQString() const;
template <>
QString CStringT<char>::ToQString() const;

extern template class CStringT<wchar_t>;
extern template class CStringT<char>;

template <typename T>
struct std::hash<CStringT<T>> {
  size_t operator()(const CStringT<T>& s) const noexcept { return std::hash<std::basic_string<T>>()(s.str()); }
};
