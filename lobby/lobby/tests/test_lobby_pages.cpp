// The pages the lobby opens by kind and its signed pages: which address
// each kind gives for members, visitors and rooms, and the signature.
#include <gtest/gtest.h>

#include "lobby/LobbyPages.h"
#include "lobby/LobbyRouter.h"

namespace {

// Gives each test a fresh set of page addresses and a signed-in member. The context holds pointers
// to the settings and the user, so a test can change either one after SetUp and the next page call
// sees the change.
class LobbyPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The addresses come in two shapes: those ending in "=" expect a value appended straight away,
    // the others are opened as they stand or get a query of their own.
    const std::pair<const wchar_t*, const wchar_t*> values[] = {{L"help", L"http://s/help.html"},
                                                                {L"sale", L"http://s/sale.html"},
                                                                {L"reg", L"http://s/reg?p="},
                                                                {L"bank", L"http://s/bank?id="},
                                                                {L"room_pay", L"http://s/pay?rid="},
                                                                {L"roomadmin", L"http://s/admin?rid="},
                                                                {L"M_index", L"http://s/m.html"},
                                                                {L"index", L"http://s/index.html"},
                                                                {L"usercenter", L"http://s/uc.html"},
                                                                {L"bankcenter", L"http://s/bankcenter.html"},
                                                                {L"roomchangemoney", L"http://s/chg?id="},
                                                                {L"crossrank", L"http://s/rank?sessionid="},
                                                                {L"top", L"http://s/top.html"}};
    for (const auto& [k, v] : values) m_settings.SetValue(k, v);
    // The leading '#' is deliberate: it would start a fragment in an address, so the expected
    // pages show whether the id was escaped.
    m_user.idText = L"#123";
    m_user.userId = 123;
    // Both levels start above 1, which makes this user a full member; the visitor test lowers
    // them.
    m_user.roomLevelIndex = 2;
    m_user.lobbyLevelIndex = 2;
    m_context.settings = &m_settings;
    m_context.user = &m_user;
    // Key and digest are 32 characters each. The expected signatures below are computed from
    // exactly these two texts, so changing either one means working out new signatures.
    m_context.sessionKeyText = L"00112233445566778899aabbccddeeff";
    m_context.passwordDigest = L"0123456789abcdef0123456789abcdef";
    m_context.webDomain = L"127.0.0.1:7180";
    m_context.guid = L"G";
  }
  SysConfig m_settings;
  TUserData m_user;
  LobbyPageContext m_context;
};

// Runs one member through the kinds with different rooms. Kind 3 shows that the room matters as
// much as the kind: room 0 gives the bank page with the user's id, room 7 the room's pay page, and
// room 100 a page on the web domain that uses none of the configured addresses.
TEST_F(LobbyPages, EachKindOpensItsPage) {
  const struct {
    int room, kind;
    const wchar_t* address;  // null: nothing opens
  } cases[] = {
      {0, 1, L"http://s/help.html"},
      {0, 3, L"http://s/bank?id=%23123"},  // '#' written %23
      {7, 3, L"http://s/pay?rid=7&sessionId=00112233445566778899aabbccddeeff"},
      {100, 3, L"http://127.0.0.1:7180/Pay/PayVip"},
      {0, 4, L"http://s/sale.html"},
      {9, 5, L"http://s/admin?rid=9&sessionId=00112233445566778899aabbccddeeff"},
      {0, 7, nullptr},
      {0, 9, L"http://s/rank?sessionid=00112233445566778899aabbccddeeff&sign=e5cc732678542e6e3af29fb66e660771"},
      {0, 10, L"http://s/bank?id="},  // a level above 1: the bank without the id
      {0, 11, L"http://s/m.html"},
      {0, 12, L"http://s/index.html"},
      {0, 99, nullptr},
  };
  for (const auto& c : cases) {
    // Room comes before kind, and both are plain integers, so swapped arguments would still
    // compile.
    const LobbyPageAction a = LobbyPageForKind(m_context, c.room, c.kind);
    // For a kind that opens nothing only the action is checked, not the address.
    if (!c.address) {
      EXPECT_EQ(a.kind, LobbyPageAction::None) << c.kind;
      continue;
    }
    EXPECT_EQ(a.kind, LobbyPageAction::Open) << c.kind;
    EXPECT_EQ(a.address, CString(c.address)) << c.kind;
  }
  // Kind 2 is the lobby's personal settings command with the room id.
  const LobbyPageAction settings = LobbyPageForKind(m_context, 5, 2);
  // This action carries no page to check: the room id 5 travels as the command's parameter.
  EXPECT_EQ(settings.kind, LobbyPageAction::LobbyCommand);
  EXPECT_EQ(settings.command, 32794u);
  EXPECT_EQ(settings.commandParam, 5);
}

