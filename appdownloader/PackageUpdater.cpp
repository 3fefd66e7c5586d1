/*
 * Downloads packages announced by a small XML version file, checks them against a signed manifest,
 * and unpacks them; "setup" is kept for Check to run as an installer. Update starts a thread on
 * Run, which fetches the version file, the signature and the package in that order and stops at
 * the first failure. The state folder links separate runs: a cut download or a waiting setup keeps
 * its package, .sig and .version files there. m_lock guards the revisions and the thread list, and
 * Join must be able to wait for the threads before the object goes.
 */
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

// Passed to posix_spawn so that the installer gets this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The sizes are compared first because std::equal is given no end for b. The casts keep negative
// char values away from tolower, which is undefined for them.
bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// What the server claims about a package. The file name only selects what to download; version,
// size and digest go into the manifest that the signature must cover.
struct VersionFile {
  std::string version;
  std::string file;
  std::uint64_t size = 0;
  std::string sha256;
};

bool ParseVersionFile(const std::string& text, VersionFile& out) {
  TiXmlDocument doc;
  doc.Parse(text.c_str());
  if (doc.Error()) return false;
  const TiXmlElement* root = doc.RootElement();
  if (!root || std::string(root->Value()) != "version") return false;
  const char* ver = root->Attribute("ver");
  const char* file = root->Attribute("file");
  const char* size = root->Attribute("size");
  const char* sha256 = root->Attribute("sha256");
  if (!ver || !*ver || !file || !*file || !size || !sha256) return false;
  const std::string sizeText = size;
  // The same 19-digit bound as in ParseManifestText keeps stoull in range; signs and spaces are
  // refused as well.
  if (sizeText.empty() || sizeText.size() > 19 || sizeText.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // The attribute pointers belong to doc, so their text is copied before doc goes. The name test
  // comes after this, so out may be filled even when the result is false.
  out.version = ver;
  out.file = file;
  out.size = std::stoull(sizeText);
  out.sha256 = sha256;
  // The package lies beside its version file: a plain name, nothing else.
  return out.file.find('/') == std::string::npos && out.file != "." && out.file != "..";
}

// A file that cannot be opened gives an empty text. Callers count on that: it equals no valid
// manifest and holds no version.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The version record "<version ver="..."/>", the text escaped (a quote or
// an angle bracket in it must not cut or change the record).
bool WriteVersionRecord(const std::string& path, const std::string& version) {
  std::string text = "<version ver=\"";
  // Each source character is looked at once, so the ampersand of an inserted entity is not escaped
  // again.
  for (const char c : version) {
    switch (c) {
      case '&':
        text += "&amp;";
        break;
      case '<':
        text += "&lt;";
        break;
      case '>':
        text += "&gt;";
        break;
      case '"':
        text += "&quot;";
        break;
      case '\'':
        text += "&apos;";
        break;
      default:
        text += c;
    }
  }
  text += "\"/>";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

// Dotted versions compare part by part, numbers as numbers ("10" after "9"),
// a missing part as 0; a part that is not a number compares as text.
int PackageUpdater::CompareVersions(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // find gives npos when no dot is left, and min turns that into the end of the string.
    const std::size_t ie = std::min(a.find('.', i), a.size()), je = std::min(b.find('.', j), b.size());
    // A version that has run out supplies "0": "1.2" against "1.2.0" ends by comparing "0" with
    // "0" and counts as equal.
    std::string x = i < a.size() ? a.substr(i, ie - i) : "0", y = j < b.size() ? b.substr(j, je - j) : "0";
    const bool numbers = !x.empty() && !y.empty() && x.find_first_not_of("0123456789") == std::string::npos &&
                         y.find_first_not_of("0123456789") == std::string::npos;
    if (numbers) {
      // Leading zeros go but the last digit stays: "007" becomes "7" and "000" becomes "0". After
      // that the longer number is the larger, so "10" beats "9" by length, and equal lengths can
      // be compared as text. Nothing is converted to an integer, so long parts cannot overflow.
      x.erase(0, std::min(x.find_first_not_of('0'), x.size() - 1));
      y.erase(0, std::min(y.find_first_not_of('0'), y.size() - 1));
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    }
    if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
    i = ie + 1;
    j = je + 1;
  }
  return 0;
}

namespace {

// A version file or a signature is small; anything larger is not one.
constexpr std::uint64_t kSmallFileLimit = 64 * 1024;

// One download into path (resumed when a part is there), at most three
// tries, at most limit bytes, failing when it stalls.
bool Fetch(const std::string& url, const std::string& path, std::uint64_t limit, const PackageUpdaterSettings& settings,
           std::string* why, bool* overLimit = nullptr) {
  HttpDownloader downloader;
  if (!downloader.EnsureHandle()) return *why = "no transfer handle", false;
  downloader.SetSizeLimit(limit);
  downloader.SetStallLimit(settings.stallBytesPerSecond, settings.stallSeconds);
  long status = 0;
  bool ok = false;
  // One deadline covers all tries together: with 60 seconds allowed and 45 used by the first try,
  // the second gets at most 15. The steady clock does not jump when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.fetchSeconds);
  bool late = false;
  // Going over the size limit ends the loop at once; it is not treated as a fault worth another
  // try.
  for (int attempt = 0; attempt < 3 && !ok && !downloader.OverSizeLimit(); ++attempt) {
    const long left = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()).count());
    // The remaining time is cut to whole seconds, so less than one second left already counts as
    // none.
    if (left <= 0) {
      late = true;
      break;
    }
    downloader.SetTimeLimit(left);
    ok = downloader.DownloadFile(url.c_str(), path.c_str(), &status);
    // Asked for the rest of a file that is already whole: nothing is
    // missing (the signature check judges what the file holds).
    if (!ok && status == 416 && GetLocalFileSize(path.c_str()) > 0) ok = true;
  }
  if (overLimit) *overLimit = downloader.OverSizeLimit();
  // late is needed besides the clock test: the loop may stop with a fraction of a second to go,
  // when the deadline has not quite passed.
  if (!ok && (late || std::chrono::steady_clock::now() >= deadline))
    *why = "download of " + url + " took more than " + std::to_string(settings.fetchSeconds) + " s";
  else if (!ok && downloader.OverSizeLimit())
    *why = url + " is larger than the " + std::to_string(limit) + " bytes it may have";
  else if (!ok)
    *why = "download of " + url + " failed, code=" + std::to_string(downloader.LastResult()) +
           ", status=" + std::to_string(status);
  downloader.Cleanup();
  return ok;
}

}  // namespace

