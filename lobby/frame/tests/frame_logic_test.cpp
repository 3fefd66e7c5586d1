// The frame side's plain logic: room-entry helpers, the tab strip's
// geometry, the exit prompt's choices, the host commands, the search text.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/FrameLogic.h"
#include "frame/HostCommands.h"
#include "frame/LobbyListWnd.h"
#include "frame/RoomEntry.h"
#include "util/TextUtil.h"

namespace {

// Most tests pass literal inputs to free functions and compare the results with values worked out
// by hand, so a changed constant or byte order fails here first. Host commands go through a router
// to a recording target that turns each call into a line of text. Two pieces of process-wide state
// are touched: the router's active pointer, and the registry file chosen by an environment
// variable. The tests that set them put them back at their end, because later tests run in the
// same process.
TEST(RoomEntryHelpers, DecodesHexKeysAndStopsAtTheFirstOtherCharacter) {
  std::uint8_t key[16] = {};
  // The two halves hold the same digits in upper and lower case, so both spellings are covered.
  // The first digit of a pair is the high half of its byte: "AB" gives 0xAB.
  ASSERT_EQ(DecodeHexKey(key, L"0123456789ABCDEF0123456789abcdef"), 0);
  const std::uint8_t expected[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                     0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(std::memcmp(key, expected, 16), 0);

  std::uint8_t partial[16] = {};
  EXPECT_EQ(DecodeHexKey(partial, L"0102zz"), -1);
  // Decoding writes as it goes: "01" and "02" are already stored when the z stops it, and the
  // third byte keeps its zero. After -1 the buffer may hold part of a key, so the result has to be
  // tested before the key is used.
  EXPECT_EQ(partial[0], 1);
  EXPECT_EQ(partial[1], 2);
  EXPECT_EQ(partial[2], 0);
  // A short text ends at its terminator, never reading past it.
  EXPECT_EQ(DecodeHexKey(partial, L"01"), -1);
  EXPECT_EQ(DecodeHexKey(nullptr, L"00"), -1);
  EXPECT_EQ(DecodeHexKey(partial, nullptr), -1);
  // Characters beyond ASCII are not digits.
  EXPECT_EQ(DecodeHexKey(partial, L"０1"), -1);
}

// The expected digest is built here by hand, as room key, session key, password digest, room
// password and room id, then hashed. That order is the contract: moving any part changes the
// result.
TEST(RoomEntryHelpers, DigestCoversKeysPasswordRoomPasswordAndRoomId) {
  std::uint8_t roomKey[16], sessionKey[16];
  for (int i = 0; i < 16; ++i) {
    roomKey[i] = static_cast<std::uint8_t>(i);
    // The room key holds 0x00 to 0x0F and the session key 0xF0 to 0xFF. They share no byte, so
    // swapping the two keys could not go unnoticed.
    sessionKey[i] = static_cast<std::uint8_t>(0xF0 + i);
  }
  const CString digest = L"0123456789abcdef0123456789abcdef";
  // Without a room password and room id 1234: 68 bytes.
  std::string block(reinterpret_cast<char*>(roomKey), 16);
  block.append(reinterpret_cast<char*>(sessionKey), 16);
  block += "0123456789abcdef0123456789abcdef";
  block += "1234";
  // 16 + 16 + 32 + 4: the password digest goes in as its 32 text characters, not as 16 decoded
  // bytes, and the room id as decimal digits.
  ASSERT_EQ(block.size(), 68u);
  std::uint8_t expected[16];
  char hex[33];
  // The length has to be passed along, because the block is binary: its very first byte,
  // roomKey[0], is zero and would end a C string at once.
  Md5String(block.data(), block.size(), hex, expected);
  const auto got = RoomLoginDigest(roomKey, sessionKey, digest, CString(), 1234);
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(std::memcmp(got.data(), expected, 16), 0);

  // The room password's code page 936 bytes come before the room id.
  std::string withPassword = block.substr(0, 64) +
                             "\xC3\xDC"
                             "8" +
                             "1234";  // 密8
  // The first 64 bytes are kept, then come C3 DC 38 for the room password and the four digits of
  // the id, 71 bytes in all. The literal above is split because "\xDC8" would be read as one hex
  // escape.
  Md5String(withPassword.data(), withPassword.size(), hex, expected);
  const auto locked = RoomLoginDigest(roomKey, sessionKey, digest, L"密8", 1234);
  EXPECT_EQ(std::memcmp(locked.data(), expected, 16), 0);

  // A room password far longer than any fixed block still digests (no overrun).
  CString longPassword;
  // 64 + 500 + 1 = 565 bytes are hashed here; only the size of the answer is checked.
  for (int i = 0; i < 500; ++i) longPassword += L"x";
  EXPECT_EQ(RoomLoginDigest(roomKey, sessionKey, digest, longPassword, 1).size(), 16u);
  // A short password digest is zero-padded to 32 bytes.
  std::string padded = block.substr(0, 32) + std::string("ab") + std::string(30, '\0') + "7";
  // 32 key bytes, "ab", 30 zero bytes and "7" make 65 bytes. The padding is hashed too, so leaving
  // it out would give another digest.
  Md5String(padded.data(), padded.size(), hex, expected);
  const auto shortDigest = RoomLoginDigest(roomKey, sessionKey, L"ab", CString(), 7);
  EXPECT_EQ(std::memcmp(shortDigest.data(), expected, 16), 0);
}

TEST(RoomEntryHelpers, LinkParametersNeedTheirAmpersand) {
  const CString link = L"roomid=7&roompwd=3&visable=1&type=100&rtype=1&";
  EXPECT_EQ(ReadLinkParam(link, L"roomid="), CString(L"7"));
  EXPECT_EQ(ReadLinkParam(link, L"rtype="), CString(L"1"));
  // Starts as true, so the check below proves that the function clears it and does not merely
  // leave it alone.
  bool found = true;
  EXPECT_TRUE(ReadLinkParam(L"roomid=7", L"roomid=", &found).IsEmpty());
  EXPECT_FALSE(found);
}

// A width is 120 pixels plus 15 for each character, at most 300: 11 characters give 120 + 165 =
// 285, and 12 reach the limit exactly. The first tab starts at 255 and 10 pixels separate
// neighbours. An input holds the title's length, whether it is a scrolling notice, and whether it
// has a window.
TEST(TabStripGeometry, WidthsFollowTitlesAndTheStripsEnd) {
  // A title of 12 characters gives 300 pixels, one of 11 gives 285.
  auto places = LayoutTabs({{12, false, true}, {11, false, true}}, 2000);
  EXPECT_EQ(places[0].x, 255);
  EXPECT_EQ(places[0].width, 300);
  EXPECT_EQ(places[1].x, 255 + 300 + 10);
  EXPECT_EQ(places[1].width, 285);
  // Long titles stop at 300.
  EXPECT_EQ(LayoutTabs({{40, false, true}}, 2000)[0].width, 300);
  // Each tab keeps its own width: no tab shrinks because others were
  // opened; one that reaches past the strip's end is cut there, and those
  // after it do not show.
  struct Row {
    int tabs;
    int stripWidth;
    // There is one entry for each tab, even for those that do not fit, so an index here is also
    // the tab's index. A width of zero or less marks a tab that is not shown.
    std::vector<TabPlace> places;
  };
  // Titles of 4, 6, 12, 5, 3 and 8 characters: 180, 210, 300 (at most),
  // 195, 165 and 240 pixels.
  const std::vector<int> titles = {4, 6, 12, 5, 3, 8};
  // In a strip of 859 the third tab starts at 665 and is cut from 300 to 859 - 665 = 194. The
  // fourth starts at 665 + 194 + 10 = 869, past the end, so its width is 859 - 869 = -10. That -10
  // cancels the gap of 10, which is why later tabs stay at 869.
  const std::vector<Row> rows = {
      {1, 859, {{255, 180}}},
      {2, 859, {{255, 180}, {445, 210}}},
      {3, 859, {{255, 180}, {445, 210}, {665, 194}}},
      {4, 859, {{255, 180}, {445, 210}, {665, 194}, {869, -10}}},
      {5, 859, {{255, 180}, {445, 210}, {665, 194}, {869, -10}, {869, -10}}},
      {6, 859, {{255, 180}, {445, 210}, {665, 194}, {869, -10}, {869, -10}, {869, -10}}},
      {6, 2000, {{255, 180}, {445, 210}, {665, 300}, {975, 195}, {1180, 165}, {1355, 240}}},
      {3, 665, {{255, 180}, {445, 210}, {665, 0}}},
  };
  for (const Row& row : rows) {
    std::vector<TabGeometryInput> input;
    for (int i = 0; i < row.tabs; ++i) input.push_back({titles[i], false, true});
    places = LayoutTabs(input, row.stripWidth);
    // This stops the test on a mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(places.size(), row.places.size()) << row.tabs;
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].x, row.places[i].x) << row.tabs << " tabs in " << row.stripWidth << ", tab " << i;
      EXPECT_EQ(places[i].width, row.places[i].width) << row.tabs << " tabs in " << row.stripWidth << ", tab " << i;
    }
  }
  // Scrolling notices: 400 when last, otherwise at most W - x - 250.
  places = LayoutTabs({{3, true, true}, {3, false, true}}, 800);
  // This leaves 295, less than 400, so the room kept for what follows decides. In a strip of 2000
  // the same sum is 1495 and the limit of 400 decides.
  EXPECT_EQ(places[0].width, 800 - 255 - 250);
  EXPECT_EQ(LayoutTabs({{3, true, true}, {3, false, true}}, 2000)[0].width, 400);
  EXPECT_EQ(LayoutTabs({{3, true, true}}, 2000)[0].width, 400);
  // Tabs without a window take no room.
  places = LayoutTabs({{3, false, false}, {3, false, true}}, 2000);
  // The tab without a window adds neither its width nor the gap of 10, so the next one starts
  // where a first tab would.
  EXPECT_EQ(places[1].x, 255);
}

