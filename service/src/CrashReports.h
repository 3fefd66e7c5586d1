#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace svc {

// The crash reports' page ("/dumpreport.aspx"): the crash reporter posts the
// text of a report there, with the crash's fields (pid, useridx, dumpmodule...)
// in the query. Each report is kept as one file in folder,
// "report-<seconds since the epoch>-<n>.txt": the request target on the first
// line, a blank line, then the body as it came. The answer is "1" when it was
// stored, "0" when it could not be. Anyone may post without a session, so
// the folder is bounded: past `maxFiles` files or `maxBytes` bytes the
// oldest reports are dropped (the page's body limit and a rate per address
// are set where the page is).
inline constexpr const char* kCrashReportPage = "/dumpreport.aspx";
struct CrashReportFolder {
  std::filesystem::path folder;
  std::size_t maxFiles = 200;
  std::uintmax_t maxBytes = 16u << 20;
};
std::string storeCrashReport(const CrashReportFolder& where, const std::string& target, const std::string& body);

}  // namespace svc
