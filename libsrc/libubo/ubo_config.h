// Where the agent library finds its settings: environment variables first,
// then the config file, then built-in values. The relay-node list that the
// directory refreshes is kept in a small file under the user's config folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qnubo {

struct ubo_settings {
  std::string node_store;                    // file holding the stored node list ("addrs")
  std::string builtin_nodes;                 // used when the stored list is empty
  std::vector<std::string> directory_hosts;  // asked once at start
  uint16_t directory_port = 5540;
  std::string documents;  // folder of the optional log file

  // From UBO_NODES, UBO_DIRECTORY, UBO_DIRECTORY_PORT, then the file
  // UBO_CONFIG or <config>/morvia/qnubo.conf (keys nodes, directory,
  // directory_port), then the built-in values.
  static ubo_settings from_environment();
};

// <XDG_CONFIG_HOME or ~/.config>/morvia
std::string config_folder();
// XDG_DOCUMENTS_DIR or ~/Documents
std::string documents_folder();
// The log file to open at start: "qnubo.log" in the Documents folder when it
// exists, else a file "qnubo.log.txt" there when that exists, else empty.
std::string log_path(const std::string& documents);

struct node_record {
  std::string host;
  uint16_t port = 0;
  uint8_t third = 0;
  uint8_t fourth = 0;
};

// "host:port:a:b;host:port:a:b;" with empty entries skipped and missing
// fields read as 0.
std::vector<node_record> parse_node_list(const std::string& text);
// The stored list, or empty when absent or larger than the store holds.
std::string load_node_list(const std::string& path);
bool save_node_list(const std::string& path, const std::string& text);

}  // namespace qnubo
