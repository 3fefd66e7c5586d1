#pragma once
// Fills any record or element with distinct values through its field list:
// every number different (64-bit numbers use their high half), texts with
// Chinese characters and a surrogate pair, two elements in every list.

#include <string>
#include <type_traits>

#include "records/RecordImpl.h"
#include "records/Records.h"

namespace records::testing {

struct Filler {
  uint64_t next = 1;
  size_t listSize = 2;

  template <class T>
  void operator()(T& v) {
    fill(v);
  }

  template <class T>
  void fill(T& v) {
    using records::detail::IsArray;
    using records::detail::IsVector;
    if constexpr (std::is_integral_v<T>) {
      const uint64_t n = next++;
      if constexpr (sizeof(T) == 8)
        v = T((n << 33) | n);  // beyond 32 bits
      else
        v = T(n);
    } else if constexpr (std::is_same_v<T, std::u16string>) {
      v = u"t" + std::u16string(1, char16_t(u'0' + next % 10)) + u"房间\U0001F600";
      ++next;
    } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
      v = {uint8_t(next), uint8_t(next + 1), 0xFF};
      ++next;
    } else if constexpr (IsVector<T>::value) {
      v.resize(listSize);
      for (auto& e : v) fill(e);
    } else if constexpr (IsArray<T>::value) {
      for (auto& e : v) fill(e);
    } else {
      v.visit(*this);
    }
  }
};

inline void FillRecord(MsgRecord& record, size_t listSize = 2) {
  // Dispatch on the concrete type, known from the record's type code.
  Filler f;
  f.listSize = listSize;
  bool done = false;
#define MORVIA_FILL_CASE(Name, copied)               \
  if (!done && record.msgType() == Name::MSG_TYPE) { \
    f.fill(static_cast<Name&>(record));              \
    done = true;                                     \
  }
  MORVIA_RECORD_TYPES(MORVIA_FILL_CASE)
#undef MORVIA_FILL_CASE
}

// Calls f.template element<E>() for the element type E of every list met
// inside a value of type T, nested lists included (byte strings have none).
template <class F>
struct ListElementWalker {
  F& f;
  template <class T>
  void operator()(const T&) {
    walk<T>();
  }
  template <class T>
  void walk() {
    using records::detail::IsArray;
    using records::detail::IsVector;
    if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
      // a byte string: its bytes are no elements of their own
    } else if constexpr (IsVector<T>::value) {
      using E = typename IsVector<T>::Element;
      f.template element<E>();
      walk<E>();
    } else if constexpr (IsArray<T>::value) {
      walk<typename T::value_type>();
    } else if constexpr (records::WireStruct<T>) {
      const T value{};
      value.visit(*this);
    }
  }
};

template <class T, class F>
void ForEachListElement(F& f) {
  ListElementWalker<F> walker{f};
  walker.template walk<T>();
}

}  // namespace records::testing
