// Extraction of the installation package (a 7z archive) into a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarnel {

// Result codes besides 0 (success) and a system error number (the package
// could not be opened).
inline constexpr int kExtractDamaged = -1;      // not a readable archive, or its data is corrupt (a CRC mismatch)
inline constexpr int kExtractRefused = -2;      // an entry would land outside the folder, or its path is too long
inline constexpr int kExtractWriteFailed = -3;  // a folder or file could not be created or written whole

// Called after each entry with entry index x 100 / entry count, so a package
// of four entries reports 0, 25, 50 and 75.
using ProgressFn = std::function<void(int percent)>;

// Extracts every entry into the destination folder, which must exist. Folders
// on the way to an entry are created before it. Nothing is ever written
// outside the destination: absolute paths, ".." parts, links that point out
// of it, names reached through a link, and paths longer than the file system
// takes are refused, and the extraction stops with kExtractRefused. Returns
// 0 on success; the reason of a failure goes to reason when given.
// What a package may hold: a small package can expand without end, so the
// entries, their folder depth and each file's bytes are bounded (past them:
// kExtractRefused, before anything is written for the entry count and depth).
struct ExtractLimits {
  std::size_t maxEntries = 10000;
  std::size_t maxDepth = 32;
  std::int64_t maxEntryBytes = 512ll << 20;
};
int ExtractPackage(const std::string& package, const std::string& destination, const ProgressFn& progress,
                   std::string* reason, const ExtractLimits& limits);
inline int ExtractPackage(const std::string& package, const std::string& destination, const ProgressFn& progress,
                          std::string* reason = nullptr) {
  return ExtractPackage(package, destination, progress, reason, ExtractLimits{});
}

}  // namespace tarnel
