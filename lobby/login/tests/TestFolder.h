/*
 * Points the process at the test's own folder and reloads the registry so that the new home takes
 * effect, then undoes both steps after the test. A fixture that overrides SetUp or TearDown must
 * call the one here, or the old home is not restored.
 */
#pragma once
// A fresh folder for each test (with MORVIA_HOME pointing into it so that
// documents and settings never touch the user's), removed afterwards.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <platform/cstring.h>
#include <platform/registry.h>

#include "tests/common/ScratchDir.h"

class TestFolder : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // Copied into a string at once: the setenv below may invalidate the pointer getenv returned.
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
    ScratchDirTest::TearDown();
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

  std::string m_oldHome;
  // Tells an unset variable from one set to an empty text, so that TearDown unsets it just when it
  // was unset before.
  bool m_hadHome = false;
};
