// The thread-sanitizer run's options and suppressions against tsan_probe:
// races and lock-order inversions of our own code are reported with Qt's
// event loop on the stack (an entry naming a Qt library would hide them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct ProbeRun {
  int status = -1;
  std::string output;
};

ProbeRun Probe(const std::string& mode, const std::string& options) {
  const std::string command = "TSAN_OPTIONS='" + options + "' " TSAN_PROBE_PATH " " + mode + " 2>&1";
  ProbeRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.output.append(buffer, got);
  run.status = ::pclose(pipe);
  return run;
}

// The options every test of the run gets (from the test launcher).
std::string SuiteOptions() {
  const char* options = std::getenv("TSAN_OPTIONS");
  return options ? options : "";
}

TEST(ThreadSanitizerRun, ReportsOurRaceAndLockOrderInversionUnderQtsEventLoop) {
  const std::string options = SuiteOptions();
  ASSERT_NE(options.find("suppressions="), std::string::npos) << options;
  const ProbeRun race = Probe("race", options);
  EXPECT_NE(race.status, 0);
  EXPECT_NE(race.output.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << race.output;
  const ProbeRun inversion = Probe("inversion", options);
  EXPECT_NE(inversion.status, 0);
  EXPECT_NE(inversion.output.find("lock-order-inversion"), std::string::npos) << inversion.output;
}

}  // namespace
