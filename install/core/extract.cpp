#include "extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fd.h"
#include "paths.h"

namespace tarnel {

namespace {

constexpr std::size_t kReadBlock = 16 * 1024;

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

struct Failure {
  int code;
  std::string reason;
};

ArchivePtr OpenArchive(const std::string& package, int* error) {
  ArchivePtr a(archive_read_new());
  archive_read_support_format_7zip(a.get());
  archive_read_support_filter_none(a.get());
  if (archive_read_open_filename(a.get(), package.c_str(), kReadBlock) != ARCHIVE_OK) {
    *error = archive_errno(a.get()) > 0 ? archive_errno(a.get()) : kExtractDamaged;
    return nullptr;
  }
  return a;
}

std::string ErrorText(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

const char* EntryName(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  return name ? name : archive_entry_pathname(entry);
}

// Writes below one folder, opened once, without ever following a link on the
// way: every folder is opened relative to its parent with O_NOFOLLOW.
class FolderWriter {
 public:
  explicit FolderWriter(Fd root) : root_(std::move(root)) {}

  // The folder holding the last name of the path, created as needed.
  int Parent(const std::vector<std::string>& names, Failure* failure) {
    const std::vector<std::string> folders(names.begin(), names.end() - 1);
    if (cached_.get() >= 0 && folders == cachedNames_) return cached_.get();
    cached_.reset();
    cachedNames_.clear();
    Fd current;
    for (const std::string& name : folders) {
      const int at = current.get() >= 0 ? current.get() : root_.get();
      Fd next = OpenFolder(at, name, 0700, failure);
      if (next.get() < 0) return -1;
      current = std::move(next);
    }
    if (current.get() < 0) current = Fd(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
    cached_ = std::move(current);
    cachedNames_ = folders;
    return cached_.get();
  }

  static Fd OpenFolder(int at, const std::string& name, mode_t mode, Failure* failure) {
    if (::mkdirat(at, name.c_str(), mode) != 0 && errno != EEXIST) {
      *failure = {kExtractWriteFailed, "cannot create folder " + name + ": " + std::strerror(errno)};
      return Fd();
    }
    Fd fd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
      // A link or a file where a folder belongs: following it could lead out.
      *failure = {errno == ELOOP || errno == ENOTDIR ? kExtractRefused : kExtractWriteFailed,
                  "cannot open folder " + name + ": " + std::strerror(errno)};
    }
    return fd;
  }

  // Removes whatever non-folder sits at the name, so that a new entry never
  // writes through an old link.
  static void RemoveOld(int parent, const std::string& name) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      ::unlinkat(parent, name.c_str(), 0);
    }
  }

 private:
  Fd root_;
  Fd cached_;
  std::vector<std::string> cachedNames_;
};

bool WriteData(archive* a, int fd, std::int64_t expected, Failure* failure) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  std::int64_t written = 0;
  for (;;) {
    const int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    // The reader checks an entry's CRC once its data has been read to the
    // end and reports a mismatch as a mere warning: damaged data is still
    // damaged, so every answer but OK fails the entry.
    if (r != ARCHIVE_OK) {
      *failure = {kExtractDamaged, std::string("damaged data: ") + ErrorText(a)};
      return false;
    }
    if (offset != written && ::lseek(fd, offset, SEEK_SET) < 0) {
      *failure = {kExtractWriteFailed, std::strerror(errno)};
      return false;
    }
    const char* p = static_cast<const char*>(block);
    std::size_t left = size;
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *failure = {kExtractWriteFailed, std::string("cannot write: ") + std::strerror(errno)};
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    written = offset + static_cast<std::int64_t>(size);
  }
  if (expected >= 0 && written != expected && ::ftruncate(fd, expected) != 0) {
    *failure = {kExtractWriteFailed, std::strerror(errno)};
    return false;
  }
  return true;
}

// The archive's signature header: the signature, the version, the CRC of the
// start header (the next 20 bytes) and the start header: where the next
// header lies after the signature header, its size and its CRC. The reader
// trusts these fields, so a package whose header was damaged in them would
// otherwise be extracted as if it were whole.
bool CheckSignatureHeader(int fd, std::uint64_t fileSize, Failure* failure) {
  constexpr std::size_t kSignatureHeaderSize = 32;
  static constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  std::array<unsigned char, kSignatureHeaderSize> head{};
  if (fileSize < kSignatureHeaderSize || !ReadAt(fd, head.data(), head.size(), 0) ||
      std::memcmp(head.data(), kSignature, sizeof kSignature) != 0) {
    *failure = {kExtractDamaged, "damaged package: not a 7z archive"};
    return false;
  }
  const std::uint32_t startCrc = static_cast<std::uint32_t>(Load(&head[8], 4));
  if (::crc32(0, &head[12], 20) != startCrc) {
    *failure = {kExtractDamaged, "damaged package: the start header does not match its checksum"};
    return false;
  }
  const std::uint64_t nextOffset = Load(&head[12], 8);
  const std::uint64_t nextSize = Load(&head[20], 8);
  const std::uint32_t nextCrc = static_cast<std::uint32_t>(Load(&head[28], 4));
  const std::uint64_t room = fileSize - kSignatureHeaderSize;
  if (nextSize == 0 || nextOffset > room || nextSize > room - nextOffset) {
    *failure = {kExtractDamaged, "damaged package: the next header lies outside the file"};
    return false;
  }
  std::vector<unsigned char> block(kReadBlock);
  uLong crc = ::crc32(0, nullptr, 0);
  for (std::uint64_t done = 0; done < nextSize;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), nextSize - done));
    if (!ReadAt(fd, block.data(), n, kSignatureHeaderSize + nextOffset + done)) {
      *failure = {kExtractDamaged, "damaged package: the next header cannot be read"};
      return false;
    }
    crc = ::crc32(crc, block.data(), static_cast<uInt>(n));
    done += n;
  }
  if (crc != nextCrc) {
    *failure = {kExtractDamaged, "damaged package: the next header does not match its checksum"};
    return false;
  }
  return true;
}

