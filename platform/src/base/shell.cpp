/*
 * Provides Windows shell and file calls on top of POSIX. Folder lookups read environment variables
 * on each call and fall back to paths under the home folder or /tmp, so nothing is cached between
 * calls. The Win32-style functions convert wide paths with NativePath, make the system call and
 * turn errno into a last-error code, while the SH functions report through their return values. A
 * directory search keeps its state in a kernel object: FindFirstFileW creates it, FindNextFileW
 * advances it and FindClose removes it. Copying and moving share one helper, which writes a
 * temporary file first.
 */
#include <platform/shell.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <platform/codepage.h>

#include "kernel_objects.h"

namespace {

using platform::NativePath;
using platform::WidePath;

// An unset variable and one set to nothing both come back as an empty string, so callers need only
// one test before using their fallback.
std::wstring Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? WidePath(v) : std::wstring();
}

std::wstring Home() {
  std::wstring h = Env("HOME");
  return h.empty() ? std::wstring(L"/tmp") : h;
}

// The size test keeps the root intact: "/a//" becomes "/a", but "/" stays "/".
std::wstring StripSlash(std::wstring p) {
  while (p.size() > 1 && p.back() == L'/') p.pop_back();
  return p;
}

// XDG_DOCUMENTS_DIR from the environment or from user-dirs.dirs.
std::wstring XdgDocuments(const std::wstring& configHome) {
  std::wstring env = Env("XDG_DOCUMENTS_DIR");
  if (!env.empty()) return env;
  std::ifstream in(NativePath(configHome + L"/user-dirs.dirs"));
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    std::wstring w = WidePath(v);
    // The file stores paths relative to the home folder. For "$HOME/Papers" the five characters of
    // "$HOME" are cut and "/Papers" is appended to Home().
    if (w.rfind(L"$HOME", 0) == 0) w = Home() + w.substr(5);
    // An entry that points at the home folder itself counts as not set, so ShellFolder falls back
    // to its own Documents folder instead of using the whole home folder.
    if (w.empty() || w == Home() || w == Home() + L"/") return std::wstring();
    return w;
  }
  return std::wstring();
}

// cap counts characters including the terminator, so a buffer of 260 takes at most 259 characters.
// When the text does not fit, dst is left untouched rather than cut short.
bool CopyTo(WCHAR* dst, const std::wstring& s, size_t cap) {
  if (!dst || s.size() + 1 > cap) return false;
  std::wmemcpy(dst, s.c_str(), s.size() + 1);
  return true;
}

// Sets the last error on both failure paths, so callers can simply return their own failure value.
// It follows symbolic links, so a link whose target is gone counts as missing.
bool StatPath(LPCWSTR path, struct stat* st) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (::stat(NativePath(path).c_str(), st) != 0) {
    platform::SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

constexpr ULONGLONG kEpochDiff100ns = 116444736000000000ULL;  // 1601 -> 1970

// FILETIME counts 100 ns steps from 1601, while timespec counts from 1970. One second and 250 ns
// after 1970 gives 10000000 + 2 + 116444736000000000 = 116444736010000002, which is then split
// into low and high halves.
FILETIME ToFileTime(const timespec& ts) {
  ULONGLONG v =
      static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL + static_cast<ULONGLONG>(ts.tv_nsec) / 100 + kEpochDiff100ns;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// The name is passed separately because hidden is a matter of spelling here: ".profile" is hidden,
// while "." and ".." are not. Read-only looks at the owner's write bit alone, not at whether this
// process may write.
DWORD AttributesOf(const struct stat& st, const std::wstring& name) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == L'.' && name != L"." && name != L"..") a |= FILE_ATTRIBUTE_HIDDEN;
  // FILE_ATTRIBUTE_NORMAL is used only when no other attribute applies; it is never combined with
  // one.
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// State of one directory search. The names are collected up front by FindFirstFileW, so later
// calls walk a fixed list; next is the index of the name to try next and also moves past entries
// that could not be read.
struct FindObject : platform::detail::KernelObject {
  std::wstring folder;
  std::vector<std::wstring> names;
  size_t next = 0;
};

// Returns false when the entry can no longer be examined, for instance because it was deleted
// after the names were collected. The callers then go on to the next name instead of ending the
// search.
bool FillFindData(const FindObject& f, const std::wstring& name, LPWIN32_FIND_DATAW data) {
  std::memset(data, 0, sizeof(*data));
  struct stat st {};
  std::wstring full = platform::JoinPath(f.folder, name);
  if (::lstat(NativePath(full).c_str(), &st) != 0) return false;
  // A link is reported with the attributes, times and size of its target. The lstat before it lets
  // a link be listed even when its target is missing.
  if (S_ISLNK(st.st_mode)) ::stat(NativePath(full).c_str(), &st);
  data->dwFileAttributes = AttributesOf(st, name);
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
  // Windows splits the size in two 32-bit halves: 5368709120 bytes (5 GiB) gives high 1 and low
  // 1073741824.
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  // cFileName holds MAX_PATH characters, so a longer name is cut to leave room for the terminator.
  std::wstring shown = name.substr(0, MAX_PATH - 1);
  std::wmemcpy(data->cFileName, shown.c_str(), shown.size() + 1);
  return true;
}

}  // namespace