PackageUpdater::PackageUpdater(PackageUpdaterSettings settings, Log log)
    : m_settings(std::move(settings)), m_log(std::move(log)) {}

// The threads use this object, and destroying a std::thread that is still joinable ends the
// program, so they are waited for before the members go.
PackageUpdater::~PackageUpdater() { Join(); }

// Called from the worker threads too, so the log function must cope with calls from several
// threads.
void PackageUpdater::Say(int level, const std::string& line) {
  if (m_log) m_log(level, "qnupdate: " + line);
}

void PackageUpdater::SetRevision(const std::string& package, const std::string& version) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_revisions[package] = version;
}

std::string PackageUpdater::InstalledVersion(const std::string& package) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // A revision given through SetRevision wins over the record on disk; an empty one counts as
    // not set. The lock is released before the file is read.
    if (const auto it = m_revisions.find(package); it != m_revisions.end() && !it->second.empty()) return it->second;
  }
  TiXmlDocument doc;
  const std::string record = ReadText((fs::path(m_settings.stateFolder) / (package + ".installed.xml")).string());
  doc.Parse(record.c_str());
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  const char* ver = root ? root->Attribute("ver") : nullptr;
  // No record, a damaged one or one without the attribute gives an empty string, which the callers
  // treat as nothing installed.
  return ver ? ver : "";
}

