// One home folder for the whole test program (the client's folders are
// built once per process), and the application object for window tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "common/QtTestApp.h"

namespace roomtest {

inline const std::filesystem::path& Home() {
  static const std::filesystem::path home = [] {
    auto dir = std::filesystem::temp_directory_path() / ("morvia-room-wnd-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("MORVIA_HOME", dir.c_str(), 1);
    return dir;
  }();
  return home;
}

inline void EnsureApp() {
  Home();
  testsupport::EnsureQtApp("test_orvexa_wnd");
}

}  // namespace roomtest
