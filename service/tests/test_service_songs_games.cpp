// The room server's song lists and game invitations over real room
// sessions, and the room pages served to signed-in members only.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include <boost/asio.hpp>

#include "Handshake.h"
#include "HttpGet.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

using namespace service_test;

namespace {

// Every Member enters this room. The room page test writes the same number by hand as roomidx=5001
// in its address, so a change here doesn't reach it.
constexpr int kRoom = 5001;

// A member in room 5001 through a bare session.
struct Member {
  // Signs in at the login port, asks there for a grant to the room, then opens a second connection
  // to the port that the grant names. The checks are EXPECTs, so a failed step marks the test as
  // failed but lets the constructor run on, and later failures in the test may only follow from
  // the first one here.
  Member(ServiceProcess& service, const TestAccount& who) : lobby(service.port("login")) {
    EXPECT_TRUE(lobby.connect());
    signin = signIn(lobby, who.account, who.password);
    EXPECT_EQ(signin.result, 0);
    const RoomGrant grant = askRoom(lobby, kRoom);
    // Built this late because the room server's port is known only from the grant; that is why
    // room is a pointer while lobby is a plain member.
    room = std::make_unique<SessionClient>(grant.server.port);
    EXPECT_TRUE(room->connect());
    EXPECT_EQ(room->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, kRoom)).result, 0);
  }
  // Members are destroyed in reverse order, so the room session goes before the lobby session it
  // was granted through.
  SessionClient lobby;
  // Kept after the sign-in because the room login needs it, and the page test reads its
  // sessionKey.
  SignIn signin;
  std::unique_ptr<SessionClient> room;
};

// Builds an add (op 1, with a name and song id 0) or a removal (op 2, with a song id and an empty
// name). The user is the list's owner as the request claims it, which can differ from the member
// whose session sends it; the refusal cases depend on that.
MSG_KTV_EDITSONG_REQ Edit(std::int64_t user, std::uint8_t op, std::int64_t song, const std::u16string& name) {
  MSG_KTV_EDITSONG_REQ req;
  req.userId = user;
  req.flag = op;
  req.songId = song;
  req.name = name;
  return req;
}

// googletest makes a new fixture for each test, so each one starts with its own service process
// and no songs or invitations left from another test.
class RoomSongsGames : public ::testing::Test {
 protected:
  // Members are locals of the test body, so their sessions are gone before this runs. A service
  // still running must exit with 0 on SIGTERM, otherwise its log is printed.
  void TearDown() override {
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }
  ServiceProcess service;
};

TEST_F(RoomSongsGames, SongListsAreEditedByTheirOwnerOnlyAndReadByAnyMember) {
  Member alice(service, kAlice), bob(service, kBob);
  // The 77 is a cookie that the reply must bring back unchanged.
  const Received added = bob.room->ask(E_MSG_KTV_EDITSONG_REQ, Edit(kBob.id, 1, 0, u"甜蜜蜜"), 77);
  ASSERT_EQ(added.result, 0);
  EXPECT_EQ(added.cookie, 77u);
  const std::int64_t songId = added.as<MSG_KTV_EDITSONG_RES>().songId;
  EXPECT_GT(songId, 0);
  // Codes are written as unsigned hex while a reply's result is signed, hence the casts in the
  // comparisons. The list holds one song at this point, so songId + 100 names none of his.
  const struct {
    MSG_KTV_EDITSONG_REQ req;
    std::uint32_t result;
  } refused[] = {
      {Edit(kAlice.id, 1, 0, u"x"), 0x8001001Au},  // someone else's list
      {Edit(kBob.id, 1, 0, u""), 0x800A0008u},     // no name
      {Edit(kBob.id, 1, 0, std::u16string(260, u'a')), 0x800A0008u},
      {Edit(kBob.id, 2, songId + 100, u""), 0x800A0008u},  // not his song
      {Edit(kBob.id, 3, songId, u""), 0x8001001Bu},        // no such operation
  };
  // These run between the add and the first reading of the list, so the single song found there
  // also shows that no refused edit changed it.
  for (const auto& c : refused)
    EXPECT_EQ(static_cast<std::uint32_t>(bob.room->ask(E_MSG_KTV_EDITSONG_REQ, c.req).result), c.result);
  // Alice may not remove bob's song either.
  EXPECT_EQ(static_cast<std::uint32_t>(alice.room->ask(E_MSG_KTV_EDITSONG_REQ, Edit(kBob.id, 2, songId, u"")).result),
            0x8001001Au);

  MSG_KTV_SONGLIST_REQ list;
  list.requesterId = kAlice.id;
  list.targetId = kBob.id;
  const Received got = alice.room->ask(E_MSG_KTV_SONGLIST_REQ, list, kBob.id);
  ASSERT_EQ(got.result, 0);
  EXPECT_EQ(got.cookie, static_cast<std::uint64_t>(kBob.id));
  const auto songs = got.as<MSG_KTV_SONGLIST_RES>().songs;
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(songs[0].songId, songId);
  EXPECT_EQ(songs[0].name, u"甜蜜蜜");
  list.targetId = 99999;  // not in the room
  EXPECT_EQ(static_cast<std::uint32_t>(alice.room->ask(E_MSG_KTV_SONGLIST_REQ, list).result), 0x80140004u);

  EXPECT_EQ(bob.room->ask(E_MSG_KTV_EDITSONG_REQ, Edit(kBob.id, 2, songId, u"")).result, 0);
  list.targetId = kBob.id;
  EXPECT_TRUE(alice.room->ask(E_MSG_KTV_SONGLIST_REQ, list).as<MSG_KTV_SONGLIST_RES>().songs.empty());
}

