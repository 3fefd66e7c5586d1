/*
 * Appends a bundle of resources to a program file and reads it back from there. WriteResourceFile
 * copies the program, then writes data, directory and footer while one running checksum covers the
 * first two. Open works backwards from the footer, checks the sum and only then parses the
 * directory into entries with absolute file offsets. Find, Read and CopyTo depend on an earlier
 * successful Open, and the latter two open the file again by its remembered path.
 */
#include "resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "fd.h"

namespace tarnel {

namespace {

constexpr std::string_view kMagic = "TARNRES1";
constexpr std::size_t kFooterSize = 32;
constexpr std::uint64_t kVersion = 1;
constexpr std::size_t kChunk = 1 << 16;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Reads errno, so it must be called before another system call can change it.
std::string SystemError(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// A write may take only part of the buffer, so the loop goes on from where it stopped; an
// interrupted call is repeated.
bool WriteAll(int fd, const void* buffer, std::size_t size) {
  const auto* in = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::write(fd, in, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Puts the lowest byte first whatever the machine's own order: 129 in four bytes becomes 81 00 00
// 00 in hexadecimal.
void Store(std::string* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Copies size bytes from offset of in to out, folding them into the CRC when given.
bool CopyRange(int in, std::uint64_t offset, std::uint64_t size, int out, uLong* crc) {
  // Working in pieces of 64 KiB keeps memory use the same for a resource of any size.
  std::string buffer(kChunk, '\0');
  while (size > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk));
    if (!ReadAt(in, buffer.data(), n, offset)) return false;
    if (crc) *crc = crc32(*crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
    // A negative out means that the range is only read and summed, as Open does to check the
    // bundle.
    if (out >= 0 && !WriteAll(out, buffer.data(), n)) return false;
    offset += n;
    size -= n;
  }
  return true;
}

}  // namespace

bool ResourceFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  // Cleared before anything can fail, so a failed Open leaves no entries of an earlier file
  // behind.
  entries_.clear();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    SetError(error, SystemError("cannot open", path));
    return false;
  }
  struct stat st {};
  // A file shorter than the footer is turned away here, which keeps the subtraction of kFooterSize
  // below from wrapping around.
  if (::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < kFooterSize) {
    SetError(error, "no resources in " + path);
    return false;
  }
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  std::array<unsigned char, kFooterSize> footer{};
  if (!ReadAt(fd.get(), footer.data(), footer.size(), fileSize - kFooterSize) ||
      std::memcmp(footer.data(), kMagic.data(), kMagic.size()) != 0) {
    SetError(error, "no resources in " + path);
    return false;
  }
  const std::uint64_t bundleSize = Load(footer.data() + 8, 8);
  const std::uint64_t directorySize = Load(footer.data() + 16, 8);
  const auto expectedCrc = static_cast<uLong>(Load(footer.data() + 24, 4));
  const std::uint64_t version = Load(footer.data() + 28, 4);
  // These bounds are what make the later arithmetic valid: the bundle fits before the footer, the
  // directory fits in the bundle, and its four-byte count can be read.
  if (version != kVersion || bundleSize > fileSize - kFooterSize || directorySize < 4 || directorySize > bundleSize) {
    SetError(error, "damaged resources in " + path);
    return false;
  }
  // With a file of 1000 bytes and a bundle of 200, the bundle starts at 1000 - 32 - 200 = 768.
  const std::uint64_t bundleStart = fileSize - kFooterSize - bundleSize;
  uLong crc = crc32(0, nullptr, 0);
  if (!CopyRange(fd.get(), bundleStart, bundleSize, -1, &crc) || crc != expectedCrc) {
    SetError(error, "damaged resources in " + path);
    return false;
  }

  std::string directory(directorySize, '\0');
  if (!ReadAt(fd.get(), directory.data(), directory.size(), bundleStart + bundleSize - directorySize)) {
    SetError(error, "damaged resources in " + path);
    return false;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(directory.data());
  const unsigned char* end = p + directory.size();
  const std::uint64_t dataSize = bundleSize - directorySize;
  std::uint64_t count = Load(p, 4);
  p += 4;
  std::vector<ResourceEntry> entries;
  // The count reaches zero only when each entry was read in full; a break leaves it above zero,
  // and that is the sign of damage tested after the loop.
  for (; count > 0; --count) {
    if (end - p < 2) break;
    const std::size_t typeLength = Load(p, 2);
    p += 2;
    // The 20 bytes after the type are the id (4), the offset (8) and the size (8).
    if (static_cast<std::size_t>(end - p) < typeLength + 20) break;
    ResourceEntry entry;
    entry.type.assign(reinterpret_cast<const char*>(p), typeLength);
    p += typeLength;
    entry.id = static_cast<std::uint32_t>(Load(p, 4));
    const std::uint64_t offset = Load(p + 4, 8);
    entry.size = Load(p + 12, 8);
    p += 20;
    // The offset is tested first so that the subtraction cannot wrap. With 100 bytes of data,
    // offset 90 and size 20 are refused because only 10 bytes remain.
    if (offset > dataSize || entry.size > dataSize - offset) break;
    // From here on the offset counts from the start of the file, so readers need not know where
    // the bundle lies.
    entry.offset = bundleStart + offset;
    entries.push_back(std::move(entry));
  }
  if (count != 0) {
    SetError(error, "damaged resource directory in " + path);
    return false;
  }
  // Entries are taken over only once the whole directory has proved sound.
  entries_ = std::move(entries);
  return true;
}

std::optional<ResourceEntry> ResourceFile::Find(std::string_view type, std::uint32_t id) const {
  // If two entries share type and id, the first in the directory wins.
  for (const ResourceEntry& entry : entries_) {
    if (entry.type == type && entry.id == id) return entry;
  }
  return std::nullopt;
}

bool ResourceFile::Read(const ResourceEntry& entry, std::string* data) const {
  // The entry's offset and size hold only as long as the file at this path is the one Open
  // examined.
  Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  data->assign(entry.size, '\0');
  return entry.size == 0 || ReadAt(fd.get(), data->data(), data->size(), entry.offset);
}

bool ResourceFile::CopyTo(const ResourceEntry& entry, const std::string& path, std::string* error) const {
  Fd in(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    SetError(error, SystemError("cannot open", path_));
    return false;
  }
  // O_NOFOLLOW makes the call fail when the last part of the path is a symbolic link, so nothing
  // is written through one. The owner-only mode applies just to a newly created file.
  Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) {
    SetError(error, SystemError("cannot create", path));
    return false;
  }
  // The sync brings out write errors that the system would otherwise report only after the copy
  // had been called a success.
  if (!CopyRange(in.get(), entry.offset, entry.size, out.get(), nullptr) || ::fsync(out.get()) != 0) {
    SetError(error, SystemError("cannot write", path));
    return false;
  }
  return true;
}

bool WriteResourceFile(const std::string& program, const std::vector<ResourceInput>& resources,
                       const std::string& output, std::string* error) {
  Fd in(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    SetError(error, SystemError("cannot open", program));
    return false;
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) {
    SetError(error, SystemError("cannot read", program));
    return false;
  }
  // The result grows under a neighbouring name and is renamed at the end, so output never shows a
  // half-written file.
  const std::string partial = output + ".part";
  ::unlink(partial.c_str());
  // Removes the partial file on each early return. It holds a reference to partial, which must
  // therefore be declared before it.
  struct RemoveUnlessDone {
    const std::string& path;
    bool done = false;
    ~RemoveUnlessDone() {
      if (!done) ::unlink(path.c_str());
    }
  } cleanup{partial};
  // O_EXCL refuses a file that has appeared under this name since the unlink.
  Fd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755));
  if (out.get() < 0) {
    SetError(error, SystemError("cannot create", partial));
    return false;
  }
  // The program is copied whole; a bundle already at its end would come along as ordinary bytes,
  // and Open looks only at the last footer.
  if (!CopyRange(in.get(), 0, static_cast<std::uint64_t>(st.st_size), out.get(), nullptr)) {
    SetError(error, SystemError("cannot copy", program));
    return false;
  }