TEST(LobbyHeader, ButtonsSpreadWhenTheLobbyIsWiderThanTheSiteWindow) {
  // At the site's width the first button sits at 320 and buttons are 88
  // apart; one pixel wider, at 350 and 95 apart.
  const HeaderSpacing narrow = LobbyHeaderSpacing(1024, 1024);
  EXPECT_EQ(narrow.firstX, 320);
  // The gap is the pitch less 50 pixels: 38 here and 45 in the wider case. Equal widths count as
  // narrow.
  EXPECT_EQ(50 + narrow.gap, 88);
  const HeaderSpacing wide = LobbyHeaderSpacing(1025, 1024);
  EXPECT_EQ(wide.firstX, 350);
  EXPECT_EQ(50 + wide.gap, 95);
}

// The left border is four pixels deep: x = 3 hits and x = 4 does not. In a frame of 800 by 600 the
// last column is 799, so 800 and -1 are outside and hit nothing. A point within both a side and
// the top or bottom border is a corner, as (1, 598) is.
TEST(FrameEdges, EdgesAndCornersSizeTheFrameUnlessMaximised) {
  const struct {
    int x, y;
    int hit;
  } cases[] = {
      {0, 300, HTLEFT},       {3, 300, HTLEFT},          {4, 300, HTNOWHERE},  {799, 300, HTRIGHT},
      {400, 0, HTTOP},        {400, 599, HTBOTTOM},      {0, 0, HTTOPLEFT},    {799, 0, HTTOPRIGHT},
      {1, 598, HTBOTTOMLEFT}, {797, 597, HTBOTTOMRIGHT}, {400, 20, HTNOWHERE}, {-1, 300, HTNOWHERE},
      {800, 300, HTNOWHERE},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameEdgeHit(c.x, c.y, 800, 600, false), c.hit) << c.x << "," << c.y;
  EXPECT_EQ(FrameEdgeHit(0, 0, 800, 600, true), HTNOWHERE);
}

