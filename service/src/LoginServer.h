#pragma once

#include "Config.h"
#include "Net.h"
#include "Sessions.h"
#include "SignInGuard.h"
#include "Store.h"

#include <chrono>
#include <functional>
#include <map>

namespace svc {

// Result codes the service answers with.
namespace result {
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kLoginFailed = static_cast<std::int32_t>(0x80010019);
constexpr std::int32_t kInvalidSession = static_cast<std::int32_t>(0x80010016);
constexpr std::int32_t kSystemTimeout = static_cast<std::int32_t>(0x80010012);
constexpr std::int32_t kSystemBusy = static_cast<std::int32_t>(0x80010010);  // "系统繁忙"
// A refusal the client tells as "操作权限不足".
constexpr std::int32_t kNotPermitted = static_cast<std::int32_t>(0x80010019);
constexpr std::int32_t kInvalidRoom = static_cast<std::int32_t>(0x800A0005);
constexpr std::int32_t kWrongPassword = static_cast<std::int32_t>(0x800A0002);
constexpr std::int32_t kUnknownAccount = static_cast<std::int32_t>(0x800A0003);  // "用户名不存在"
constexpr std::int32_t kNoRight = static_cast<std::int32_t>(0x8001001A);
constexpr std::int32_t kWrongType = static_cast<std::int32_t>(0x8001001B);
constexpr std::int32_t kBadParameter = static_cast<std::int32_t>(0x800A0008);
constexpr std::int32_t kRoomFull = static_cast<std::int32_t>(0x80140002);
constexpr std::int32_t kRoomPasswordWrong = static_cast<std::int32_t>(0x80140003);
constexpr std::int32_t kTargetGone = static_cast<std::int32_t>(0x80140004);
constexpr std::int32_t kAccountBanned = static_cast<std::int32_t>(0x800A000B);
}  // namespace result

// Where a room server listens, by room-server id.
struct RoomServerAddress {
  std::string host;
  std::uint16_t port = 0;
};

// What the login server needs of the rest of the service.
struct LoginContext {
  const ServiceConfig& config;
  Store& store;
  SessionRegistry& sessions;
  std::string webDomain;
  std::function<std::optional<RoomServerAddress>(int serverId)> roomServer;
  std::function<int(int roomId)> onlineCount;            // members in a room now
  std::function<bool(std::int64_t userId)> guestInRoom;  // connected in some room now
  // Whether two users are connected in one room now.
  std::function<bool(std::int64_t a, std::int64_t b)> shareRoom;
  // A guest id was given to a new guest: what the site held against its
  // last holder goes.
  std::function<void(std::int64_t userId)> guestIdGiven;
  std::map<std::int64_t, std::int32_t> refusals;  // account id -> refusal code of its negotiation
  // A session ended because its member signed in elsewhere: the rooms
  // entered with it are told so and closed.
  std::function<void(const Bytes& sessionKey)> sessionEndedElsewhere;
};

// The login server: negotiation, sign-in, heartbeat, room list, own details,
// room address, game information, the password and profile changes, and
// the contacts with their instant messages.
class LoginServer : public FrameHandler {
 public:
  explicit LoginServer(LoginContext context);

  void onOpened(const ConnectionPtr& conn) override;
  void onFrame(const ConnectionPtr& conn, records::DecodedFrame& frame) override;
  void onClosed(const ConnectionPtr& conn, const std::string& reason) override;

  std::size_t connectionCount() const { return m_clients.size(); }
  // Whether a login connection of the user is signed in now.
  bool isOnline(std::int64_t userId);
  void closeAll();
  // One member said a line to another in a room: they know each other.
  void noteTalk(std::int64_t speaker, std::int64_t addressee);

 private:
  struct Client {
    ConnectionPtr conn;
    bool negotiated = false;
    bool guest = false;
    std::string name;         // the negotiation's name: id text, account, "!" or "#..."
    Bytes key;                // 16-byte negotiation key
    Bytes token;              // second key block
    std::string guestSecret;  // MD5 hex of the random text handed to a guest
    std::string machine;      // digest of the machine the negotiation named (empty: none)
    Bytes sessionKey;         // set once signed in
    std::int64_t userId = 0;
    std::uint64_t signedInOrder = 0;  // sign-ins in the order they came
  };
  // The connection's session (if any) is no longer its own: a new
  // negotiation, or the connection closed.
  void endSession(Client& c);