namespace platform {

// MORVIA_HOME, when set, moves every folder except the program files one beneath a single root.
// Without it the XDG variables or their usual defaults apply. An unsupported csidl yields an empty
// string, which SHGetFolderPathW turns into E_FAIL.
std::wstring ShellFolder(int csidl) {
  std::wstring root = Env("MORVIA_HOME");
  std::wstring configHome = Env("XDG_CONFIG_HOME");
  if (configHome.empty()) configHome = Home() + L"/.config";
  std::wstring dataHome = Env("XDG_DATA_HOME");
  if (dataHome.empty()) dataHome = Home() + L"/.local/share";
  // The folder id sits in the low byte. Masking drops flags such as CSIDL_FLAG_CREATE, which
  // SHGetFolderPathW passes along unchanged.
  switch (csidl & 0xFF) {
    case CSIDL_PERSONAL: {
      if (!root.empty()) return root + L"/Documents";
      std::wstring d = XdgDocuments(configHome);
      return StripSlash(d.empty() ? Home() + L"/Documents" : d);
    }
    case CSIDL_APPDATA:
      return StripSlash(root.empty() ? configHome : root + L"/config");
    case CSIDL_LOCAL_APPDATA:
      return StripSlash(root.empty() ? dataHome : root + L"/data");
    case CSIDL_COMMON_APPDATA:
      return StripSlash(root.empty() ? dataHome : root + L"/common");
    case CSIDL_DESKTOP:
      return StripSlash(root.empty() ? Home() + L"/Desktop" : root + L"/Desktop");
    case CSIDL_PROGRAM_FILES:
      return ParentPath(InstallFolder());
    default:
      return std::wstring();
  }
}

// MORVIA_INSTALL_DIR replaces only the folder and keeps the file name of the running program: with
// "/opt/x" and "/usr/bin/app" the result is "/opt/x/app". InstallFolder follows the same override
// because it is derived from this path.
std::wstring ProgramPath() {
  std::wstring exe;
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  // readlink does not write a terminator, so the length has to come from its return value.
  if (n > 0) exe = WidePath(std::string_view(buf, static_cast<size_t>(n)));
  std::wstring dir = Env("MORVIA_INSTALL_DIR");
  if (!dir.empty()) return JoinPath(StripSlash(NormalizeSeparators(dir)), FileNamePart(exe));
  return exe;
}

std::wstring InstallFolder() { return ParentPath(ProgramPath()); }

std::wstring RuntimeFolder() {
  std::wstring dir = Env("MORVIA_RUNTIME_DIR");
  if (dir.empty()) {
    std::wstring xdg = Env("XDG_RUNTIME_DIR");
    // The user id in the fallback name gives each user a separate folder under the shared /tmp.
    dir = xdg.empty() ? L"/tmp/morvia-" + std::to_wstring(::getuid()) : xdg + L"/morvia";
  }
  MakeFolders(dir);
  ::chmod(NativePath(dir).c_str(), 0700);
  return StripSlash(NormalizeSeparators(dir));
}

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the leading
// slash, which would otherwise give an empty part.
bool MakeFolders(std::wstring_view path) {
  std::string p = NativePath(path);
  if (p.empty()) return false;
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST is accepted above even if a plain file has the name, so this last check is what makes
  // success mean that the folder exists.
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only computes the path and creates nothing.
std::wstring CrashDumpFolder() {
  const std::wstring root = Env("MORVIA_HOME");
  if (!root.empty()) return StripSlash(NormalizeSeparators(root)) + L"/cache/qndumps";
  // Only an absolute runtime folder counts: a relative one would land
  // wherever the program was started.
  const std::wstring runtime = Env("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime[0] == L'/') return StripSlash(runtime) + L"/morvia/qndumps";
  std::wstring cache = Env("XDG_CACHE_HOME");
  if (cache.empty() || cache[0] != L'/') cache = Home() + L"/.cache";
  return StripSlash(cache) + L"/morvia/qndumps";
}

// Returns a descriptor that the caller must close, or -1. The path must be absolute, and the last
// part must be a real folder, not a link, owned by the effective user and closed to group and
// others.
int OpenPrivateFolder(const char* path, bool create) {
  if (!path || path[0] != '/') return -1;
  if (create) {
    // Each missing part in turn, by hand: no heap here.
    char part[4096];
    std::size_t i = 0;
    // For "/a/b" the slash at index 2 is briefly replaced by a terminator so that "/a" can be
    // created, then written back. The results of mkdir are ignored because the open and the checks
    // below decide the outcome.
    for (; path[i] && i + 1 < sizeof(part); ++i) {
      if (path[i] == '/' && i > 0) {
        part[i] = '\0';
        ::mkdir(part, 0700);
      }
      part[i] = path[i];
    }
    // Characters left over mean the path did not fit; the limit is 4095 characters plus the
    // terminator.
    if (path[i]) return -1;
    part[i] = '\0';
    ::mkdir(part, 0700);
  }
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // The checks run on the open descriptor, so they describe the very folder that is returned. Mode
  // 0700 passes; 0750 fails because 0750 & 077 is 050.
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Opens a file inside a folder descriptor; a failed OpenPrivateFolder result of -1 is rejected at
// once. A fresh file replaces an old one of the same name, otherwise writes go to the end of the
// existing file.
int OpenPrivateFile(int dir, const char* name, bool fresh) {
  if (dir < 0) return -1;
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (fresh) {
    ::unlinkat(dir, name, 0);
    // The old name was just removed, and a failure there is ignored: O_EXCL makes the open fail if
    // something still has that name.
    flags |= O_EXCL;
  } else {
    flags |= O_APPEND;
  }
  const int fd = ::openat(dir, name, flags, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  // An existing file may be opened in append mode, so its type and owner are checked too. A link
  // count other than 1 means it is also reachable under another name, or under none.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace platform

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  std::wstring f = platform::ShellFolder(csidl);
  // The path is copied before any folder is created, so a missing or too small buffer leaves the
  // disk untouched.
  if (f.empty() || !CopyTo(path, f, MAX_PATH)) return E_FAIL;
  if (csidl & CSIDL_FLAG_CREATE) platform::MakeFolders(f);
  return S_OK;
}

BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create) {
  return SUCCEEDED(SHGetFolderPathW(owner, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path));
}

// Returns the error code itself instead of TRUE or FALSE. An existing target is an error too, with
// different codes for a folder and for a file.
int SHCreateDirectoryExW(HWND, LPCWSTR path, const void*) {
  if (!path || !*path) return static_cast<int>(ERROR_BAD_PATHNAME);
  struct stat st {};
  if (::stat(NativePath(path).c_str(), &st) == 0)
    return static_cast<int>(S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS);
  if (!platform::MakeFolders(path)) return static_cast<int>(platform::SetLastErrorFromErrno(errno));
  return static_cast<int>(ERROR_SUCCESS);
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  std::wstring t = Env("TMPDIR");
  if (t.empty()) t = L"/tmp";
  t = StripSlash(t);
  if (t != L"/") t += L'/';
  // A short buffer returns the size needed including the terminator, success the length without
  // it. For "/tmp/" that is 6 against 5, so a result below bufferLength means the text was
  // written.
  if (!buffer || bufferLength < t.size() + 1) return static_cast<DWORD>(t.size() + 1);
  CopyTo(buffer, t, bufferLength);
  return static_cast<DWORD>(t.size());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::wstring path;
  if (!module) {
    path = platform::ProgramPath();
  } else {
    link_map* map = nullptr;
    // The dynamic loader gives the main program an empty name in its link map. A named entry is
    // used directly; an empty one leads to ProgramPath().
    if (::dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
      path = WidePath(map->l_name);
    else if (::dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) == 0 && map)
      path = platform::ProgramPath();  // the main program's own handle
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Unlike the other calls here, a short buffer receives a cut path: with size 10 it gets nine
  // characters and a terminator, and 10 is returned.
  if (path.size() + 1 > size) {
    std::wmemcpy(fileName, path.c_str(), size - 1);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  CopyTo(fileName, path, size);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  char buf[4096];
  if (!::getcwd(buf, sizeof(buf))) {
    platform::SetLastErrorFromErrno(errno);
    return 0;
  }
  std::wstring d = WidePath(buf);
  // Same convention as GetTempPathW: the needed size with the terminator when the buffer is short,
  // otherwise the length without it.
  if (!buffer || bufferLength < d.size() + 1) return static_cast<DWORD>(d.size() + 1);
  CopyTo(buffer, d, bufferLength);
  return static_cast<DWORD>(d.size());
}

// Creates only the last level, so the parent must exist; MakeFolders is the call that builds a
// whole chain. An existing folder is a failure here.
BOOL CreateDirectoryW(LPCWSTR path, const void*) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string p = NativePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (::mkdir(p.c_str(), 0755) != 0) {
    platform::SetLastErrorFromErrno(errno == ENOENT ? ENOTDIR : errno);
    if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (::rmdir(NativePath(path).c_str()) != 0) {
    // POSIX lets rmdir report a folder that is not empty as either EEXIST or ENOTEMPTY; folding
    // them gives callers one error code.
    platform::SetLastErrorFromErrno(errno == EEXIST ? ENOTEMPTY : errno);
    return FALSE;
  }
  return TRUE;
}

BOOL PathFileExistsW(LPCWSTR path) {
  struct stat st {};
  return StatPath(path, &st) ? TRUE : FALSE;
}

BOOL PathIsDirectoryW(LPCWSTR path) {
  struct stat st {};
  return StatPath(path, &st) && S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  struct stat st {};
  if (!StatPath(path, &st)) return INVALID_FILE_ATTRIBUTES;
  // Type and write permission come from the link target, but hidden is judged by the name in the
  // given path.
  return AttributesOf(st, platform::FileNamePart(path));
}

BOOL DeleteFileW(LPCWSTR path) {
  struct stat st {};
  if (!StatPath(path, &st)) return FALSE;
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A read-only file cannot be deleted, as on Windows.
  if (!(st.st_mode & S_IWUSR)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(NativePath(path).c_str()) != 0) {
    platform::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

namespace {
// Shared by CopyFileW and the cross-device case of MoveFileExW. It sets the last error itself on
// failure, so callers only pass the result on.
bool CopyFileContents(const std::string& from, const std::string& to, bool failIfExists) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    platform::SetLastErrorFromErrno(errno);
    return false;
  }
  struct stat st {};
  ::fstat(in, &st);
  if (S_ISDIR(st.st_mode)) {
    ::close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Copy into a temporary beside the target, then rename over it, so a
  // failed copy never leaves a half-written target.
  std::string tmp = to + ".part" + std::to_string(::getpid());
  // The new file starts with the source's permission bits, less those removed by the process
  // umask.
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    platform::SetLastErrorFromErrno(errno);
    ::close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof(buf));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may accept fewer bytes than asked. If 4096 of 65536 are taken, off becomes 4096 and
    // the next pass sends the remaining 61440.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  // errno has to be saved now, because the close calls below can overwrite the reason the copy
  // failed.
  int err = errno;
  ::close(in);
  // Some file systems report a write error only on close, so a failure here also counts as a
  // failed copy and keeps the target from being replaced.
  if (::close(out) != 0) ok = false, err = errno;
  if (ok && failIfExists) {
    // link() fails when the target exists, which makes the check atomic.
    if (::link(tmp.c_str(), to.c_str()) != 0) ok = false, err = errno;
    ::unlink(tmp.c_str());
  } else if (ok) {
    // Once renamed, the temporary name is gone, so only a failure needs the removal below.
    if (::rename(tmp.c_str(), to.c_str()) != 0) ok = false, err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    if (err == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else {
      platform::SetLastErrorFromErrno(err);
    }
  }
  return ok;
}
}  // namespace

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return CopyFileContents(NativePath(from), NativePath(to), failIfExists != FALSE) ? TRUE : FALSE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string f = NativePath(from), t = NativePath(to);
  struct stat st {};
  // lstat looks at the link itself, so a link is moved as a link, even one with no target.
  if (::lstat(f.c_str(), &st) != 0) {
    platform::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  if (!replace) {
    // renameat2 with RENAME_NOREPLACE keeps the existence check atomic.
    if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
    if (errno == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // EXDEV and EINVAL are passed on to the fallbacks below. They read errno from the failed
    // rename, so no call that could change it may be added in between.
    if (errno != EXDEV && errno != EINVAL) {
      platform::SetLastErrorFromErrno(errno);
      return FALSE;
    }
  } else if (::rename(f.c_str(), t.c_str()) == 0) {
    return TRUE;
  }
  // rename cannot cross file systems, so a file is copied and the source removed only after the
  // copy succeeded. Folders are not copied; they end at the bottom with the EXDEV error.
  if (errno == EXDEV && !S_ISDIR(st.st_mode)) {
    if (!CopyFileContents(f, t, !replace)) return FALSE;
    ::unlink(f.c_str());
    return TRUE;
  }
  if (errno == EINVAL && !replace) {
    // File system without RENAME_NOREPLACE: check, then rename.
    if (::access(t.c_str(), F_OK) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // EINVAL also arises when a folder is moved into itself. This second rename then fails again,
    // and its errno is the one reported below.
    if (::rename(f.c_str(), t.c_str()) == 0) return TRUE;
  }
  platform::SetLastErrorFromErrno(errno);
  return FALSE;
}

// Without the replace flag, an existing target makes the move fail with ERROR_ALREADY_EXISTS.
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  std::string p = directory && *directory ? NativePath(directory) : std::string(".");
  struct statvfs vfs {};
  if (::statvfs(p.c_str(), &vfs) != 0) {
    platform::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // f_bavail leaves out blocks reserved for privileged users, while f_bfree includes them, so the
  // caller's figure can be lower than the total free. Counts are in f_frsize units: 1000 blocks of
  // 4096 give 4096000 bytes. Each output pointer may be null.
  if (freeToCaller) freeToCaller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
  if (total) total->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
  if (totalFree) totalFree->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * vfs.f_frsize;
  return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !*pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring p = platform::NormalizeSeparators(pattern);
  while (p.size() > 1 && p.back() == L'/') p.pop_back();
  auto f = std::make_shared<FindObject>();
  size_t slash = p.rfind(L'/');
  // Wildcards are honoured in the last part only. "/a/b*.txt" searches "/a" for "b*.txt", "/b*"
  // searches the root, and "b*" searches the current folder.
  std::wstring mask = slash == std::wstring::npos ? p : p.substr(slash + 1);
  f->folder = slash == std::wstring::npos ? L"." : (slash == 0 ? L"/" : p.substr(0, slash));
  bool wild = mask.find_first_of(L"*?") != std::wstring::npos;
  if (!wild) {
    // A plain path: the entry itself.
    struct stat st {};
    if (::stat(NativePath(p).c_str(), &st) != 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    f->names.push_back(mask);
  } else {
    DIR* dir = ::opendir(NativePath(f->folder).c_str());
    if (!dir) {
      SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : platform::ErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
    // Put in first and skipped in the loop, so the two dot entries lead the list whatever order
    // readdir uses. The erase after the loop relies on them being the first two elements.
    f->names.push_back(L".");
    f->names.push_back(L"..");
    while (dirent* e = ::readdir(dir)) {
      std::wstring name = WidePath(e->d_name);
      if (name == L"." || name == L"..") continue;
      if (platform::MatchWildcard(mask, name)) f->names.push_back(name);
    }
    ::closedir(dir);
    if (!platform::MatchWildcard(mask, L".")) f->names.erase(f->names.begin(), f->names.begin() + 2);
  }
  // The position stays in the object, so FindNextFileW carries on after the entry returned here.
  // The object is registered only once an entry was filled; otherwise it is freed on return and
  // there is no handle to close.
  while (f->next < f->names.size()) {
    if (FillFindData(*f, f->names[f->next++], data)) return platform::detail::AddKernelObject(f);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  auto f = platform::detail::FindKernelObjectAs<FindObject>(find);
  if (!f || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  while (f->next < f->names.size()) {
    if (FillFindData(*f, f->names[f->next++], data)) return TRUE;
  }
  // This code marks the normal end of the list, as distinct from ERROR_INVALID_HANDLE for a bad
  // call.
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

BOOL FindClose(HANDLE find) {
  // The typed lookup comes first, so a handle that is not a search is refused before anything is
  // removed.
  if (!platform::detail::FindKernelObjectAs<FindObject>(find) || !platform::detail::RemoveKernelObject(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// path is both input and output, and its buffer must hold MAX_PATH characters. The joined text is
// built separately, so path keeps its old value when the result is too long.
BOOL PathAppendW(LPWSTR path, LPCWSTR more) {
  if (!path || !more) return FALSE;
  std::wstring joined = platform::JoinPath(path, more);
  if (!CopyTo(path, joined, MAX_PATH)) return FALSE;
  return TRUE;
}

BOOL PathRemoveFileSpecW(LPWSTR path) {
  if (!path) return FALSE;
  std::wstring p(path);
  size_t slash = p.find_last_of(L"/\\");
  if (slash == std::wstring::npos) {
    if (p.empty()) return FALSE;
    path[0] = 0;
    return TRUE;
  }
  // Keeps the slash when it is the root: "/a" becomes "/", while "/a/b" becomes "/a". A lone "/"
  // has nothing to remove and gives FALSE.
  size_t keep = slash == 0 ? 1 : slash;
  if (keep == p.size()) return FALSE;
  path[keep] = 0;
  return TRUE;
}

// Returns a pointer into the caller's string. A separator at the very end does not start a new
// name, so "/a/b/" gives "b/".
LPCWSTR PathFindFileNameW(LPCWSTR path) {
  if (!path) return path;
  LPCWSTR last = path;
  for (LPCWSTR p = path; *p; ++p)
    if ((*p == L'/' || *p == L'\\') && p[1]) last = p + 1;
  return last;
}

// A separator or space cancels an earlier dot, so "a.b/c" has no extension, while "x.tar.gz" gives
// ".gz". Without an extension the result points at the terminator, so a valid input never yields
// null.
LPCWSTR PathFindExtensionW(LPCWSTR path) {
  if (!path) return path;
  LPCWSTR dot = nullptr;
  LPCWSTR p = path;
  for (; *p; ++p) {
    if (*p == L'/' || *p == L'\\' || *p == L' ')
      dot = nullptr;
    else if (*p == L'.')
      dot = p;
  }
  return dot ? dot : p;
}
