// The installed launcher: starts the shipped local service on free ports and
// the client pointed at it, and stops the service when the client ends.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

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

// An installation as the install rules lay it out, with the client given.
void MakeInstallation(const std::string& app, const std::string& client) {
  fs::create_directories(app + "/service");
  fs::copy_file(LAUNCHER, app + "/morvia-local");
  fs::copy_file(LOCAL_SERVICE, app + "/local-service");
  // The service finds its libraries beside it, as installed.
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(LOCAL_SERVICE).parent_path()))
    if (entry.path().extension() == ".so")
      fs::create_symlink(entry.path(), app + "/" + entry.path().filename().string());
  fs::copy_file(SERVICE_DATA "/local.conf", app + "/service/local.conf");
  fs::copy_file(SERVICE_DATA "/seed.json", app + "/service/seed.json");
  fs::copy(SERVICE_DATA "/web", app + "/service/web", fs::copy_options::recursive);
  std::ofstream(app + "/morvia") << client;
  fs::permissions(app + "/morvia", fs::perms::owner_all);
}

TEST(MorviaLauncher, StartsTheServiceOnFreePortsAndTheClientPointedAtIt) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  // A client that records what it was given.
  const std::string app = root + "/my apps/morvia";
  MakeInstallation(app,
                   "#!/bin/sh\n"
                   "echo \"$MORVIA_SITE_QUERY\" > \"$RECORD\"\n"
                   "echo \"$@\" >> \"$RECORD\"\n"
                   "exit 3\n");

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MORVIA_HOME", QString::fromStdString(root + "/home"));
  env.insert("RECORD", QString::fromStdString(root + "/record"));
  const auto run =
      tarnel_test::RunProgram(QString::fromStdString(app + "/morvia-local"), {"InstallFinished"}, env, 60000);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();  // the client's

  const std::string record = tarnel_test::ReadFile(root + "/record");
  ASSERT_EQ(record.rfind("127.0.0.1:", 0), 0u) << record;
  const int port = std::stoi(record.substr(10));
  EXPECT_GT(port, 0);
  EXPECT_NE(record.find("\nInstallFinished\n"), std::string::npos) << record;
  // The user's own state, the shipped settings untouched, and the service gone.
  const std::string state = root + "/home/data/morvia/local-service";
  EXPECT_TRUE(fs::exists(state + "/local-service.db"));
  EXPECT_NE(tarnel_test::ReadFile(state + "/local.conf").find("site_query_port = 0"), std::string::npos);
  EXPECT_EQ(tarnel_test::ReadFile(app + "/service/local.conf"), tarnel_test::ReadFile(SERVICE_DATA "/local.conf"));
  EXPECT_TRUE(UdpPortFree(port));
}

// The service's log in the user's state folder stays below its cap however
// much the service writes: here it logs every connection, and the client
// opens and closes hundreds.
TEST(MorviaLauncher, KeepsTheServiceLogBelowItsCap) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string app = root + "/app";
  const std::string state = root + "/home/data/morvia/local-service";
  MakeInstallation(app,
                   "#!/bin/bash\n"
                   "port=$(sed -n 's/^login=//p' \"$STATE\"/ports.*)\n"
                   "for _ in $(seq 1 300); do exec 3<>\"/dev/tcp/127.0.0.1/$port\" && exec 3>&-; done\n"
                   "sleep 0.5\n");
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