// Only the part up to the last slash is kept: "a/b/list.xml" with the package "maps" gives
// "a/b/maps.xml".
std::string PackageUpdater::VersionUrl(const std::string& updateUrl, const std::string& package) {
  const auto slash = updateUrl.rfind('/');
  if (slash == std::string::npos) return updateUrl;
  return updateUrl.substr(0, slash + 1) + package + ".xml";
}

std::string PackageUpdater::PackagePath(const std::string& package) const {
  return (fs::path(m_settings.stateFolder) / (package + ".7z")).string();
}

// True says only that a thread was started. The outcome comes later through notify, called on that
// thread, and the finished thread stays in m_threads until Join.
bool PackageUpdater::Update(const std::string& package, const std::string& url, int kind, Notify notify) {
  if (package.empty() || url.empty()) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  m_threads.emplace_back(&PackageUpdater::Run, this, package, url, kind, std::move(notify));
  return true;
}

void PackageUpdater::CheckInBackground(const std::string& package) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The result of Check is dropped here, so the outcome shows only in the log.
  m_threads.emplace_back([this, package] { Check(package); });
}

void PackageUpdater::Join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The list is taken out under the lock but joined without it: a running worker takes m_lock in
    // InstalledVersion, and joining while holding it would deadlock.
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
  // Fetch resumes a file that is already there, so an old version file must go first or the new
  // one would be appended to it.
  fs::remove(versionPath, ec);
  std::string why;
  const std::string versionUrl = VersionUrl(url, package);
  if (!Fetch(versionUrl, versionPath, kSmallFileLimit, m_settings, &why)) {
    fs::remove(versionPath, ec);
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
  // What the signature must cover: the package asked for (never a name the
  // server gives), the version, size and digest offered.
  const UpdateManifest manifest{package, offered.version, offered.size, offered.sha256};
  const std::string installed = InstalledVersion(package);
  // An up-to-date setup ends here without any call to notify.
  if (package == "setup" && SameNoCase(installed, offered.version)) {
    Say(1, "no update available for \"setup\" (" + installed + ")");
    return;
  }
  // Only older versions are refused: with 2.10 installed, 2.9 stops here. An equal version of
  // another package passes and is fetched and unpacked again.
  if (!installed.empty() && CompareVersions(offered.version, installed) < 0) {
    Say(32, package + ": version " + offered.version + " refused: older than the installed " + installed);
    return report(kStatusFailed);
  }
  report(kStatusDownloading);
  const std::string base = versionUrl.substr(0, versionUrl.rfind('/') + 1);
  const std::string packagePath = PackagePath(package);
  const std::string signaturePath = packagePath + ".sig";
  const std::string pendingPath = packagePath + ".version";
  // For packages that contradict their signature or have none that verifies. All three files go,
  // so a later run finds nothing to resume and Check finds nothing to start.
  auto refuse = [&](const std::string& reason) {
    fs::remove(packagePath, ec);
    fs::remove(signaturePath, ec);
    fs::remove(pendingPath, ec);
    Say(32, package + ": package " + offered.version + " refused and deleted: " + reason);
    report(kStatusRefused);
  };
  // The signature first: a package that is not what it is offered as is
  // not even downloaded.
  fs::remove(signaturePath, ec);
  if (!Fetch(base + offered.file + ".sig", signaturePath, kSmallFileLimit, m_settings, &why)) {
    fs::remove(signaturePath, ec);
    Say(32, package + ": " + why);
    return report(kStatusFailed);
  }
  if (!VerifyManifest(manifest, signaturePath, m_settings.publicKeyPath, &why)) return refuse(why);
  // A part left by a cut transfer of the same package is resumed; any other
  // leftover is dropped first.
  const std::string manifestText = ManifestText(manifest);
  // The text holds version, size and digest, so equality means the part belongs to this very
  // package. If 1.2 was cut halfway and 1.3 is now offered, the texts differ and the old part is
  // removed instead of being continued with bytes of 1.3.
  if (ReadText(pendingPath) != manifestText) fs::remove(packagePath, ec);
  // Written before the transfer, so that a part left by a cut has its description beside it. For
  // setup, Check reads the same file later.
  std::ofstream(pendingPath, std::ios::binary | std::ios::trunc) << manifestText;
  // No more than the manifest's size: a server cannot fill the disk.
  bool overLimit = false;
  if (!Fetch(base + offered.file, packagePath, offered.size, m_settings, &why, &overLimit)) {
    if (overLimit) return refuse(why);  // not the file its signature covers
    // A part that arrived is kept for the next try; nothing at all is not.
    if (GetLocalFileSize(packagePath.c_str()) == 0) {
      fs::remove(packagePath, ec);
      fs::remove(signaturePath, ec);
      fs::remove(pendingPath, ec);
    }
    Say(32, package + ": " + why);
    return report(kStatusFailed);
  }
  // The signature covers only the manifest's text; this step ties the bytes on disk to it,
  // including any resumed part.
  if (!FileMatchesManifest(manifest, packagePath, &why)) return refuse(why);
  Say(1, package + ": package " + offered.version + " downloaded and verified");
  // Setup is not unpacked, and its .sig and .version files stay because Check needs them.
  if (package != "setup") {
    const std::string target = (fs::path(m_settings.resourceFolder) / package).string();
    if (!Unpack(packagePath, target, &why)) {
      fs::remove(packagePath, ec);
      fs::remove(signaturePath, ec);
      fs::remove(pendingPath, ec);
      Say(32, package + ": unpacking failed: " + why);
      return report(kStatusFailed);
    }
    fs::remove(signaturePath, ec);
    // The archive itself stays, but without this text the next run sees no match and removes it
    // before downloading.
    fs::remove(pendingPath, ec);
  }
  // The installed version's record, taken up by the lobby, and the
  // updater's own (no older version is taken after this one).
  WriteVersionRecord((fs::path(m_settings.stateFolder) / (package + ".xml")).string(), offered.version);
  // Setup has only been downloaded at this point. Recording it as installed would make Check find
  // the waiting version not newer than the installed one and delete it.
  if (package != "setup")
    WriteVersionRecord((fs::path(m_settings.stateFolder) / (package + ".installed.xml")).string(), offered.version);
  report(kStatusUpdated);
}

