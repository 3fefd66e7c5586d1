// The room's gift catalogue: gift.xml read into groups and an id map,
// filtered by the kind of room, the signed-in user's level (game gifts) and
// the room's ignored gift ids. Loaded and replaced as a whole on the
// user-interface thread; lookups take the catalogue's lock.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "GiftTypes.h"

class CXmlFile;

namespace gifts {

// What the loader filters by.
struct CatalogFilter {
  bool hasRoom = false;      // the panel's room window exists
  bool specialRoom = false;  // room ids 10000-19999 and 40000-49999
  // The signed-in user's effective room level; none when the lobby has no
  // record of the user.
  std::optional<int> ownRoomLevel;
  const std::vector<int>* ignored = nullptr;  // the room's list; null until set
};

// Whether the game group offers its gifts of a kind above 0: only to a
// signed-in user of effective room level 3 or more.
inline bool OffersGameGifts(const CatalogFilter& filter) { return filter.ownRoomLevel && *filter.ownRoomLevel >= 3; }

class GiftCatalog {
 public:
  // Reads the file; false (catalogue unchanged) when it is missing or does
  // not parse.
  bool LoadFile(const std::wstring& path, const CatalogFilter& filter);
  // The same from a text (tests, benchmarks).
  bool LoadText(const std::string& utf8, const CatalogFilter& filter);

  // The gift of that id, null when none. Valid until the next load.
  const GiftInfo* FindGift(int id) const;
  // Copies of the noble gifts (group "贵族", kinds 6 and 7) by id.
  std::vector<GiftInfo> GetNobleGifts() const;
  bool HasGiftInGroup(int id, const std::wstring& group) const;
  const std::vector<std::wstring>& GroupNames() const { return m_groupNames; }
  // The group's gifts, null for a missing group.
  const std::vector<GiftInfo>* Group(const std::wstring& name) const;
  const std::map<std::wstring, std::vector<GiftInfo>>& Groups() const { return m_groupGifts; }
  bool Empty() const;
  // Bumped by every successful load (the panel rebuilds on a change).
  int Generation() const { return m_generation; }

 private:
  bool Load(CXmlFile& file, const CatalogFilter& filter);

  mutable std::mutex m_lock;  // guards the two maps
  std::map<std::wstring, std::vector<GiftInfo>> m_groupGifts;
  std::map<int, GiftInfo> m_giftsById;
  std::vector<std::wstring> m_groupNames;
  int m_generation = 0;
};

// Rooms 10000-19999 and 40000-49999 offer other area types.
inline bool IsSpecialGiftRoom(int lobbyRoomId) {
  return (lobbyRoomId >= 10000 && lobbyRoomId <= 19999) || (lobbyRoomId >= 40000 && lobbyRoomId <= 49999);
}

// The nobility bar's gifts: only the group "贵族", with the catalogue's
// area rule and fields but neither the game-group rule nor the room's
// ignored ids; each keeps its group's index. Empty when the text is not a
// catalogue.
std::vector<GiftInfo> ReadNobleBarGifts(const std::string& utf8, bool specialRoom);
// The same from gift.xml found as the catalogue finds it, read only when
// the file exists.
std::vector<GiftInfo> LoadNobleBarGifts(bool specialRoom);

// gift/gift.xml under the first of the downloaded-resource, site and
// room-resource folders that holds it (the last one when none does).
std::wstring FindGiftXml();
// A file under "gift/" of the first of those folders that holds it; empty
// when none does. Only the installation's and the user's resource folders
// are looked in; the name may not leave the gift folder.
std::wstring FindGiftFile(const std::wstring& name);
// As a file address for pages; empty when the file is missing.
std::wstring GiftFileUrl(const std::wstring& name);

// The room's ignored gift ids from a ";"-separated text: null text -> 0 and
// no change; otherwise the list is replaced (duplicates and empty pieces
// skipped) and its size returned.
int SetIgnoredGiftIds(std::vector<int>& list, const std::wstring* text);

}  // namespace gifts
