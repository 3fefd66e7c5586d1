#include "extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <lzma.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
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

bool WriteData(archive* a, int fd, std::int64_t expected, std::int64_t limit, Failure* failure) {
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
    if (offset < 0 || offset + static_cast<std::int64_t>(size) > limit) {
      *failure = {kExtractRefused, "an entry of more than " + std::to_string(limit) + " bytes"};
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

// --- The encoded header ------------------------------------------------------
// A 7z archive's directory is usually packed: the next header is then only an
// "encoded header", which says where the packed directory lies, how it was
// packed, its unpacked size and the unpacked bytes' CRC. The reader decodes
// it as far as it needs and does not notice damage at the packed stream's
// end (the range coder's last bytes), so the installer decodes it here, as a
// whole, and checks that the packed stream ends cleanly, where it should, and
// that what it gives matches its CRC.
constexpr unsigned char kEncodedHeader = 0x17;
constexpr std::uint64_t kMaxEncodedHeader = 4096;           // an encoded header is a few dozen bytes
constexpr std::uint64_t kMaxHeaderSize = 64 * 1024 * 1024;  // the unpacked directory

// Reads the fields of an encoded header, refusing anything out of bounds.
class HeaderReader {
 public:
  explicit HeaderReader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  bool Byte(unsigned char* out) {
    if (at_ >= bytes_.size()) return false;
    *out = bytes_[at_++];
    return true;
  }
  bool Expect(unsigned char value) {
    unsigned char b = 0;
    return Byte(&b) && b == value;
  }
  bool Peek(unsigned char* out) const {
    if (at_ >= bytes_.size()) return false;
    *out = bytes_[at_];
    return true;
  }
  // 7z's variable-length number: the leading one bits of the first byte
  // say how many bytes follow.
  bool Number(std::uint64_t* out) {
    unsigned char first = 0;
    if (!Byte(&first)) return false;
    std::uint64_t value = 0;
    unsigned char mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        *out = value | (static_cast<std::uint64_t>(first & (mask - 1)) << (8 * i));
        return true;
      }
      unsigned char b = 0;
      if (!Byte(&b)) return false;
      value |= static_cast<std::uint64_t>(b) << (8 * i);
      mask = static_cast<unsigned char>(mask >> 1);
    }
    *out = value;
    return true;
  }
  bool Bytes(std::size_t n, std::vector<unsigned char>* out) {
    if (n > bytes_.size() - at_) return false;
    out->assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return true;
  }
  // An optional digest list of one item: "all defined", or a bit vector, then a CRC.
  bool Digest(bool* defined, std::uint32_t* crc) {
    unsigned char all = 0, bits = 0;
    if (!Byte(&all)) return false;
    if (all == 0 && !Byte(&bits)) return false;
    *defined = all != 0 || (bits & 0x80) != 0;
    if (!*defined) return true;
    std::vector<unsigned char> b;
    if (!Bytes(4, &b)) return false;
    *crc = static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<unsigned char>& bytes_;
  std::size_t at_ = 0;
};

struct EncodedHeader {
  std::uint64_t packPosition = 0;
  std::uint64_t packSize = 0;
  bool packCrcDefined = false;
  std::uint32_t packCrc = 0;
  std::vector<unsigned char> coder;       // the method id
  std::vector<unsigned char> properties;  // its properties
  std::uint64_t unpackSize = 0;
  bool crcDefined = false;
  std::uint32_t crc = 0;
};

// The encoded header of one packed stream and one folder of one coder: what
// 7-Zip writes (LZMA, or LZMA2, or stored). Anything else cannot be checked
// and is refused.
bool ParseEncodedHeader(const std::vector<unsigned char>& bytes, EncodedHeader* h, std::string* why) {
  HeaderReader r(bytes);
  std::uint64_t count = 0;
  unsigned char id = 0, flags = 0;
  if (!r.Expect(kEncodedHeader) || !r.Expect(0x06) || !r.Number(&h->packPosition) || !r.Number(&count) || count != 1)
    return *why = "its pack information is malformed", false;
  if (!r.Expect(0x09) || !r.Number(&h->packSize) || !r.Peek(&id)) return *why = "its pack sizes are malformed", false;
  if (id == 0x0A && (!r.Byte(&id) || !r.Digest(&h->packCrcDefined, &h->packCrc)))
    return *why = "its pack digest is malformed", false;
  if (!r.Expect(0x00) || !r.Expect(0x07) || !r.Expect(0x0B) || !r.Number(&count) || count != 1 || !r.Expect(0x00))
    return *why = "its folder information is malformed", false;
  if (!r.Number(&count) || count != 1 || !r.Byte(&flags) || (flags & 0xD0) != 0 || !r.Bytes(flags & 0x0F, &h->coder))
    return *why = "it is packed in a way that cannot be checked", false;
  if (flags & 0x20) {
    std::uint64_t size = 0;
    if (!r.Number(&size) || size > 64 || !r.Bytes(static_cast<std::size_t>(size), &h->properties))
      return *why = "its coder properties are malformed", false;
  }
  if (!r.Expect(0x0C) || !r.Number(&h->unpackSize) || !r.Peek(&id))
    return *why = "its unpacked size is malformed", false;
  if (id == 0x0A && (!r.Byte(&id) || !r.Digest(&h->crcDefined, &h->crc)))
    return *why = "its digest is malformed", false;
  if (!r.Expect(0x00) || !r.Expect(0x00) || !r.AtEnd()) return *why = "it does not end where it should", false;
  if (!h->crcDefined) return *why = "it has no checksum", false;
  return true;
}

// Unpacks the stream with the coder: true only when it gives exactly
// unpackSize bytes and the packed stream ends cleanly after all of its bytes.
bool UnpackHeader(const EncodedHeader& h, const std::vector<unsigned char>& packed, std::vector<unsigned char>* out) {
  static const std::vector<unsigned char> kCopy = {0x00}, kLzma = {0x03, 0x01, 0x01}, kLzma2 = {0x21};
  if (h.coder == kCopy) {
    *out = packed;
    return out->size() == h.unpackSize;
  }
  lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_filter decoded{h.coder == kLzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr};
  if ((h.coder != kLzma && h.coder != kLzma2) ||
      lzma_properties_decode(&decoded, nullptr, h.properties.data(), h.properties.size()) != LZMA_OK)
    return false;
  std::unique_ptr<lzma_options_lzma, void (*)(void*)> options(static_cast<lzma_options_lzma*>(decoded.options),
                                                              &std::free);
  if (h.coder == kLzma) {
    // The size is known: the stream must end exactly there, the range
    // coder finished (an end marker after it is allowed, as in 7z files).
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options->ext_size_low = static_cast<std::uint32_t>(h.unpackSize);
    options->ext_size_high = static_cast<std::uint32_t>(h.unpackSize >> 32);
    filters[0].id = LZMA_FILTER_LZMA1EXT;
  } else {
    filters[0].id = LZMA_FILTER_LZMA2;
  }
  filters[0].options = options.get();
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return false;
  out->assign(static_cast<std::size_t>(h.unpackSize) + 1, 0);
  stream.next_in = packed.data();
  stream.avail_in = packed.size();
  stream.next_out = out->data();
  stream.avail_out = out->size();
  const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
  const bool whole = result == LZMA_STREAM_END && stream.total_in == packed.size() && stream.total_out == h.unpackSize;
  lzma_end(&stream);
  out->resize(static_cast<std::size_t>(h.unpackSize));
  return whole;
}

bool CheckEncodedHeader(int fd, std::uint64_t fileSize, const std::vector<unsigned char>& next, Failure* failure) {
  constexpr std::uint64_t kSignatureHeaderSize = 32;
  EncodedHeader h;
  std::string why;
  if (!ParseEncodedHeader(next, &h, &why)) {
    *failure = {kExtractDamaged, "damaged package: the encoded header is unusable: " + why};
    return false;
  }
  const std::uint64_t room = fileSize - kSignatureHeaderSize;
  if (h.packSize == 0 || h.packSize > kMaxHeaderSize || h.packPosition > room || h.packSize > room - h.packPosition ||
      h.unpackSize > kMaxHeaderSize) {
    *failure = {kExtractDamaged, "damaged package: the encoded header's stream lies outside the file"};
    return false;
  }
  std::vector<unsigned char> packed(static_cast<std::size_t>(h.packSize));
  if (!ReadAt(fd, packed.data(), packed.size(), kSignatureHeaderSize + h.packPosition)) {
    *failure = {kExtractDamaged, "damaged package: the encoded header's stream cannot be read"};
    return false;
  }
  if (h.packCrcDefined && ::crc32(0, packed.data(), static_cast<uInt>(packed.size())) != h.packCrc) {
    *failure = {kExtractDamaged, "damaged package: the encoded header's packed stream does not match its checksum"};
    return false;
  }
  std::vector<unsigned char> header;
  if (!UnpackHeader(h, packed, &header)) {
    *failure = {kExtractDamaged, "damaged package: the encoded header's packed stream is damaged"};
    return false;
  }
  if (::crc32(0, header.data(), static_cast<uInt>(header.size())) != h.crc) {
    *failure = {kExtractDamaged, "damaged package: the encoded header does not match its checksum"};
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
  if (nextSize > kMaxEncodedHeader) return true;  // a plain header of a large archive, covered by its checksum
  std::vector<unsigned char> next(static_cast<std::size_t>(nextSize));
  if (!ReadAt(fd, next.data(), next.size(), kSignatureHeaderSize + nextOffset)) {
    *failure = {kExtractDamaged, "damaged package: the next header cannot be read"};
    return false;
  }
  return next[0] != kEncodedHeader || CheckEncodedHeader(fd, fileSize, next, failure);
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
                  const ExtractLimits& limits, Failure* failure) {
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
      if (size > limits.maxEntryBytes) {
        *failure = {kExtractRefused, "refused entry \"" + name + "\": " + std::to_string(size) + " bytes"};
        return false;
      }
      if (!WriteData(a, file.get(), size, limits.maxEntryBytes, failure)) return false;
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
                   std::string* reason, const ExtractLimits& limits) {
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
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
      if (++count > limits.maxEntries)
        return fail(kExtractRefused, "more than " + std::to_string(limits.maxEntries) + " entries");
      const char* name = EntryName(entry);
      if (SplitEntryPath(name ? name : "").size() > limits.maxDepth)
        return fail(kExtractRefused, std::string("entry nested too deep: ") + (name ? name : ""));
    }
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
    if (!ExtractEntry(a.get(), entry, writer, destination.size(), limits, &failure))
      return fail(failure.code, failure.reason);
    if (progress) progress(static_cast<int>(i * 100 / count));
  }
  return 0;
}

}  // namespace tarnel
