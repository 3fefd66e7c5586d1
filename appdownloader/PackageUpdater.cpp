#include "PackageUpdater.h"

#include <archive.h>
#include <archive_entry.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "HttpDownloader.h"
#include "PackageSignature.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct VersionFile {
  std::string version;
  std::string file;
};

bool ParseVersionFile(const std::string& text, VersionFile& out) {
  TiXmlDocument doc;
  doc.Parse(text.c_str());
  if (doc.Error()) return false;
  const TiXmlElement* root = doc.RootElement();
  if (!root || std::string(root->Value()) != "version") return false;
  const char* ver = root->Attribute("ver");
  const char* file = root->Attribute("file");
  if (!ver || !*ver || !file || !*file) return false;
  out.version = ver;
  out.file = file;
  // The package lies beside its version file: a plain name, nothing else.
  return out.file.find('/') == std::string::npos && out.file != "." && out.file != "..";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One download into path (resumed when a part is there), at most three tries.
bool Fetch(const std::string& url, const std::string& path, std::string* why) {
  HttpDownloader downloader;
  if (!downloader.EnsureHandle()) return *why = "no transfer handle", false;
  long status = 0;
  bool ok = false;
  for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
    ok = downloader.DownloadFile(url.c_str(), path.c_str(), &status);
    // Asked for the rest of a file that is already whole: nothing is
    // missing (the signature check judges what the file holds).
    if (!ok && status == 416 && GetLocalFileSize(path.c_str()) > 0) ok = true;
  }
  if (!ok)
    *why = "download of " + url + " failed, code=" + std::to_string(downloader.LastResult()) +
           ", status=" + std::to_string(status);
  downloader.Cleanup();
  return ok;
}

}  // namespace

PackageUpdater::PackageUpdater(PackageUpdaterSettings settings, Log log)
    : m_settings(std::move(settings)), m_log(std::move(log)) {}

PackageUpdater::~PackageUpdater() { Join(); }

void PackageUpdater::Say(int level, const std::string& line) {
  if (m_log) m_log(level, "qnupdate: " + line);
}

void PackageUpdater::SetRevision(const std::string& package, const std::string& version) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_revisions[package] = version;
}

std::string PackageUpdater::VersionUrl(const std::string& updateUrl, const std::string& package) {
  const auto slash = updateUrl.rfind('/');
  if (slash == std::string::npos) return updateUrl;
  return updateUrl.substr(0, slash + 1) + package + ".xml";
}

std::string PackageUpdater::PackagePath(const std::string& package) const {
  return (fs::path(m_settings.stateFolder) / (package + ".7z")).string();
}

bool PackageUpdater::Update(const std::string& package, const std::string& url, int kind, Notify notify) {
  if (package.empty() || url.empty()) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  m_threads.emplace_back(&PackageUpdater::Run, this, package, url, kind, std::move(notify));
  return true;
}

void PackageUpdater::CheckInBackground(const std::string& package) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_threads.emplace_back([this, package] { Check(package); });
}

void PackageUpdater::Join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    threads.swap(m_threads);
  }
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
}

void PackageUpdater::Run(std::string package, std::string url, int kind, Notify notify) {
  auto report = [&](int status) {
    if (notify) notify(kind, status);
  };
  std::error_code ec;
  fs::create_directories(m_settings.stateFolder, ec);
  const std::string versionPath = (fs::path(m_settings.stateFolder) / (package + ".download.xml")).string();
  fs::remove(versionPath, ec);
  std::string why;
  const std::string versionUrl = VersionUrl(url, package);
  if (!Fetch(versionUrl, versionPath, &why)) {
    Say(32, package + ": " + why);
    return report(kStatusFailed);
  }
  const std::string versionText = ReadText(versionPath);
  fs::remove(versionPath, ec);
  VersionFile offered;
  if (!ParseVersionFile(versionText, offered)) {
    Say(32, package + ": the version file " + versionUrl + " is malformed");
    return report(kStatusFailed);
  }
  if (package == "setup") {
    std::string running;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      running = m_revisions[package];
    }
    if (SameNoCase(running, offered.version)) {
      Say(1, "no update available for \"setup\" (" + running + ")");
      return;
    }
  }
  report(kStatusDownloading);
  const std::string base = versionUrl.substr(0, versionUrl.rfind('/') + 1);
  const std::string packagePath = PackagePath(package);
  const std::string signaturePath = packagePath + ".sig";
  // A part left by a cut transfer of the same version is resumed; any other
  // leftover is dropped first.
  const std::string pendingPath = packagePath + ".version";
  if (ReadText(pendingPath) != offered.version) fs::remove(packagePath, ec);
  std::ofstream(pendingPath, std::ios::binary | std::ios::trunc) << offered.version;
  fs::remove(signaturePath, ec);
  if (!Fetch(base + offered.file, packagePath, &why) || !Fetch(base + offered.file + ".sig", signaturePath, &why)) {
    Say(32, package + ": " + why);
    return report(kStatusFailed);
  }
  if (!VerifyPackageSignature(packagePath, signaturePath, m_settings.publicKeyPath, &why)) {
    fs::remove(packagePath, ec);
    fs::remove(signaturePath, ec);
    fs::remove(pendingPath, ec);
    Say(32, package + ": package " + offered.version + " refused and deleted: " + why);
    return report(kStatusRefused);
  }
  Say(1, package + ": package " + offered.version + " downloaded and verified");
  if (package != "setup") {
    const std::string target = (fs::path(m_settings.resourceFolder) / package).string();
    if (!Unpack(packagePath, target, &why)) {
      fs::remove(packagePath, ec);
      Say(32, package + ": unpacking failed: " + why);
      return report(kStatusFailed);
    }
    fs::remove(signaturePath, ec);
    fs::remove(pendingPath, ec);
  }
  // The installed version's record, taken up by the lobby.
  std::ofstream(fs::path(m_settings.stateFolder) / (package + ".xml"), std::ios::binary | std::ios::trunc)
      << "<version ver=\"" << offered.version << "\"/>";
  report(kStatusUpdated);
}

