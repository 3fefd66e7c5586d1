#pragma once
// The field-list driven codec: encoding, decoding and printing of any type
// with a field list. Included where records are instantiated (the records
// library, and code that defines records of its own).

#include <algorithm>
#include <bit>
#include <tuple>
#include <utility>
#include <cstring>
#include <string>
#include <type_traits>

#include "records/Record.h"
#include "records/WireCodec.h"

namespace records::detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using Element = T;
};

template <class T>
struct IsArray : std::false_type {};
template <class T, size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

template <class T>
inline constexpr bool kAlwaysFalse = false;

template <class T>
void encodeValue(WireWriter& w, const T& v);
template <class T>
void decodeValue(WireReader& r, T& v);

// The fewest bytes a value of type T takes on the wire: the encoding of a
// default value, whose texts and lists are empty. Bounds list counts.
template <class T>
constexpr size_t wireSizeOfEmpty();

template <class Tuple, size_t... I>
constexpr size_t sumWireSizeOfEmpty(std::index_sequence<I...>) {
  return (size_t(0) + ... + wireSizeOfEmpty<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>());
}

template <class T>
using FieldTuple = decltype(std::declval<const T&>().fields());

template <class T>
constexpr size_t wireSizeOfEmpty() {
  if constexpr (std::is_integral_v<T>) {
    return sizeof(T);
  } else if constexpr (std::is_same_v<T, std::u16string> || IsVector<T>::value) {
    return 4;  // the count
  } else if constexpr (IsArray<T>::value) {
    return std::tuple_size_v<T> * wireSizeOfEmpty<typename T::value_type>();
  } else if constexpr (WireStruct<T>) {
    using Tuple = FieldTuple<T>;
    return sumWireSizeOfEmpty<Tuple>(std::make_index_sequence<std::tuple_size_v<Tuple>>());
  } else {
    static_assert(kAlwaysFalse<T>, "type cannot be put on the wire");
  }
}

template <class T>
constexpr size_t minWireSize() {
  return std::max<size_t>(wireSizeOfEmpty<T>(), 1);
}

// A plain type is numbers only (no bool, which the decoder normalises), so
// on a little-endian machine its wire form can be its memory form.
template <class T>
constexpr bool plainCandidate();

template <class Tuple, size_t... I>
constexpr bool allPlainCandidates(std::index_sequence<I...>) {
  return (true && ... && plainCandidate<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>());
}

template <class T>
constexpr bool plainCandidate() {
  if constexpr (std::endian::native != std::endian::little || !std::is_trivially_copyable_v<T>) {
    return false;
  } else if constexpr (std::is_integral_v<T>) {
    return !std::is_same_v<T, bool>;
  } else if constexpr (IsArray<T>::value) {
    return plainCandidate<typename T::value_type>() && sizeof(T) == wireSizeOfEmpty<T>();
  } else if constexpr (WireStruct<T>) {
    using Tuple = FieldTuple<T>;
    return std::tuple_size_v<Tuple> > 0 &&
           allPlainCandidates<Tuple>(std::make_index_sequence<std::tuple_size_v<Tuple>>()) &&
           sizeof(T) == wireSizeOfEmpty<T>();
  } else {
    return false;
  }
}

// True when T is plain and its members lie in memory in their wire order
// with no gap, so a value (or a list of them) is copied as one block. The
// size check above leaves no room for gaps; the order is checked once here.
template <class T>
bool isPlain() {
  if constexpr (!plainCandidate<T>()) {
    return false;
  } else if constexpr (!WireStruct<T>) {
    return true;
  } else {
    static const bool plain = [] {
      const T value{};
      const auto* base = reinterpret_cast<const unsigned char*>(&value);
      size_t at = 0;
      bool inOrder = true;
      std::apply(
          [&](const auto&... f) {
            ((inOrder = inOrder && reinterpret_cast<const unsigned char*>(&f) == base + at &&
                        isPlain<std::remove_cvref_t<decltype(f)>>(),
              at += sizeof(f)),
             ...);
          },
          value.fields());
      return inOrder && at == sizeof(T);
    }();
    return plain;
  }
}

template <class T>
[[gnu::always_inline]] inline void encodeNumber(WireWriter& w, T v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.u8(v ? 1 : 0);
  } else {
    using U = std::make_unsigned_t<T>;
    if constexpr (sizeof(T) == 1)
      w.u8(U(v));
    else if constexpr (sizeof(T) == 2)
      w.u16(U(v));
    else if constexpr (sizeof(T) == 4)
      w.u32(U(v));
    else
      w.u64(U(v));
  }
}

