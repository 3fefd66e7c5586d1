#pragma once
// Field lists of the protocol's records and elements.
//
// Every record and element type names its members once, with MORVIA_FIELDS.
// That one list drives encoding, decoding, deep copy checks, equality and
// printing, so a member can never be encoded but forgotten when printed.
//
//   struct IE_STRING {
//       std::u16string text;
//       MORVIA_FIELDS(text)
//   };
//
// Member types a record may hold: fixed-width integers, std::u16string
// (UTF-16 text), std::vector<uint8_t> (a byte string), records::List<T> of
// any of these (records/RecordAlloc.h), std::array<T, N> (a fixed
// block) and other types with a field list.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/RecordAlloc.h"

namespace records {

template <class T>
concept WireStruct = requires(T& t, const T& c) {
  {T::kWireStruct};
  t.fields();
  c.fields();
};

}  // namespace records

#define MORVIA_FIELDS(...)                                         \
  static constexpr bool kWireStruct = true;                        \
  static std::string_view fieldNames() { return #__VA_ARGS__; }    \
  auto fields() { return std::tie(__VA_ARGS__); }                  \
  auto fields() const { return std::tie(__VA_ARGS__); }            \
  template <class V>                                               \
  void visit(V& v) {                                               \
    std::apply([&v](auto&... f) { (v(f), ...); }, fields());       \
  }                                                                \
  template <class V>                                               \
  void visit(V& v) const {                                         \
    std::apply([&v](const auto&... f) { (v(f), ...); }, fields()); \
  }

// A type that extends another one: the base's fields come first, as laid out.
#define MORVIA_FIELDS_EXT(Base, ...)                                                      \
  static constexpr bool kWireStruct = true;                                               \
  static std::string_view fieldNames() {                                                  \
    static const std::string names = std::string(Base::fieldNames()) + ", " #__VA_ARGS__; \
    return names;                                                                         \
  }                                                                                       \
  auto fields() { return std::tuple_cat(Base::fields(), std::tie(__VA_ARGS__)); }         \
  auto fields() const { return std::tuple_cat(Base::fields(), std::tie(__VA_ARGS__)); }   \
  template <class V>                                                                      \
  void visit(V& v) {                                                                      \
    std::apply([&v](auto&... f) { (v(f), ...); }, fields());                              \
  }                                                                                       \
  template <class V>                                                                      \
  void visit(V& v) const {                                                                \
    std::apply([&v](const auto&... f) { (v(f), ...); }, fields());                        \
  }

// A type without members (the request is its type alone).
#define MORVIA_NO_FIELDS                              \
  static constexpr bool kWireStruct = true;           \
  static std::string_view fieldNames() { return {}; } \
  std::tuple<> fields() const { return {}; }          \
  template <class V>                                  \
  void visit(V&) const {}

// Member-wise equality of any type with a field list.
template <records::WireStruct T>
bool operator==(const T& a, const T& b) {
  return a.fields() == b.fields();
}