TEST_F(RoomSongsGames, AListHoldsEachNameOnceEvenWhenTwoAddsComeTogether) {
  Member alice(service, kAlice), bob(service, kBob);
  // Two adds of one name sent back to back, before either is answered: the
  // first is taken, the second refused.
  ASSERT_EQ(bob.room->send(E_MSG_KTV_EDITSONG_REQ, Edit(kBob.id, 1, 0, u"Moon River")), 0);
  // send returns without waiting for the reply, unlike ask, so the second add is on its way before
  // the first reply is read.
  ASSERT_EQ(bob.room->send(E_MSG_KTV_EDITSONG_REQ, Edit(kBob.id, 1, 0, u"Moon River")), 0);
  // Both replies must be taken here, in order: the first belongs to the earlier add, and one left
  // waiting could be mistaken for the reply to a later edit.
  const Received first = bob.room->waitFor(E_MSG_KTV_EDITSONG_RES);
  const Received second = bob.room->waitFor(E_MSG_KTV_EDITSONG_RES);
  EXPECT_EQ(first.result, 0);
  EXPECT_GT(first.as<MSG_KTV_EDITSONG_RES>().songId, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(second.result), 0x800A0007u);
  // The same name in other letter cases or with blanks around it is the same
  // song; a name stored is stored without the blanks.
  for (const std::u16string name : {u"moon river", u"  MOON RIVER\t", u"\u3000Moon River"})
    EXPECT_EQ(static_cast<std::uint32_t>(bob.room->ask(E_MSG_KTV_EDITSONG_REQ, Edit(kBob.id, 1, 0, name)).result),
              0x800A0007u);
  const Received trimmed = bob.room->ask(E_MSG_KTV_EDITSONG_REQ, Edit(kBob.id, 1, 0, u" 夜曲 "));
  ASSERT_EQ(trimmed.result, 0);
  EXPECT_EQ(trimmed.as<MSG_KTV_EDITSONG_RES>().name, u"夜曲");
  EXPECT_EQ(static_cast<std::uint32_t>(bob.room->ask(E_MSG_KTV_EDITSONG_REQ, Edit(kBob.id, 1, 0, u" \t ")).result),
            0x800A0008u)
      << "a name of blanks only is no name";
  // Another owner's list may hold the name.
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_EDITSONG_REQ, Edit(kAlice.id, 1, 0, u"Moon River")).result, 0);

  MSG_KTV_SONGLIST_REQ list;
  list.requesterId = kAlice.id;
  list.targetId = kBob.id;
  const auto songs = alice.room->ask(E_MSG_KTV_SONGLIST_REQ, list, kBob.id).as<MSG_KTV_SONGLIST_RES>().songs;
  // Two songs in the order they were added: the repeated adds, the other spellings and the blank
  // name left nothing behind.
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0].name, u"Moon River");
  EXPECT_EQ(songs[1].name, u"夜曲");
  // Removed, the name may be added again.
  EXPECT_EQ(bob.room->ask(E_MSG_KTV_EDITSONG_REQ, Edit(kBob.id, 2, songs[0].songId, u"")).result, 0);
  EXPECT_EQ(bob.room->ask(E_MSG_KTV_EDITSONG_REQ, Edit(kBob.id, 1, 0, u"moon river")).result, 0);
}

