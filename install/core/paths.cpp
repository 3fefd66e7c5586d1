/*
 * Joins path texts and judges entry paths and link targets by their text alone, without touching
 * the file system. The names SplitEntryPath yields are what LinkStaysInside expects as the link's
 * place.
 */
#include "paths.h"

namespace tarnel {

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  std::string joined(a);
  if (joined.back() != '/') joined += '/';
  joined += b;
  return joined;
}

std::vector<std::string> SplitEntryPath(std::string_view entryPath) {
  if (entryPath.empty() || entryPath.front() == '/' || entryPath.find('\0') != std::string_view::npos) return {};
  std::vector<std::string> names;
  std::size_t start = 0;
  // The last name ends at the text's size; start then becomes size + 1, which ends the loop.
  while (start <= entryPath.size()) {
    std::size_t end = entryPath.find('/', start);
    if (end == std::string_view::npos) end = entryPath.size();
    const std::string_view name = entryPath.substr(start, end - start);
    if (name == "..") return {};
    if (name.size() > kMaxNameLength) return {};
    if (!name.empty() && name != ".") names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

bool LinkStaysInside(const std::vector<std::string>& linkPath, std::string_view target) {
  if (linkPath.empty() || target.empty() || target.front() == '/' || target.size() > kMaxPathLength) return false;
  // A link at a/b/link has depth 2, so the target ../../x is accepted and ../../../x is refused.
  const std::size_t depth = linkPath.size() - 1;  // folders between the extraction folder and the link
  std::size_t climbs = 0;
  bool leading = true;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view name = target.substr(start, end - start);
    if (name == "..") {
      // A target such as a/../b is refused even though its text stays inside, because a may itself
      // be a link leading elsewhere.
      if (!leading) return false;
      ++climbs;
    } else if (!name.empty() && name != ".") {
      leading = false;
    }
    start = end + 1;
  }
  return climbs <= depth;
}

}  // namespace tarnel