// Changes the user and the settings step by step, and each step builds on the one before. Lobby
// level 0 turns the bank page of kind 3 into the registration page, where the GUID follows with
// '&' because that address already has a query. With both levels at 1, kind 10 opens the exchange
// page with the escaped id, where the member of level 2 got the bank without one.
TEST_F(LobbyPages, VisitorsAreSentToRegisterAndEmptyAddressesOpenNothing) {
  m_user.lobbyLevelIndex = 0;
  EXPECT_EQ(LobbyPageForKind(m_context, 0, 3).address, CString(L"http://s/reg?p=&GUID=G"));
  m_user.roomLevelIndex = 1;
  m_user.lobbyLevelIndex = 1;
  EXPECT_EQ(LobbyPageForKind(m_context, 0, 10).address, CString(L"http://s/chg?id=%23123"));
  // A configured but empty address must give no action at all, not an Open with nothing to open.
  m_settings.SetValue(L"sale", L"");
  EXPECT_EQ(LobbyPageForKind(m_context, 0, 4).kind, LobbyPageAction::None);
}

// Checks the pages that carry the session. The user centre and top pages share one signature over
// key and password digest, while the charm and bank pages send the session without any signature.
// The parameter names differ in spelling and case (sessionid, clientsession, sessionId), and the
// comparison is exact.
TEST_F(LobbyPages, SignedPagesCarryTheDigestOfKeyAndPassword) {
  // MD5 of the 64 characters of key and digest, lower-case hex.
  const CString sign = LobbyPageSign(m_context.sessionKeyText, m_context.passwordDigest);
  EXPECT_EQ(sign, CString(L"0c159adea8f71fe0486437fa090cd8c2"));
  // The password digest must take part in the signature, so leaving it out has to change the
  // result.
  EXPECT_NE(sign, LobbyPageSign(m_context.sessionKeyText, L""));
  EXPECT_EQ(LobbyUserCenterAddress(m_context),
            CString(L"http://s/uc.html?sessionid=00112233445566778899aabbccddeeff&sign=") + sign);
  EXPECT_EQ(LobbyCharmAddress(m_context),
            CString(L"http://s/uc.html?clientsession=00112233445566778899aabbccddeeff&ptype=3"));
  EXPECT_EQ(LobbyTopAddress(m_context),
            CString(L"http://s/top.html?sessionid=00112233445566778899aabbccddeeff&sign=") + sign);
  // An empty setting must give an empty address, not a bare query with a signature.
  m_settings.SetValue(L"top", L"");
  EXPECT_TRUE(LobbyTopAddress(m_context).IsEmpty());
  EXPECT_EQ(LobbyBankAddress(m_context),
            CString(L"http://s/bankcenter.html?sessionId=00112233445566778899aabbccddeeff&guid=G"));
}

// The rank page hashes the key's first 16 characters as UTF-16LE and the
// digest's first 32 bytes; shorter parts are zero-padded.
TEST(LobbyLinkBuilders, CrossRankSignatures) {
  // The first pair is the fixture's key and digest, so its signature is the one expected for kind
  // 9 above. The second is shorter than both limits and covers the padding: 3 characters of key
  // and 2 bytes of digest are filled up to 32 bytes each.
  const struct {
    const wchar_t* key;
    const wchar_t* digest;
    const wchar_t* sign;
  } cases[] = {
      {L"00112233445566778899aabbccddeeff", L"0123456789abcdef0123456789abcdef", L"e5cc732678542e6e3af29fb66e660771"},
      {L"abc", L"xy", L"74de6b08b53fc3d1b7f94de582d0103a"},
  };
  for (const auto& c : cases) EXPECT_EQ(LobbyCrossRankSign(c.key, c.digest), CString(c.sign)) << c.key;
  // Only the first 16 characters of the key count.
  EXPECT_EQ(LobbyCrossRankSign(L"00112233445566778899aabbccddeeff", L"x"),
            LobbyCrossRankSign(L"0011223344556677", L"x"));
}