  uLong crc = crc32(0, nullptr, 0);
  std::string directory;
  Store(&directory, resources.size(), 4);
  // Counts from the start of the bundle: resources of 10 and 5 bytes get offsets 0 and 10, and the
  // final value 15 is the size of all data.
  std::uint64_t offset = 0;
  for (const ResourceInput& resource : resources) {
    Fd data(::open(resource.file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat ds {};
    // The directory stores the type's length in two bytes, so 65535 is the longest type it can
    // describe.
    if (data.get() < 0 || ::fstat(data.get(), &ds) != 0 || resource.type.size() > 0xFFFF) {
      SetError(error, SystemError("cannot read", resource.file));
      return false;
    }
    const auto size = static_cast<std::uint64_t>(ds.st_size);
    if (!CopyRange(data.get(), 0, size, out.get(), &crc)) {
      SetError(error, SystemError("cannot copy", resource.file));
      return false;
    }
    Store(&directory, resource.type.size(), 2);
    directory += resource.type;
    Store(&directory, resource.id, 4);
    Store(&directory, offset, 8);
    Store(&directory, size, 8);
    offset += size;
  }
  // The sum continues over the directory in the same order as the bytes lie in the file, because
  // Open sums the bundle in one pass.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(directory.data()), static_cast<uInt>(directory.size()));
  std::string footer(kMagic);
  Store(&footer, offset + directory.size(), 8);
  Store(&footer, directory.size(), 8);
  Store(&footer, crc, 4);
  Store(&footer, kVersion, 4);
  // The mode given at creation is cut down by the process's umask, so it is set again here. The
  // rename comes last, when all bytes are written.
  if (!WriteAll(out.get(), directory.data(), directory.size()) || !WriteAll(out.get(), footer.data(), footer.size()) ||
      ::fchmod(out.get(), 0755) != 0 || ::rename(partial.c_str(), output.c_str()) != 0) {
    SetError(error, SystemError("cannot write", output));
    return false;
  }
  cleanup.done = true;
  return true;
}

}  // namespace tarnel
