#pragma once

#include "Crypto.h"

#include <chrono>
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
  // Open connections using the session: its login connection and the rooms
  // entered with it. While one is open the session is in use.
  std::size_t holders = 0;
  std::chrono::steady_clock::time_point endedAt{};  // when the last holder closed
};

// The sign-ins of the process, shared by the login server and the room
// servers (all on one I/O thread). A session is in use while a connection
// holds it (its login connection, a room entered with it) and is never ended
// for another, but for its own member signing in past his account's
// sessions with the password (endNow). Once its last connection has closed it has ended: it is kept
// a while, so that a room opened before a reconnect of the lobby can still
// log in again, and goes after kEndedLife, or sooner when the account has
// kEndedKept newer ended sessions.
class SessionRegistry {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kEndedKept = 4;
  static constexpr Clock::duration kEndedLife = std::chrono::minutes(10);

  // A new session, held by the connection that signed in.
  SignedIn& signIn(std::int64_t userId, const std::string& secret, bool guest, Clock::time_point now = Clock::now());
  // One more connection uses the session (a room entered with it).
  void hold(const Bytes& sessionKey);
  // A connection that used the session has closed (or signed in anew).
  void release(const Bytes& sessionKey, Clock::time_point now = Clock::now());
  // Ends the session now, held or not (its member signed in elsewhere).
  void endNow(const Bytes& sessionKey) { erase(toHex(sessionKey)); }
  // Ends every session of the user (a guest id given to a new guest).
  void forget(std::int64_t userId);
  SignedIn* find(const Bytes& sessionKey, Clock::time_point now = Clock::now());
  // The same by the key's hex text (web pages opened with "sessionId=").
  SignedIn* findHex(const std::string& hex, Clock::time_point now = Clock::now());
  // The room key of a session for a room, created on first use and kept for
  // the session's life (a room logs in again with the record it was given).
  Bytes roomKey(SignedIn& session, int roomId);
  std::size_t size() const { return m_byKey.size(); }

 private:
  // Drops the user's ended sessions past their life and past kEndedKept.
  void trim(std::int64_t userId, Clock::time_point now);
  void erase(const std::string& hex);

  std::map<std::string, SignedIn> m_byKey;                   // key hex -> session
  std::map<std::int64_t, std::deque<std::string>> m_byUser;  // oldest first
  Clock::time_point m_lastSweep{};
};

}  // namespace svc
