// The installed launcher: starts the shipped local service on free ports and
// the client pointed at it, and stops the service when the client ends.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support.h"

namespace fs = std::filesystem;

namespace {

// Whether a UDP port of 127.0.0.1 is free to bind.
bool UdpPortFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// An installation made by the build's own install rules, with the client
// given in place of the real one.
void MakeInstallation(const std::string& app, const std::string& client) {
  const auto install =
      tarnel_test::RunProgram(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", QString::fromStdString(app)},
                              QProcessEnvironment::systemEnvironment(), 300000);
  ASSERT_TRUE(install.finished && install.exitCode == 0) << install.out.toStdString() << install.err.toStdString();
  fs::remove(app + "/morvia");
  std::ofstream(app + "/morvia") << client;
  fs::permissions(app + "/morvia", fs::perms::owner_all);
}

// The service's start-up lines "settings: <key> = <path>": each file or
// folder its settings name, as it resolved them.
std::map<std::string, fs::path> LoggedPaths(const std::string& log) {
  std::map<std::string, fs::path> paths;
  std::istringstream lines(log);
  std::string line;
  const std::string mark = " INFO  settings: ";
  while (std::getline(lines, line)) {
    const std::size_t at = line.find(mark);
    const std::size_t equals = line.find(" = ", at);
    if (at == std::string::npos || equals == std::string::npos) continue;
    paths[line.substr(at + mark.size(), equals - at - mark.size())] = line.substr(equals + 3);
  }
  return paths;
}

// Where a path setting must lead, in an installation and in a run of
// scripts/run from a build folder outside the source tree.
enum class Place { Installation, UserState, Source, Build };
struct PathCase {
  const char* key;
  bool folder;
  Place installed;
  Place run;
};
// Every path setting of the shipped local.conf: a setting added there needs
// its row here (the tests compare the settings the service names with it).
const PathCase kPathSettings[] = {
    {"database", false, Place::UserState, Place::Build},  // made at the first start
    {"seed", false, Place::Installation, Place::Build},   // scripts/run makes the hall's seed
    {"web_root", true, Place::Installation, Place::Source},
    {"download_root", true, Place::Installation, Place::Build},
    {"gift_catalog", false, Place::Installation, Place::Source},
};

bool Below(const fs::path& path, const fs::path& folder) {
  const fs::path p = fs::weakly_canonical(path);
  const fs::path f = fs::weakly_canonical(folder);
  const auto mismatch = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return mismatch.first == f.end();
}

// Each setting the service names leads to a file or folder of its table
// row, below the place given for it, nothing is said missing, and the
// catalogue prices gifts.
void ExpectEveryPathThere(const std::string& log, const std::map<Place, fs::path>& places, bool installed) {
  const std::map<std::string, fs::path> logged = LoggedPaths(log);
  std::set<std::string> expected;
  for (const PathCase& c : kPathSettings) {
    SCOPED_TRACE(c.key);
    expected.insert(c.key);
    const auto found = logged.find(c.key);
    ASSERT_NE(found, logged.end()) << "the service names no " << c.key << ":\n" << log;
    const fs::path& path = found->second;
    EXPECT_TRUE(c.folder ? fs::is_directory(path) : fs::is_regular_file(path)) << path;
    const fs::path& folder = places.at(installed ? c.installed : c.run);
    EXPECT_TRUE(Below(path, folder)) << path << " is not below " << folder;
  }
  for (const auto& [key, path] : logged) EXPECT_TRUE(expected.count(key)) << "a path setting without a row: " << key;
  EXPECT_EQ(log.find("WARN  settings:"), std::string::npos) << log;
  static const std::regex priced("room servers: ([0-9]+) gifts priced");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(log, match, priced)) << log;
  EXPECT_GT(std::stoi(match[1]), 0) << "no gift priced";
}