template <class T>
[[gnu::always_inline]] inline void decodeNumber(WireReader& r, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = r.u8() != 0;
  } else if constexpr (sizeof(T) == 1) {
    v = T(r.u8());
  } else if constexpr (sizeof(T) == 2) {
    v = T(r.u16());
  } else if constexpr (sizeof(T) == 4) {
    v = T(r.u32());
  } else {
    v = T(r.u64());
  }
}

// Runs of numbers. Most members of an element are numbers standing side by
// side; a run of them is bounds-checked (or given room) once and then read
// or written without a check per member.
template <class Tuple, size_t I>
constexpr size_t numberRunEnd() {
  if constexpr (I >= std::tuple_size_v<Tuple>) {
    return I;
  } else if constexpr (std::is_integral_v<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>) {
    return numberRunEnd<Tuple, I + 1>();
  } else {
    return I;
  }
}

template <class Tuple, size_t... K>
constexpr size_t sumNumberBytes(std::index_sequence<K...>) {
  return (size_t(0) + ... + sizeof(std::remove_cvref_t<std::tuple_element_t<K, Tuple>>));
}

template <class Tuple, size_t I, size_t J>
constexpr size_t numberRunBytes() {
  return []<size_t... K>(std::index_sequence<K...>) { return sumNumberBytes<Tuple>(std::index_sequence<(I + K)...>()); }
  (std::make_index_sequence<J - I>());
}

// Offset of member K of a run starting at I, on the wire.
template <class Tuple, size_t I, size_t K>
constexpr size_t numberRunOffset() {
  return numberRunBytes<Tuple, I, K>();
}

template <class T>
[[gnu::always_inline]] inline void loadNumber(const uint8_t* p, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = *p != 0;
  } else if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof(T));
  } else {
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (size_t i = 0; i < sizeof(T); ++i) u = U(u | U(U(p[i]) << (8 * i)));
    v = T(u);
  }
}

template <class T>
[[gnu::always_inline]] inline void storeNumber(uint8_t* p, T v) {
  if constexpr (std::is_same_v<T, bool>) {
    *p = v ? 1 : 0;
  } else if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof(T));
  } else {
    using U = std::make_unsigned_t<T>;
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = uint8_t(U(v) >> (8 * i));
  }
}

struct Encoder {
  WireWriter& w;
  template <class T>
  [[gnu::always_inline]] inline void operator()(const T& v) {
    // Numbers are most members: kept inline in the element's code.
    if constexpr (std::is_integral_v<T>)
      encodeNumber(w, v);
    else
      encodeValue(w, v);
  }
};

struct Decoder {
  WireReader& r;
  template <class T>
  [[gnu::always_inline]] inline void operator()(T& v) {
    // A number needs no check of its own: after a failure nothing is left
    // to read, so it reads as 0 without a second error.
    if constexpr (std::is_integral_v<T>) {
      decodeNumber(r, v);
    } else if (r.ok()) {
      decodeValue(r, v);
    }
  }
};

template <size_t I, class Tuple>
[[gnu::always_inline]] inline void encodeFields(WireWriter& w, const Tuple& t) {
  if constexpr (I < std::tuple_size_v<Tuple>) {
    using F = std::remove_cvref_t<std::tuple_element_t<I, Tuple>>;
    if constexpr (std::is_integral_v<F>) {
      constexpr size_t J = numberRunEnd<Tuple, I>();
      if constexpr (J - I == 1) {
        encodeNumber(w, std::get<I>(t));
      } else {
        uint8_t* p = w.take(numberRunBytes<Tuple, I, J>());
        [&]<size_t... K>(std::index_sequence<K...>) {
          (storeNumber(p + numberRunOffset<Tuple, I, I + K>(), std::get<I + K>(t)), ...);
        }
        (std::make_index_sequence<J - I>());
      }
      encodeFields<J>(w, t);
    } else {
      // Texts are most of the other members: their short path stays inline.
      if constexpr (std::is_same_v<F, std::u16string>)
        w.text(std::get<I>(t));
      else
        encodeValue(w, std::get<I>(t));
      encodeFields<I + 1>(w, t);
    }
  }
}

