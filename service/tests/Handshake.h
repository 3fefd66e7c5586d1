#pragma once
// The sign-in and room-entry handshake as the client performs it, over any
// client with ask(type, record, cookie) -> answer with result and as<T>().

#include "records/Records.h"

#include <QCryptographicHash>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace service_test {

inline std::string md5Hex(const std::string& data) {
  return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Md5).toHex().toStdString();
}

inline std::string ascii(const std::u16string& s) { return std::string(s.begin(), s.end()); }
inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::string bytesOf(const std::vector<uint8_t>& v, size_t n) {
  std::string out(n, '\0');
  std::copy_n(v.begin(), std::min(n, v.size()), out.begin());
  return out;
}

inline std::vector<uint8_t> hexBytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The record of an answer, as the type asked for: one with result -1 when
// none came (or it was of another type).
struct RecordAnswer {
  std::unique_ptr<records::MsgRecord> record;
  template <class T>
  T as() const {
    if (const auto* r = dynamic_cast<const T*>(record.get())) return *r;
    T missing{};
    missing.result = -1;
    return missing;
  }
};

struct SignIn {
  int32_t result = -1;
  int64_t userId = 0;
  std::vector<uint8_t> sessionKey;
  std::string secret;  // the password's MD5 hex digits, as the client keeps them
  MSG_NEGOTIATE_RES negotiation;
  MSG_LOGIN_RES answer;
};

// The session key as the web pages take it ("sessionId=", hex).
inline std::string sessionHex(const SignIn& signin) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : signin.sessionKey) out += std::string{hex[b >> 4], hex[b & 15]};
  return out;
}

// The sign-in's steps one by one, for clients that do not wait on each
// answer (the load generator): the login request that answers a negotiation
// (false when the negotiation was refused), then what its answer gives.
inline bool loginRequest(SignIn& out, const MSG_NEGOTIATE_RES& negotiation, const std::string& password,
                         MSG_LOGIN_REQ& login) {
  out.negotiation = negotiation;
  if (negotiation.result < 0 || negotiation.negotiate.empty()) return false;
  const IE_NEGOTIATE& n = negotiation.negotiate[0];
  out.secret = md5Hex(password);
  for (const MsgParam& p : negotiation.params)
    if (p.name == u"randstr") out.secret = md5Hex(ascii(p.value));
  login.digest = wide(md5Hex(bytesOf(n.sessionKey, 16) + bytesOf(n.keyBlock2, 16) + out.secret));
  return true;
}
inline void takeLoginAnswer(SignIn& out, const MSG_LOGIN_RES& answer) {
  out.answer = answer;
  out.result = answer.result;
  if (out.result >= 0 && !answer.users.empty()) {
    out.userId = answer.users[0].userId;
    out.sessionKey = answer.users[0].sessionKey;
  }
}

// Negotiation and login as the lobby does them; a guest uses the name "!".
// `machine`: the network card's address and the disk's serial the client
// names its machine by (none: a machine that names none).
template <class Client>
SignIn signIn(Client& client, const std::string& name, const std::string& password, const std::string& machine = {}) {
  SignIn out;
  MSG_NEGOTIATE_REQ negotiate;
  negotiate.name = wide(name);
  if (!machine.empty()) {
    negotiate.mac = wide(machine);
    negotiate.params.push_back({u"harddrv", wide("disk-" + machine)});
  }
  MSG_LOGIN_REQ login;
  if (!loginRequest(out, client.ask(E_MSG_NEGOTIATE_REQ, negotiate).template as<MSG_NEGOTIATE_RES>(), password, login))
    return out;
  takeLoginAnswer(out, client.ask(E_MSG_LOGIN_REQ, login).template as<MSG_LOGIN_RES>());
  return out;
}

struct RoomGrant {
  std::vector<uint8_t> roomKey;
  ServerAddr server;
  MSG_KTV_QUERYROOMADDR_RES answer;
};

// The room's key and server from the room query's answer (an empty key when refused).
inline RoomGrant grantOf(const MSG_KTV_QUERYROOMADDR_RES& answer) {
  RoomGrant grant;
  grant.answer = answer;
  if (answer.result >= 0 && !answer.servers.empty()) {
    grant.roomKey = hexBytes(std::string(answer.values.begin(), answer.values.end()));
    grant.server = answer.servers[0];
  }
  return grant;
}

template <class Client>
RoomGrant askRoom(Client& lobby, int roomId) {
  MSG_KTV_QUERYROOMADDR_REQ req;
  req.roomId = roomId;
  return grantOf(lobby.ask(E_MSG_KTV_QUERYROOMADDR_REQ, req, 0x1234).template as<MSG_KTV_QUERYROOMADDR_RES>());
}

inline MSG_KTV_LOGIN_REQ roomLogin(const SignIn& s, const RoomGrant& g, int roomId,
                                   const std::string& roomPassword = {}) {
  MSG_KTV_LOGIN_REQ req;
  IE_LOGIN& l = req.loginEx.login;
  l.userId = s.userId;
  l.roomId = roomId;
  l.sessionKey = s.sessionKey;
  l.bytes28 = g.roomKey;
  const std::string block =
      bytesOf(g.roomKey, 16) + bytesOf(s.sessionKey, 16) + s.secret + roomPassword + std::to_string(roomId);
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(block), QCryptographicHash::Md5);
  l.bytes40.assign(digest.begin(), digest.end());
  l.visible = roomPassword.empty() ? 1 : 3;
  req.params.push_back({u"version", u"1.0.0.0"});
  return req;
}

}  // namespace service_test
