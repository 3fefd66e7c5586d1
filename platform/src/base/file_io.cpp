/*
 * Reads a whole file into a string, and replaces a file by filling a temporary one and renaming it
 * over the target. The two signal failure differently: ReadWholeFile leaves the cause in errno,
 * while WriteFileAtomic passes it to the platform's last error. Once the temporary file exists,
 * each failure path unlinks it, and the target is touched only by the final rename.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <platform/fileio.h>
#include <platform/path.h>
#include <platform/types.h>

namespace platform::detail {

bool ReadWholeFile(const std::string& path, std::string* out) {
  out->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    // Set after close, which may itself change errno.
    errno = EISDIR;
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, bool sync, int forcedMode) {
  static std::atomic<unsigned> counter{0};
  // The process id separates processes and the counter separates calls within one. Keeping the
  // target's folder keeps the rename within one directory.
  std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  mode_t mode = 0644;
  struct stat st {};
  if (forcedMode >= 0)
    mode = static_cast<mode_t>(forcedMode) & 0777;
  else if (::stat(path.c_str(), &st) == 0)
    mode = st.st_mode & 0777;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    // With O_CREAT, ENOENT points at a missing folder rather than a missing file, so it is passed
    // on as ENOTDIR.
    platform::SetLastErrorFromErrno(errno == ENOENT ? ENOTDIR : errno);
    return false;
  }
  // The creation mode passes through the umask; a forced mode is exact.
  if (forcedMode >= 0 && ::fchmod(fd, mode) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    platform::SetLastErrorFromErrno(err);
    return false;
  }
  // write may take only part of the data; off marks where the next call resumes. Empty data skips
  // the loop and gives an empty file.
  size_t off = 0;
  while (off < data.size()) {
    ssize_t w = ::write(fd, data.data() + off, data.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      platform::SetLastErrorFromErrno(err);
      return false;
    }
    off += static_cast<size_t>(w);
  }
  if ((sync && ::fsync(fd) != 0) || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    platform::SetLastErrorFromErrno(err);
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    platform::SetLastErrorFromErrno(err);
    return false;
  }
  return true;
}

}  // namespace platform::detail

namespace platform {

bool ReplaceFileContents(std::wstring_view path, std::string_view data, int mode) {
  return detail::WriteFileAtomic(NativePath(path), std::string(data), true, mode);
}

}  // namespace platform
