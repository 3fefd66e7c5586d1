#include "folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fd.h"

namespace tarnel {

namespace {

// A folder on the way down: its name in its parent and who it is, so that
// the way back up through ".." can be checked to be the way we came.
struct Level {
  std::string name;
  dev_t dev;
  ino_t ino;
};

std::string PathOf(const std::string& root, const std::vector<Level>& levels, const std::string& name = {}) {
  std::string path = root;
  for (const Level& level : levels) path += "/" + level.name;
  if (!name.empty()) path += "/" + name;
  return path;
}

bool Fail(std::string* problem, const std::string& path, int error) {
  if (problem) *problem = "cannot remove " + path + ": " + std::strerror(error);
  return false;
}

// Removes every entry of the open folder but its sub-folders; the first
// sub-folder goes to folder (empty when there is none). The folder's
// descriptor stays open; the listing uses one more only while it reads.
bool RemoveFilesAndFindFolder(int at, std::string* folder, int* error, std::string* failed) {
  folder->clear();
  const int listed = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (!dir) {
    if (listed >= 0) ::close(listed);
    *error = errno;
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      *error = errno;
      *failed = name;
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      if (folder->empty()) *folder = name;
      continue;
    }
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) ::fchmodat(at, name.c_str(), st.st_mode | S_IWUSR, 0);
    if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) {
      *error = errno;
      *failed = name;
      return false;
    }
  }
  return true;
}

}  // namespace

// Walks the tree depth first holding one descriptor, whatever its depth: it
// goes down by opening a sub-folder relative to the current one and closing
// that, and back up through "..", checked against the folder it came from.
bool DeleteFolder(const std::string& path, std::string* problem) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), st.st_mode | S_IRWXU);
  Fd current(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (current.get() < 0) return Fail(problem, path, errno);
  if (::fstat(current.get(), &st) != 0) return Fail(problem, path, errno);
  const Level top{"", st.st_dev, st.st_ino};
  std::vector<Level> levels;  // below the top folder, down to the current one

  for (;;) {
    std::string folder, failed;
    int error = 0;
    if (!RemoveFilesAndFindFolder(current.get(), &folder, &error, &failed)) {
      return Fail(problem, PathOf(path, levels, failed), error);
    }
    if (!folder.empty()) {
      // Down one level.
      if (::fstatat(current.get(), folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Fail(problem, PathOf(path, levels, folder), errno);
      }
      if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmodat(current.get(), folder.c_str(), st.st_mode | S_IRWXU, 0);
      Fd child(::openat(current.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.get() < 0 || ::fstat(child.get(), &st) != 0) return Fail(problem, PathOf(path, levels, folder), errno);
      levels.push_back({folder, st.st_dev, st.st_ino});
      current = std::move(child);
      continue;
    }
    if (levels.empty()) break;
    // The current folder is empty: up one level, then remove it.
    const Level& parentId = levels.size() >= 2 ? levels[levels.size() - 2] : top;
    Fd parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0 || ::fstat(parent.get(), &st) != 0) return Fail(problem, PathOf(path, levels), errno);
    if (st.st_dev != parentId.dev || st.st_ino != parentId.ino) {
      // Moved while we were inside: never remove anything elsewhere.
      return Fail(problem, PathOf(path, levels), ESTALE);
    }
    current = std::move(parent);
    const std::string name = levels.back().name;
    if (::unlinkat(current.get(), name.c_str(), AT_REMOVEDIR) != 0) {
      const int removeError = errno;
      levels.pop_back();
      return Fail(problem, PathOf(path, levels, name), removeError);
    }
    levels.pop_back();
  }
  current.reset();
  if (::rmdir(path.c_str()) != 0) return Fail(problem, path, errno);
  return true;
}

}  // namespace tarnel
