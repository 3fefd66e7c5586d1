/*
 * Answers whether a user may do an action, from constant tables alone. A level index (0 to 27) is
 * turned into an actor class, and a matrix built at compile time from the permission rows is read
 * by action, actor class and target index. GetPermission answers for one pair of levels;
 * CheckRightByLevels combines the lobby and room levels of both sides, and CheckUserRight adds the
 * actor's visibility and the case without a target. CheckActionByLevel stands apart: it concerns
 * only the user's own levels and has its own rows.
 */
#include "room/Rights.h"

#include <array>
#include <string_view>

namespace room {

namespace {

// Read by level index. Indexes 4, 20 and 21 share one title, so a title cannot be turned back into
// its index.
constexpr const wchar_t* kTitles[kLevelCount] = {
    L"游客", L"注册用户", L"黑色VIP", L"VIP",  L"室主", L"终身VIP", L"艺人", L"一星", L"二星", L"三星",
    L"四星", L"五星",     L"超主",    L"临管", L"大亨", L"客服",    L"银商", L"超亨", L"正管", L"副室",
    L"室主", L"室主",     L"财主",    L"超管", L"富豪", L"至尊",    L"龙尊", L"巡管"};

// The class of each level index; several indexes may share one, as 14, 15 and 16 share class 4.
// The values are used as a matrix index and must stay within 0 to 20.
constexpr int kClasses[kLevelCount] = {0, 1, 2, 2, 2, 2, 8,  8,  9,  10, 11, 12, 13, 3,
                                       4, 4, 4, 5, 6, 7, 14, 14, 15, 16, 17, 18, 19, 20};

// Rows that allow anything: action, first and last actor class, targets 0..27
// as digits in groups of four.
struct Row {
  int action;
  int firstClass;
  // Inclusive: a row from 8 to 10 covers three classes.
  int lastClass;
  // Must hold 28 digits with one space between groups, because target j is read at position j + j
  // / 4: target 13 stands at 13 + 3 = 16.
  std::string_view targets;
};

// The row {6, 4, 6, "1100 ..."} lets classes 4 to 6 do action 6 to targets 0 and 1 only. An action
// and class without a row are refused, so action 8 is open to class 20 alone.
constexpr Row kRows[] = {
    {0, 4, 4, "0111 1100 0000 0110 0000 0000 0000"},    {0, 5, 5, "0111 1100 0000 0110 0100 0000 0000"},
    {0, 6, 6, "0100 0000 0000 0000 0000 0000 0000"},    {0, 7, 7, "1111 1111 1111 1110 0111 0010 0000"},
    {0, 8, 10, "1111 1111 1100 0000 0010 0000 0000"},   {0, 11, 11, "1111 1111 1110 0000 0010 0000 0000"},
    {0, 12, 12, "1111 1111 1111 0000 0010 0000 0000"},  {0, 13, 13, "1111 1111 1111 1000 0010 0000 0000"},
    {0, 14, 14, "1111 1111 1111 1110 0111 1110 0000"},  {0, 15, 15, "1111 1100 0000 0110 0110 0000 0000"},
    {0, 16, 16, "1111 1111 1111 0110 0111 0010 0000"},  {0, 17, 17, "1111 1111 1111 1110 0111 0011 0000"},
    {0, 18, 18, "1111 1111 1111 1110 0111 0011 1000"},  {0, 19, 19, "1111 1111 1111 1110 0111 1111 1100"},
    {0, 20, 20, "1111 1111 1111 1111 1111 1111 1110"},

    {1, 4, 4, "0111 1100 0000 0110 0000 0000 0000"},    {1, 5, 5, "0111 1100 0000 0110 0100 0000 0000"},
    {1, 6, 6, "0100 0000 0000 0000 0000 0000 0000"},    {1, 7, 7, "1111 1111 1111 1110 0111 0011 0000"},
    {1, 8, 10, "1111 1111 1100 0000 0010 0000 0000"},   {1, 11, 11, "1111 1111 1110 0000 0010 0000 0000"},
    {1, 12, 12, "1111 1111 1111 0000 0010 0000 0000"},  {1, 13, 13, "1111 1111 1111 1000 0010 0000 0000"},
    {1, 14, 14, "1111 1111 1111 1110 0111 1111 1100"},  {1, 15, 15, "1111 1100 0000 0110 0110 0000 0000"},
    {1, 16, 16, "1111 1101 1111 0110 0111 0010 0000"},  {1, 17, 17, "1111 1111 1111 0110 0111 0011 0000"},
    {1, 18, 18, "1111 1111 1111 1110 0111 0011 1000"},  {1, 19, 19, "1111 1111 1111 1110 0111 1111 1100"},
    {1, 20, 20, "1111 1111 1111 1111 1111 1111 1111"},

    {2, 2, 20, "1111 1111 1111 1111 1111 1111 1111"},

    {3, 4, 4, "0011 1100 0000 0010 0000 0000 0000"},    {3, 5, 5, "0011 1100 0000 0010 0100 0000 0000"},
    {3, 7, 7, "1111 1111 1111 1110 0111 0011 0000"},    {3, 8, 10, "1111 1111 1100 0000 0010 0000 0000"},
    {3, 11, 11, "1111 1111 1110 0000 0010 0000 0000"},  {3, 12, 12, "1111 1111 1111 0000 0010 0000 0000"},
    {3, 13, 13, "1111 1111 1111 1000 0010 0000 0000"},  {3, 14, 14, "1111 1111 1111 1110 0111 0011 0000"},
    {3, 15, 15, "1111 1100 0000 0010 0100 0010 0000"},  {3, 16, 16, "1111 1111 1111 0110 0111 0010 0000"},
    {3, 17, 17, "1111 1111 1111 1110 0111 0011 0000"},  {3, 18, 18, "1111 1111 1111 1110 0111 0011 1000"},
    {3, 19, 19, "1111 1111 1111 1110 0111 0011 1100"},  {3, 20, 20, "1111 1111 1111 1111 1111 1111 1110"},

    {4, 4, 4, "0011 1100 0000 0010 0000 0000 0000"},    {4, 5, 5, "0011 1100 0000 0010 0100 0000 0000"},
    {4, 7, 7, "1111 1111 1111 1110 0111 0010 0000"},    {4, 8, 10, "1111 1111 1100 0000 0010 0000 0000"},
    {4, 11, 11, "1111 1111 1110 0000 0010 0000 0000"},  {4, 12, 12, "1111 1111 1111 0000 0010 0000 0000"},
    {4, 13, 13, "1111 1111 1111 1000 0010 0000 0000"},  {4, 14, 14, "1111 1111 1111 1110 0111 0011 0000"},
    {4, 15, 15, "1111 1100 0000 0010 0100 0010 0000"},  {4, 16, 16, "1111 1111 1111 0110 0111 0010 0000"},
    {4, 17, 17, "1111 1111 1111 1110 0111 0011 0000"},  {4, 18, 18, "1111 1111 1111 1110 0111 0011 1000"},
    {4, 19, 19, "1111 1111 1111 1110 0111 0011 1100"},  {4, 20, 20, "1111 1111 1111 1111 1111 1111 1111"},

    {5, 7, 7, "1111 1111 1111 1110 0111 0011 0000"},    {5, 8, 13, "1100 0000 0000 0000 0000 0000 0000"},
    {5, 14, 14, "1111 1111 1111 1110 0111 0011 0000"},  {5, 16, 16, "1111 1111 1111 1110 0110 0011 0000"},
    {5, 17, 17, "1111 1111 1111 1110 0111 0011 0000"},  {5, 18, 18, "1111 1111 1111 1110 0111 1111 1000"},
    {5, 19, 19, "1111 1111 1111 1110 0111 1111 1100"},  {5, 20, 20, "1111 1111 1111 1111 1111 1111 1111"},

    {6, 4, 6, "1100 0000 0000 0000 0000 0000 0000"},    {6, 7, 7, "1111 1111 1111 0110 0110 0010 0000"},
    {6, 8, 13, "1111 1100 0000 0000 0000 0000 0000"},   {6, 14, 14, "1111 1111 1111 1110 0111 0010 0000"},
    {6, 15, 15, "1111 1100 0000 0110 0110 0000 0000"},  {6, 16, 17, "1111 1100 0000 0110 0110 0010 0000"},
    {6, 18, 19, "1111 1111 1111 1110 0110 0010 0000"},  {6, 20, 20, "1111 1111 1111 1111 1111 1111 1111"},

    {7, 7, 7, "1111 1111 1100 0010 0100 0010 0000"},    {7, 8, 13, "1100 0000 0000 0000 0000 0000 0000"},
    {7, 14, 14, "1111 1111 1111 1110 0111 1011 1110"},  {7, 20, 20, "1111 1111 1111 1111 1111 1111 1111"},

    {8, 20, 20, "1111 1111 1111 1111 1111 1111 1110"},

    {9, 7, 7, "0011 1111 1111 1110 0110 0000 0000"},    {9, 8, 13, "0011 1100 0000 0000 0000 0000 0000"},
    {9, 14, 14, "0011 1111 1111 1110 0110 0000 0000"},  {9, 15, 16, "0011 1100 0000 0010 0100 0000 0000"},
    {9, 17, 19, "0011 1100 0000 0010 0110 0000 0000"},  {9, 20, 20, "0011 1111 1111 1111 1111 1100 0000"},

    {10, 14, 14, "0011 1100 0000 1010 0100 0000 0000"}, {10, 20, 20, "0011 1111 1111 1111 1111 1100 0000"},

    {11, 7, 7, "1111 1100 0000 0010 0100 0000 0000"},   {11, 8, 12, "1100 0000 0000 0000 0000 0000 0000"},
    {11, 13, 13, "1111 1100 0000 0000 0000 0000 0000"}, {11, 14, 14, "1111 1111 1111 1110 0110 0011 0000"},
    {11, 15, 15, "1111 1100 0000 0010 0100 0000 0000"}, {11, 16, 16, "1111 1100 0000 0010 0100 0010 0000"},
    {11, 17, 17, "1111 1100 0000 0010 0100 0011 0000"}, {11, 18, 18, "1111 1111 1111 1010 0100 0011 1000"},
    {11, 19, 19, "1111 1111 1111 1010 0100 0011 1100"}, {11, 20, 20, "1111 1111 1111 1110 0111 1111 1110"},

    {13, 16, 20, "1111 1111 1111 1111 1111 1111 1111"},

    {14, 14, 14, "0000 0011 1111 1000 0010 0000 0000"}, {14, 20, 20, "0000 0011 1111 1000 0000 0000 0000"},
};

// Indexed by the row number of CheckActionByLevel. The digits stand for the user's own level
// index, not for a class: the second text allows 20, 21 and 27.
constexpr std::string_view kSelfRows[5] = {"0111 1111 1111 1111 1111 1111 1111", "0000 0000 0000 0000 0000 1100 0001",
                                           "0000 0000 0000 0111 1111 1111 1111", "0011 1110 0000 0111 1111 1111 1111",
                                           "0011 1110 0000 0111 1111 1111 1111"};

// The digit of target j in a row text ("0111 1100 ...": groups of four).
constexpr bool Digit(std::string_view row, int j) { return row[static_cast<std::size_t>(j + j / 4)] == '1'; }

using Matrix = std::array<std::array<std::array<bool, kLevelCount>, 21>, 15>;

// Starts with everything refused and copies each row in. As this runs at compile time, a row whose
// action or class lies outside the matrix stops the build.
constexpr Matrix BuildMatrix() {
  Matrix m{};
  for (const Row& row : kRows) {
    // A later row for the same action and class replaces the earlier one whole; the two are not
    // merged.
    for (int c = row.firstClass; c <= row.lastClass; ++c)
      for (int j = 0; j < kLevelCount; ++j) m[row.action][c][j] = Digit(row.targets, j);
    if (row.action == 11)  // action 12 answers as action 11 does
      for (int c = row.firstClass; c <= row.lastClass; ++c) m[12][c] = m[11][c];
  }
  return m;
}

constexpr Matrix kMatrix = BuildMatrix();

bool InRange(int index) { return index >= 0 && index < kLevelCount; }

}  // namespace

// An index out of range gives an empty text, never null, so the result can go straight into a
// format. In a special room 4, 21 and 19 change their titles, while 20 keeps the usual one.
const wchar_t* LevelTitle(int levelIndex, bool specialRoom) {
  if (!InRange(levelIndex)) return L"";
  if (specialRoom) {
    if (levelIndex == 4 || levelIndex == 21) return L"代理";
    if (levelIndex == 19) return L"副代";
  }
  return kTitles[levelIndex];
}

// An index out of range gets class 0, the same as level index 0.
int LevelClass(int levelIndex) { return InRange(levelIndex) ? kClasses[levelIndex] : 0; }

// The order matters: first the bounds, then the two exceptions, and only then the matrix.
bool GetPermission(int action, int actorIndex, int targetIndex) {
  // Out-of-range arguments are refused rather than read past the tables.
  if (action < 0 || action >= 15 || !InRange(actorIndex) || !InRange(targetIndex)) return false;
  // Granted whatever the target is, before the rule for target 15 and the matrix are looked at.
  if (action == kRightWatchPrivateMic && actorIndex == 12) return true;
  // Target 15 is closed for the listed actions to every actor below index 27. Index 27 goes on to
  // the matrix, which allows action 0 but not action 11. Action 2 is not listed, so its row still
  // decides.
  if (targetIndex == 15 && actorIndex < 27) {
    switch (action) {
      case 0:
      case 1:
      case 3:
      case 6:
      case 7:
      case 8:
      case 11:
      case 12:
        return false;
      default:
        break;
    }
  }
  // The actor is looked up by class, the target by its plain level index; the two must not be
  // exchanged.
  return kMatrix[action][kClasses[actorIndex]][targetIndex];
}

bool CheckRightByLevels(int action, int actorLobby, int actorRoom, int targetLobby, int targetRoom) {
  if (action >= 15) return false;
  // Either of the actor's levels is enough for a given target level.
  auto covers = [&](int target) {
    return GetPermission(action, actorLobby, target) || GetPermission(action, actorRoom, target);
  };
  // A room level of 0, or one equal to the lobby level, adds nothing to check. Otherwise both
  // target levels must be covered: for action 6, an actor with levels 14 and 0 reaches a target
  // with 1 and 0, but not one with 1 and 19.
  if (targetRoom == 0 || targetRoom == targetLobby) return covers(targetLobby);
  return covers(targetLobby) && covers(targetRoom);
}

bool CheckUserRight(int action, const TUserData& actor, const TUserData* target, bool actorVisible) {
  // A hidden actor keeps only these two rights; any other is refused before the levels are
  // compared.
  if (!actorVisible && action != kRightWatchPrivateMic && action != kRightLookUpAddress) return false;
  if (target)
    return CheckRightByLevels(action, actor.lobbyLevelIndex, actor.roomLevelIndex, target->lobbyLevelIndex,
                              target->roomLevelIndex);
  // Without a target, level index 0 takes its place. An actor with levels 14 and 0 may then do
  // action 6, whose row begins with 1, but not action 0, whose row begins with 0.
  if (action >= 15) return false;
  return GetPermission(action, actor.lobbyLevelIndex, 0) || GetPermission(action, actor.roomLevelIndex, 0);
}

// One allowed level is enough: for row 1, lobby level 3 with room level 20 passes through the room
// level. A hidden user or an unknown row is refused.
bool CheckActionByLevel(int row, const TUserData& user, bool visible) {
  if (!visible || row < 0 || row >= 5) return false;
  auto allowed = [&](int index) { return InRange(index) && Digit(kSelfRows[row], index); };
  return allowed(user.lobbyLevelIndex) || allowed(user.roomLevelIndex);
}

}  // namespace room
