// Shared helpers of the fuzz targets: one temporary folder per process that
// also serves as the home of everything the platform layer keeps (documents,
// settings, the registry store), so that no run touches the real home.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

#define FUZZ_CHECK(cond)                         \
  do {                                           \
    if (!(cond)) ::fuzz::Fail(#cond);            \
  } while (0)

// The process's temporary folder, made on first use and removed at exit
// (kept alive until then: the exit handler runs after static destructors of
// objects made later).
inline const std::string& TempFolder() {
  static const std::string* const folder = [] {
    // Memory-backed when there is such a folder: writers sync their files,
    // which on a disk would dominate every run.
    std::error_code error;
    const std::filesystem::path base = ::access("/dev/shm", W_OK) == 0
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path(error);
    std::string pattern = (base / "morvia-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) Fail("mkdtemp");
    auto* made = new std::string(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(TempFolder(), ignored);
    });
    return made;
  }();
  return *folder;
}

// Points the platform's home, settings and registry store into the temporary
// folder. Call before anything reads them (LLVMFuzzerInitialize).
inline void UseTempHome() {
  const std::string& home = TempFolder();
  ::setenv("MORVIA_HOME", home.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  ::setenv("MORVIA_REGISTRY_FILE", (home + "/registry.ini").c_str(), 1);
}

inline bool WriteFile(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Reads fuzzer bytes as a sequence of parts: a selector byte, then slices.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(reinterpret_cast<const char*>(data)), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? static_cast<uint8_t>(data_[pos_++]) : 0; }
  // The bytes up to the next separator (0xFF 0xFE) or the end.
  std::string_view Part() {
    const std::string_view rest(data_ + pos_, size_ - pos_);
    const size_t sep = rest.find("\xFF\xFE");
    const std::string_view part = rest.substr(0, sep);
    pos_ += sep == std::string_view::npos ? rest.size() : sep + 2;
    return part;
  }
  std::string_view Rest() {
    const std::string_view rest(data_ + pos_, size_ - pos_);
    pos_ = size_;
    return rest;
  }

 private:
  const char* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Wide text straight from the bytes, four at a time (any value, even ones
// that are no character), for parsers that take wide text from elsewhere.
inline std::wstring RawWide(std::string_view bytes) {
  std::wstring out(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(wchar_t));
  return out;
}

}  // namespace fuzz
