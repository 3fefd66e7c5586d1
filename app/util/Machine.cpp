#include "util/Machine.h"

#include "util/Folders.h"

#include <platform/codepage.h>
#include <platform/shell.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

bool ReadFirstLine(const std::string& path, std::string& line) {
  std::ifstream in(path);
  if (!in || !std::getline(in, line)) return false;
  return true;
}

std::string ReadLink(const std::string& path) {
  std::string target(4096, '\0');
  const ssize_t n = readlink(path.c_str(), target.data(), target.size());
  if (n <= 0) return {};
  target.resize(size_t(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program name of a process: its executable's file name, or when that
// cannot be read (another user's process) the file name of its argv[0].
std::string ProcessName(const std::string& dir) {
  std::string exe = ReadLink(dir + "/exe");
  if (!exe.empty()) return BaseName(exe);
  std::ifstream in(dir + "/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(in, argv0, '\0');
  return BaseName(argv0);
}

bool ProcessGone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return true;
  // The state follows the parenthesised command name; "Z" (zombie) and
  // "X" (dead) have ended.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

QString NormalisedFolder(const CString& path) {
  QString text = path.ToQString().toLower();
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return text;
}

// Whether the program file lies in the folder (at any depth below it);
// compared without case and with either separator.
bool LiesIn(const std::string& program, const QString& folder) {
  QString prefix = folder;
  if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
  return NormalisedFolder(CString(platform::FromUtf8(program))).startsWith(prefix);
}

// Whether the process runs as this process's user: its real and effective
// user ids (the "Uid:" line of its status) are both ours.
bool RunsAsThisUser(const std::string& dir) {
  std::ifstream in(dir + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream ids(line.substr(4));
    long real = -1, effective = -1;
    ids >> real >> effective;
    return real == long(getuid()) && effective == long(getuid());
  }
  return false;
}

bool NameMatches(const std::string& processName, const CString& wanted) {
  const QString name = QString::fromStdString(processName);
  const QString want = wanted.ToQString();
  if (name.compare(want, Qt::CaseInsensitive) == 0) return true;
  return want.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) &&
         name.compare(want.left(want.size() - 4), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::vector<CString> GetCameraNames(const std::string& root) {
  std::vector<CString> names;
  for (int i = 0; i < 10; ++i) {
    std::string name;
    if (ReadFirstLine(root + "/sys/class/video4linux/video" + std::to_string(i) + "/name", name))
      names.emplace_back(platform::FromUtf8(name));
  }
  return names;
}

bool HasCamera(const std::string& root) {
  for (int i = 0; i < 10; ++i) {
    std::string name;
    if (ReadFirstLine(root + "/sys/class/video4linux/video" + std::to_string(i) + "/name", name)) return true;
  }
  return false;
}

bool HasMicrophone(const std::string& root) {
  // Lines of the card list begin with the card number; without a card
  // there is no mixer either.
  std::ifstream cards(root + "/proc/asound/cards");
  bool anyCard = false;
  for (std::string line; std::getline(cards, line);) {
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first]))) {
      anyCard = true;
      break;
    }
  }
  if (!anyCard) return false;
  // "00-00: name : description : playback 1 : capture 1"
  std::ifstream pcm(root + "/proc/asound/pcm");
  for (std::string line; std::getline(pcm, line);)
    if (line.find(": capture ") != std::string::npos) return true;
  return false;
}

uint64_t GetDiskFreeBytes(const char* rootPath) {
  if (!rootPath || !*rootPath) return 0;
  ULARGE_INTEGER totalFree{};
  const CString root(platform::Decode(CP_ACP, rootPath));
  if (!GetDiskFreeSpaceExW(root, nullptr, nullptr, &totalFree)) return 0;
  return totalFree.QuadPart;
}

int KillProcessByName(const CString& exeName, bool onlyOwn) {
  // Never beyond the client's own installation; with onlyOwn only its site's
  // programs. Without the folder no program can be told to be ours.
  const CString folder = onlyOwn ? GetSiteFolder() : GetExeFolder();
  return folder.IsEmpty() ? 1 : KillProcessByNameUnder(exeName, folder);
}

int KillProcessByNameUnder(const CString& exeName, const CString& folder) {
  if (exeName.IsEmpty() || folder.IsEmpty()) return 1;
  const QString ownFolder = NormalisedFolder(folder);
  const pid_t self = getpid();
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool numeric = false;
    const pid_t pid = pid_t(entry.toInt(&numeric));
    if (!numeric || pid == self) continue;
    const std::string dir = "/proc/" + entry.toStdString();
    if (!NameMatches(ProcessName(dir), exeName)) continue;
    // Another user's program is never ours, whatever rights we run with.
    if (!RunsAsThisUser(dir)) continue;
    if (kill(pid, 0) != 0 && errno == EPERM) return 0;
    const std::string exe = ReadLink(dir + "/exe");
    if (exe.empty()) continue;  // its program cannot be read: left running
    if (!LiesIn(exe, ownFolder)) continue;
    if (kill(pid, SIGKILL) != 0) continue;
    for (int waited = 0; waited < 1000 && !ProcessGone(pid); waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 1;
}

int DaysInMonth(int year, int month) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 29 : 28;
    default:
      return (month >= 1 && month <= 12) ? 31 : 0;
  }
}