TEST(ExitPrompt, ChoicesAreTestedQuitFirstAndCancelDoesNothing) {
  EXPECT_EQ(ExitChoiceOf(2), ExitChoice::None);
  EXPECT_EQ(ExitChoiceOf(0x200), ExitChoice::Quit);
  EXPECT_EQ(ExitChoiceOf(0x400), ExitChoice::ChangeUser);
  EXPECT_EQ(ExitChoiceOf(0x800), ExitChoice::ExitRoom);
  // The choices are separate bits and may arrive together. 0xE00 carries all three and still
  // yields one choice, the first that matches; 1 and 2 carry none of them.
  EXPECT_EQ(ExitChoiceOf(0x200 | 0x400 | 0x800), ExitChoice::Quit);
  EXPECT_EQ(ExitChoiceOf(0x400 | 0x800), ExitChoice::ChangeUser);
  EXPECT_EQ(ExitChoiceOf(1), ExitChoice::None);
}

// Each logged line names the route and its arguments, so one string comparison checks where a
// command went and what it carried, and the number of lines shows whether it went anywhere else.
class RecordingTarget : public IHostCommandTarget {
 public:
  void PostLobby(UINT m, WPARAM w, LPARAM l) override { log.push_back(Fmt(L"lobby", m, w, l)); }
  // This call has no third number, so 0 is logged in its place and the text follows without a
  // space: "lobbytext 1054 5 0game".
  void PostLobbyText(UINT m, WPARAM w, std::wstring t) override { log.push_back(Fmt(L"lobbytext", m, w, 0) + t); }
  void PostRoomEntry(UINT m, WPARAM w, LPARAM l) override { log.push_back(Fmt(L"entry", m, w, l)); }
  void PostRoomEntryText(UINT m, WPARAM w, std::wstring t) override {
    // The brackets make an empty text visible in the log, as in "entrytext 1054 0 0[]".
    log.push_back(Fmt(L"entrytext", m, w, 0) + L"[" + t + L"]");
  }
  void ForgetPendingRoom(int id) override { log.push_back(L"forget " + std::to_wstring(id)); }
  void CloseFrameByRoomId(int id) override { log.push_back(L"close " + std::to_wstring(id)); }
  // The window is logged as a plain number and the last three values without spaces, so 0, 0 and 1
  // read as "001".
  void AddAppTab(HWND f, const CString& t, int a, int b, int m) override {
    log.push_back(L"tab " + std::to_wstring(reinterpret_cast<std::intptr_t>(f)) + L" " + t.GetString() + L" " +
                  std::to_wstring(a) + std::to_wstring(b) + std::to_wstring(m));
  }
  void CollectRoom(int id, bool add) override {
    log.push_back(L"collect " + std::to_wstring(id) + (add ? L"+" : L"-"));
  }
  // Answers without logging, so a command that asks this first still leaves a single line.
  bool IsVisitor() override { return visitor; }
  void PromptVisitorReg() override { log.push_back(L"visitorreg"); }
  void ShowRegistrationPrompt() override { log.push_back(L"registration"); }
  void PromptUserAuth() override { log.push_back(L"auth"); }
  void SetRoomGuideFlag() override { log.push_back(L"guide"); }

