// The updater behind the transport library's qnupdate_ calls. A package
// ("setup", "resdata", "renew") is published beside the update address as
// "<name>.xml", whose element version carries ver (the version text), file
// (the package's file name in the same folder), size (bytes) and sha256 (the
// digest, lowercase hex); the package's signature is "<file>.sig" there too.
// It signs the package's manifest (PackageSignature.h): the name, version,
// size and digest, so a signed package offered under another name or as
// another version does not verify.
//
// Update (on a thread of its own): fetch the version file; for "setup" stop
// when the offered version is the running one; refuse a version older than
// the installed one (the running client's for "setup", the last one this
// updater installed for the others); fetch the signature and verify the
// manifest of the package asked for with the installation's public key;
// download the package into the state folder (resuming a cut transfer of
// the same package) and check its size and digest against the manifest. A
// package that fails is deleted, logged and reported with kStatusRefused;
// it is never unpacked or run.
// "resdata" and "renew" are unpacked into the resource folder's sub-folder
// of their name, then the version file is kept as "<state>/<name>.xml" (the
// lobby records it as the installed version) and 101 is reported. "setup" is
// kept, verified, until Check asks to install it: the package is our
// installer, run silently into the installation folder.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct PackageUpdaterSettings {
  std::string stateFolder;     // where packages and version files wait ("<app data>/Norrel/qnupdate/<site>/")
  std::string resourceFolder;  // where "resdata" and "renew" are unpacked (the update folder)
  std::string installFolder;   // the installation, target of the "setup" installer
  std::string publicKeyPath;   // the installation's public key
  // A transfer that brings less than this for stallSeconds in a row fails.
  long stallBytesPerSecond = 1024;
  long stallSeconds = 30;
  // The longest one file's download may take, its tries together: a server
  // that trickles just above the stall limit cannot hold the updater.
  long fetchSeconds = 600;
};

class PackageUpdater {
 public:
  static constexpr int kStatusUpdated = 101;
  static constexpr int kStatusDownloading = 1;
  static constexpr int kStatusRefused = -2;  // the signature check failed: deleted, not run
  static constexpr int kStatusFailed = -1;   // nothing usable arrived
  using Notify = std::function<void(int kind, int status)>;
  using Log = std::function<void(int level, const std::string& line)>;  // 1 info, 32 error

  explicit PackageUpdater(PackageUpdaterSettings settings, Log log = nullptr);
  ~PackageUpdater();
  PackageUpdater(const PackageUpdater&) = delete;
  PackageUpdater& operator=(const PackageUpdater&) = delete;

  void SetRevision(const std::string& package, const std::string& version);
  // Starts the update of a package on a thread of its own; false when the
  // name or the address is empty.
  bool Update(const std::string& package, const std::string& url, int kind, Notify notify);
  // Applies a package that waits: for "setup" runs the verified installer
  // (checked again first); true when it ran and succeeded.
  bool Check(const std::string& package);
  // The same on a thread of its own (an installer may take minutes).
  void CheckInBackground(const std::string& package);
  // Waits for every running update (tests, shutdown).
  void Join();

  // The address of a package's version file: the update address up to and
  // including its last "/", then "<package>.xml"; the address itself when it
  // holds no "/".
  static std::string VersionUrl(const std::string& updateUrl, const std::string& package);
  // What one package may unpack to: a small signed file can still expand
  // without end, so bytes, entries and folder depth are bounded.
  struct UnpackLimits {
    std::uint64_t maxBytes = 512ull << 20;
    std::size_t maxEntries = 10000;
    std::size_t maxDepth = 32;
  };
  // Unpacks a 7z (or other libarchive) file into folder: regular files and
  // folders only; an absolute name, a ".." part, a link or passing a limit
  // fails the whole run. why says what failed.
  static bool Unpack(const std::string& archive, const std::string& folder, std::string* why,
                     const UnpackLimits& limits);
  static bool Unpack(const std::string& archive, const std::string& folder, std::string* why) {
    return Unpack(archive, folder, why, UnpackLimits{});
  }
  // Orders dotted versions: negative, 0 or positive as a is older, the same
  // or newer than b ("2.10" after "2.9"; a missing part counts as 0).
  static int CompareVersions(const std::string& a, const std::string& b);

 private:
  void Run(std::string package, std::string url, int kind, Notify notify);
  void Say(int level, const std::string& line);
  std::string PackagePath(const std::string& package) const;
  // The revision set for the package, else the version this updater last
  // installed of it; empty when neither is known.
  std::string InstalledVersion(const std::string& package);

  PackageUpdaterSettings m_settings;
  Log m_log;
  std::mutex m_lock;
  std::map<std::string, std::string> m_revisions;
  std::vector<std::thread> m_threads;
};
