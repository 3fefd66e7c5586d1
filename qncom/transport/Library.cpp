// Library-wide calls: site binding, the machine's MAC text, the updater and
// component creation.

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "IoService.h"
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
      if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
      if (it->ifa_flags & IFF_LOOPBACK) continue;
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
      if (ll->sll_halen != 6) continue;
      if (std::all_of(ll->sll_addr, ll->sll_addr + 6, [](unsigned char c) { return c == 0; })) continue;
      wchar_t text[18];
      std::swprintf(text, 18, L"%02X-%02X-%02X-%02X-%02X-%02X", ll->sll_addr[0], ll->sll_addr[1], ll->sll_addr[2],
                    ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
      found.emplace_back(it->ifa_name ? it->ifa_name : "", text);
    }
    freeifaddrs(list);
  }
  if (found.empty()) return L"00-00-00-00-00-00";
  std::sort(found.begin(), found.end());
  return found.front().second;
}

}  // namespace

bool qncom_bind(bool, const wchar_t* siteId) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_siteId = siteId ? siteId : L"";
  return true;
}

const wchar_t* qncom_getmac() {
  static const std::wstring mac = readMac();
  return mac.c_str();
}

// ---- Updater ----

namespace {
struct Updater {
  std::wstring siteId;
  std::wstring folder;
};
}  // namespace

qnupdate_handle qnupdate_init(const wchar_t* siteId, const wchar_t* updateFolder) {
  auto* u = new Updater{siteId ? siteId : L"", updateFolder ? updateFolder : L""};
  return reinterpret_cast<qnupdate_handle>(u);
}

int qnupdate_update_revision(qnupdate_handle handle, const wchar_t*, const wchar_t*) { return handle ? 0 : -1; }

int qnupdate_check(qnupdate_handle handle, const wchar_t*) { return handle ? 0 : -1; }

int qnupdate_update(qnupdate_handle handle, const wchar_t* package, const wchar_t*, void*, uint32_t, int kind) {
  if (!handle) return -1;
  std::string name;
  for (const wchar_t* p = package; p && *p; ++p) name += *p < 128 ? char(*p) : '?';
  qncom_detail::Log(qncom_detail::kInfo,
                    "qnupdate: no update available for package \"" + name + "\" (kind " + std::to_string(kind) + ")");
  return 0;
}

void qnupdate_fini(qnupdate_handle handle) { delete reinterpret_cast<Updater*>(handle); }

int32_t QnCreateInstanceW(const wchar_t*, const void*, void*, void*, const void*, void** out) {
  if (out) *out = nullptr;
  return int32_t(0x80004001u);  // E_NOTIMPL
}