TEST_F(RoomSongsGames, OnlyAnOpenInvitationCanBeAnswered) {
  Member alice(service, kAlice), bob(service, kBob);
  MSG_KTV_GAMEANSWER_REQ answer;
  answer.inviterId = kAlice.id;
  answer.answererId = kBob.id;
  answer.gameKey = u"lucky";
  answer.answer = 1;
  // Nothing to answer yet.
  EXPECT_EQ(static_cast<std::uint32_t>(bob.room->ask(E_MSG_KTV_GAMEANSWER_REQ, answer).result), 0x8001001Bu);

  // One request is reused and corrected a field at a time: first a wrong inviter, then an invitee
  // who isn't in the room, then a valid pair.
  MSG_KTV_GAMEINVITE_REQ invite;
  invite.inviterId = kBob.id;  // not the sender
  invite.inviteeId = kBob.id;
  invite.gameKey = u"lucky";
  EXPECT_EQ(static_cast<std::uint32_t>(alice.room->ask(E_MSG_KTV_GAMEINVITE_REQ, invite).result), 0x8001001Bu);
  invite.inviterId = kAlice.id;
  invite.inviteeId = 99999;
  EXPECT_EQ(static_cast<std::uint32_t>(alice.room->ask(E_MSG_KTV_GAMEINVITE_REQ, invite).result), 0x80140004u);
  invite.inviteeId = kBob.id;
  ASSERT_EQ(alice.room->ask(E_MSG_KTV_GAMEINVITE_REQ, invite).result, 0);
  const Received delivered = bob.room->waitFor(E_MSG_KTV_GAMEINVITE_REQ);
  // Checked before decoding, so that a wait that brought something else stops the test here.
  ASSERT_EQ(delivered.type, static_cast<std::uint32_t>(E_MSG_KTV_GAMEINVITE_REQ));
  const auto req = delivered.as<MSG_KTV_GAMEINVITE_REQ>();
  ASSERT_FALSE(req.params.empty());
  // The value is copied character by character into a narrow string, which is enough for digits.
  // stoll throws if no number is there, and googletest reports that as a failure.
  EXPECT_GT(std::stoll(std::string(req.params[0].value.begin(), req.params[0].value.end())), 0);

  // The answer carries the invitation's own game, whatever the answer named.
  answer.gameKey = u"200";
  const Received answered = bob.room->ask(E_MSG_KTV_GAMEANSWER_REQ, answer);
  ASSERT_EQ(answered.result, 0);
  EXPECT_EQ(answered.as<MSG_KTV_GAMEANSWER_RES>().gameKey, u"lucky");
  // The inviter receives the answer as a request message, while the answerer gets the RES form as
  // his reply.
  const Received toInviter = alice.room->waitFor(E_MSG_KTV_GAMEANSWER_REQ);
  EXPECT_EQ(toInviter.as<MSG_KTV_GAMEANSWER_REQ>().gameKey, u"lucky");
  EXPECT_EQ(toInviter.as<MSG_KTV_GAMEANSWER_REQ>().answer, 1u);
  // Answered once: a second answer is refused.
  EXPECT_EQ(static_cast<std::uint32_t>(bob.room->ask(E_MSG_KTV_GAMEANSWER_REQ, answer).result), 0x8001001Bu);
}