TEST(MorviaLauncher, StartsTheServiceOnFreePortsAndTheClientPointedAtIt) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  // A client that records what it was given.
  const std::string app = root + "/my apps/morvia";
  ASSERT_NO_FATAL_FAILURE(MakeInstallation(app,
                                           "#!/bin/sh\n"
                                           "echo \"$MORVIA_SITE_QUERY\" > \"$RECORD\"\n"
                                           "echo \"$@\" >> \"$RECORD\"\n"
                                           "echo '[INFO] lobby: a log line'\n"
                                           "echo 'a failure of its own' >&2\n"
                                           "exit 3\n"));

  const std::string shippedSettings = tarnel_test::ReadFile(app + "/service/local.conf");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MORVIA_HOME", QString::fromStdString(root + "/home"));
  env.insert("RECORD", QString::fromStdString(root + "/record"));
  const auto run =
      tarnel_test::RunProgram(QString::fromStdString(app + "/morvia-local"), {"InstallFinished"}, env, 60000);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();  // the client's
  // The client's log is its files', not the terminal's: the copy on its
  // standard output goes, what it says on standard error is kept in the
  // user's data folder.
  EXPECT_FALSE(run.out.contains("a log line")) << run.out.toStdString();
  EXPECT_FALSE(run.err.contains("a failure of its own")) << run.err.toStdString();
  EXPECT_EQ(tarnel_test::ReadFile(root + "/home/data/morvia/morvia-output.log"), "a failure of its own\n");

  const std::string record = tarnel_test::ReadFile(root + "/record");
  ASSERT_EQ(record.rfind("127.0.0.1:", 0), 0u) << record;
  const int port = std::stoi(record.substr(10));
  EXPECT_GT(port, 0);
  EXPECT_NE(record.find("\nInstallFinished\n"), std::string::npos) << record;
  // The user's own state, the shipped settings untouched, and the service gone.
  const std::string state = root + "/home/data/morvia/local-service";
  EXPECT_TRUE(fs::exists(state + "/local-service.db"));
  EXPECT_EQ(tarnel_test::ReadFile(app + "/service/local.conf"), shippedSettings);
  EXPECT_TRUE(UdpPortFree(port));
}

// Every file and folder the installation's settings name is in the
// installation (the database in the user's state): the gift catalogue
// prices the gifts, the download folder serves the hall's packages.
TEST(MorviaLauncher, EveryPathSettingLeadsIntoTheInstallation) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string app = root + "/opt/morvia";
  ASSERT_NO_FATAL_FAILURE(MakeInstallation(app, "#!/bin/sh\nexit 0\n"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MORVIA_HOME", QString::fromStdString(root + "/home"));
  const auto run = tarnel_test::RunProgram(QString::fromStdString(app + "/morvia-local"), {}, env, 60000);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(run.err.toStdString(), "") << "the launcher names no missing file";
  const std::string state = root + "/home/data/morvia/local-service";
  ExpectEveryPathThere(tarnel_test::ReadFile(state + "/local-service.log"),
                       {{Place::Installation, app}, {Place::UserState, state}}, true);
  EXPECT_TRUE(fs::is_regular_file(app + "/service/download/KVGameSetup.exe"));
}

// A file the installation's settings name that is not there is said at the
// start, by the service in its log and by the launcher, with what the
// service then refuses; the client still starts.
TEST(MorviaLauncher, SaysWhichFileOfTheSettingsIsMissing) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string app = root + "/app";
  ASSERT_NO_FATAL_FAILURE(MakeInstallation(app, "#!/bin/sh\nexit 0\n"));
  fs::remove(app + "/resources/ktvres/gift/gift.xml");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MORVIA_HOME", QString::fromStdString(root + "/home"));
  const auto run = tarnel_test::RunProgram(QString::fromStdString(app + "/morvia-local"), {}, env, 60000);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  const std::string said = "gift_catalog " + fs::weakly_canonical(app).string() +
                           "/resources/ktvres/gift/gift.xml is not there: every gift is refused";
  EXPECT_NE(run.err.toStdString().find("morvia-local: " + said), std::string::npos) << run.err.toStdString();
  const std::string log = tarnel_test::ReadFile(root + "/home/data/morvia/local-service/local-service.log");
  EXPECT_NE(log.find("WARN  settings: " + said), std::string::npos) << log;
}

