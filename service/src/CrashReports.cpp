/*
 * Writes each posted crash report to a file of its own and keeps the folder within a file count
 * and a byte total. storeCrashReport makes the folder, writes and closes the file, and only after
 * a good write calls trimFolder, so the new report counts towards the bounds. A failure to make
 * the folder is not looked at by itself: it shows when the file cannot be written.
 */
#include "CrashReports.h"

#include "Log.h"
#include "Text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <vector>

namespace svc {

namespace {

// Drops the oldest reports until the folder is within its bounds again.
void trimFolder(const CrashReportFolder& where) {
  struct Report {
    std::filesystem::file_time_type time;
    std::filesystem::path path;
    std::uintmax_t size = 0;
  };
  std::vector<Report> reports;
  std::uintmax_t total = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(where.folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Other files in the folder are neither counted nor dropped.
    if (name.rfind("report-", 0) != 0 || !it->is_regular_file(ec)) continue;
    Report r{it->last_write_time(ec), it->path(), it->file_size(ec)};
    total += r.size;
    reports.push_back(std::move(r));
  }
  if (reports.size() <= where.maxFiles && total <= where.maxBytes) return;
  std::sort(reports.begin(), reports.end(),
            [](const Report& a, const Report& b) { return a.time != b.time ? a.time < b.time : a.path < b.path; });
  std::size_t count = reports.size();
  std::size_t dropped = 0;
  for (const Report& r : reports) {
    // Tested before each removal, so no more goes than needed: with maxFiles 200 and 201 small
    // reports, one goes.
    if (count <= where.maxFiles && total <= where.maxBytes) break;
    std::filesystem::remove(r.path, ec);
    --count;
    total -= r.size;
    ++dropped;
  }
  logInfo("http: ", dropped, " oldest crash report(s) dropped: the folder holds at most ", where.maxFiles,
          " files and ", where.maxBytes, " bytes");
}

}  // namespace

std::string storeCrashReport(const CrashReportFolder& where, const std::string& target, const std::string& body) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  std::filesystem::create_directories(where.folder, ec);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The counter tells apart reports that come within the same second.
  const std::filesystem::path file =
      where.folder / ("report-" + std::to_string(seconds) + "-" + std::to_string(++counter) + ".txt");
  std::ofstream out(file, std::ios::binary);
  out << target << "\n\n" << body;
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows in
  // the test below.
  out.close();
  if (!out) {
    logWarn("http: crash report could not be stored in ", file.string());
    return "0";
  }
  logInfo("http: crash report of ", body.size(), " bytes stored as ", file.filename().string(), " (", clip(target),
          ")");
  trimFolder(where);
  return "1";
}

}  // namespace svc
