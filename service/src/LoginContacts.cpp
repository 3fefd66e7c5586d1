// The login server's contacts and instant messages: friend lists, requests
// and their answers, removal, and messages handed to an online friend at
// once or kept for one who is away until she signs in. Every request acts
// for the signed-in user of its connection, whatever id the record names.
#include "LoginServer.h"

#include "Log.h"
#include "Text.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace svc {

namespace {

constexpr std::uint32_t kContactNotice = 512;  // the kind of the contact pushes
constexpr std::size_t kMaxMessageUnits = 4096;
// How long a question put to a receiver counts as still before him when he
// has not answered it: past it, a request made again asks him again (he may
// have closed the program meanwhile).
constexpr auto kQuestionStands = std::chrono::minutes(10);
// How long a talk in a room makes two members acquainted, and how many of
// them are kept per member (the oldest go first).
constexpr auto kTalkKept = std::chrono::hours(24);
constexpr std::size_t kTalksPerMember = 256;

}  // namespace

bool LoginServer::questionStands(std::int64_t asker, std::int64_t receiver, std::chrono::steady_clock::time_point now) {
  if (now - m_questionsSwept >= kQuestionStands) {
    // Once per period at most: the sweep costs the table's size.
    m_questionsSwept = now;
    for (auto r = m_standingQuestions.begin(); r != m_standingQuestions.end();) {
      std::erase_if(r->second, [&](const auto& q) { return now - q.second >= kQuestionStands; });
      r = r->second.empty() ? m_standingQuestions.erase(r) : std::next(r);
    }
  }
  const auto r = m_standingQuestions.find(receiver);
  if (r == m_standingQuestions.end()) return false;
  const auto q = r->second.find(asker);
  return q != r->second.end() && now - q->second < kQuestionStands;
}

void LoginServer::questionAnswered(std::int64_t asker, std::int64_t receiver) {
  const auto r = m_standingQuestions.find(receiver);
  if (r == m_standingQuestions.end()) return;
  r->second.erase(asker);
  if (r->second.empty()) m_standingQuestions.erase(r);
}