bool PackageUpdater::Check(const std::string& package) {
  if (package != "setup") return true;  // unpacked when they arrived
  const std::string packagePath = PackagePath(package);
  std::error_code ec;
  if (!fs::exists(packagePath, ec)) return false;
  std::string why;
  // The file may have been changed since it was verified: verified again
  // right before it runs.
  if (!VerifyPackageSignature(packagePath, packagePath + ".sig", m_settings.publicKeyPath, &why)) {
    fs::remove(packagePath, ec);
    fs::remove(packagePath + ".sig", ec);
    Say(32, "setup: installer refused and deleted: " + why);
    return false;
  }
  fs::permissions(packagePath, fs::perms::owner_all, fs::perm_options::replace, ec);
  const std::string target = "/D=" + m_settings.installFolder;
  std::vector<char*> argv = {const_cast<char*>(packagePath.c_str()), const_cast<char*>("/S"),
                             const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, packagePath.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    Say(32, "setup: the installer did not start");
    return false;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      Say(32, "setup: the installer did not finish in time");
      return false;
    }
    usleep(100000);
  }
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  Say(ok ? 1 : 32, std::string("setup: the installer ") + (ok ? "installed the update" : "failed, exit ") +
                       (ok ? "" : std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)));
  if (ok) {
    fs::remove(packagePath, ec);
    fs::remove(packagePath + ".sig", ec);
    fs::remove(packagePath + ".version", ec);
  }
  return ok;
}

bool PackageUpdater::Unpack(const std::string& archivePath, const std::string& folder, std::string* why) {
  struct archive* a = archive_read_new();
  archive_read_support_format_all(a);
  archive_read_support_filter_all(a);
  if (archive_read_open_filename(a, archivePath.c_str(), 65536) != ARCHIVE_OK) {
    *why = archive_error_string(a) ? archive_error_string(a) : "cannot open";
    archive_read_free(a);
    return false;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  bool ok = true;
  struct archive_entry* entry = nullptr;
  int r = ARCHIVE_OK;
  while (ok && (r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    const char* rawName = archive_entry_pathname(entry);
    const fs::path name = rawName ? fs::path(rawName).lexically_normal() : fs::path();
    const auto type = archive_entry_filetype(entry);
    const bool bad = name.empty() || name.is_absolute() ||
                     std::any_of(name.begin(), name.end(), [](const fs::path& p) { return p == ".."; }) ||
                     (type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry);
    if (bad) {
      *why = std::string("refused entry ") + (rawName ? rawName : "(no name)");
      ok = false;
      break;
    }
    const fs::path target = fs::path(folder) / name;
    if (type == AE_IFDIR) {
      fs::create_directories(target, ec);
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    const fs::path temp = target.string() + ".part";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    const void* block;
    size_t size;
    la_int64_t offset;
    while ((r = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK)
      out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
    out.close();
    if (r != ARCHIVE_EOF || !out) {
      *why = "cannot extract " + name.string();
      fs::remove(temp, ec);
      ok = false;
      break;
    }
    fs::rename(temp, target, ec);
    if (ec) {
      *why = "cannot write " + target.string();
      ok = false;
    }
  }
  if (ok && r != ARCHIVE_EOF) {
    *why = archive_error_string(a) ? archive_error_string(a) : "damaged archive";
    ok = false;
  }
  archive_read_free(a);
  return ok;
}
