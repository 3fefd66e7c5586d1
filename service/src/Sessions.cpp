#include "Sessions.h"

#include <cctype>
#include <cerrno>

#include "Text.h"

namespace svc {

namespace {

void appendBlock(std::string& out, const Bytes& block, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>(i < block.size() ? block[i] : 0));
}

std::optional<std::string> toCodePage936(const std::string& utf8) {
  if (utf8.empty()) return std::string();
  return convertCodePage("GBK", "UTF-8", utf8);
}

}  // namespace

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

SignedIn& SessionRegistry::signIn(std::int64_t userId, const std::string& secret, bool guest) {
  auto& keys = m_byUser[userId];
  while (keys.size() >= kSessionsPerUser) {
    m_byKey.erase(keys.front());
    keys.pop_front();
  }
  SignedIn session;
  session.userId = userId;
  session.sessionKey = randomBytes(16);
  session.secret = secret;
  session.guest = guest;
  const std::string hex = toHex(session.sessionKey);
  keys.push_back(hex);
  return m_byKey[hex] = std::move(session);
}

void SessionRegistry::forget(std::int64_t userId) {
  const auto it = m_byUser.find(userId);
  if (it == m_byUser.end()) return;
  for (const std::string& key : it->second) m_byKey.erase(key);
  m_byUser.erase(it);
}

SignedIn* SessionRegistry::findHex(const std::string& hex) {
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto it = m_byKey.find(lower);
  return it == m_byKey.end() ? nullptr : &it->second;
}

SignedIn* SessionRegistry::find(const Bytes& sessionKey) {
  const auto it = m_byKey.find(toHex(sessionKey));
  return it == m_byKey.end() ? nullptr : &it->second;
}

Bytes SessionRegistry::roomKey(SignedIn& session, int roomId) {
  auto it = session.roomKeys.find(roomId);
  if (it == session.roomKeys.end()) it = session.roomKeys.emplace(roomId, randomBytes(16)).first;
  return it->second;
}

}  // namespace svc
