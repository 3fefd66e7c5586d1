#pragma once

#include "Crypto.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace svc {

// The sign-in digest the login request carries: MD5 over the 16-byte
// negotiation key, the first 16 bytes of the second key block and the 32 hex
// digits of the password's MD5, as 32 lower-case hex digits. Blocks shorter
// than 16 bytes are padded with zeros.
std::string loginDigest(const Bytes& key, const Bytes& token, const std::string& passwordMd5Hex);

// The room login digest: MD5 over the room key, the session key, the
// password's MD5 hex digits, the room password in code page 936 (when there is
// one) and the room id in decimal; 16 raw bytes. Empty when the room password
// cannot be written in code page 936.
std::optional<Bytes> roomLoginDigest(const Bytes& roomKey, const Bytes& sessionKey, const std::string& passwordMd5Hex,
                                     const std::string& roomPasswordUtf8, int roomId);

// A signed-in user as the login server admitted it.
struct SignedIn {
  std::int64_t userId = 0;
  Bytes sessionKey;    // 16 bytes, handed to the client in the login answer
  std::string secret;  // password MD5 hex (or, for guests, MD5 of the negotiated random text)
  bool guest = false;
  std::map<int, Bytes> roomKeys;  // room id -> room key handed out with the room address
};

// The sign-ins of the process, shared by the login server and the room
// servers (all on one I/O thread). A user keeps a few recent sessions so that
// rooms opened before a reconnect of the lobby can still log in again.
class SessionRegistry {
 public:
  static constexpr std::size_t kSessionsPerUser = 4;

  SignedIn& signIn(std::int64_t userId, const std::string& secret, bool guest);
  // Ends every session of the user (a guest id given to a new guest).
  void forget(std::int64_t userId);
  SignedIn* find(const Bytes& sessionKey);
  // The same by the key's hex text (web pages opened with "sessionId=").
  SignedIn* findHex(const std::string& hex);
  // The room key of a session for a room, created on first use and kept for
  // the session's life (a room logs in again with the record it was given).
  Bytes roomKey(SignedIn& session, int roomId);

 private:
  std::map<std::string, SignedIn> m_byKey;                   // key hex -> session
  std::map<std::int64_t, std::deque<std::string>> m_byUser;  // oldest first
};

}  // namespace svc