  static std::wstring Fmt(const wchar_t* what, UINT m, WPARAM w, LPARAM l) {
    return std::wstring(what) + L" " + std::to_wstring(m) + L" " + std::to_wstring(w) + L" " + std::to_wstring(l);
  }
  std::vector<std::wstring> log;
  bool visitor = false;
};

TEST(HostCommands, EachCommandReachesItsTargetAndOthersDoNothing) {
  RecordingTarget target;
  HostCommandRouter router(target);
  // Callback is static and is handed no router, so it reaches the one registered here.
  HostCommandRouter::SetActive(&router);
  // A command's first argument is an integer that may carry a number or the address of a text. The
  // literals live as long as the program, so the addresses stay valid.
  const auto text = [](const wchar_t* t) { return reinterpret_cast<std::intptr_t>(t); };
  // ENTER_ROOM and ENTER_GAME both post 1054 and differ in their target and first number, which is
  // why the route is part of the expected text. A zero address for ENTER_ROOM gives an empty text.
  // Collect_ROOM takes the room from the second value and adds or removes by the first.
  const struct {
    const wchar_t* command;
    std::intptr_t first;
    int second;
    std::wstring expected;
  } cases[] = {
      {L"OPEN_HTML_URL", 100, 3, L"lobby 1174 100 3"},
      {L"PASSWORDERR", 1, 42, L"entry 1336 1 42"},
      {L"Collect_ROOM", 1, 42, L"collect 42+"},
      {L"Collect_ROOM", 0, 42, L"collect 42-"},
      {L"ENTER_ROOM", text(L"roomid=7&"), 0, L"entrytext 1054 0 0[roomid=7&]"},
      {L"ENTER_ROOM", 0, 0, L"entrytext 1054 0 0[]"},
      {L"ENTER_GAME", text(L"game"), 0, L"lobbytext 1054 5 0game"},
      {L"ROOM_CLOSE", 0, 42, L"forget 42"},
      {L"ROOM_CLOSE_EX", 0, 42, L"close 42"},
      {L"GET_NEW_IP", 0, 42, L"entry 1374 0 42"},
      {L"PROMPT_VISITOR_REG", 0, 0, L"visitorreg"},
      {L"ADD_APP_TAB_ITEM", text(L"公告"), 77, L"tab 77 公告 001"},
      {L"PROMPT_USER_AUTH", 0, 0, L"auth"},
      {L"SHOW_ROOM_GUIDE", 0, 0, L"guide"},
  };
  for (const auto& c : cases) {
    target.log.clear();
    HostCommandRouter::Callback(c.command, c.first, c.second);
    ASSERT_EQ(target.log.size(), 1u) << c.command;
    EXPECT_EQ(target.log[0], c.expected) << c.command;
  }
  // A visitor asked to verify is sent to registration instead.
  target.log.clear();
  target.visitor = true;
  // In the table above the same command gave "auth", with visitor false. The router asks the
  // target at the time of the call, so changing the flag is enough.
  router.OnAppCommand(L"PROMPT_USER_AUTH", 0, 0);
  EXPECT_EQ(target.log, std::vector<std::wstring>{L"registration"});
  // Names are exact and case-sensitive.
  target.log.clear();
  router.OnAppCommand(L"open_html_url", 1, 1);
  router.OnAppCommand(L"UNKNOWN", 1, 1);
  EXPECT_TRUE(target.log.empty());
  // The router is a local of this test, so the static pointer must be cleared before it goes out
  // of scope.
  HostCommandRouter::SetActive(nullptr);
  HostCommandRouter::Callback(L"ROOM_CLOSE", 0, 1);  // no router: dropped
  EXPECT_TRUE(target.log.empty());
}