template <size_t I, class Tuple>
[[gnu::always_inline]] inline void decodeFields(WireReader& r, const Tuple& t) {
  if constexpr (I < std::tuple_size_v<Tuple>) {
    using F = std::remove_cvref_t<std::tuple_element_t<I, Tuple>>;
    if constexpr (std::is_integral_v<F>) {
      constexpr size_t J = numberRunEnd<Tuple, I>();
      const uint8_t* p = J - I == 1 ? nullptr : r.take(numberRunBytes<Tuple, I, J>());
      if (p) [[likely]] {
        [&]<size_t... K>(std::index_sequence<K...>) {
          (loadNumber(p + numberRunOffset<Tuple, I, I + K>(), std::get<I + K>(t)), ...);
        }
        (std::make_index_sequence<J - I>());
      } else {
        // One number, or a run cut short: member by member, so that the
        // error names the member that runs past the end.
        [&]<size_t... K>(std::index_sequence<K...>) { (decodeNumber(r, std::get<I + K>(t)), ...); }
        (std::make_index_sequence<J - I>());
      }
      decodeFields<J>(r, t);
    } else {
      // After a failure nothing is left to read: the rest stay as they are.
      // Texts are most of the other members: their short path stays inline.
      if constexpr (std::is_same_v<F, std::u16string>) {
        if (r.ok()) r.text(std::get<I>(t));
      } else {
        if (r.ok()) decodeValue(r, std::get<I>(t));
      }
      decodeFields<I + 1>(r, t);
    }
  }
}

template <class T>
void encodeValue(WireWriter& w, const T& v) {
  if constexpr (std::is_integral_v<T>) {
    encodeNumber(w, v);
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    w.text(v);
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    w.bytes(v);
  } else if constexpr (IsVector<T>::value) {
    using E = typename IsVector<T>::Element;
    w.count(v.size());
    if constexpr (plainCandidate<E>()) {
      if (isPlain<E>()) {
        if (w.ok()) w.raw(v.data(), v.size() * sizeof(E));
        return;
      }
    }
    for (const auto& e : v) {
      if (!w.ok()) return;
      encodeValue(w, e);
    }
  } else if constexpr (plainCandidate<T>()) {
    // A fixed block or an element of numbers only.
    if (isPlain<T>()) {
      w.raw(&v, sizeof(T));
    } else if constexpr (IsArray<T>::value) {
      for (const auto& e : v) encodeValue(w, e);
    } else {
      encodeFields<0>(w, v.fields());
    }
  } else if constexpr (IsArray<T>::value) {
    for (const auto& e : v) encodeValue(w, e);
  } else if constexpr (WireStruct<T>) {
    encodeFields<0>(w, v.fields());
  } else {
    static_assert(kAlwaysFalse<T>, "type cannot be put on the wire");
  }
}

template <class T>
void decodeValue(WireReader& r, T& v) {
  if constexpr (std::is_integral_v<T>) {
    decodeNumber(r, v);
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    r.text(v);
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    r.bytes(v);
  } else if constexpr (IsVector<T>::value) {
    using E = typename IsVector<T>::Element;
    v.clear();
    const uint32_t n = r.count(minWireSize<E>());
    if constexpr (plainCandidate<E>()) {
      if (isPlain<E>()) {
        // The count was checked against the bytes left, so the block is
        // there and resizing cannot be driven by a forged count.
        v.resize(n);
        r.raw(v.data(), size_t(n) * sizeof(E));
        return;
      }
    }
    // n is bounded by the bytes left, so sizing cannot be driven to an
    // absurd size by a forged count. One block of n elements made in one
    // pass, then filled in place.
    v.resize(n);
    for (auto& e : v) {
      if (!r.ok()) break;
      decodeValue(r, e);
    }
  } else if constexpr (plainCandidate<T>()) {
    if (isPlain<T>()) {
      r.raw(&v, sizeof(T));
    } else if constexpr (IsArray<T>::value) {
      for (auto& e : v) decodeValue(r, e);
    } else {
      decodeFields<0>(r, v.fields());
    }
  } else if constexpr (IsArray<T>::value) {
    for (auto& e : v) decodeValue(r, e);
  } else if constexpr (WireStruct<T>) {
    decodeFields<0>(r, v.fields());
  } else {
    static_assert(kAlwaysFalse<T>, "type cannot be read from the wire");
  }
}

// ---- Encoding in two passes ----
//
// The size pass sums the exact wire size of a value (the fixed part known at
// compile time, plus its texts and lists) and checks what the writer would
// refuse; the write pass then puts the value down through a cursor of its
// own, with no room check per value. A value that cannot be sent is not
// written here: the writer's path above encodes it and gives the error.

// Whether every value of T takes the same number of bytes on the wire.
template <class T>
constexpr bool fixedWireSize();

