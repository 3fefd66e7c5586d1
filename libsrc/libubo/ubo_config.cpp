/*
 * Builds the library's settings in layers and keeps the relay-node list on disk. from_environment
 * sets built-in values first, then lets the config file and after it the environment overwrite
 * them, so the later step wins. The node list travels as plain text with semicolons between
 * entries: save_node_list and load_node_list move that text to and from a file, and
 * parse_node_list turns it into records. An empty string from load_node_list stands for no usable
 * list, whatever the reason.
 */
#include "ubo_config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace qnubo {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string home() {
  std::string h = env("HOME");
  return h.empty() ? "." : h;
}

// For text of nothing but whitespace both searches give npos, so the test on a returns empty
// before b enters the length.
std::string trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  size_t b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Ends a piece at a character found in seps and keeps empty pieces: "a;b;" split at ";" gives "a",
// "b" and "". The result therefore has at least one element, which parse_node_list relies on when
// it reads fields[0].
std::vector<std::string> split(const std::string& s, const std::string& seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (seps.find(c) != std::string::npos) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

bool is_file(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes the folders from the top down: for "/a/b" the loop makes "/a" at i = 2 and "/a/b" at i =
// 4, and starting at 1 skips the leading slash. The results of mkdir are ignored because it also
// fails for a folder that exists; if one is really missing, opening the file in save_node_list
// fails.
void mkdirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
}

// The stored list is bounded as the node store always was: 512 bytes of
// UTF-16, that is at most 255 characters and the terminating NUL.
constexpr size_t max_stored_list = 255;

}  // namespace

std::string config_folder() {
  std::string base = env("XDG_CONFIG_HOME");
  if (base.empty()) base = home() + "/.config";
  return base + "/morvia";
}

std::string documents_folder() {
  std::string d = env("XDG_DOCUMENTS_DIR");
  return d.empty() ? home() + "/Documents" : d;
}

std::string log_path(const std::string& documents) {
  if (documents.empty()) return {};
  std::string p = documents + "/qnubo.log";
  if (is_file(p)) return p;
  if (is_file(p + ".txt")) return p + ".txt";
  return {};
}

ubo_settings ubo_settings::from_environment() {
  ubo_settings s;
  std::string folder = config_folder();
  s.node_store = folder + "/qnubo.addrs";
  s.builtin_nodes = "relay1.morvia.invalid:5510:1:0;relay2.morvia.invalid:5510:1:0;relay3.morvia.invalid:5510:1:0;";
  std::string directory = "dir1.morvia.invalid,dir2.morvia.invalid,dir3.morvia.invalid";
  std::string port;

  std::string file = env("UBO_CONFIG");
  if (file.empty()) file = folder + "/qnubo.conf";
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the first '=' separates, so a value may itself contain '='.
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (key == "nodes")
      s.builtin_nodes = value;
    else if (key == "directory")
      directory = value;
    else if (key == "directory_port")
      port = value;
  }
  // A variable set to an empty string counts as unset here and cannot clear what the file gave.
  if (!env("UBO_NODES").empty()) s.builtin_nodes = env("UBO_NODES");
  if (!env("UBO_DIRECTORY").empty()) directory = env("UBO_DIRECTORY");
  if (!env("UBO_DIRECTORY_PORT").empty()) port = env("UBO_DIRECTORY_PORT");
  // Blanks separate too, so "a, b" splits into "a", "" and "b", and the empty piece is dropped
  // below.
  for (auto& h : split(directory, ",; ")) {
    h = trim(h);
    if (!h.empty()) s.directory_hosts.push_back(h);
  }
  if (!port.empty()) {
    long p = std::strtol(port.c_str(), nullptr, 10);
    // Text without a leading number gives 0 and "70000" is out of range; both leave the default
    // port in place.
    if (p > 0 && p < 65536) s.directory_port = uint16_t(p);
  }
  s.documents = documents_folder();
  return s;
}

std::vector<node_record> parse_node_list(const std::string& text) {
  std::vector<node_record> out;
  for (const std::string& entry : split(text, ";")) {
    if (entry.empty()) continue;
    // "h:5510:1:0" gives host h, port 5510, third 1 and fourth 0. Fields after the fourth are
    // ignored.
    auto fields = split(entry, ":");
    node_record n;
    n.host = fields[0];
    if (fields.size() > 1) n.port = uint16_t(std::atoi(fields[1].c_str()));
    if (fields.size() > 2) n.third = uint8_t(std::atoi(fields[2].c_str()));
    if (fields.size() > 3) n.fourth = uint8_t(std::atoi(fields[3].c_str()));
    out.push_back(n);
  }
  return out;
}

std::string load_node_list(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  size_t nul = text.find('\0');
  // The text ends at the first NUL, and line ends are stripped before the length is checked, so
  // neither counts towards the limit.
  if (nul != std::string::npos) text.resize(nul);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // A list that is too long is dropped whole, since cutting it could leave half an entry at the
  // end.
  if (text.size() > max_stored_list) return {};
  return text;
}

// Writes a file beside the target and renames it over the old one, so a failed write leaves the
// stored list as it was. The inner block closes the stream before the rename.
bool save_node_list(const std::string& path, const std::string& text) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) mkdirs(path.substr(0, slash));
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace qnubo
