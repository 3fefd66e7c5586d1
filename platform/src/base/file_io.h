// Whole-file reads and atomic replacement, shared by the profile and the
// registry store.
#pragma once

#include <string>

namespace platform::detail {
// Reads the file; false with errno set when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* out);
// Writes to a temporary file beside the target, syncs it when asked and
// renames it
// over the target, keeping the target's permissions (or giving it `mode`
// when mode is not negative). False with the last error set on failure; the
// target is then unchanged.
bool WriteFileAtomic(const std::string& path, const std::string& data, bool sync = false, int mode = -1);
}  // namespace platform::detail
