/*
 * Two tables behind two mutexes: a catalogue of stamp groups read from XML, and a map from user id
 * to the stamp worn, its expiry and a cached picture path. A user's entry holds the stamp id, and
 * the details are looked up in the catalogue again when asked for. The catalogue has to be loaded
 * before stamps are put on users, because an id it does not hold is ignored. No method holds both
 * locks at once, and getters return copies, so a caller's result outlives a reload.
 */
#include "StampMgr.h"

#include <cstdlib>
#include <ctime>
#include <cwchar>

#include <QFileInfo>
#include <QString>

#include <uiskin/Logger.h>

#include "core/AppConfig.h"
#include "core/XmlFile.h"
#include "util/Folders.h"

namespace props {

namespace {

// A leading decimal integer, 0 when there is none.
int SealLeadingInt(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

bool SealFileExists(const std::wstring& path) { return QFileInfo::exists(QString::fromStdWString(path)); }

}  // namespace

// 0 and -1 both mean that the stamp has no clear id of its own: 10001 with CleanId 0 gives 10002,
// 10003 with CleanId 10010 gives 10010.
int ClearIdOf(const StampInfo& stamp) {
  return (stamp.CleanId == 0 || stamp.CleanId == -1) ? stamp.id + 1 : stamp.CleanId;
}

CStampMgr::~CStampMgr() {
  ClearCatalogue();
  ClearUserStamps();
}

bool CStampMgr::LoadSealXml() {
  std::vector<std::wstring> candidates;
  candidates.push_back(std::wstring(GetResDataFolder().GetString()) + L"/Seal/seal.xml");
  candidates.push_back(std::wstring(GetSiteFolder().GetString()) + L"Seal/seal.xml");
  const std::wstring last = std::wstring(GetKtvResFolder().GetString()) + L"Seal/seal.xml";
  for (const std::wstring& path : candidates)
    if (SealFileExists(path)) return LoadSealXmlFile(path);
  // The last folder is not probed first: a missing file there makes the load fail, which leaves
  // the catalogue as it was.
  return LoadSealXmlFile(last);
}

bool CStampMgr::LoadSealXmlFile(const std::wstring& path) {
  CXmlFile xml;
  if (!xml.Load(path.c_str(), CXmlFile::kLoadFile)) return false;
  TiXmlNode* group = xml.GetNode(L"Seals/seal/");
  if (!group) return false;
  // Clearing waits until the file has parsed and a first group was found; done earlier, a bad file
  // would empty the catalogue.
  ClearCatalogue();
  for (; group; group = CXmlFile::NextSiblingElement(group)) {
    const std::wstring caption = xml.GetAttribute(group, L"type");
    const std::wstring key = xml.GetAttribute(group, L"index");
    std::vector<StampInfo> stamps;
    for (TiXmlNode* item = CXmlFile::FirstChildElement(group); item; item = CXmlFile::NextSiblingElement(item)) {
      StampInfo s;
      s.id = SealLeadingInt(xml.GetAttribute(item, L"id"));
      s.name = xml.GetAttribute(item, L"name");
      s.price = SealLeadingInt(xml.GetAttribute(item, L"price"));
      s.cleanprice = SealLeadingInt(xml.GetAttribute(item, L"cleanprice"));
      s.type = SealLeadingInt(xml.GetAttribute(item, L"type"));
      s.Expired = SealLeadingInt(xml.GetAttribute(item, L"Expired"));
      s.tip = xml.GetAttribute(item, L"tip");
      s.CleanId = SealLeadingInt(xml.GetAttribute(item, L"CleanId"));
      // The map keeps the key but not the caption, so each stamp carries it and GetGroupTypes
      // reads it from the group's first stamp.
      s.groupType = caption;
      // An id that is missing or not a number reads as 0; such a stamp stays in the group without
      // a picture lookup.
      if (s.id != 0) s.picture = LoadStampImage(s.id, false);
      stamps.push_back(std::move(s));
    }
    // Taken per group and after the picture lookups, so readers do not wait for those. Of two
    // groups with the same index the later one wins.
    std::lock_guard lock(m_catalogueLock);
    m_catalogue[key] = std::move(stamps);
  }
  return true;
}

int CStampMgr::GetGroupTypes(std::vector<std::wstring>& out) const {
  std::lock_guard lock(m_catalogueLock);
  for (const auto& [key, stamps] : m_catalogue)
    if (!stamps.empty()) out.push_back(stamps.front().groupType);
  return static_cast<int>(out.size());
}

std::optional<std::vector<StampInfo>> CStampMgr::GetGroup(const std::wstring& key) const {
  std::lock_guard lock(m_catalogueLock);
  const auto it = m_catalogue.find(key);
  if (it == m_catalogue.end()) return std::nullopt;
  return it->second;
}

std::optional<StampInfo> CStampMgr::FindStamp(int id) const {
  std::lock_guard lock(m_catalogueLock);
  for (const auto& [key, stamps] : m_catalogue)
    for (const StampInfo& s : stamps)
      if (s.id == id) return s;
  return std::nullopt;
}

void CStampMgr::ClearCatalogue() {
  std::lock_guard lock(m_catalogueLock);
  m_catalogue.clear();
}

std::wstring CStampMgr::LoadStampImage(int id, bool active) {
  if (!g_pAppConfig) return {};
  // Large enough for any int: 11 characters with the sign, 6 for "_a.png" and the terminator.
  wchar_t name[32];
  std::swprintf(name, 32, active ? L"%d_a.png" : L"%d.png", id);
  CString path;
  g_pAppConfig->GetSealResource(path, name, false);
  return path.GetString();
}

std::int64_t CStampMgr::LocalNow() const {
  if (m_clock) return m_clock();
  return static_cast<std::int64_t>(std::time(nullptr));
}

void CStampMgr::SetLocalClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }

int CStampMgr::SetUserStamp(std::int64_t userId, int stampId, std::int64_t expiry, std::int64_t serverTime) {
  const bool known = FindStamp(stampId).has_value();  // before the user lock: never both
  std::lock_guard lock(m_userLock);
  if (!known) return static_cast<int>(m_users.size());
  const std::int64_t now = serverTime != 0 ? serverTime : LocalNow();
  // The comparison is strict: at time 100 an expiry of 100 is stored and 99 is not. Returning here
  // leaves a stamp the user already wears untouched.
  if (expiry < now) return static_cast<int>(m_users.size());
  UserStamp& entry = m_users[userId];
  // The cached path belongs to the old id. Renewing the same stamp changes the expiry and keeps
  // the path.
  if (entry.stampId != stampId) {
    entry.activePicture.clear();
    entry.pictureLoaded = false;
  }
  entry.stampId = stampId;
  entry.expiry = expiry;
  return static_cast<int>(m_users.size());
}

int CStampMgr::RemoveUserStamp(std::int64_t userId) {
  std::lock_guard lock(m_userLock);
  m_users.erase(userId);
  return static_cast<int>(m_users.size());
}

bool CStampMgr::HasUserStamp(std::int64_t userId) const {
  std::lock_guard lock(m_userLock);
  return m_users.count(userId) != 0;
}

int CStampMgr::GetUserStampId(std::int64_t userId) const {
  std::lock_guard lock(m_userLock);
  const auto it = m_users.find(userId);
  return it == m_users.end() ? 0 : it->second.stampId;
}

// The locks are taken one after the other. The result is also none when a reload has dropped the
// worn id from the catalogue.
std::optional<StampInfo> CStampMgr::GetUserStamp(std::int64_t userId) const {
  const int id = GetUserStampId(userId);
  if (id == 0) return std::nullopt;
  return FindStamp(id);
}

int CStampMgr::CheckStampTimeout(std::int64_t serverTime) {
  std::lock_guard lock(m_userLock);
  int removed = 0;
  for (auto it = m_users.begin(); it != m_users.end();) {
    const std::int64_t expiry = it->second.expiry != 0 ? it->second.expiry : LocalNow();
    const std::int64_t now = serverTime != 0 ? serverTime : LocalNow();
    if (expiry < now) {
      LOGGER_INFO("CheckStampTimeout,the uid=%lld,nTempServTime=%lld,nSertTime=%lld,expri=%lld",
                  static_cast<long long>(it->first), static_cast<long long>(now), static_cast<long long>(serverTime),
                  static_cast<long long>(expiry));
      // erase returns the next entry, so the iterator is advanced by hand in the other branch
      // alone.
      it = m_users.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

std::wstring CStampMgr::GetUserStampImage(std::int64_t userId) {
  int id = 0;
  {
    std::lock_guard lock(m_userLock);
    const auto it = m_users.find(userId);
    if (it == m_users.end()) return {};
    // The flag, not an empty path, marks a finished lookup; a stamp without a picture is therefore
    // not searched for again.
    if (it->second.pictureLoaded) return it->second.activePicture;
    id = it->second.stampId;
  }
  const std::wstring path = id != 0 ? LoadStampImage(id, true) : std::wstring();
  std::lock_guard lock(m_userLock);
  const auto it = m_users.find(userId);
  // The lock was released during the lookup, so the user may have lost or changed the stamp. The
  // path is then returned but not cached, or it would stick to the wrong stamp.
  if (it == m_users.end() || it->second.stampId != id) return path;
  it->second.activePicture = path;
  it->second.pictureLoaded = true;
  return path;
}

void CStampMgr::ReleaseUserStampImage(std::int64_t userId) {
  std::lock_guard lock(m_userLock);
  if (const auto it = m_users.find(userId); it != m_users.end()) {
    // The stamp stays worn; the next GetUserStampImage looks the path up again.
    it->second.activePicture.clear();
    it->second.pictureLoaded = false;
  }
}

void CStampMgr::ClearUserStamps() {
  std::lock_guard lock(m_userLock);
  m_users.clear();
}

}  // namespace props
