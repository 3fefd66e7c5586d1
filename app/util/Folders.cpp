/*
 * Builds the client's folder paths and supplies the path and deletion helpers around them. Four
 * folders live in one mutex-guarded cache for the rest of the process; the site-dependent ones
 * pass through SiteCached, which stores a result only once g_pAppConfig is set, so later
 * configuration changes do not reach a stored path. Deletion goes depth first and removes links
 * met on the way as entries of their own, without entering them.
 */
#include "util/Folders.h"

#include "core/AppConfig.h"

#include <platform/path.h>
#include <platform/shell.h>
#include <uiskin/Logger.h>

#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <optional>

namespace {

// An unset optional means not built yet. A folder that was built as empty text is a stored result
// too and is not built again.
struct FolderCache {
  std::mutex mutex;
  std::optional<CString> documentsApp;
  std::optional<CString> resData;
  std::optional<CString> siteFolder;
  std::optional<CString> ktvRes;
};

FolderCache& Cache() {
  static FolderCache cache;
  return cache;
}

CString Normalised(const CString& path) { return CString(platform::NormalizeSeparators(path.view())); }

// Empty text stays empty: a slash added to a missing setting would turn it into the root of the
// file system.
CString EnsureTrailingSlash(CString path) {
  if (!path.IsEmpty() && path[path.GetLength() - 1] != L'/') path += L'/';
  return path;
}

bool MakeTreeUnlessDirectory(const CString& folder) {
  if (DirectoryExists(folder)) return true;
  return platform::MakeFolders(folder.view());
}

bool IsLink(const CString& path) { return QFileInfo(platform::NativeQPath(path.view())).isSymLink(); }

// Deletes a file entry; a link goes itself, whatever it points at.
bool DeleteEntry(const CString& path) {
  if (IsLink(path)) return QFile::remove(platform::NativeQPath(path.view()));
  return DeleteFileW(path) != FALSE;
}

// Entries of a search that are folders to walk into (never through a link).
bool IsFolderEntry(const WIN32_FIND_DATAW& entry, const CString& path) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(path);
}

}  // namespace

CString GetDocumentsAppFolder() {
  FolderCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.documentsApp)
    cache.documentsApp = CString(platform::JoinPath(platform::ShellFolder(CSIDL_PERSONAL), L"morvia")) + L"/";
  return *cache.documentsApp;
}

namespace {

// Builds a site-dependent folder once the site configuration exists and
// keeps it from then on.
template <typename Build>
CString SiteCached(std::optional<CString>& slot, Build build) {
  FolderCache& cache = Cache();
  // The lock is held while build runs and std::mutex is not recursive, so a build function must
  // not call another cached getter or it would deadlock.
  std::lock_guard lock(cache.mutex);
  if (slot) return *slot;
  // Without a configuration the result is handed out but not stored, so an early call cannot fix
  // an incomplete path for good.
  if (!g_pAppConfig) return build(nullptr);
  slot = build(g_pAppConfig);
  return *slot;
}

}  // namespace

CString GetResDataFolder() {
  return SiteCached(Cache().resData, [](const CAppConfig* config) {
    std::wstring path = platform::JoinPath(platform::ShellFolder(CSIDL_APPDATA), L"Norrel/morvia");
    // With no site id this level is left out, and the path ends in "Norrel/morvia/resdata".
    if (config && !config->m_strSiteId.IsEmpty()) path = platform::JoinPath(path, config->m_strSiteId.view());
    return CString(platform::JoinPath(path, L"resdata"));
  });
}

CString GetSiteFolder() {
  return SiteCached(Cache().siteFolder, [](const CAppConfig* config) {
    return EnsureTrailingSlash(config ? Normalised(config->m_strSiteFolder) : CString());
  });
}

CString GetKtvResFolder() {
  return SiteCached(Cache().ktvRes, [](const CAppConfig* config) {
    return EnsureTrailingSlash(config ? Normalised(config->m_strKtvResFolder) : CString());
  });
}

