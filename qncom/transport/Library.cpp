// Library-wide calls: site binding, the machine's MAC text, the updater and
// component creation.

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "IoService.h"
#include "PackageSignature.h"
#include "PackageUpdater.h"
#include "qncom/qncom.h"

namespace {

std::mutex g_mutex;
std::wstring g_siteId;

// The hardware address of the first interface (by name) that is not the
// loopback and has a non-zero address.
std::wstring readMac() {
  ifaddrs* list = nullptr;
  std::vector<std::pair<std::string, std::wstring>> found;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* it = list; it; it = it->ifa_next) {
      // An interface can be listed several times, once per address family, and may have no address
      // at all; only the AF_PACKET entry carries the hardware address.
      if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
      if (it->ifa_flags & IFF_LOOPBACK) continue;
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
      if (ll->sll_halen != 6) continue;
      if (std::all_of(ll->sll_addr, ll->sll_addr + 6, [](unsigned char c) { return c == 0; })) continue;
      // Six pairs and five dashes make 17 characters, plus the terminator.
      wchar_t text[18];
      std::swprintf(text, 18, L"%02X-%02X-%02X-%02X-%02X-%02X", ll->sll_addr[0], ll->sll_addr[1], ll->sll_addr[2],
                    ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
      found.emplace_back(it->ifa_name ? it->ifa_name : "", text);
    }
    freeifaddrs(list);
  }
  // Also covers a failed getifaddrs, so callers get a well-formed text in either case.
  if (found.empty()) return L"00-00-00-00-00-00";
  // Pairs sort by name first, which makes the choice independent of the system's listing order.
  // Names compare as text: "eth10" comes before "eth2".
  std::sort(found.begin(), found.end());
  return found.front().second;
}

}  // namespace

bool qncom_bind(bool, const wchar_t* siteId) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A null id is stored as empty, since a wstring must not be built from a null pointer.
  g_siteId = siteId ? siteId : L"";
  return true;
}

const wchar_t* qncom_getmac() {
  // Read once, on the first call, so the returned pointer stays valid and later interface changes
  // are not seen.
  static const std::wstring mac = readMac();
  return mac.c_str();
}

// ---- Updater ----

namespace {

// Encodes as UTF-8, taking each wchar_t as a whole code point, which fits the 32-bit type on
// Linux. Null gives an empty string.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (const wchar_t* p = text; p && *p; ++p) {
    const auto c = static_cast<std::uint32_t>(*p);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // For example U+00E9: the top bits give 0xC0 | 3 = 0xC3, the low six 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ProgramFolder() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  // readlink writes no terminator, so the length must come from n.
  const std::string exe(buffer, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

// The update folder is "<app data>/Norrel/morvia/<site>"; the updater keeps
// its packages and version files in "<app data>/Norrel/qnupdate/<site>/".
// Any other update folder keeps them in its own "qnupdate/".
std::string StateFolder(std::string updateFolder, const std::string& site) {
  while (!updateFolder.empty() && updateFolder.back() == '/') updateFolder.pop_back();
  // With site "site1", "/data/app/morvia/site1/" loses its last slash, the 13-character tail
  // matches at 9, and the result is "/data/app/qnupdate/site1/". "/tmp/upd/" does not match and
  // gives "/tmp/upd/qnupdate/". The tail's leading slash stops a folder such as "xmorvia" from
  // matching.
  const std::string tail = "/morvia/" + site;
  const auto at = updateFolder.size() >= tail.size() ? updateFolder.size() - tail.size() : std::string::npos;
  // The npos test must come before compare(), which throws for a position past the end.
  if (site.empty() || at == std::string::npos || updateFolder.compare(at, tail.size(), tail) != 0 || at == 0)
    return updateFolder + "/qnupdate/";
  return updateFolder.substr(0, at) + "/qnupdate/" + site + "/";
}

// Atomic because the hook may be set on one thread while a notification reads it on another.
std::atomic<qnupdate_post_function> g_post{nullptr};

}  // namespace

void qnupdate_set_post(qnupdate_post_function post) { g_post = post; }

qnupdate_handle qnupdate_init(const wchar_t* siteId, const wchar_t* updateFolder) {
  PackageUpdaterSettings settings;
  settings.stateFolder = StateFolder(Narrow(updateFolder), Narrow(siteId));
  settings.resourceFolder = Narrow(updateFolder);
  settings.installFolder = ProgramFolder();
  settings.publicKeyPath = InstalledPublicKeyPath();
  // The handle is this object's address; the caller owns it until qnupdate_fini deletes it.
  auto* u = new PackageUpdater(settings, [](int level, const std::string& line) { qncom_detail::Log(level, line); });
  return reinterpret_cast<qnupdate_handle>(u);
}

int qnupdate_update_revision(qnupdate_handle handle, const wchar_t* package, const wchar_t* version) {
  if (!handle) return -1;
  reinterpret_cast<PackageUpdater*>(handle)->SetRevision(Narrow(package), Narrow(version));
  return 0;
}

int qnupdate_check(qnupdate_handle handle, const wchar_t* package) {
  if (!handle) return -1;
  const std::string name = Narrow(package);
  // Only a "setup" package that waits is applied, on the updater's own
  // thread (an installer may take minutes); the others were unpacked when
  // they arrived.
  if (name != "setup") return 0;
  reinterpret_cast<PackageUpdater*>(handle)->CheckInBackground(name);
  return 0;
}

int qnupdate_update(qnupdate_handle handle, const wchar_t* package, const wchar_t* url, void* window, uint32_t message,
                    int kind) {
  if (!handle) return -1;
  // window and message are captured by value, so they stay valid after this call returns. The hook
  // is looked up at each notification, so a later change takes effect, and without a hook the
  // notification is dropped.
  auto notify = [window, message](int k, int status) {
    if (const qnupdate_post_function post = g_post.load())
      post(window, message, static_cast<std::uintptr_t>(k), static_cast<std::intptr_t>(status));
  };
  return reinterpret_cast<PackageUpdater*>(handle)->Update(Narrow(package), Narrow(url), kind, notify) ? 0 : -1;
}

// A zero handle is harmless, as deleting a null pointer does nothing.
void qnupdate_fini(qnupdate_handle handle) { delete reinterpret_cast<PackageUpdater*>(handle); }

int32_t QnCreateInstanceW(const wchar_t*, const void*, void*, void*, const void*, void** out) {
  // Cleared before failing, so a caller that ignores the result finds null and no stale pointer.
  if (out) *out = nullptr;
  return int32_t(0x80004001u);  // E_NOTIMPL
}
