#include "CrashReports.h"

#include "Log.h"
#include "Text.h"

#include <atomic>
#include <chrono>
#include <fstream>

namespace svc {

std::string storeCrashReport(const std::filesystem::path& folder, const std::string& target, const std::string& body) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::filesystem::path file =
      folder / ("report-" + std::to_string(seconds) + "-" + std::to_string(++counter) + ".txt");
  std::ofstream out(file, std::ios::binary);
  out << target << "\n\n" << body;
  out.close();
  if (!out) {
    logWarn("http: crash report could not be stored in ", file.string());
    return "0";
  }
  logInfo("http: crash report of ", body.size(), " bytes stored as ", file.filename().string(), " (", clip(target),
          ")");
  return "1";
}

}  // namespace svc
