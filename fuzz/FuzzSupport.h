// Shared helpers of the fuzz targets: one temporary folder per process that
// also serves as the home of everything the platform layer keeps (documents,
// settings, the registry store), so that no run touches the real home.
#pragma once

#include <sys/mman.h>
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

#define FUZZ_CHECK(cond)              \
  do {                                \
    if (!(cond)) ::fuzz::Fail(#cond); \
  } while (0)

// The process's temporary folder, made on first use and removed at exit
// (kept alive until then: the exit handler runs after static destructors of
// objects made later).
inline const std::string& TempFolder() {
  static const std::string* const folder = [] {
    // Memory-backed when there is such a folder: writers sync their files,
    // which on a disk would dominate every run.
    std::error_code error;
    const std::filesystem::path base = ::access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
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

// Faults found by these targets are checked by default now that they are
// mended; MORVIA_FUZZ_OPEN_FAULTS=0 steers around them again (each target
// says which), for hunting something new while one of them is open.
inline bool CheckOpenFaults() {
  static const bool on = [] {
    const char* v = std::getenv("MORVIA_FUZZ_OPEN_FAULTS");
    return !(v && *v == '0');
  }();
  return on;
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

// A NUL-terminated copy of the bytes followed by `padding` more NULs and
// then an inaccessible page: a parser that reads past the end faults at
// once, whatever lies behind it, even in code built without the sanitizers.
class GuardedText {
 public:
  explicit GuardedText(std::string_view bytes, size_t padding = 0) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t used = bytes.size() + 1 + padding;
    const size_t pages = (used + page - 1) / page;
    size_ = (pages + 1) * page;
    void* base = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) Fail("mmap");
    base_ = static_cast<char*>(base);
    if (::mprotect(base_ + pages * page, page, PROT_NONE) != 0) Fail("mprotect");
    text_ = base_ + pages * page - used;
    if (!bytes.empty()) std::memcpy(text_, bytes.data(), bytes.size());
    std::memset(text_ + bytes.size(), 0, 1 + padding);
  }
  ~GuardedText() { ::munmap(base_, size_); }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  const char* c_str() const { return text_; }

 private:
  char* base_ = nullptr;
  char* text_ = nullptr;
  size_t size_ = 0;
};

}  // namespace fuzz
