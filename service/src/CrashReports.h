#pragma once

#include <filesystem>
#include <string>

namespace svc {

// The crash reports' page ("/dumpreport.aspx"): the crash reporter posts the
// text of a report there, with the crash's fields (pid, useridx, dumpmodule...)
// in the query. Each report is kept as one file in folder,
// "report-<seconds since the epoch>-<n>.txt": the request target on the first
// line, a blank line, then the body as it came. The answer is "1" when it was
// stored, "0" when it could not be.
inline constexpr const char* kCrashReportPage = "/dumpreport.aspx";
std::string storeCrashReport(const std::filesystem::path& folder, const std::string& target, const std::string& body);

}  // namespace svc
