// local-service: the stand-in for the service's servers on this machine.
//
//   local-service --config <file> [--set <key>=<value>]... [--ports-file <file>] [--log-file <file>] [--reset]
//
// Each --set is a setting over the file's own, as a line of the file would
// be (a path relative to the current folder): what a launcher changes for one
// run, such as the database and the ports, without a copy of the file.
// --reset recreates the database from the seed file. With --ports-file the
// chosen ports are written there once every socket listens (ports of 0 in the
// config pick free ports). With --log-file the log goes to that file, which
// is started afresh (the old one kept as <file>.1) past log_max_bytes.
#include "Config.h"
#include "Log.h"
#include "Seed.h"
#include "Service.h"
#include "Store.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <functional>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: local-service --config <file> [--set <key>=<value>]... [--ports-file <file>] [--log-file "
               "<file>] [--reset]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> configFile;
  std::optional<std::filesystem::path> portsFile;
  std::optional<std::filesystem::path> logFile;
  std::vector<std::string> settings;
  bool reset = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      configFile = argv[++i];
    } else if (arg == "--set" && i + 1 < argc) {
      settings.emplace_back(argv[++i]);
    } else if (arg == "--ports-file" && i + 1 < argc) {
      portsFile = argv[++i];
    } else if (arg == "--log-file" && i + 1 < argc) {
      logFile = argv[++i];
    } else if (arg == "--reset") {
      reset = true;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      std::fprintf(stderr, "local-service: unknown argument \"%s\"\n", arg.c_str());
      usage();
      return 2;
    }
  }
  if (!configFile) {
    usage();
    return 2;
  }

  if (logFile) {
    try {
      // The cap of the settings applies once they are read; a bad setting is
      // reported in the file too.
      svc::setLogFile(*logFile, svc::ServiceConfig{}.logMaxBytes);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "local-service: %s\n", e.what());
      return 1;
    }
  }

  try {
    const svc::ServiceConfig config = svc::loadConfig(*configFile, settings);
    svc::setLogFileLimit(config.logMaxBytes);
    if (config.debugLog) svc::setLogThreshold(svc::LogLevel::Debug);
    // Where each file the settings name was found, and a plain line for one
    // that is not there: the service serves on without it, and what it then
    // refuses would otherwise only show when a user meets it.
    for (const svc::PathSetting& setting : svc::pathSettings(config)) {
      svc::logInfo("settings: ", setting.key, " = ", setting.path.string());
      if (const auto missing = svc::missingPath(setting)) svc::logWarn("settings: ", *missing);
    }
    boost::asio::io_context io;
    svc::Service service(io, config, reset);
    if (portsFile) service.writePortsFile(*portsFile);
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int signal) {
      if (ec) return;
      svc::logInfo("signal ", signal, ": stopping");
      service.stop();
      io.stop();
    });
    // SIGUSR1 drops every room connection, as a failing room server would.
    boost::asio::signal_set drops(io, SIGUSR1);
    std::function<void(const boost::system::error_code&, int)> onDrop = [&](const boost::system::error_code& ec, int) {
      if (ec) return;
      service.dropRoomConnections();
      drops.async_wait(onDrop);
    };
    drops.async_wait(onDrop);
    for (;;) {
      try {
        io.run();
        break;
      } catch (const std::exception& e) {
        // A fault in one handler must not take the whole service down.
        svc::logError("unexpected fault, serving on: ", e.what());
      }
    }
    svc::logInfo("stopped");
    return 0;
  } catch (const svc::ConfigError& e) {
    svc::logError("configuration: ", e.what());
  } catch (const svc::SeedError& e) {
    svc::logError("seed: ", e.what());
  } catch (const svc::StoreError& e) {
    svc::logError("database: ", e.what());
  } catch (const std::exception& e) {
    svc::logError("cannot start: ", e.what());
  }
  return 1;
}
