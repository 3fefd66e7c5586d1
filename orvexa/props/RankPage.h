// The room's rank lists (who gave most in gifts): kept from the login
// answer, updated in place by the notice 1036, handed to the rank pop-up and,
// in compere rooms, written as a local page with three tabs.
//
// The page is made from outside names: every value is escaped, and the file
// name is made from the room id alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/Records.h"

namespace props {

// The lists of the notice replace the items of the stored lists of the same
// kind, in place; kinds that are not stored are ignored.
void ApplyRankNotice(std::vector<IE_RANKLIST>& stored, const std::vector<IE_RANKLIST>& notice);

// "<dir>/room_<id>_rank.html".
std::wstring RankPagePath(const std::wstring& resDataFolder, int roomId);

// The page. Empty day, month and top lists are first filled with ten blank
// rows (they keep them). headImage(level) gives the head picture's file path
// (empty for none).
std::wstring BuildRankPage(std::vector<IE_RANKLIST>& lists, const std::wstring& skinFolder,
                           const std::function<std::wstring(int level)>& headImage);

// Deletes the file, then writes the page (UTF-8); false when it cannot be
// written.
bool WriteRankPageFile(const std::wstring& path, const std::wstring& page);

// The gates of an update: the page at most once in 15 s, the pop-up's web
// refresh at most once in 60 s. Times are a monotonic clock's milliseconds.
class RankGate {
 public:
  struct Step {
    bool run = false;            // passed the 15 s gate: hand the lists over
    bool requestScores = false;  // and ask the pop-up to refresh its web data
  };
  Step Update(std::uint64_t nowMs);

 private:
  std::optional<std::uint64_t> m_lastUpdate;
  std::optional<std::uint64_t> m_lastRefresh;
};

}  // namespace props
