#include "folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace tarnel {

namespace {

// Empties the folder open as fd (which this call owns and closes).
bool EmptyFolder(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int at = ::dirfd(dir);
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmodat(at, name.c_str(), st.st_mode | S_IRWXU, 0);
      const int child = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || !EmptyFolder(child) || ::unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0) {
        ok = false;
        break;
      }
    } else {
      if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) ::fchmodat(at, name.c_str(), st.st_mode | S_IWUSR, 0);
      if (::unlinkat(at, name.c_str(), 0) != 0) {
        ok = false;
        break;
      }
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

bool DeleteFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), st.st_mode | S_IRWXU);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !EmptyFolder(fd)) return false;
  return ::rmdir(path.c_str()) == 0;
}

}  // namespace tarnel
