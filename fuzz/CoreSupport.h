// Helpers and setup of the fuzz targets over the client's core: the log stays on (its
// formatting of hostile values is part of what runs) but writes into the
// temporary folder, without echo, and is emptied now and then.
#pragma once

#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "uiskin/Logger.h"

namespace fuzz {

inline std::string LogFolder() { return TempFolder() + "/log/"; }

inline void QuietLog() {
  Logger& log = Logger::Instance();
  log.SetEcho(false);
  const std::string folder = LogFolder();
  log.SetFolder(std::wstring(folder.begin(), folder.end()));
}

// Call once per input: every few thousand inputs the day file starts anew.
inline void TrimLog() {
  static unsigned runs = 0;
  if (++runs % 4096 != 0) return;
  Logger::Instance().CloseFiles();
  std::error_code ignored;
  std::filesystem::remove_all(LogFolder(), ignored);
}

// The usual shape of an input: a mode byte, then the bytes to read.
struct Run {
  uint8_t mode;
  std::string_view bytes;
};

inline Run BeginCoreRun(const uint8_t* data, size_t size) {
  TrimLog();
  Input input(data, size);
  const uint8_t mode = input.Byte();
  return Run{mode, input.Rest()};
}

}  // namespace fuzz

// Every core target starts the same way. Each target is one source file that
// includes this header once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UseTempHome();
  fuzz::QuietLog();
  return 0;
}