TEST(HostCommands, FavouriteAddressesAndAnswers) {
  // When adding, the room id is joined straight onto the address, which therefore has to end in
  // its parameter name, and the user id is not sent. A removal adds "&delrid=" itself, so its
  // address needs a query already. 9000000000 - 2 * 4294967296 = 410065408 is the user id sent
  // below.
  EXPECT_EQ(CollectRoomUrl(L"http://h/c?rid=", 42, true, L"key", 9000000000LL),
            CString(L"http://h/c?rid=42&sessionId=key"));
  // The removal names the user by the low 32 bits of the id.
  EXPECT_EQ(CollectRoomUrl(L"http://h/d?x=1", 42, false, L"key", 9000000000LL),
            CString(L"http://h/d?x=1&delrid=42&sessionId=key&usrid=410065408"));
  EXPECT_EQ(CollectRoomUrl(L"http://h/d?x=1", 42, false, L"key", 20001),
            CString(L"http://h/d?x=1&delrid=42&sessionId=key&usrid=20001"));
  EXPECT_TRUE(CollectRoomUrl(L"", 42, true, L"key", 1).IsEmpty());
  EXPECT_EQ(CollectRoomAnswer(" 12\n", 4), 12);
  EXPECT_EQ(CollectRoomAnswer("-3", 2), -3);
  EXPECT_EQ(CollectRoomAnswer("ok", 2), 0);
  // The number does not fit a 32-bit int and gives 0, as do plain words and a null answer. A
  // caller cannot tell these from a real 0.
  EXPECT_EQ(CollectRoomAnswer("99999999999", 11), 0);
  EXPECT_EQ(CollectRoomAnswer(nullptr, 0), 0);
}

TEST(HallSearch, BlanksAreTrimmedAndInnerSpacesRemoved) {
  EXPECT_EQ(NormalizeSearchText(L"  12 3 4  "), CString(L"1234"));
  // Nothing but blanks becomes an empty text, not a single space.
  EXPECT_EQ(NormalizeSearchText(L"   "), CString(L""));
  EXPECT_EQ(NormalizeSearchText(L"主播 名"), CString(L"主播名"));
}

}  // namespace

#include "frame/TrayIcon.h"

namespace {

TEST(TrayMenu, SignedOutOffersOnlyQuit) {
  const auto out = TrayMenuItems(false);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, 10000u);
  const auto in = TrayMenuItems(true);
  // The count is asserted first because the lines below index the list. Quit keeps the id 10000
  // and the last place, whether signed in or not.
  ASSERT_EQ(in.size(), 10u);
  EXPECT_EQ(in.front().id, 10010u);
  EXPECT_EQ(in.back().id, 10000u);
  EXPECT_EQ(in[8].id, 10001u);
}

}  // namespace

#include <QFile>
#include <QTemporaryDir>

#include <platform/registry.h>

#include "core/RegisterKey.h"
#include "frame/ClientVersion.h"