void LoginServer::noteTalk(std::int64_t speaker, std::int64_t addressee) {
  const auto now = std::chrono::steady_clock::now();
  for (auto [one, other] : {std::pair{speaker, addressee}, std::pair{addressee, speaker}}) {
    auto& talks = m_talks[one];
    talks[other] = now;
    if (talks.size() > kTalksPerMember)
      talks.erase(std::min_element(talks.begin(), talks.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
}

bool LoginServer::acquainted(std::int64_t asker, std::int64_t receiver, std::chrono::steady_clock::time_point now) {
  if (m_ctx.shareRoom && m_ctx.shareRoom(asker, receiver)) return true;
  const auto talks = m_talks.find(receiver);
  if (talks == m_talks.end()) return false;
  const auto talk = talks->second.find(asker);
  return talk != talks->second.end() && now - talk->second < kTalkKept;
}

void LoginServer::pushContactNotice(std::int64_t receiverId, std::uint32_t noticeType, std::int64_t aboutId,
                                    const std::u16string& name, const std::u16string& value) {
  MSG_PUSH_NOTIFY push;
  const auto u = static_cast<std::uint64_t>(aboutId);
  push.values0 = {kContactNotice, noticeType, static_cast<std::uint32_t>(u & 0xFFFFFFFFu),
                  static_cast<std::uint32_t>(u >> 32)};
  if (!name.empty()) push.params.push_back({name, value});
  for (auto& [id, c] : m_clients)
    if (c.userId == receiverId && !c.sessionKey.empty() && signedIn(c))
      c.conn->send(E_MSG_PUSH_NOTIFY, result::kOk, 0, {}, &push);
}

bool LoginServer::isOnline(std::int64_t userId) {
  for (auto& [id, c] : m_clients)
    if (c.userId == userId && signedIn(c)) return true;
  return false;
}

void LoginServer::contactAdd(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_CONTACT_ADD_REQ&>(*f.record);
  MSG_CONTACT_ADD_RES res;
  const SignedIn* session = signedIn(c);
  const auto own = session ? m_ctx.store.findAccount(session->userId) : std::nullopt;
  const auto target = m_ctx.store.findAccount(req.targetId);
  if (!own)
    res.result = result::kInvalidSession;
  else if (own->guest)
    res.result = result::kNoRight;
  else if (!target || target->guest || target->id == own->id || req.message.size() > kMaxMessageUnits)
    res.result = result::kBadParameter;
  if (res.result == result::kOk && !m_ctx.store.areContacts(own->id, target->id)) {
    // A request already waiting is asked once: asked again, it changes
    // nothing and tells the receiver nothing more (until she refuses it).
    // Withdrawn (or the pair undone) and made again while her question of
    // it stands, it waits again without a second question. New requests
    // are rated per asker and per receiver, so that nobody can stack
    // questions on a receiver's screen; the receiver's rate of strangers
    // apart from that of the members he knows.
    const auto now = std::chrono::steady_clock::now();
    if (m_ctx.store.hasContactRequest(own->id, target->id)) {
      logDebug("login: user ", own->id, " asks ", target->id, " again; the request waits already");
    } else if (m_ctx.store.hasContactRequest(target->id, own->id)) {
      // The answer to the other's request: both lists change.
      m_ctx.store.addContactPair(own->id, target->id);
      questionAnswered(target->id, own->id);
      logInfo("login: users ", own->id, " and ", target->id, " are contacts now");
      pushContactNotice(own->id, E_MSG_CONTACT_LIST_RES, target->id, {}, {});
      pushContactNotice(target->id, E_MSG_CONTACT_LIST_RES, own->id, {}, {});
    } else if (questionStands(own->id, target->id, now)) {
      m_ctx.store.addContactRequest(own->id, target->id, utf8(req.message));
      logDebug("login: user ", own->id, " asks ", target->id, " again; the question stands unanswered");
    } else if (!m_contactAsks.take(std::to_string(own->id)) ||
               !(acquainted(own->id, target->id, now) ? m_acquaintancesAsked : m_contactsAsked)
                    .take(std::to_string(target->id))) {
      res.result = result::kSystemBusy;
      m_contactRefusals.write("contact rate", std::to_string(own->id), LogLevel::Info, "login: user ", own->id,
                              " asks ", target->id, " to be a contact past the friend requests' rate; refused");
    } else {
      m_ctx.store.addContactRequest(own->id, target->id, utf8(req.message));
      m_standingQuestions[target->id][own->id] = now;
      logInfo("login: user ", own->id, " asks ", target->id, " to be a contact");
      pushContactNotice(target->id, E_MSG_CONTACT_ADD_REQ, own->id, u"contact", utf16(own->nickname));
    }
  }
  c.conn->reply(f, E_MSG_CONTACT_ADD_RES, res.result, &res);
}

void LoginServer::contactRequests(Client& c, const records::DecodedFrame& f) {
  MSG_CONTACT_ADDLIST_RES res;
  const SignedIn* session = signedIn(c);
  if (!session) {
    res.result = result::kInvalidSession;
  } else {
    records::List<IE_CONTACTREQ> group;
    // The list asks the user about each waiting request now: those are the
    // questions before him (one withdrawn meanwhile is asked when made again).
    auto& standing = m_standingQuestions[session->userId];
    standing.clear();
    const auto now = std::chrono::steady_clock::now();
    for (const std::int64_t from : m_ctx.store.contactRequestsTo(session->userId)) {
      standing[from] = now;
      IE_CONTACTREQ e;
      e.userId = from;
      e.val8 = 1;  // waiting for an answer
      if (const auto a = m_ctx.store.findAccount(from)) e.text24 = utf16(a->nickname);
      group.push_back(std::move(e));
    }
    if (standing.empty()) m_standingQuestions.erase(session->userId);
    if (!group.empty()) res.requests.push_back(std::move(group));
  }
  c.conn->reply(f, E_MSG_CONTACT_ADDLIST_RES, res.result, &res);
}

void LoginServer::contactRemove(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_CONTACT_REMOVE_REQ&>(*f.record);
  MSG_CONTACT_REMOVE_RES res;
  const SignedIn* session = signedIn(c);
  if (!session) {
    res.result = result::kInvalidSession;
  } else {
    const bool wereContacts = m_ctx.store.areContacts(session->userId, req.contactId);
    m_ctx.store.removeContactPair(session->userId, req.contactId);
    // The receiver's removal is her refusal of the other's request; the
    // asker's own withdrawal leaves her question standing.
    questionAnswered(req.contactId, session->userId);
    if (wereContacts) pushContactNotice(req.contactId, E_MSG_CONTACT_REMOVE_REQ, session->userId, {}, {});
    logInfo("login: user ", session->userId, " removed contact ", req.contactId);
  }
  c.conn->reply(f, E_MSG_CONTACT_REMOVE_RES, res.result, &res);
}

void LoginServer::contactList(Client& c, const records::DecodedFrame& f) {
  MSG_CONTACT_LIST_RES res;
  const SignedIn* session = signedIn(c);
  if (!session) {
    res.result = result::kInvalidSession;
  } else {
    records::List<IE_CONTACT> group;
    for (const std::int64_t id : m_ctx.store.contactsOf(session->userId)) {
      IE_CONTACT e;
      e.userId = id;
      if (const auto a = m_ctx.store.findAccount(id)) {
        e.text8 = utf16(a->nickname);
        e.val56 = static_cast<std::uint32_t>(a->avatar);
        e.val60 = isOnline(id) ? 1 : 0;
      }
      group.push_back(std::move(e));
    }
    // One group, possibly empty: the client asks for its stored messages next.
    res.contacts.push_back(std::move(group));
  }
  c.conn->reply(f, E_MSG_CONTACT_LIST_RES, res.result, &res);
}

void LoginServer::storedMessages(Client& c, const records::DecodedFrame& f) {
  MSG_CONTACT_IMLIST_RES res;
  const SignedIn* session = signedIn(c);
  if (!session) {
    res.result = result::kInvalidSession;
  } else {
    records::List<MSG_CONTACT_IMADD_REQ> group;
    for (const StoredMessage& m : m_ctx.store.takeStoredMessages(session->userId)) {
      MSG_CONTACT_IMADD_REQ e;
      e.senderId = m.senderId;
      e.receiverId = m.receiverId;
      e.message = utf16(m.text);
      group.push_back(std::move(e));
    }
    if (!group.empty()) res.messages.push_back(std::move(group));
  }
  c.conn->reply(f, E_MSG_CONTACT_IMLIST_RES, res.result, &res);
}

void LoginServer::instantMessage(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_CONTACT_IMADD_REQ&>(*f.record);
  MSG_CONTACT_IMADD_RES res;
  const SignedIn* session = signedIn(c);
  if (!session)
    res.result = result::kInvalidSession;
  else if (req.message.empty() || req.message.size() > kMaxMessageUnits)
    res.result = result::kBadParameter;
  else if (!m_ctx.store.areContacts(session->userId, req.receiverId))
    res.result = result::kNoRight;  // messages go to contacts only
  if (res.result == result::kOk) {
    if (isOnline(req.receiverId)) {
      pushContactNotice(req.receiverId, E_MSG_CONTACT_IMADD_REQ, session->userId, u"text", req.message);
    } else {
      m_ctx.store.storeMessage(
          {session->userId, req.receiverId, static_cast<std::int64_t>(std::time(nullptr)), utf8(req.message)});
      logInfo("login: message of ", session->userId, " kept for ", req.receiverId);
    }
  }
  c.conn->reply(f, E_MSG_CONTACT_IMADD_RES, res.result, &res);
}

}  // namespace svc
