// Removal of the installer's temporary folder.
#pragma once

#include <string>

namespace tarnel {

// Deletes the folder and everything in it; true when it is gone. A path that
// is not a folder (a link included) counts as done and is left alone. Links
// inside are removed, never followed; read-only files and folders are made
// writable before they are deleted. Any depth works with a single open
// folder at a time. A failure stops the deletion (false); problem then names
// what could not be removed and why.
bool DeleteFolder(const std::string& path, std::string* problem = nullptr);

}  // namespace tarnel
