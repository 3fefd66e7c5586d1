#pragma once
// A fresh folder for each test (with MORVIA_HOME pointing into it so that
// documents and settings never touch the user's), removed afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include <platform/cstring.h>
#include <platform/registry.h>

class TestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = std::filesystem::temp_directory_path() /
            ("morvia-lobby-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    const char* old = std::getenv("MORVIA_HOME");
    if (old) m_oldHome = old, m_hadHome = true;
    setenv("MORVIA_HOME", m_dir.c_str(), 1);
    platform::ReloadRegistry();
  }
  void TearDown() override {
    if (m_hadHome)
      setenv("MORVIA_HOME", m_oldHome.c_str(), 1);
    else
      unsetenv("MORVIA_HOME");
    platform::ReloadRegistry();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  CString Path(const char* name) const { return CString((m_dir / name).wstring().c_str()); }
  static std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path m_dir;
  std::string m_oldHome;
  bool m_hadHome = false;
};
