// Resources carried inside the installer's own file. The program is built
// without them; the packer appends a bundle at its end:
//
//   [data of each resource][directory][footer]
//   directory: u32 count, then per resource: u16 type length, type bytes,
//              u32 id, u64 offset (from the start of the bundle), u64 size
//   footer (32 bytes): "TARNRES1", u64 bundle size (data + directory),
//              u64 directory size, u32 CRC-32 of data + directory, u32 version 1
//
// All numbers little-endian. The footer's checksum guards the whole bundle,
// so a truncated or damaged installer is refused rather than half used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The resources the installer uses, by type and id.
inline constexpr std::string_view kPackageType = "PKG";
inline constexpr std::uint32_t kPackageId = 129;
inline constexpr std::string_view kFrameType = "BITMAP";
inline constexpr std::uint32_t kFrameId = 132;
// The animation: an animated image, or a horizontal strip of square frames.
inline constexpr std::string_view kAnimationType = "GIF";
inline constexpr std::uint32_t kAnimationId = 134;

struct ResourceEntry {
  std::string type;
  std::uint32_t id = 0;
  std::uint64_t offset = 0;  // in the file
  std::uint64_t size = 0;
};

class ResourceFile {
 public:
  // Reads and checks the bundle at the end of the file. False, with the
  // reason, when the file has none or it is damaged.
  bool Open(const std::string& path, std::string* error = nullptr);

  std::optional<ResourceEntry> Find(std::string_view type, std::uint32_t id) const;
  // The whole resource in memory (for the small pictures).
  bool Read(const ResourceEntry& entry, std::string* data) const;
  // Writes the resource to a new file (created or overwritten, written whole).
  bool CopyTo(const ResourceEntry& entry, const std::string& path, std::string* error = nullptr) const;

  const std::vector<ResourceEntry>& entries() const { return entries_; }

 private:
  std::string path_;
  std::vector<ResourceEntry> entries_;
};

struct ResourceInput {
  std::string type;
  std::uint32_t id = 0;
  std::string file;  // the content
};

// Copies the program and appends the resources; the result is executable.
bool WriteResourceFile(const std::string& program, const std::vector<ResourceInput>& resources,
                       const std::string& output, std::string* error = nullptr);

}  // namespace tarnel
