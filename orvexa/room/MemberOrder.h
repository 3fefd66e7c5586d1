// The member list's sort order: a sort index from a user's two level
// indexes and marks (mayor, mayoress), larger first, then the smaller id.
#pragma once

#include <cstdint>
#include <vector>

#include "proto/MemberInfo.h"
#include "proto/UserData.h"

namespace room {

// The weight of a level index in the order (0 outside 0..27).
int MemberSortWeight(int levelIndex);
// The sort index of a user: lobby level index, room level index, id, marks
// (2 the mayor, 4 the mayoress).
int GetSortIndex(int lobbyLevel, int roomLevel, std::int64_t userId, int marks);
// True when a sorts before b.
bool CompareMembers(const MemberInfo& a, const MemberInfo& b);
bool CompareMembers(const TUserData& a, const TUserData& b);
// Sorts users into the member order, each sort index computed once.
void SortMembers(std::vector<TUserData>& users);
// The same order for records held elsewhere (the user table's, while the
// member list copies them): only the pointers move.
void SortMembers(std::vector<const TUserData*>& users);
// The member list's ordering function (the same as CompareMembers).
bool MemberOrderLess(const MemberInfo& a, const MemberInfo& b);

}  // namespace room
