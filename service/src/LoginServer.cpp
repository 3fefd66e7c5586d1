#include "LoginServer.h"

#include "Log.h"
#include "Text.h"

#include <algorithm>
#include <charconv>

namespace svc {

namespace {

std::optional<std::int64_t> parseId(const std::string& text) {
  std::int64_t id = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || ptr != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

IE_USERINFO userInfo(const Account& a, const Bytes& sessionKey) {
  IE_USERINFO u;
  u.userId = a.id;
  u.sessionKey = sessionKey;
  u.nickname = utf16(a.nickname);
  u.levelCode = a.level;
  u.avatar = static_cast<std::uint16_t>(a.avatar);
  // The answer keeps the second level in one byte: a code that does not fit
  // (300 and above) goes as 0 rather than as a wrapped, wrong level.
  u.level2 = a.level2 >= 0 && a.level2 <= 255 ? static_cast<std::uint8_t>(a.level2) : 0;
  u.birthYear = static_cast<std::uint16_t>(a.birthYear);
  u.birthMonth = static_cast<std::uint8_t>(a.birthMonth);
  u.birthDay = static_cast<std::uint8_t>(a.birthDay);
  u.gender = static_cast<std::uint8_t>(a.gender);
  u.province = utf16(a.province);
  u.city = utf16(a.city);
  return u;
}

// The u16 list of the room-address answer carries the room key: its units
// spell the key's 32 hexadecimal digits.
std::vector<std::uint16_t> keyUnits(const Bytes& key) {
  const std::string hex = toHex(key);
  return std::vector<std::uint16_t>(hex.begin(), hex.end());
}

void splitInt64(std::int64_t v, std::uint32_t& low, std::uint32_t& high) {
  const auto u = static_cast<std::uint64_t>(v);
  low = static_cast<std::uint32_t>(u & 0xFFFFFFFFu);
  high = static_cast<std::uint32_t>(u >> 32);
}

// Guest sign-ins one connection may make a minute: a client signs in a
// guest once, and again only when its user changes.
constexpr std::size_t kGuestSignInsPerConnection = 2;
// New addresses of one account noted a minute.
constexpr std::size_t kAddressNotesPerAccount = 4;
// A machine among an account's own places is kept as this and its digest,
// a wide network (its provider's) as this and the network.
const std::string kMachinePlace = "machine:";
const std::string kWidePlace = "wide:";

SignInGuard::Limits guardLimits(const ServiceConfig& config) {
  SignInGuard::Limits limits;
  limits.perSource = config.failedSignInsPerAccount;
  limits.perAccount = 2 * config.failedSignInsPerAccount;
  limits.perNetwork = config.failedSignInsPerAddress;
  limits.strangerChecks = config.strangerSignInChecksPerMinute;
  limits.maxWait = std::chrono::seconds(config.failedSignInMaxWaitSeconds);
  limits.firstWait = std::min(limits.firstWait, limits.maxWait);
  limits.entries = config.signInGuardEntries;
  return limits;
}

// The guard counts an IPv6 network by its /56 at most: one holder gets a
// /56 or /48, and counting /64s would let him guess from 256 and more.
AddressPrefixes guardPrefixes(const ServiceConfig& config) {
  AddressPrefixes prefixes = addressPrefixes(config);
  prefixes.v6Bits = std::min(prefixes.v6Bits, 56);
  return prefixes;
}

}  // namespace

LoginServer::LoginServer(LoginContext context)
    : m_ctx(std::move(context)),
      m_guard(guardLimits(m_ctx.config)),
      m_guestsPerNetwork(m_ctx.config.guestSignInsPerAddress, std::chrono::minutes(1)),
      m_guestsPerConnection(kGuestSignInsPerConnection, std::chrono::minutes(1)),
      m_addressNotes(kAddressNotesPerAccount, std::chrono::minutes(1)),
      m_contactAsks(m_ctx.config.contactRequestsPerMember, std::chrono::minutes(1)),
      m_contactsAsked(m_ctx.config.contactRequestsPerReceiver, std::chrono::minutes(1)) {}

void LoginServer::onOpened(const ConnectionPtr& conn) {
  // The client's transport raises type 0 itself once connected; it then negotiates.
  m_clients[conn->id()].conn = conn;
}

void LoginServer::onClosed(const ConnectionPtr& conn, const std::string&) {
  const auto it = m_clients.find(conn->id());
  if (it == m_clients.end()) return;
  endSession(it->second);
  m_clients.erase(it);
}

void LoginServer::endSession(Client& c) {
  // A session ends with its connection (the rooms entered with it hold it
  // on); a sign-out, or a sign-in anew on the connection, is the same.
  if (!c.sessionKey.empty()) m_ctx.sessions.release(c.sessionKey);
  c.sessionKey.clear();
  c.userId = 0;
}

void LoginServer::closeAll() {
  std::vector<ConnectionPtr> open;
  for (auto& [id, c] : m_clients) open.push_back(c.conn);
  for (auto& conn : open) conn->close("service stopping");
}

void LoginServer::onFrame(const ConnectionPtr& conn, records::DecodedFrame& f) {
  auto it = m_clients.find(conn->id());
  if (it == m_clients.end()) return;
  Client& c = it->second;
  logDebug("login: ", records::MsgTypeName(f.head.type), " from connection ", conn->id());
  switch (f.head.type) {
    case E_MSG_NEGOTIATE_REQ:
      negotiate(c, f);
      break;
    case E_MSG_LOGIN_REQ:
      login(c, f);
      break;
    case E_MSG_HEART_BEAT_REQ:
      heartbeat(c, f);
      break;
    case E_MSG_ROOM_LISTEX_REQ:
      roomList(c, f);
      break;
    case E_MSG_KTV_QUERYSPEC_REQ:
      ownDetails(c, f);
      break;
    case E_MSG_KTV_QUERYROOMADDR_REQ:
      roomAddress(c, f);
      break;
    case E_MSG_KTV_QUERY_GAMEINFO_REQ:
      gameInfo(c, f);
      break;
    case E_MSG_CHGPWD_REQ:
      changePassword(c, f);
      break;
    case E_MSG_CHGINFO_REQ:
      changeProfile(c, f);
      break;
    case E_MSG_CONTACT_ADD_REQ:
      contactAdd(c, f);
      break;
    case E_MSG_CONTACT_ADDLIST_REQ:
      contactRequests(c, f);
      break;
    case E_MSG_CONTACT_REMOVE_REQ:
      contactRemove(c, f);
      break;
    case E_MSG_CONTACT_LIST_REQ:
      contactList(c, f);
      break;
    case E_MSG_CONTACT_IMLIST_REQ:
      storedMessages(c, f);
      break;
    case E_MSG_CONTACT_IMADD_REQ:
      instantMessage(c, f);
      break;
    default:
      logDebug("login: ", records::MsgTypeName(f.head.type), " is not served here");
      break;
  }
}

SignedIn* LoginServer::signedIn(Client& c) {
  return c.sessionKey.empty() ? nullptr : m_ctx.sessions.find(c.sessionKey);
}

void LoginServer::negotiate(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_NEGOTIATE_REQ&>(*f.record);
  c.name = utf8(req.name);
  c.guest = c.name == "!";
  c.key = randomBytes(16);
  c.token = randomBytes(16);
  c.negotiated = true;
  endSession(c);
  // The machine the client names (its network card and its disk): a member's
  // own machine is a source of its own for the sign-in guard.
  std::string disk;
  for (const MsgParam& p : req.params)
    if (p.name == u"harddrv") disk = utf8(p.value);
  const std::string mac = utf8(req.mac);
  c.machine = mac.empty() && disk.empty() ? std::string() : md5Hex("machine\n" + mac + "\n" + disk);

  MSG_NEGOTIATE_RES res;
  if (const std::int32_t refusal = c.guest ? 0 : refusalOf(c.name); refusal != 0) {
    // A refused account (flagged in the seed) is turned away before it can sign in.
    c.negotiated = false;
    res.result = refusal;
    // Anyone may try the name again and again: the first of a network is
    // written whole, the others counted.
    m_refusedAccounts.write("login: negotiations of refused accounts",
                            addressGroup(c.conn->peerAddress(), addressPrefixes(m_ctx.config)), LogLevel::Info,
                            "login: negotiation of \"", clip(c.name), "\" refused (from ", c.conn->peer(), ")");
    c.conn->reply(f, E_MSG_NEGOTIATE_RES, refusal, &res);
    return;
  }
  IE_NEGOTIATE n;
  n.sessionKey = c.key;
  n.keyBlock2 = c.token;
  n.ipclass = static_cast<std::uint8_t>(m_ctx.config.ipClass);
  n.clientAddress = utf16(c.conn->peerAddress());
  // The updater's address: its version files and packages lie beside it.
  if (!m_ctx.config.updateRoot.empty()) n.text76 = utf16("http://" + m_ctx.webDomain + "/update/setup.xml");
  res.negotiate.push_back(std::move(n));
  if (c.guest) {
    // A guest signs in with the MD5 of this random text in place of a password.
    const std::string randstr = randomToken(16);
    c.guestSecret = md5Hex(randstr);
    res.params.push_back({u"randstr", utf16(randstr)});
  }
  for (const auto& [name, value] : m_ctx.store.siteValues())
    res.params.push_back({utf16(name), utf16(expandWeb(value, m_ctx.webDomain))});
  // A negotiation comes with every try of a sign-in, thousands a second
  // from a guesser: only the sign-in or its refusal is logged.
  logDebug("login: negotiation from ", c.conn->peer(), " for \"", clip(c.name), "\"");
  c.conn->reply(f, E_MSG_NEGOTIATE_RES, result::kOk, &res);
}

void LoginServer::login(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_LOGIN_REQ&>(*f.record);
  MSG_LOGIN_RES res;
  // Anyone may send these again and again (a login after a refused
  // negotiation, a guest's wrong digest): summed up per kind like the
  // other refusals. `why` is one of the fixed texts below, never what a
  // peer sent.
  auto refuse = [&](std::int32_t code, const std::string& why) {
    refuseSignIn(c, f, code, "login: sign-ins refused: " + why, why);
  };
  if (!c.negotiated) return refuse(result::kLoginFailed, "no negotiation before the login");
  if (m_ctx.config.loginSilent) {
    // Test control: a server that takes the request and never answers.
    logInfo("login: sign-in request of \"", clip(c.name), "\" left unanswered (login_silent)");
    return;
  }
  if (m_busyAnswers < m_ctx.config.loginBusy) {
    ++m_busyAnswers;
    return refuse(result::kSystemTimeout, "busy (login_busy)");
  }

  std::optional<Account> account;
  std::string secret;
  const std::string network = addressGroup(c.conn->peerAddress(), addressPrefixes(m_ctx.config));
  SignInGuard::Source source{addressGroup(c.conn->peerAddress(), guardPrefixes(m_ctx.config)), c.conn->peerAddress(),
                             c.machine};
  source.wide = addressGroup(c.conn->peerAddress(), widePrefixes(m_ctx.config));
  SignInGuard::Decision decision;
  bool ownKnown = true;
  if (c.guest) {
    secret = c.guestSecret;
  } else {
    if (const auto id = parseId(c.name)) account = m_ctx.store.findAccount(*id);
    if (!account) account = m_ctx.store.findAccountByName(c.name);
    if (account && account->guest) account.reset();
    const std::int64_t accountId = account ? account->id : 0;
    // Whether the machine or the address is the member's own is asked of
    // the store only when it matters: a wait or a pressed check on, or
    // failures of his own places counted.
    ownKnown = !account;
    decision = m_guard.decide(accountId, source);
    if (account && (!decision.plain() || m_guard.countsOwn(accountId))) {
      knowOwnPlaces(*account, source);
      ownKnown = true;
      decision = m_guard.decide(accountId, source);
    }
    // While a wait is on, the try is refused before the password is looked
    // at: a guesser learns nothing, whatever he sends.
    if (decision.wait > SignInGuard::Clock::duration::zero())
      return refuseSignIn(c, f, result::kSystemBusy, "login: sign-ins refused: too many failed tries",
                          "too many failed tries, " +
                              std::to_string(std::chrono::ceil<std::chrono::seconds>(decision.wait).count()) +
                              " s to wait");
    if (!account) {
      m_guard.failed(0, source);
      return refuseSignIn(c, f, result::kUnknownAccount, "login: sign-ins refused: unknown account", "unknown account");
    }
    secret = account->passwordMd5;
  }
  const std::string expected = loginDigest(c.key, c.token, secret);
  if (!constantTimeEquals(expected, lower(utf8(req.digest)))) {
    if (c.guest) return refuse(result::kWrongPassword, "wrong password");
    if (!ownKnown) knowOwnPlaces(*account, source);
    m_guard.failed(account->id, source);
    // Looked at, while guessed or not: the member who mistyped is told so.
    return refuseSignIn(c, f, result::kWrongPassword, "login: sign-ins refused: wrong password", "wrong password");
  }
  if (c.guest) {
    // Each guest sign-in makes a guest id and writes it: a few a minute per
    // connection and per network.
    auto guestRefused = [&](const std::string& full) {
      m_guestRefusals.write("login: guest sign-ins refused", network, LogLevel::Info, "login: guest sign-in from ",
                            c.conn->peer(), " refused: ", full);
      res.result = result::kSystemBusy;
      c.conn->reply(f, E_MSG_LOGIN_RES, res.result, &res);
    };
    if (!m_guestsPerConnection.take(std::to_string(c.conn->id())))
      return guestRefused(std::to_string(kGuestSignInsPerConnection) + " guest sign-ins on this connection a minute");
    if (!m_guestsPerNetwork.take(network))
      return guestRefused(std::to_string(m_ctx.config.guestSignInsPerAddress) + " guest sign-ins from " + network +
                          " a minute (guest_sign_ins_per_address)");
    // A guest holds a place of the guests' share; while it is full the
    // sign-in is refused and the connection stays among those not signed
    // in, the first dropped to make room.
    std::string full;
    if (!c.conn->signedIn(ConnectionSlot::Holder::Guest, &full)) return guestRefused(full);
    account = m_ctx.store.allocateGuest(
        [this](std::int64_t id) { return isOnline(id) || (m_ctx.guestInRoom && m_ctx.guestInRoom(id)); });
    if (!account) return refuse(result::kSystemBusy, "every guest id is held by a guest still here");
    // A guest id comes round again only when its last holder has gone: his
    // sessions end with it, or his pages and a room's login again would be
    // the new guest's.
    m_ctx.sessions.forget(account->id);
    if (m_ctx.guestIdGiven) m_ctx.guestIdGiven(account->id);
  } else {
    m_guard.succeeded(account->id, source);
    // Past the account's sessions the right password ends the oldest live
    // one: whoever else has the password, or connections a crash left
    // open, cannot keep the member out. Its places among the connections
    // (per account, per network, in all) are taken only while there is room.
    for (std::size_t held = sessionsOf(account->id, c.conn->id());
         held >= std::max<std::size_t>(1, m_ctx.config.maxSessionsPerAccount); --held)
      endOldestSession(account->id, c.conn);
    std::string full;
    if (!c.conn->signedIn(ConnectionSlot::Holder::Member, &full, account->id))
      full = full.empty() ? "no place" : full;
    else
      full.clear();
    if (!full.empty()) return refuseSignIn(c, f, result::kSystemBusy, "login: sign-ins refused: no place", full);
    // The member's own places: a few new ones an account a minute, so that
    // one account signed in from a thousand addresses costs the disk a few
    // writes, not a thousand.
    notePlace(account->id, source.address);
    if (!source.machine.empty()) notePlace(account->id, kMachinePlace + source.machine);
    notePlace(account->id, kWidePlace + source.wide);
  }

  // A new negotiation is needed for another sign-in on this connection.
  c.negotiated = false;
  endSession(c);
  const SignedIn& session = m_ctx.sessions.signIn(account->id, secret, c.guest);
  c.sessionKey = session.sessionKey;
  c.userId = account->id;
  c.signedInOrder = ++m_signIns;
  res.users.push_back(userInfo(*account, session.sessionKey));
  res.values.push_back(static_cast<std::uint16_t>(m_ctx.config.heartbeatSeconds));
  logInfo("login: user ", account->id, c.guest ? " (guest)" : "", " signed in from ", c.conn->peer());
  c.conn->reply(f, E_MSG_LOGIN_RES, result::kOk, &res);
}

void LoginServer::knowOwnPlaces(const Account& account, SignInGuard::Source& source) {
  source.ownMachine = !source.machine.empty() && m_ctx.store.signedInFrom(account.id, kMachinePlace + source.machine);
  source.ownAddress = m_ctx.store.signedInFrom(account.id, source.address);
  source.ownWide = m_ctx.store.signedInFrom(account.id, kWidePlace + source.wide);
}

void LoginServer::notePlace(std::int64_t accountId, const std::string& place) {
  if (m_ctx.store.signedInFrom(accountId, place) || m_addressNotes.take(std::to_string(accountId)))
    m_ctx.store.noteSignInAddress(accountId, place);
}

void LoginServer::refuseSignIn(Client& c, const records::DecodedFrame& f, std::int32_t code, const std::string& kind,
                               const std::string& why) {
  m_signInRefusals.write(kind, addressGroup(c.conn->peerAddress(), addressPrefixes(m_ctx.config)), LogLevel::Info,
                         "login: sign-in of \"", clip(c.name), "\" refused: ", why, " (from ", c.conn->peer(), ")");
  MSG_LOGIN_RES res;
  res.result = code;
  c.conn->reply(f, E_MSG_LOGIN_RES, code, &res);
}

std::size_t LoginServer::sessionsOf(std::int64_t userId, std::uint64_t except) const {
  std::size_t held = 0;
  for (const auto& [id, c] : m_clients)
    if (id != except && !c.guest && c.userId == userId && !c.sessionKey.empty()) ++held;
  return held;
}

void LoginServer::endOldestSession(std::int64_t userId, const ConnectionPtr& by) {
  const std::uint64_t except = by->id();
  const Client* oldest = nullptr;
  for (const auto& [id, c] : m_clients)
    if (id != except && !c.guest && c.userId == userId && !c.sessionKey.empty() &&
        (!oldest || c.signedInOrder < oldest->signedInOrder))
      oldest = &c;
  if (!oldest) return;
  const ConnectionPtr conn = oldest->conn;
  const Bytes key = oldest->sessionKey;
  // A member signing in again and again past the cap costs a line a
  // network and a count, not a line a sign-in.
  m_signInRefusals.write("login: sessions ended, their member signed in elsewhere",
                         addressGroup(by->peerAddress(), addressPrefixes(m_ctx.config)), LogLevel::Info, "login: user ",
                         userId, " signed in elsewhere (from ", by->peer(), ") past max_sessions_per_account ",
                         m_ctx.config.maxSessionsPerAccount, ": the oldest of the account's sessions (", conn->peer(),
                         ") ended");
  // The session goes whole: its rooms are told and closed, and neither a
  // room nor a page comes back with its key.
  if (m_ctx.sessionEndedElsewhere) m_ctx.sessionEndedElsewhere(key);
  conn->close("the account signed in elsewhere");
  m_ctx.sessions.endNow(key);
}

void LoginServer::heartbeat(Client& c, const records::DecodedFrame& f) {
  MSG_HEART_BEAT_RES res;
  res.interval = m_ctx.config.heartbeatSeconds;
  if (signedIn(c)) res.roomTree.push_back(buildTree());
  c.conn->reply(f, E_MSG_HEART_BEAT_RES, result::kOk, &res);
}

std::int32_t LoginServer::refusalOf(const std::string& name) {
  if (m_ctx.refusals.empty()) return 0;
  std::optional<Account> account;
  if (const auto id = parseId(name)) account = m_ctx.store.findAccount(*id);
  if (!account) account = m_ctx.store.findAccountByName(name);
  if (!account) return 0;
  const auto it = m_ctx.refusals.find(account->id);
  return it == m_ctx.refusals.end() ? 0 : it->second;
}

RoomTreeNode LoginServer::buildTree() {
  RoomTreeNode root;  // id 0: the client fills its tree only from a root of id 0
  for (const Category& cat : m_ctx.store.roomTree()) {
    RoomCategoryNode node;
    node.id = cat.id;
    node.kind = cat.kind;
    node.flags = cat.flags;
    node.name = utf16(cat.name);
    node.link = utf16(expandWeb(cat.link, m_ctx.webDomain));
    node.onlineCount = 0;
    for (const Room& room : cat.rooms) {
      RoomListNode r;
      r.id = room.id;
      r.kind = room.kind;
      r.name = utf16(room.name);
      r.link = utf16(expandWeb(room.link, m_ctx.webDomain));
      r.onlineCount = m_ctx.onlineCount(room.id);
      node.onlineCount += r.onlineCount;
      node.children.push_back(std::move(r));
    }
    root.children.push_back(std::move(node));
  }
  return root;
}

void LoginServer::roomList(Client& c, const records::DecodedFrame& f) {
  MSG_ROOM_LISTEX_RES res;
  if (!signedIn(c)) {
    res.result = result::kInvalidSession;
    c.conn->reply(f, E_MSG_ROOM_LISTEX_RES, res.result, &res);
    return;
  }
  res.nodes.push_back(buildTree());
  c.conn->reply(f, E_MSG_ROOM_LISTEX_RES, result::kOk, &res);
}

void LoginServer::ownDetails(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_KTV_QUERYSPEC_REQ&>(*f.record);
  MSG_KTV_QUERYSPEC_RES res;
  const SignedIn* session = signedIn(c);
  const auto account = session ? m_ctx.store.findAccount(req.userId) : std::nullopt;
  if (!session || !account) {
    res.result = session ? result::kUnknownAccount : result::kInvalidSession;
    c.conn->reply(f, E_MSG_KTV_QUERYSPEC_RES, res.result, &res);
    return;
  }
  IE_USERSPEC spec;
  spec.userId = account->id;
  spec.text8 = utf16(account->nickname);
  spec.val32 = static_cast<std::uint32_t>(account->level);
  // Balances and the address are the user's own: nobody else is told them.
  if (account->id == session->userId) {
    splitInt64(account->coins, spec.values40[0], spec.values40[1]);
    splitInt64(account->points, spec.values40[2], spec.values40[3]);
    spec.ip = utf16(c.conn->peerAddress());
  }
  res.specs.push_back(std::move(spec));
  c.conn->reply(f, E_MSG_KTV_QUERYSPEC_RES, result::kOk, &res);
}

void LoginServer::roomAddress(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_KTV_QUERYROOMADDR_REQ&>(*f.record);
  MSG_KTV_QUERYROOMADDR_RES res;
  SignedIn* session = signedIn(c);
  if (!session) {
    res.result = result::kInvalidSession;
    c.conn->reply(f, E_MSG_KTV_QUERYROOMADDR_RES, res.result, &res);
    return;
  }
  const bool inRange = req.roomId > 0 && req.roomId <= std::numeric_limits<std::int32_t>::max();
  const auto room = inRange ? m_ctx.store.findRoom(static_cast<int>(req.roomId)) : std::nullopt;
  const auto server = room ? m_ctx.roomServer(room->serverId) : std::nullopt;
  if (!room || !server) {
    res.result = result::kInvalidRoom;
    c.conn->reply(f, E_MSG_KTV_QUERYROOMADDR_RES, res.result, &res);
    return;
  }
  const auto units = keyUnits(m_ctx.sessions.roomKey(*session, room->id));
  res.values.assign(units.begin(), units.end());
  ServerAddr addr;
  addr.ipclass = static_cast<std::uint8_t>(m_ctx.config.ipClass);
  addr.port = server->port;
  addr.host = utf16(server->host);
  res.servers.push_back(std::move(addr));
  IE_ROOMEX info;
  info.roomId = room->id;
  info.roomName = utf16(room->name);
  info.values40[0] = static_cast<std::uint32_t>(room->id);  // the 64-bit room number, low half first
  info.val64 = static_cast<std::uint8_t>(room->style);
  info.text68 = utf16(room->intro);
  res.rooms.push_back(std::move(info));
  // Guests turned away at a room's door ask again and again while their
  // share is full: their asks are logged at debug level, their entries
  // and refusals by the room server.
  if (session->guest)
    logDebug("login: guest ", session->userId, " asks for room ", room->id);
  else
    logInfo("login: user ", session->userId, " asks for room ", room->id);
  c.conn->reply(f, E_MSG_KTV_QUERYROOMADDR_RES, result::kOk, &res);
}

void LoginServer::gameInfo(Client& c, const records::DecodedFrame& f) {
  MSG_KTV_QUERY_GAMEINFO_RES res;
  if (!signedIn(c)) {
    res.result = result::kInvalidSession;
    c.conn->reply(f, E_MSG_KTV_QUERY_GAMEINFO_RES, res.result, &res);
    return;
  }
  for (const Game& g : m_ctx.store.games()) {
    IE_GAMEINFO info;
    info.text0 = utf16(g.name);
    // The room reads the game's page from the second text and its name from
    // the third.
    info.text24 = utf16(expandWeb(g.url, m_ctx.webDomain));
    info.text48 = utf16(g.title);
    info.val72 = g.id;
    info.val76 = g.width;
    info.val80 = g.height;
    info.text84 = utf16(expandWeb(g.icon, m_ctx.webDomain));
    info.text108 = utf16(g.info);
    res.games.push_back(std::move(info));
  }
  c.conn->reply(f, E_MSG_KTV_QUERY_GAMEINFO_RES, result::kOk, &res);
}

void LoginServer::changePassword(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_CHGPWD_REQ&>(*f.record);
  MSG_CHGPWD_RES res;
  SignedIn* session = signedIn(c);
  const auto account = session ? m_ctx.store.findAccount(session->userId) : std::nullopt;
  const std::string next = lower(utf8(req.newDigest));
  if (!account)
    res.result = result::kInvalidSession;
  else if (account->guest)
    res.result = result::kNoRight;
  else if (!constantTimeEquals(account->passwordMd5, lower(utf8(req.oldDigest))))
    res.result = result::kWrongPassword;
  else if (!isMd5Hex(next))
    res.result = result::kBadParameter;
  if (res.result == result::kOk) {
    m_ctx.store.setPassword(account->id, next);
    session->secret = next;  // rooms opened from now on check the new one
    logInfo("login: user ", account->id, " changed the password");
  }
  c.conn->reply(f, E_MSG_CHGPWD_RES, res.result, &res);
}

void LoginServer::changeProfile(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_CHGINFO_REQ&>(*f.record);
  MSG_CHGINFO_RES res;
  const SignedIn* session = signedIn(c);
  auto account = session ? m_ctx.store.findAccount(session->userId) : std::nullopt;
  if (!account) {
    res.result = result::kInvalidSession;
  } else if (req.users.size() != 1 || req.users[0].userId != account->id) {
    res.result = result::kNoRight;  // only the own profile, one at a time
  } else {
    const IE_USERINFO& u = req.users[0];
    const std::string nickname = utf8(u.nickname);
    if (nickname.empty() || u.nickname.size() > 32 || u.birthMonth > 12 || u.birthDay > 31) {
      res.result = result::kBadParameter;
    } else {
      account->nickname = nickname;
      account->avatar = u.avatar;
      account->gender = u.gender;
      account->birthYear = u.birthYear;
      account->birthMonth = u.birthMonth;
      account->birthDay = u.birthDay;
      account->province = utf8(u.province);
      account->city = utf8(u.city);
      m_ctx.store.updateProfile(*account);
      logInfo("login: user ", account->id, " changed the profile");
    }
  }
  c.conn->reply(f, E_MSG_CHGINFO_RES, res.result, &res);
}

}  // namespace svc