// scripts/run from a build folder outside the source tree: the shipped
// settings' paths lead into the tree, the build's packages and the run's own
// state, as the table says.
TEST(MorviaLauncher, ScriptsRunFromABuildOutsideTheTree) {
  QTemporaryDir dir;
  const std::string build = dir.path().toStdString() + "/elsewhere/build";
  fs::create_directories(build + "/out");
  // The packages this build signed, as such a build has them.
  fs::create_directories(build + "/update-packages/good");
  fs::copy(fs::path(LOCAL_SERVICE).parent_path().parent_path() / "update-packages/good/download",
           build + "/update-packages/good/download", fs::copy_options::recursive);
  // The real service on free ports (a later setting wins), and a client
  // that ends at once.
  std::ofstream(build + "/out/local-service")
      << "#!/bin/sh\nexec \"" LOCAL_SERVICE
         "\" \"$@\" --set site_query_port=0 --set login_port=0 "
         "--set room_port_base=0 --set http_port=0 --set media_port=0 --set web_domain=\n";
  std::ofstream(build + "/out/morvia") << "#!/bin/sh\nexit 0\n";
  for (const char* program : {"/out/local-service", "/out/morvia"})
    fs::permissions(build + program, fs::perms::owner_all);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MORVIA_BUILD_DIR", QString::fromStdString(build));
  env.insert("MORVIA_SKIP_BUILD", "1");
  env.insert("MORVIA_HEADLESS", "0");
  env.insert("DISPLAY", ":none");  // the client starts as on a desktop
  const auto run = tarnel_test::RunProgram("bash", {MORVIA_SOURCE_DIR "/scripts/run"}, env, 120000);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
  ExpectEveryPathThere(tarnel_test::ReadFile(build + "/run-state/local-service.log"),
                       {{Place::Source, MORVIA_SOURCE_DIR}, {Place::Build, build}}, false);
}

// The service's log in the user's state folder stays below its cap however
// much the service writes: here it logs every connection, and the client
// opens and closes hundreds.
TEST(MorviaLauncher, KeepsTheServiceLogBelowItsCap) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string app = root + "/app";
  const std::string state = root + "/home/data/morvia/local-service";
  ASSERT_NO_FATAL_FAILURE(
      MakeInstallation(app,
                       "#!/bin/bash\n"
                       "port=$(sed -n 's/^login=//p' \"$STATE\"/ports.*)\n"
                       "for _ in $(seq 1 300); do exec 3<>\"/dev/tcp/127.0.0.1/$port\" && exec 3>&-; "
                       "done\n"
                       "sleep 0.5\n"));
  std::ofstream(app + "/service/local.conf", std::ios::app) << "\ndebug_log = yes\nlog_max_bytes = 4096\n";

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MORVIA_HOME", QString::fromStdString(root + "/home"));
  env.insert("STATE", QString::fromStdString(state));
  const auto run = tarnel_test::RunProgram(QString::fromStdString(app + "/morvia-local"), {}, env, 60000);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const std::string log = state + "/local-service.log";
  ASSERT_TRUE(fs::exists(log));
  EXPECT_LE(fs::file_size(log), 4096u);
  ASSERT_TRUE(fs::exists(log + ".1")) << "the service started its log afresh, keeping the one before";
  EXPECT_LE(fs::file_size(log + ".1"), 4096u);
  EXPECT_NE(tarnel_test::ReadFile(log).find("login: connection"), std::string::npos) << "the latest lines are kept";
}

}  // namespace