template <class Tuple, size_t... I>
constexpr bool allFixedWireSize(std::index_sequence<I...>) {
  return (true && ... && fixedWireSize<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>());
}

template <class T>
constexpr bool fixedWireSize() {
  if constexpr (std::is_integral_v<T>) {
    return true;
  } else if constexpr (std::is_same_v<T, std::u16string> || IsVector<T>::value) {
    return false;
  } else if constexpr (IsArray<T>::value) {
    return fixedWireSize<typename T::value_type>();
  } else if constexpr (WireStruct<T>) {
    using Tuple = FieldTuple<T>;
    return allFixedWireSize<Tuple>(std::make_index_sequence<std::tuple_size_v<Tuple>>());
  } else {
    static_assert(kAlwaysFalse<T>, "type cannot be put on the wire");
  }
}

// A text of more than eight units put down at p (its count already there)
// and checked as it is copied; false when it is not valid UTF-16. Room for
// 16 bytes past the text must be there.
bool putLongText(uint8_t* p, const std::u16string& s);

// The bytes a value takes beyond wireSizeOfEmpty<T>(); `bad` is set for a
// count above what a u32 holds.
template <class T>
[[gnu::always_inline]] inline size_t extraWireSize(const T& v, bool& bad);

template <size_t I, class Tuple>
[[gnu::always_inline]] inline size_t extraFieldsWireSize(const Tuple& t, bool& bad) {
  if constexpr (I < std::tuple_size_v<Tuple>) {
    using F = std::remove_cvref_t<std::tuple_element_t<I, Tuple>>;
    size_t here = 0;
    if constexpr (!fixedWireSize<F>()) here = extraWireSize(std::get<I>(t), bad);
    return here + extraFieldsWireSize<I + 1>(t, bad);
  } else {
    return 0;
  }
}

template <class T>
[[gnu::always_inline]] inline size_t extraWireSize(const T& v, bool& bad) {
  if constexpr (fixedWireSize<T>()) {
    return 0;
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    if (v.size() > UINT32_MAX) [[unlikely]]
      bad = true;
    return 2 * v.size();
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    if (v.size() > UINT32_MAX) [[unlikely]]
      bad = true;
    return v.size();
  } else if constexpr (IsVector<T>::value) {
    using E = typename IsVector<T>::Element;
    if (v.size() > UINT32_MAX) [[unlikely]]
      bad = true;
    size_t n = v.size() * wireSizeOfEmpty<E>();
    if constexpr (!fixedWireSize<E>())
      for (const auto& e : v) n += extraWireSize(e, bad);
    return n;
  } else if constexpr (IsArray<T>::value) {
    size_t n = 0;
    for (const auto& e : v) n += extraWireSize(e, bad);
    return n;
  } else if constexpr (WireStruct<T>) {
    return extraFieldsWireSize<0>(v.fields(), bad);
  } else {
    static_assert(kAlwaysFalse<T>, "type cannot be put on the wire");
  }
}

// The write pass: v put down at p (room made from the size pass, with 16
// bytes past the end), returning where the next value goes. Texts are
// checked as they are copied: `ok` is cleared by an invalid one (the
// frame is then dropped and made again by the writer, which tells the
// error).
template <class T>
[[gnu::always_inline]] inline uint8_t* putValue(uint8_t* p, const T& v, bool& ok);

[[gnu::always_inline]] inline uint8_t* putText(uint8_t* p, const std::u16string& s, bool& ok) {
  const size_t n = s.size();
  storeNumber(p, uint32_t(n));
  p += 4;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    if (n <= 8) {
      // Up to eight units the string's storage holds at least 16 bytes;
      // the bytes past the text are written over next or cut off.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      ok &= validShortUtf16(v, n);
      return p + 2 * n;
    }
  }
#endif
  if (n != 0) ok &= putLongText(p, s);
  return p + 2 * n;
}

template <size_t I, class Tuple>
[[gnu::always_inline]] inline uint8_t* putFields(uint8_t* p, const Tuple& t, bool& ok) {
  if constexpr (I < std::tuple_size_v<Tuple>) {
    using F = std::remove_cvref_t<std::tuple_element_t<I, Tuple>>;
    if constexpr (std::is_integral_v<F>) {
      constexpr size_t J = numberRunEnd<Tuple, I>();
      [&]<size_t... K>(std::index_sequence<K...>) {
        (storeNumber(p + numberRunOffset<Tuple, I, I + K>(), std::get<I + K>(t)), ...);
      }
      (std::make_index_sequence<J - I>());
      return putFields<J>(p + numberRunBytes<Tuple, I, J>(), t, ok);
    } else {
      return putFields<I + 1>(putValue(p, std::get<I>(t), ok), t, ok);
    }
  } else {
    return p;
  }
}

