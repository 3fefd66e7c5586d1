// Removal of the installer's temporary folder.
#pragma once

#include <string>

namespace tarnel {

// Deletes the folder and everything in it; true when it is gone. A path that
// is not a folder (a link included) counts as done and is left alone. Links
// inside are removed, never followed; read-only files and folders are made
// writable before they are deleted. A failure stops the deletion (false).
bool DeleteFolder(const std::string& path);

}  // namespace tarnel