  void negotiate(Client& c, const records::DecodedFrame& f);
  void login(Client& c, const records::DecodedFrame& f);
  void heartbeat(Client& c, const records::DecodedFrame& f);
  void roomList(Client& c, const records::DecodedFrame& f);
  void ownDetails(Client& c, const records::DecodedFrame& f);
  void roomAddress(Client& c, const records::DecodedFrame& f);
  void gameInfo(Client& c, const records::DecodedFrame& f);
  void changePassword(Client& c, const records::DecodedFrame& f);
  void changeProfile(Client& c, const records::DecodedFrame& f);
  SignedIn* signedIn(Client& c);
  // Contacts and instant messages (LoginContacts.cpp).
  void contactAdd(Client& c, const records::DecodedFrame& f);
  void contactRequests(Client& c, const records::DecodedFrame& f);
  void contactRemove(Client& c, const records::DecodedFrame& f);
  void contactList(Client& c, const records::DecodedFrame& f);
  void storedMessages(Client& c, const records::DecodedFrame& f);
  void instantMessage(Client& c, const records::DecodedFrame& f);
  // A push (48) of kind 512 to every signed-in connection of the receiver.
  void pushContactNotice(std::int64_t receiverId, std::uint32_t noticeType, std::int64_t aboutId,
                         const std::u16string& name, const std::u16string& value);

  // Whether the source's machine or address is one the account signed in
  // with before.
  void knowOwnPlaces(const Account& account, SignInGuard::Source& source);
  // Notes a place (an address, a machine) the account signed in from.
  void notePlace(std::int64_t accountId, const std::string& place);
  // The member's signed-in login connections other than this one.
  std::size_t sessionsOf(std::int64_t userId, std::uint64_t except) const;
  // Past the cap, the member with his password ends the account's oldest
  // live session (other than that of `by`, the connection signing in), its
  // rooms told that he signed in elsewhere.
  void endOldestSession(std::int64_t userId, const ConnectionPtr& by);
  // A member's sign-in refused (a wrong password, an unknown name, a wait
  // not over): counted per network in the refusal summaries.
  void refuseSignIn(Client& c, const records::DecodedFrame& f, std::int32_t code, const std::string& kind,
                    const std::string& why);

  RoomTreeNode buildTree();
  std::int32_t refusalOf(const std::string& name);

  LoginContext m_ctx;
  std::map<std::uint64_t, Client> m_clients;
  int m_busyAnswers = 0;  // sign-in requests answered "system timeout" so far (login_busy)
  // Guests refused while their share is full: the first of a network
  // whole, then a count per interval.
  RefusalLog m_guestRefusals;
  // Members' sign-ins refused: the first of a network whole, then counts.
  RefusalLog m_signInRefusals;
  // Failed sign-ins, so that passwords cannot be guessed.
  SignInGuard m_guard;
  // Guest sign-ins: each makes a guest id and writes it to the store.
  RateLimit m_guestsPerNetwork;
  RateLimit m_guestsPerConnection;
  RateLimit m_addressNotes;  // new own addresses written, per account
  std::uint64_t m_signIns = 0;
  // Friend requests, per asker and per receiver. A receiver's rate is
  // counted apart for strangers and for the members he knows (has talked
  // with, or shares a room with): strangers asking by the dozen never use
  // up the rate of the people he knows.
  RateLimit m_contactAsks;
  RateLimit m_contactsAsked;
  RateLimit m_acquaintancesAsked{m_ctx.config.contactRequestsPerReceiver, std::chrono::minutes(1)};
  RefusalLog m_contactRefusals;
  // Who talked with whom in a room: user -> other -> when last.
  std::map<std::int64_t, std::map<std::int64_t, std::chrono::steady_clock::time_point>> m_talks;
  bool acquainted(std::int64_t asker, std::int64_t receiver, std::chrono::steady_clock::time_point now);
  // The questions of friend requests put to receivers and not answered yet:
  // receiver -> asker -> when asked. While one stands, the asker's request
  // withdrawn and made again asks the receiver nothing more: he still has
  // the question, and his answer reaches the request made again.
  std::map<std::int64_t, std::map<std::int64_t, std::chrono::steady_clock::time_point>> m_standingQuestions;
  std::chrono::steady_clock::time_point m_questionsSwept{};
  bool questionStands(std::int64_t asker, std::int64_t receiver, std::chrono::steady_clock::time_point now);
  void questionAnswered(std::int64_t asker, std::int64_t receiver);
  // Negotiations of accounts the service refuses: the first of a network
  // whole, then counts.
  RefusalLog m_refusedAccounts;
};

}  // namespace svc
