#pragma once
// The client's folders and path helpers.
//
// Folder texts use "/" separators. Per-user folders come from the platform's
// shell folders (documents and application data, mapped to the XDG folders);
// the installation's folders from the site configuration (CAppConfig). A sub-path given
// with "\" separators (as many callers write them) is taken with "/".

#include <platform/cstring.h>

// --- Folders (the first four are built once and kept) -------------------------
// "<documents>/morvia/"
CString GetDocumentsAppFolder();
// "<application data>/Norrel/morvia/<site id>/resdata", no trailing "/".
CString GetResDataFolder();
// The site configuration's site folder with a trailing "/".
CString GetSiteFolder();
// The site configuration's room resource folder with a trailing "/".
CString GetKtvResFolder();
// The site-dependent folders above are kept from the first call made once
// the site configuration exists; before that they are built on every call.
// "<documents>" followed by subPath as given (it brings its own leading
// separator, as in "\morvia\"); with create, the folder tree is made when it
// is not a directory yet.
CString GetDocumentsFolder(const CString& subPath, bool create);
// The signed-in user's own folder under the documents folder (the site's
// folder text 10013 followed by the user id): login.dat, room.dat and the
// like, written by the lobby and read by the rooms; made when missing.
CString GetUserDocumentsFolder(const CString& idText);
// A file of that folder by name. A file of the name that earlier versions
// kept in "<documents>/morvia/<user id>/" moves in first when the folder has
// none; when it cannot move it is used where it is.
CString GetUserDocumentsFile(const CString& idText, const wchar_t* name);
// "<application data>/<subPath>", with the same creation rule.
CString GetAppDataFolder(const CString& subPath, bool create);
// The running program's file name, its folder (ending in "/"), and its full
// path, or its folder joined with relative when relative is given.
CString GetExeFileName();
CString GetExeFolder();
CString GetModuleFilePath(const wchar_t* relative = nullptr);

// --- Paths -----------------------------------------------------------------------
// base, one "/" and name (one leading separator of name dropped); name alone
// when base is empty.
CString PathJoin(const CString& base, const wchar_t* name);
// True when the path (one trailing "/" allowed) names a directory.
bool DirectoryExists(const CString& path);
// Deletes the folder with everything in it. Stops at the first entry that
// cannot be deleted (false); what was deleted stays deleted.
bool DeleteFolderTree(const CString& folder);
// Deletes the entries of folder matching pattern ("*.*", "*.log") whose names
// do not contain keep, recursing into folders, then the folder itself; false
// when anything, the folder included, could not be deleted (a folder in which
// something was kept stays, so the answer is then false). Any argument null:
// true at once, nothing deleted.
bool DeleteFolderExcept(const wchar_t* folder, const wchar_t* keep, const wchar_t* pattern);