// Opens the package and checks its signature header; 0 when it is whole, else
// a system error number (could not be opened) or kExtractDamaged.
int CheckPackage(const std::string& package, Failure* failure) {
  Fd file(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
    const int error = errno;
    *failure = {error, "cannot open " + package};
    return error;
  }
  if (!CheckSignatureHeader(file.get(), static_cast<std::uint64_t>(info.st_size), failure)) return failure->code;
  return 0;
}

bool ExtractEntry(archive* a, archive_entry* entry, FolderWriter& writer, std::size_t destinationLength,
                  Failure* failure) {
  const char* rawName = EntryName(entry);
  const std::string name = rawName ? rawName : "";
  const std::vector<std::string> names = SplitEntryPath(name);
  if (names.empty() || destinationLength + 1 + name.size() > kMaxPathLength) {
    *failure = {kExtractRefused, "refused entry \"" + name + "\""};
    return false;
  }
  const int parent = writer.Parent(names, failure);
  if (parent < 0) return false;
  const std::string& leaf = names.back();
  const mode_t perm = archive_entry_perm(entry) & 0777;

  // A hard link would give a name a second place, where a relative link
  // target means something else; the package never needs one.
  if (archive_entry_hardlink(entry)) {
    *failure = {kExtractRefused, "refused hard link \"" + name + "\""};
    return false;
  }

  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: {
      Fd folder = FolderWriter::OpenFolder(parent, leaf, 0700, failure);
      if (folder.get() < 0) return false;
      ::fchmod(folder.get(), perm | 0700);
      return true;
    }
    case AE_IFLNK: {
      const char* target = archive_entry_symlink_utf8(entry);
      if (!target) target = archive_entry_symlink(entry);
      if (!target || !LinkStaysInside(names, target)) {
        *failure = {kExtractRefused, "refused link \"" + name + "\" -> \"" + (target ? target : "") + "\""};
        return false;
      }
      FolderWriter::RemoveOld(parent, leaf);
      if (::symlinkat(target, parent, leaf.c_str()) != 0) {
        *failure = {kExtractWriteFailed, "cannot create link " + name + ": " + std::strerror(errno)};
        return false;
      }
      return true;
    }
    case AE_IFREG: {
      FolderWriter::RemoveOld(parent, leaf);
      Fd file(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (file.get() < 0) {
        *failure = {kExtractWriteFailed, "cannot create " + name + ": " + std::strerror(errno)};
        return false;
      }
      const std::int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
      if (!WriteData(a, file.get(), size, failure)) return false;
      // Owner reading stays, so that the wizard can copy every file.
      if (::fchmod(file.get(), perm | 0400) != 0 || ::close(file.release()) != 0) {
        *failure = {kExtractWriteFailed, "cannot finish " + name + ": " + std::strerror(errno)};
        return false;
      }
      return true;
    }
    default:
      *failure = {kExtractRefused, "refused special file \"" + name + "\""};
      return false;
  }
}

}  // namespace

int ExtractPackage(const std::string& package, const std::string& destination, const ProgressFn& progress,
                   std::string* reason) {
  auto fail = [&](int code, std::string text) {
    if (reason) *reason = std::move(text);
    return code;
  };
  // The entry count first: the headers of a 7z archive sit together, so
  // counting them reads no data.
  // The checksums of the signature header first: the reader does not look
  // at them.
  {
    Failure failure{0, {}};
    if (const int checked = CheckPackage(package, &failure); checked != 0) return fail(checked, failure.reason);
  }
  int error = 0;
  std::size_t count = 0;
  {
    ArchivePtr a = OpenArchive(package, &error);
    if (!a) return fail(error, "cannot open " + package);
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) ++count;
    if (r != ARCHIVE_EOF) return fail(kExtractDamaged, std::string("damaged package: ") + ErrorText(a.get()));
  }

  ArchivePtr a = OpenArchive(package, &error);
  if (!a) return fail(error, "cannot open " + package);
  Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return fail(kExtractWriteFailed, "cannot open " + destination);
  FolderWriter writer(std::move(root));
  for (std::size_t i = 0; i < count; ++i) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      return fail(kExtractDamaged, std::string("damaged package: ") + ErrorText(a.get()));
    }
    Failure failure{0, {}};
    if (!ExtractEntry(a.get(), entry, writer, destination.size(), &failure)) return fail(failure.code, failure.reason);
    if (progress) progress(static_cast<int>(i * 100 / count));
  }
  return 0;
}

}  // namespace tarnel