TEST_F(RoomSongsGames, RoomPagesAreForSignedInMembersOnly) {
  Member alice(service, kAlice);
  std::filesystem::create_directories(service.dir() / "web" / "roomweb");
  // The temporary stream is closed at the end of the statement, so the page is completely written
  // before any request for it.
  std::ofstream(service.dir() / "web" / "roomweb" / "red.html") << "<p>红包</p>";
  std::string key;
  for (std::uint8_t b : alice.signin.sessionKey) {
    // Room for two hex digits and the terminating zero. The padding matters: byte 0x0a must give
    // "0a", since a bare "a" would shorten the key.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  // Returns only the status line, the text before the first line break, so headers and body play
  // no part in the comparisons.
  auto status = [&](const std::string& target) {
    const std::string response = httpGet(service.port("http"), target);
    return response.substr(0, response.find("\r\n"));
  };
  EXPECT_EQ(status("/roomweb/red.html?roomidx=5001&sessionId=" + key), "HTTP/1.1 200 OK");
  // The key is accepted in any position and with the parameter name in lower case, but xsessionId
  // below shows that the whole name has to match.
  EXPECT_EQ(status("/roomweb/red.html?ppGUID=1&sessionid=" + key), "HTTP/1.1 200 OK");
  EXPECT_EQ(status("/roomweb/red.html"), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(status("/roomweb/red.html?sessionId=00000000000000000000000000000000"), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(status("/roomweb/red.html?xsessionId=" + key), "HTTP/1.1 403 Forbidden");
  // Dropping two characters removes the key's first byte; the rest alone isn't accepted.
  EXPECT_EQ(status("/roomweb/red.html?sessionId=" + key.substr(2)), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(status("/page.html"), "HTTP/1.1 200 OK");  // the other pages stay open

  // Other spellings of the same path meet the same check: the service
  // normalises the path before it looks at it.
  std::ofstream(service.dir() / "web" / "roomweb" / "index.html") << "<p>房间</p>";
  // None of these carries a key. A 403 row normalises to a path under /roomweb, as
  // /games/../roomweb/red.html becomes /roomweb/red.html and %72 becomes r; a 400 row is refused
  // as a malformed path before membership matters.
  const struct {
    const char* target;
    const char* status;
  } spellings[] = {
      {"//roomweb/red.html", "HTTP/1.1 403 Forbidden"},
      {"/./roomweb/red.html", "HTTP/1.1 403 Forbidden"},
      {"/%72oomweb/red.html", "HTTP/1.1 403 Forbidden"},
      {"/%2e/roomweb/red.html", "HTTP/1.1 403 Forbidden"},
      {"/roomweb//red.html", "HTTP/1.1 403 Forbidden"},
      {"/roomweb/./red.html", "HTTP/1.1 403 Forbidden"},
      {"/games/../roomweb/red.html", "HTTP/1.1 403 Forbidden"},
      {"/roomweb", "HTTP/1.1 403 Forbidden"},
      {"/roomweb/", "HTTP/1.1 403 Forbidden"},
      {"/roomweb/.", "HTTP/1.1 403 Forbidden"},
      {"/%72oomweb%2Fred.html", "HTTP/1.1 400 Bad Request"},  // an encoded slash hides a segment
      {"/roomweb%2fred.html", "HTTP/1.1 400 Bad Request"},
      {"/roomweb%2F..%2Fred.html", "HTTP/1.1 400 Bad Request"},
      {"/../roomweb/red.html", "HTTP/1.1 400 Bad Request"},  // above the root
      {"/%2e%2e/roomweb/red.html", "HTTP/1.1 400 Bad Request"},
      {"/roomweb/%zz.html", "HTTP/1.1 400 Bad Request"},
      {"/roomweb/red%00.html", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& spelling : spellings) EXPECT_EQ(status(spelling.target), spelling.status) << spelling.target;
  // Signed in, the other spellings reach the page.
  EXPECT_EQ(status("//%72oomweb/./red.html?sessionId=" + key), "HTTP/1.1 200 OK");
  // The directory address has a page to return because index.html was written above.
  EXPECT_EQ(status("/roomweb?sessionId=" + key), "HTTP/1.1 200 OK");
}

}  // namespace
