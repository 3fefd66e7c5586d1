// The stamp catalogue (seal.xml, groups of stamps shown as tabs) and the
// table of which user wears which stamp until when, shared by every open
// room of the process.
//
// The table keeps stamp ids, never references into the catalogue: a room
// window that opens reloads the catalogue while other rooms' users still
// wear stamps, and a lookup by id stays valid across that reload.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Singleton.h"

namespace props {

// Ids 10001..49999 are stamps in a member's title records.
inline bool IsStampRecordId(std::int64_t id) { return id >= 10001 && id <= 49999; }

struct StampInfo {
  int id = 0;       // odd for every catalogue stamp
  int CleanId = 0;  // the id sent to clear it; 0: the id plus one
  int type = 0;     // 1 room stamp, 0 site-wide stamp
  int price = 0;    // coins; clearing costs half
  int cleanprice = 0;
  int Expired = 0;
  std::wstring picture;  // path of "<id>.png", empty when no resource folder holds it
  std::wstring tip;
  std::wstring groupType;  // the group's caption
  std::wstring name;
};

// The id a clear of this stamp is sent with.
int ClearIdOf(const StampInfo& stamp);

class CStampMgr : public Singleton<CStampMgr> {
 public:
  ~CStampMgr() override;

  // ---- Catalogue ----
  // The first seal.xml of the user's resource folder, the site folder and
  // the room-resource folder; false (catalogue unchanged) when none loads.
  bool LoadSealXml();
  // The same from one file (also for tests).
  bool LoadSealXmlFile(const std::wstring& path);
  // Appends the captions of the groups that hold stamps, in key order (keys
  // ordered as text); returns the vector's size.
  int GetGroupTypes(std::vector<std::wstring>& out) const;
  // A copy of the group of a key, none when there is no such group.
  std::optional<std::vector<StampInfo>> GetGroup(const std::wstring& key) const;
  std::optional<StampInfo> FindStamp(int id) const;
  void ClearCatalogue();
  // The path of "<id>.png" or "<id>_a.png" in the stamp resources; empty
  // when no folder holds it.
  static std::wstring LoadStampImage(int id, bool active);

  // ---- User stamps (expiry in seconds on the server's clock) ----
  // serverTime 0: the local clock decides. Unknown stamps and expiries
  // already past are ignored. Returns the number of users in the table.
  int SetUserStamp(std::int64_t userId, int stampId, std::int64_t expiry, std::int64_t serverTime);
  int RemoveUserStamp(std::int64_t userId);
  bool HasUserStamp(std::int64_t userId) const;
  std::optional<StampInfo> GetUserStamp(std::int64_t userId) const;
  // The stamp id a user wears, 0 for none.
  int GetUserStampId(std::int64_t userId) const;
  // Removes the entries whose expiry lies before now (the server time, or
  // the local clock when 0; an entry's expiry 0 reads as the local clock).
  int CheckStampTimeout(std::int64_t serverTime);
  // The active picture's path, found on first use; empty for none.
  std::wstring GetUserStampImage(std::int64_t userId);
  void ReleaseUserStampImage(std::int64_t userId);
  void ClearUserStamps();

  // The local clock in seconds (tests set their own; null: the system's).
  void SetLocalClock(std::function<std::int64_t()> clock);

 private:
  struct UserStamp {
    int stampId = 0;
    std::wstring activePicture;
    bool pictureLoaded = false;
    std::int64_t expiry = 0;
  };
  std::int64_t LocalNow() const;

  mutable std::mutex m_catalogueLock;
  mutable std::mutex m_userLock;
  std::map<std::wstring, std::vector<StampInfo>> m_catalogue;
  std::map<std::int64_t, UserStamp> m_users;
  std::function<std::int64_t()> m_clock;
};

}  // namespace props
