// Replacing a file's contents as one step.
#pragma once

#include <string_view>

namespace platform {

// Writes data to a temporary file beside path, syncs it and renames it over
// path, so readers see either the old contents or the new ones, never a part.
// mode (such as 0600) is given to the new file exactly; a negative mode keeps
// the permissions of the file it replaces (0644 for a new one). False with
// the last error set when anything fails; path is then unchanged and no
// temporary file is left.
bool ReplaceFileContents(std::wstring_view path, std::string_view data, int mode = -1);

}  // namespace platform
