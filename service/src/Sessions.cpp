/*
 * Computes the digests that sign-in and room login are checked by, and keeps the registry of
 * signed-in sessions. The registry has two maps that must agree: one finds a session by its hex
 * key, the other lists a user's keys in sign-in order. A session starts with one holder, and hold
 * and release move that count. At zero it counts as ended but can still be found for a while,
 * until trim, a late lookup or forget removes it.
 */
#include "Sessions.h"

#include <algorithm>
#include <cctype>
#include <vector>
#include <cerrno>

#include "Text.h"

namespace svc {

namespace {

// Writes exactly size bytes: a longer block is cut and a shorter one is filled with zeros, so the
// fields after it keep their offsets.
void appendBlock(std::string& out, const Bytes& block, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>(i < block.size() ? block[i] : 0));
}

std::optional<std::string> toCodePage936(const std::string& utf8) {
  if (utf8.empty()) return std::string();
  return convertCodePage("GBK", "UTF-8", utf8);
}

}  // namespace

// The hashed block is always 16 + 16 + 32 = 64 bytes, and the result is hex text.
std::string loginDigest(const Bytes& key, const Bytes& token, const std::string& passwordMd5Hex) {
  std::string block;
  block.reserve(64);
  appendBlock(block, key, 16);
  appendBlock(block, token, 16);
  std::string password = passwordMd5Hex.substr(0, 32);
  password.resize(32, '\0');
  block += password;
  return md5Hex(block);
}

// Hashes the same 64-byte layout plus a tail of varying length, and returns raw bytes instead of
// hex. Room password "ab" and room 12 add "ab12", giving 68 bytes. Returns nullopt when the
// password cannot be converted to GBK.
std::optional<Bytes> roomLoginDigest(const Bytes& roomKey, const Bytes& sessionKey, const std::string& passwordMd5Hex,
                                     const std::string& roomPasswordUtf8, int roomId) {
  const auto roomPassword = toCodePage936(roomPasswordUtf8);
  if (!roomPassword) return std::nullopt;
  std::string block;
  appendBlock(block, roomKey, 16);
  appendBlock(block, sessionKey, 16);
  std::string password = passwordMd5Hex.substr(0, 32);
  password.resize(32, '\0');
  block += password;
  block += *roomPassword;
  block += std::to_string(roomId);
  const auto digest = md5(block);
  return Bytes(digest.begin(), digest.end());
}

SignedIn& SessionRegistry::signIn(std::int64_t userId, const std::string& secret, bool guest, Clock::time_point now) {
  // Now and then the ended sessions of every user past their life go, so
  // that accounts that never sign in again leave nothing behind.
  if (now - m_lastSweep >= std::chrono::minutes(1)) {
    m_lastSweep = now;
    // The ids are copied first because trim can remove a user's entry from m_byUser during the
    // walk.
    std::vector<std::int64_t> users;
    for (const auto& [user, keys] : m_byUser) users.push_back(user);
    for (const std::int64_t user : users) trim(user, now);
  }
  SignedIn session;
  session.userId = userId;
  session.sessionKey = randomBytes(16);
  session.secret = secret;
  session.guest = guest;
  session.holders = 1;
  const std::string hex = toHex(session.sessionKey);
  m_byUser[userId].push_back(hex);
  SignedIn& stored = m_byKey[hex] = std::move(session);
  // The new session already has a holder, so this trim can only remove older ones and the returned
  // reference stays valid.
  trim(userId, now);
  return stored;
}

void SessionRegistry::hold(const Bytes& sessionKey) {
  const auto it = m_byKey.find(toHex(sessionKey));
  if (it != m_byKey.end()) ++it->second.holders;
}

void SessionRegistry::release(const Bytes& sessionKey, Clock::time_point now) {
  const auto it = m_byKey.find(toHex(sessionKey));
  // A surplus release is ignored, so the count cannot drop below zero and endedAt keeps its first
  // value.
  if (it == m_byKey.end() || it->second.holders == 0) return;
  if (--it->second.holders == 0) {
    it->second.endedAt = now;
    trim(it->second.userId, now);
  }
}

void SessionRegistry::trim(std::int64_t userId, Clock::time_point now) {
  const auto user = m_byUser.find(userId);
  if (user == m_byUser.end()) return;
  // Newest first: the ended sessions past the newest kEndedKept, and those
  // past their life, go; a session in use always stays.
  std::size_t ended = 0;
  // Keys are copied and erased after the loop, since erase changes the very list being walked and
  // may remove the user's entry.
  std::vector<std::string> gone;
  for (auto it = user->second.rbegin(); it != user->second.rend(); ++it) {
    const auto session = m_byKey.find(*it);
    if (session == m_byKey.end()) {
      gone.push_back(*it);
      continue;
    }
    if (session->second.holders > 0) continue;
    if (++ended > kEndedKept || now - session->second.endedAt >= kEndedLife) gone.push_back(*it);
  }
  for (const std::string& hex : gone) erase(hex);
}

// Removes the key from both maps. A key missing from m_byKey gives user id 0, which makes the loop
// search every user's list.
void SessionRegistry::erase(const std::string& hex) {
  const auto it = m_byKey.find(hex);
  const std::int64_t userId = it == m_byKey.end() ? 0 : it->second.userId;
  if (it != m_byKey.end()) m_byKey.erase(it);
  for (auto user = m_byUser.begin(); user != m_byUser.end(); ++user) {
    if (userId != 0 && user->first != userId) continue;
    auto& keys = user->second;
    keys.erase(std::remove(keys.begin(), keys.end(), hex), keys.end());
    if (keys.empty()) {
      m_byUser.erase(user);
      break;
    }
    if (userId != 0) break;
  }
}

// Removes sessions even while they are held; a later hold or release with such a key does nothing.
void SessionRegistry::forget(std::int64_t userId) {
  const auto it = m_byUser.find(userId);
  if (it == m_byUser.end()) return;
  for (const std::string& key : it->second) m_byKey.erase(key);
  m_byUser.erase(it);
}

SignedIn* SessionRegistry::findHex(const std::string& hex, Clock::time_point now) {
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto it = m_byKey.find(lower);
  if (it == m_byKey.end()) return nullptr;
  if (it->second.holders == 0 && now - it->second.endedAt >= kEndedLife) {
    erase(lower);
    return nullptr;
  }
  return &it->second;
}

SignedIn* SessionRegistry::find(const Bytes& sessionKey, Clock::time_point now) {
  return findHex(toHex(sessionKey), now);
}

// The key is made on first request and stays the same for that session and room afterwards.
Bytes SessionRegistry::roomKey(SignedIn& session, int roomId) {
  auto it = session.roomKeys.find(roomId);
  if (it == session.roomKeys.end()) it = session.roomKeys.emplace(roomId, randomBytes(16)).first;
  return it->second;
}

}  // namespace svc
