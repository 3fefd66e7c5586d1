// The game catalogue a room is handed as "GAME_INFO": every game of the
// game-information answer under its key (the game's first text, the key the
// game-center page and the invitations name it by).
#pragma once

#include <map>

#include "records/Records.h"

#include <platform/cstring.h>
#include <platform/unicode.h>

using GameInfoMap = std::map<CString, IE_GAMEINFO>;

inline GameInfoMap GameInfoMapOf(const records::List<IE_GAMEINFO>& games) {
  GameInfoMap catalogue;
  for (const IE_GAMEINFO& game : games) catalogue.emplace(CString(platform::FromU16(game.text0).c_str()), game);
  return catalogue;
}
