// Path texts of the installer: joining, and the checks that keep every
// extracted entry inside the folder it is extracted into.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// a, one '/' unless a already ends in one, and b without its leading '/';
// b alone when a is empty.
std::string JoinPath(std::string_view a, std::string_view b);

// The longest full path and the longest single name the file system takes.
inline constexpr std::size_t kMaxPathLength = 4095;
inline constexpr std::size_t kMaxNameLength = 255;

// The names of an archive entry's path, or an empty list when the entry must
// be refused: an absolute path, a ".." part, an empty path, a name longer
// than kMaxNameLength or a NUL byte. "." parts and repeated or trailing
// slashes are dropped.
std::vector<std::string> SplitEntryPath(std::string_view entryPath);

// Whether a symbolic link at the entry path (split as above) with the given
// target stays inside the extraction folder: the target is relative, its
// ".." parts all lead (so no ".." can follow a name that is itself a link)
// and do not climb above the folder.
bool LinkStaysInside(const std::vector<std::string>& linkPath, std::string_view target);

}  // namespace tarnel
