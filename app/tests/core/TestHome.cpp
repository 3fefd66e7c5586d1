/*
 * Creates one temporary home per test process, points the environment variables at it and removes
 * it after the last test. TestHome() makes it on first use, and the other helpers build on that.
 */
#include "TestHome.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <platform/codepage.h>

namespace {

std::string MakeHome() {
  // mkdtemp overwrites the six X in place, so it needs this writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "morvia-core-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (!made) abort();
  std::string home = made;
  // The platform puts documents, settings and the registry store under it.
  setenv("MORVIA_HOME", home.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  unsetenv("MORVIA_REGISTRY_FILE");
  return home;
}

class HomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TestHome(); }
  void TearDown() override {
    // With an error code remove_all reports failure instead of throwing, so a leftover folder
    // fails no test.
    std::error_code ignored;
    std::filesystem::remove_all(TestHome(), ignored);
  }
};

// Registered before main runs, so the home exists before any test touches
// the platform's folders.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

}  // namespace

const std::string& TestHome() {
  // A local static is initialised once, on first call, even during static initialisation of
  // another source file.
  static const std::string home = MakeHome();
  return home;
}

std::string MakeTestFolder(const std::string& name) {
  // Shared by all names, so asking twice for the same name still gives two folders.
  static int counter = 0;
  std::string folder = TestHome() + "/" + name + "-" + std::to_string(++counter);
  std::filesystem::create_directories(folder);
  return folder;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string Utf8(const std::wstring& text) { return platform::ToUtf8(text); }
std::wstring Wide(const std::string& utf8) { return platform::FromUtf8(utf8); }