template <class T>
[[gnu::always_inline]] inline uint8_t* putValue(uint8_t* p, const T& v, bool& ok) {
  if constexpr (std::is_integral_v<T>) {
    storeNumber(p, v);
    return p + sizeof(T);
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    return putText(p, v, ok);
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    storeNumber(p, uint32_t(v.size()));
    if (!v.empty()) std::memcpy(p + 4, v.data(), v.size());
    return p + 4 + v.size();
  } else if constexpr (IsVector<T>::value) {
    using E = typename IsVector<T>::Element;
    storeNumber(p, uint32_t(v.size()));
    p += 4;
    if constexpr (plainCandidate<E>()) {
      if (isPlain<E>()) {
        if (!v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(E));
        return p + v.size() * sizeof(E);
      }
    }
    for (const auto& e : v) p = putValue(p, e, ok);
    return p;
  } else if constexpr (plainCandidate<T>()) {
    if (isPlain<T>()) {
      std::memcpy(p, &v, sizeof(T));
      return p + sizeof(T);
    } else if constexpr (IsArray<T>::value) {
      for (const auto& e : v) p = putValue(p, e, ok);
      return p;
    } else {
      return putFields<0>(p, v.fields(), ok);
    }
  } else if constexpr (IsArray<T>::value) {
    for (const auto& e : v) p = putValue(p, e, ok);
    return p;
  } else if constexpr (WireStruct<T>) {
    return putFields<0>(p, v.fields(), ok);
  } else {
    static_assert(kAlwaysFalse<T>, "type cannot be put on the wire");
  }
}

void describeText(std::string& out, const std::u16string& s);
void describeBytes(std::string& out, const std::vector<uint8_t>& b);
// Digests and session keys never reach a log line.
bool isSecretField(std::string_view name);
// Splits "a, b, c" into its names, one call per field in order.
class FieldNames {
 public:
  explicit FieldNames(std::string_view list) : rest_(list) {}
  std::string_view next();

 private:
  std::string_view rest_;
};

template <class T>
void describeValue(std::string& out, const T& v);

struct Describer {
  std::string& out;
  FieldNames names;
  bool first = true;
  template <class T>
  void operator()(const T& v) {
    if (!first) out += ", ";
    first = false;
    const std::string_view name = names.next();
    out += name;
    out += '=';
    if (isSecretField(name))
      out += "(hidden)";
    else
      describeValue(out, v);
  }
};

template <class T>
void describeValue(std::string& out, const T& v) {
  if constexpr (std::is_integral_v<T>) {
    out += std::to_string(+v);
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    describeText(out, v);
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    describeBytes(out, v);
  } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      describeValue(out, e);
    }
    out += ']';
  } else if constexpr (WireStruct<T>) {
    out += '{';
    Describer d{out, FieldNames(T::fieldNames())};
    v.visit(d);
    out += '}';
  } else {
    static_assert(kAlwaysFalse<T>, "type cannot be described");
  }
}

}  // namespace records::detail

namespace records {

// A record is a struct of members (never copied as one block: it has a
// table pointer), so its members are coded here without a further call.
template <class Self, uint32_t Type>
void Record<Self, Type>::encode(WireWriter& out) const {
  static_assert(!detail::plainCandidate<Self>());
  detail::encodeFields<0>(out, static_cast<const Self&>(*this).fields());
}

template <class Self, uint32_t Type>
size_t Record<Self, Type>::wireSize() const {
  bool bad = false;
  const Self& self = static_cast<const Self&>(*this);
  const size_t n = detail::wireSizeOfEmpty<Self>() + detail::extraFieldsWireSize<0>(self.fields(), bad);
  return bad ? kNoWireSize : n;
}

template <class Self, uint32_t Type>
uint8_t* Record<Self, Type>::encodeTo(uint8_t* p) const {
  bool ok = true;
  p = detail::putFields<0>(p, static_cast<const Self&>(*this).fields(), ok);
  return ok ? p : nullptr;
}

template <class Self, uint32_t Type>
void Record<Self, Type>::decode(WireReader& in) {
  static_assert(!detail::plainCandidate<Self>());
  detail::decodeFields<0>(in, static_cast<Self&>(*this).fields());
}

template <class Self, uint32_t Type>
void Record<Self, Type>::describe(std::string& out) const {
  detail::describeValue(out, static_cast<const Self&>(*this));
}

}  // namespace records