namespace {

// The numbers between the commas are compared one by one with the four bytes, each cut to a byte
// first: 258 is 256 + 2 and so equals 2.
TEST(ClientVersion, AStoredVersionCountsAsChangedUnlessAllFourNumbersMatch) {
  const BYTE v[4] = {2, 14, 7, 1};
  EXPECT_FALSE(VersionTextDiffers(L"2,14,7,1", v));
  // A fifth part is ignored, while a missing fourth one counts as a difference.
  EXPECT_FALSE(VersionTextDiffers(L"2,14,7,1,9", v));
  EXPECT_TRUE(VersionTextDiffers(L"2,14,7", v)) << "fewer than four parts";
  EXPECT_TRUE(VersionTextDiffers(L"", v));
  EXPECT_TRUE(VersionTextDiffers(L"2,14,7,2", v));
  // Only the low byte of each number counts.
  EXPECT_FALSE(VersionTextDiffers(L"258,14,7,1", v));
}

// The what's-new prompt is for an upgrade: a first run (nothing recorded)
// records the version without one, and the same version again is no change.
TEST(ClientVersion, AFirstRunIsNoUpgrade) {
  QTemporaryDir dir;
  // Points the registry at a file in a fresh temporary folder, so nothing is recorded yet. The
  // reload has to come after the variable is set, or the new path would not take effect.
  setenv("MORVIA_REGISTRY_FILE", (dir.path() + "/registry.ini").toUtf8().constData(), 1);
  platform::ReloadRegistry();
  EXPECT_EQ(CheckClientVersion(), ClientVersionChange::FirstRun);
  // This is true for a first run as well as for an upgrade; only CheckClientVersion tells the two
  // apart.
  EXPECT_TRUE(IsClientVersionChanged());
  ASSERT_TRUE(StoreClientVersion());
  EXPECT_EQ(CheckClientVersion(), ClientVersionChange::Same);
  EXPECT_FALSE(IsClientVersionChanged());
  CRegisterKey key;
  ASSERT_EQ(key.Create(GetAppString(10021).GetString()), 0);
  // Written directly under the key the check reads, in place of the version just stored, so that
  // the recorded one differs.
  ASSERT_EQ(key.WriteString(L"version", L"0,0,0,250"), 0);
  EXPECT_EQ(CheckClientVersion(), ClientVersionChange::Upgraded);
  // The temporary folder is deleted when the test returns, so the registry is turned away from it
  // first.
  unsetenv("MORVIA_REGISTRY_FILE");
  platform::ReloadRegistry();
}

TEST(ClientVersion, LogLevelComesFromVerXml) {
  QTemporaryDir dir;
  const QString path = dir.filePath("ver.xml");
  // There are two fallbacks: 64 when the file or its version node is missing, and 0 when the node
  // is there without the attribute.
  EXPECT_EQ(LogLevelFromVerXml(CString(path)), 64) << "missing file";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<version loglevel=\"97\"/>");
  // Closed before it is read, because QFile may still hold the bytes in its buffer.
  f.close();
  EXPECT_EQ(LogLevelFromVerXml(CString(path)), 97);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("<version/>");
  f.close();
  EXPECT_EQ(LogLevelFromVerXml(CString(path)), 0) << "no attribute";
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("<other/>");
  f.close();
  EXPECT_EQ(LogLevelFromVerXml(CString(path)), 64) << "no node";
}

}  // namespace

namespace {

// The base takes its derived class as a template argument, so an empty struct is enough to get an
// object to test.
struct TrayOwner : CTrayIconImpl<TrayOwner> {};

TEST(TrayIcon, OperationsBeforeInstallationDoNothingAndReportFalse) {
  TrayOwner tray;
  EXPECT_FALSE(tray.IsInstalled());
  EXPECT_FALSE(tray.SetTooltipText(L"tip"));
  EXPECT_FALSE(tray.SetTrayIcon(nullptr));
  // Removing an icon that was never added must be harmless.
  tray.RemoveIcon();
  // Without a window or a tray on this desktop, adding fails and nothing is left behind.
  EXPECT_FALSE(tray.AddIcon(nullptr, L"tip", nullptr));
  EXPECT_FALSE(tray.IsInstalled());
  // Asks the platform's own count as well as the object's flag, so an icon left registered by the
  // failed attempt would show.
  EXPECT_EQ(platform::TrayIconCount(), 0);
  NOTIFYICONDATAW data;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
}

}  // namespace