CString GetDocumentsFolder(const CString& subPath, bool create) {
  // Plain concatenation: "/home/u/Documents" with "\morvia\" gives "/home/u/Documents/morvia/",
  // while a subPath without its leading separator would run into the last folder name.
  const CString folder = CString(platform::ShellFolder(CSIDL_PERSONAL)) + Normalised(subPath);
  if (create) MakeTreeUnlessDirectory(folder);
  return folder;
}

CString GetUserDocumentsFolder(const CString& idText) { return GetDocumentsFolder(GetAppString(10013) + idText, true); }

CString GetUserDocumentsFile(const CString& idText, const wchar_t* name) {
  // Asking for the folder also creates it, which the rename below needs as its target.
  const CString path = PathJoin(GetUserDocumentsFolder(idText), name);
  const CString old = PathJoin(GetDocumentsAppFolder() + idText, name);
  // The old file is considered only when the new place has none, so a current file is never
  // replaced by an older one.
  if (old == path || QFileInfo::exists(path.ToQString()) || !QFileInfo(old.ToQString()).isFile()) return path;
  if (QFile::rename(old.ToQString(), path.ToQString())) return path;
  LOGGER_ERROR(L"per-user file %s cannot be moved to %s", old.GetString(), path.GetString());
  // Returning the old path keeps the user's data reachable. The failure is not remembered, so the
  // next call tries the move again.
  return old;
}

CString GetAppDataFolder(const CString& subPath, bool create) {
  // The separator is put in here, unlike in GetDocumentsFolder, so subPath comes without a leading
  // one.
  const CString folder = CString(platform::ShellFolder(CSIDL_APPDATA)) + L"/" + Normalised(subPath);
  if (create) MakeTreeUnlessDirectory(folder);
  return folder;
}

CString GetExeFileName() { return CString(platform::FileNamePart(platform::ProgramPath())); }

CString GetExeFolder() { return EnsureTrailingSlash(CString(platform::ParentPath(platform::ProgramPath()))); }

CString GetModuleFilePath(const wchar_t* relative) {
  if (!relative) return CString(platform::ProgramPath());
  return CString(platform::JoinPath(platform::ParentPath(platform::ProgramPath()), relative));
}

CString PathJoin(const CString& base, const wchar_t* name) {
  if (!name) return base;
  if (base.IsEmpty()) return CString(name);
  return CString(platform::JoinPath(base.view(), name));
}

bool DirectoryExists(const CString& path) {
  CString folder = path;
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] == L'/') folder = folder.Left(folder.GetLength() - 1);
  if (folder.IsEmpty()) return false;
  const DWORD attributes = GetFileAttributesW(folder);
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Deletes the entries of folder that match pattern, leaving alone those whose
// names contain keep (when given), walking into sub-folders the same way,
// then the folder itself. The first failure ends the walk with false.
bool DeleteMatching(const CString& folder, const wchar_t* pattern, const wchar_t* keep) {
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW(PathJoin(folder, pattern), &entry);
  // Finding no match is not a failure; the walk goes straight to removing the folder.
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const CString name(entry.cFileName);
      // Following "." or ".." would lead the walk back into this folder or up to its parent. The
      // keep test comes before the folder test, so a folder whose name contains keep stays with
      // all its contents.
      if (name == L"." || name == L".." || (keep && name.Find(keep) >= 0)) continue;
      const CString path = PathJoin(folder, name);
      const bool ok = IsFolderEntry(entry, path) ? DeleteMatching(path, pattern, keep) : DeleteEntry(path);
      if (!ok) {
        // The search handle is a raw one, so this early way out has to close it itself.
        FindClose(find);
        return false;
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  // Removal works only on an empty folder, so an entry kept above makes the answer false; in a
  // nested call that also ends the caller's loop.
  return RemoveDirectoryW(folder) != FALSE;
}

}  // namespace

// The empty check matters because PathJoin would return the bare pattern "*.*", and the search
// would then run in the current directory.
bool DeleteFolderTree(const CString& folder) { return !folder.IsEmpty() && DeleteMatching(folder, L"*.*", nullptr); }

bool DeleteFolderExcept(const wchar_t* folder, const wchar_t* keep, const wchar_t* pattern) {
  if (!folder || !keep || !pattern) return true;
  return DeleteMatching(CString(folder), pattern, keep);
}
