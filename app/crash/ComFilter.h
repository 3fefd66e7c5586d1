// The component creation filter: a black list of class ids that the
// process never creates. Browser add-ons, tool bars and search hooks that a
// user has registered are kept out of the client this way.
//
// The list is made at start-up from, in this order:
//   - the file "<update folder>/special/iecomblack.txt": UTF-8, one class id
//     per line in its registry text form with braces; lines are trimmed,
//     empty lines and lines starting with "#" are skipped, so are lines that
//     are no class id; lines longer than 8191 bytes are read in pieces;
//   - the built-in entry {6428262C-2233-407D-A7BE-3E08D6E0D96B}, only when
//     that file cannot be opened;
//   - the value names of Software\Microsoft\Internet Explorer\URLSearchHooks
//     in the user's settings store that are class ids.
// The list is then handed to the one place where the process creates
// components by class id (platform/com.h): a listed class gives E_FAIL and
// none of its code runs. Changes take effect at the next start.
#pragma once

#include <platform/com.h>
#include <platform/cstring.h>

#include <array>
#include <set>

namespace ComFilter {

// Class ids as their 16 bytes in memory order, compared as bytes.
using ClsidBlacklist = std::set<std::array<unsigned char, 16>>;

constexpr const wchar_t* kBuiltInEntry = L"{6428262C-2233-407D-A7BE-3E08D6E0D96B}";
constexpr const wchar_t* kSearchHooksKey = L"Software\\Microsoft\\Internet Explorer\\URLSearchHooks";

std::array<unsigned char, 16> Key(REFCLSID clsid);

// Adds the file's class ids; false (nothing added) when it cannot be opened.
bool ReadBlacklistFile(const CString& path, ClsidBlacklist& list);
// Adds the class ids among the search-hook value names.
void AddSearchHooks(ClsidBlacklist& list);
// The whole list: the file (else the built-in entry) and the search hooks.
ClsidBlacklist BuildBlacklist(const CString& blacklistFile);

// The file of the site's update folder (empty without a configuration).
CString BlacklistFilePath();

// Builds the list from the site's file and the settings store and makes it
// the process's creation filter. Run once at start-up, before other threads
// create components.
void Install();
// True when the installed list holds the class.
bool IsBlocked(REFCLSID clsid);

}  // namespace ComFilter
