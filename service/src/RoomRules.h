#pragma once
// What the room server's parts (room, chat, microphones) share.

#include <chrono>
#include <cstdint>

namespace svc {

// Temporary managers and above manage a room: bulletins, muting, closing the
// public chat, placing others on the microphones and moving the queue.
inline constexpr int kManagerLevel = 900;

// The site's own managers, by the level code of their account (its level or
// its site-wide level): customer service (客服), super managers (超管) and
// patrol managers (巡管). Their entering a room is announced, and their
// taking a member off a microphone is told to the room as a forced one.
inline bool isSiteManagerLevel(int levelCode) { return levelCode == 1010 || levelCode == 1500 || levelCode == 1850; }
inline bool isSiteManager(int level, int level2) { return isSiteManagerLevel(level) || isSiteManagerLevel(level2); }

// The public microphones of a room are the ones its layout shows: the
// compere room (style 5) has one video window, the others three (the game
// room's floating windows show the three too). Past them members wait in
// the queue.
inline int publicMicsOfStyle(int style) { return style == 5 ? 1 : 3; }

// Seconds since the epoch, as the records carry times.
inline std::int32_t nowSeconds() {
  return static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace svc