// Each byte becomes two lower-case hex digits in order, with the leading zero kept: 0x0f gives
// "0f", not "f". A key of 16 bytes therefore gives 32 characters, and an empty key an empty text.
TEST(LobbyLinkBuilders, SessionKeyText) {
  const struct {
    std::vector<std::uint8_t> key;
    const wchar_t* text;
  } cases[] = {
      {{}, L""},
      {{0x00, 0x0f, 0x10, 0xff}, L"000f10ff"},
      {{0xde, 0xad, 0xbe, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x00, 0x07, 0x70, 0x9a},
       L"deadbeef0123456789abcdef0007709a"},
  };
  for (const auto& c : cases) EXPECT_EQ(SessionKeyText(c.key), CString(c.text)) << c.text;
}

// A value runs from the end of the key text to the next '&', and without that '&' it counts as
// absent. In "rtype=1&type=5&" the text "type=" is first found inside "rtype=", which gives 1 and
// not 5. An address passed as a value likewise ends at its first '&'.
TEST(LobbyLinkBuilders, LinkValues) {
  const struct {
    const wchar_t* text;
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {
      {L"roomid=12&type=5&", L"type=", L"5"},
      {L"roomid=12&type=5&", L"rtype=", L""},
      {L"roomid=12&type=5", L"type=", L""},  // no '&' after the value
      {L"rtype=1&type=5&", L"type=", L"1"},  // a plain search: first match wins
      {L"gameurl=http://g/a?x=1&gameid=7&", L"gameurl=", L"http://g/a?x=1"},
      {L"gameid=&", L"gameid=", L""},
      {L"", L"type=", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetUrlParam(c.text, c.key), CString(c.value)) << c.text << " " << c.key;
}

// A search text of digits alone asks for a room by number, while any other character makes it a
// search by name: "100005" goes into roomidx, "12a" into roomname. In a name a space is sent as
// '+' and other characters as their percent-encoded UTF-8 bytes, so each of the two Chinese
// characters takes three.
TEST(LobbyLinkBuilders, ChannelKeyAndRoomSearch) {
  const int version[4] = {3, 1, 20, 7};
  EXPECT_EQ(LobbyChannelKeyParam(L"morvia", version), CString(L"&ckey=morvia|3.1.20.7"));
  // Names go through the client's code page and then URL encoding: a
  // character the code page lacks is sent as '?'.
  const struct {
    const wchar_t* text;
    const wchar_t* address;  // null: no search
  } cases[] = {
      {L"100005", L"http://w/s?sessionId=k&roomidx=100005"},
      {L"12a", L"http://w/s?sessionId=k&ac=ls&roomname=12a"},
      {L"星光 a", L"http://w/s?sessionId=k&ac=ls&roomname=%E6%98%9F%E5%85%89+a"},
      {L"\U0001F600", L"http://w/s?sessionId=k&ac=ls&roomname=%3F"},
      {L"", nullptr},
      {L"<html>", nullptr},
  };
  for (const auto& c : cases) {
    // The base already ends in '?', so the session follows it without a separator.
    const CString url = RoomSearchUrl(L"http://w/s?", L"k", c.text);
    if (!c.address)
      EXPECT_TRUE(url.IsEmpty()) << c.text;
    else
      EXPECT_EQ(url, CString(c.address)) << c.text;
  }
}

// The game client gets its account and the session on the command line and
// the password only on its standard input.
TEST(LobbyLinkBuilders, GameClientStart) {
  // The numeric response code 1000 and two text fields are what make an answer usable.
  const auto start = GameClientStartFor(R"({"responsecode":1000,"accounts":"kv01","logonpass":"p@ss"})", L"k1");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->args, (std::vector<std::string>{"--id", "kv01", "--sessionid", "k1", "--siteid", "hrzn"}));
  // The line break belongs to the input and ends the password's line.
  EXPECT_EQ(start->input, "p@ss\n");
  // Searches inside every argument, so a password joined to another text would be found too.
  for (const std::string& arg : start->args) EXPECT_EQ(arg.find("p@ss"), std::string::npos);
  // Each answer breaks one condition: no JSON object, another code, the code as text, a missing
  // account or password, or an account that is a number. None of them may yield a start.
  for (const char* bad :
       {"", "not json", "[1000]", R"({"responsecode":999,"accounts":"a","logonpass":"b"})",
        R"({"responsecode":"1000","accounts":"a","logonpass":"b"})", R"({"responsecode":1000,"logonpass":"b"})",
        R"({"responsecode":1000,"accounts":"a"})", R"({"responsecode":1000,"accounts":7,"logonpass":"b"})"})
    EXPECT_FALSE(GameClientStartFor(bad, L"k1")) << bad;
}

}  // namespace