bool PackageUpdater::Check(const std::string& package) {
  if (package != "setup") return true;  // unpacked when they arrived
  const std::string packagePath = PackagePath(package);
  std::error_code ec;
  if (!fs::exists(packagePath, ec)) return false;
  std::string why;
  // The file may have been changed since it was verified: verified again
  // right before it runs, against what it was offered as.
  UpdateManifest manifest;
  const std::string installed = InstalledVersion(package);
  // The name is compared as well, since a validly signed manifest of another package must not pass
  // for setup.
  if (!ParseManifestText(ReadText(packagePath + ".version"), &manifest) || manifest.name != package) {
    why = "it has no description of what it is";
  } else if (VerifyManifest(manifest, packagePath + ".sig", m_settings.publicKeyPath, &why) &&
             FileMatchesManifest(manifest, packagePath, &why) && !installed.empty() &&
             CompareVersions(manifest.version, installed) <= 0) {
    why = "version " + manifest.version + " is not newer than the installed " + installed;
  }
  // An empty why means that every test passed. The checks above fill it when they fail, and an
  // equal version is refused here too, so an update already installed is not run again.
  if (!why.empty()) {
    fs::remove(packagePath, ec);
    fs::remove(packagePath + ".sig", ec);
    fs::remove(packagePath + ".version", ec);
    Say(32, "setup: installer refused and deleted: " + why);
    return false;
  }
  // Starting the file needs the execute permission; replace sets the mode to exactly read, write
  // and execute for the owner and nothing for others.
  fs::permissions(packagePath, fs::perms::owner_all, fs::perm_options::replace, ec);
  const std::string target = "/D=" + m_settings.installFolder;
  // The array only points into packagePath and target, so both must outlive the spawn call. The
  // null entry ends the list.
  std::vector<char*> argv = {const_cast<char*>(packagePath.c_str()), const_cast<char*>("/S"),
                             const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns an error number directly instead of setting errno, so anything but 0 is a
  // failure. The package stays for another try.
  if (posix_spawn(&pid, packagePath.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    Say(32, "setup: the installer did not start");
    return false;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  // With WNOHANG, waitpid returns 0 while the installer is still running. The loop asks every 100
  // ms and holds up the calling thread for as long as ten minutes.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      Say(32, "setup: the installer did not finish in time");
      return false;
    }
    usleep(100000);
  }
  // The exit status has a meaning only after a normal exit; an installer ended by a signal is
  // logged as -1.
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  Say(ok ? 1 : 32, std::string("setup: the installer ") + (ok ? "installed the update" : "failed, exit ") +
                       (ok ? "" : std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)));
  // After a failed run the files are kept, so a later Check can verify them again and retry.
  if (ok) {
    fs::remove(packagePath, ec);
    fs::remove(packagePath + ".sig", ec);
    fs::remove(packagePath + ".version", ec);
  }
  return ok;
}

