// The keyword index the lobby keeps and hands to every room it opens (as
// "keyword_filter"): class key ("other", "http" or "https") -> sub-key ->
// keywords. The lobby owns it for its whole life, so a room may keep the
// pointer; the keyword filter's updater replaces the table on the user-
// interface thread under the lock, and readers on other threads take it too.
// Every refill counts one more generation, so that a room which keeps its
// own converted copy knows when to take the list again.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct KeywordMap {
  using SubKeys = std::map<std::wstring, std::vector<std::wstring>>;
  using ClassMap = std::map<std::wstring, SubKeys>;
  ClassMap classes;
  std::uint64_t generation = 0;  // under the lock
  mutable std::mutex lock;
};