bool PackageUpdater::Unpack(const std::string& archivePath, const std::string& folder, std::string* why,
                            const UnpackLimits& limits) {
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
  std::uint64_t written = 0;
  std::size_t entries = 0;
  while (ok && (r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    const char* rawName = archive_entry_pathname(entry);
    // Normalising first resolves inner steps, so "a/../b" becomes "b", while a path that leaves
    // the folder keeps its leading "..": "a/../../x" becomes "../x" and is refused below.
    const fs::path name = rawName ? fs::path(rawName).lexically_normal() : fs::path();
    // Tested before anything of the entry is created. Depth counts path parts, so "a/b/c" is 3; a
    // trailing slash adds an empty part, so "a/b/" is 3 as well.
    if (++entries > limits.maxEntries ||
        static_cast<std::size_t>(std::distance(name.begin(), name.end())) > limits.maxDepth) {
      *why = entries > limits.maxEntries ? "more than " + std::to_string(limits.maxEntries) + " entries"
                                         : "entry nested too deep: " + std::string(rawName ? rawName : "");
      ok = false;
      break;
    }
    const auto type = archive_entry_filetype(entry);
    // Only plain files and folders are taken. A link could lead a later entry out of the target
    // folder even though its own name looks harmless.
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
    // The data goes to a side file that is renamed once complete, so a failure midway never leaves
    // half a file under the real name.
    const fs::path temp = target.string() + ".part";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    const void* block;
    size_t size;
    la_int64_t offset;
    bool tooLarge = false;
    while ((r = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK) {
      // Adds up over the whole archive, not per file, and counts the data really unpacked. The
      // test comes before the write, so no more than maxBytes reaches the disk.
      written += size;
      if (written > limits.maxBytes) {
        tooLarge = true;
        break;
      }
      out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
    }
    out.close();
    // Tested after close, because the last buffered bytes are flushed there and may fail. Anything
    // but ARCHIVE_EOF means the entry's data did not end properly.
    if (tooLarge || r != ARCHIVE_EOF || !out) {
      *why = tooLarge ? "unpacks to more than " + std::to_string(limits.maxBytes) + " bytes"
                      : "cannot extract " + name.string();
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
  // The header loop must end at the archive's real end; any other result, even a warning, counts
  // as damage. Testing ok first keeps the reason of an earlier failure.
  if (ok && r != ARCHIVE_EOF) {
    *why = archive_error_string(a) ? archive_error_string(a) : "damaged archive";
    ok = false;
  }
  archive_read_free(a);
  return ok;
}
