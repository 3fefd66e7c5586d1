/*
 * Checks the decisions taken around a login, with fixture files, stub functions and recording
 * hosts in place of servers and windows. The address tests follow a text from its XML file through
 * the choice of source to the network class. The other tests cover the login counter, the password
 * digest, the automatic login and the web answer that fills a member. Fixture files are written
 * under m_dir and read back through Path. In the automatic login test the first holder of the
 * instance name must still be alive when the second one asks for it.
 */
#include <gtest/gtest.h>

#include <platform/profile.h>

#include "lobby/LoginStart.h"
#include "proto/MemberInfo.h"
#include "util/Folders.h"
#include "login/tests/TestFolder.h"

namespace {

using LoginStartTest = TestFolder;

ServerAddr Addr(const char16_t* host, int ipclass) {
  ServerAddr a;
  a.host = host;
  // The tests that use Addr look at list sizes and network classes, so one fixed port serves them.
  a.port = 7101;
  a.ipclass = static_cast<std::uint8_t>(ipclass);
  return a;
}

TEST_F(LoginStartTest, AddressSourcesInOrder) {
  WriteBytes(m_dir / "full.xml", "<address><ip>a.example:1:2:0;b.example:2:3:0;</ip></address>");
  WriteBytes(m_dir / "empty.xml", "<address><ip></ip></address>");
  // The closing tags are left out, so this text counts as no address at all, although the entry
  // inside is well formed.
  WriteBytes(m_dir / "broken.xml", "<address><ip>a.example:1:2:0;");
  EXPECT_EQ(LoadLoginAddressXml(Path("full.xml")), CString(L"a.example:1:2:0;b.example:2:3:0;"));
  EXPECT_EQ(LoadLoginAddressXml(Path("empty.xml")), CString());
  EXPECT_EQ(LoadLoginAddressXml(Path("missing.xml")), CString());

  // The file outranks the registry text: two entries come back, not the single r.example.
  auto file = ChooseLoginAddresses(LoadLoginAddressXml(Path("full.xml")), L"r.example:9:1:0;");
  EXPECT_EQ(file.source, LoginAddressSource::File);
  ASSERT_EQ(file.list.size(), 2u);
  auto registry = ChooseLoginAddresses(LoadLoginAddressXml(Path("empty.xml")), L"r.example:9:1:0;");
  EXPECT_EQ(registry.source, LoginAddressSource::Registry);
  ASSERT_EQ(registry.list.size(), 1u);
  EXPECT_EQ(registry.list[0].host, u"r.example");
  // With nothing from the file and an empty registry text, the choice falls through to the
  // built-in list of four.
  auto builtIn = ChooseLoginAddresses(LoadLoginAddressXml(Path("broken.xml")), L"");
  EXPECT_EQ(builtIn.source, LoginAddressSource::BuiltIn);
  EXPECT_EQ(builtIn.list.size(), 4u);
}

TEST_F(LoginStartTest, NetworkClass) {
  const Ipv4Resolver none = [](const std::string&) { return std::nullopt; };
  const Ipv4Resolver resolves = [](const std::string&) { return std::optional<std::uint32_t>(0x0A000005); };
  // Without a resolved address the class comes from the list, and an empty list or a class of 0
  // gives 1. A resolved address outranks the list, so 3 becomes 5. With an empty host name the
  // list's 3 stands even though the resolver would answer.
  EXPECT_EQ(DetectIpClass({}, none, "class.example"), 1);
  EXPECT_EQ(DetectIpClass({Addr(u"a", 0)}, none, "class.example"), 1);
  EXPECT_EQ(DetectIpClass({Addr(u"a", 3)}, none, "class.example"), 3);
  EXPECT_EQ(DetectIpClass({Addr(u"a", 3)}, resolves, "class.example"), 5);
  EXPECT_EQ(DetectIpClass({Addr(u"a", 3)}, resolves, ""), 3) << "no classification host set";

  // The stub tells an empty list from a filled one, so the 4 below proves that detection ran after
  // the default address had been put in the list.
  auto detect = [](const std::vector<ServerAddr>& list) { return list.empty() ? 1 : 4; };
  auto fromDefault = PrepareLoginAddresses({}, L"d.example:1:2:0;", 2, 0, detect);
  ASSERT_EQ(fromDefault.list.size(), 1u);
  EXPECT_EQ(fromDefault.ipclass, 4);
  // Addresses from the service keep the default out, and the result is 2 where the stub would have
  // given 4.
  auto fromService = PrepareLoginAddresses({Addr(u"s", 2), Addr(u"t", 1)}, L"d.example:1:2:0;", 2, 0, detect);
  EXPECT_EQ(fromService.list.size(), 2u);
  EXPECT_EQ(fromService.ipclass, 2);
  // A fourth argument other than 0 overrides the rest: 6 wins over both the 2 and the stub's 4.
  EXPECT_EQ(PrepareLoginAddresses({Addr(u"s", 2)}, L"", 2, 6, detect).ipclass, 6);
}

TEST_F(LoginStartTest, LoginCounterAndGuide) {
  const CString folder = Path("user");
  std::filesystem::create_directories(m_dir / "user");
  // The result is the count before this login, while the file already holds the raised one: the
  // first call returns 0 and stores 1, the second returns 1.
  EXPECT_EQ(CountLogin(folder), 0);
  wchar_t text[32] = {};
  GetPrivateProfileStringW(L"LOGIN", L"Count", L"", text, 32, PathJoin(folder, L"login.dat"));
  EXPECT_EQ(std::wstring(text), L"1");
  EXPECT_EQ(CountLogin(folder), 1);
  WritePrivateProfileStringW(L"LOGIN", L"Count", L"many", PathJoin(folder, L"login.dat"));
  // Text that is not a number reads as 0, so counting starts again.
  EXPECT_EQ(CountLogin(folder), 0);

  EXPECT_TRUE(ShouldShowHallGuide(0, false, 1));
  EXPECT_FALSE(ShouldShowHallGuide(0, true, 1));
  EXPECT_FALSE(ShouldShowHallGuide(1, false, 0));
  EXPECT_FALSE(ShouldShowHallGuide(0, false, 2));

  EXPECT_EQ(NeedPhoneFromAnswer(true, "true"), std::optional<bool>(true));
  // The answer is compared with case, so "TRUE" means no phone is needed. A failed request, below,
  // gives no value at all instead of false.
  EXPECT_EQ(NeedPhoneFromAnswer(true, "TRUE"), std::optional<bool>(false));
  EXPECT_EQ(NeedPhoneFromAnswer(false, "true"), std::nullopt);
}

TEST_F(LoginStartTest, DigestAndFetchedAccount) {
  // This is the well-known MD5 test value for the three single-byte characters abc, in lower-case
  // hexadecimal. Hashing the wide characters directly would give another text.
  EXPECT_EQ(PasswordDigest(L"abc"), CString(L"9098b617171e5464c43a69093fed6963"));
  // The id and the pwd may sit on different elements. The later id replaces the earlier one, so u2
  // wins, while the empty pwd on the last element leaves p1 in place.
  auto both = ParseFetchedAccount("<root><a id=\"u1\" pwd=\"p1\"/><b id=\"u2\"/><c pwd=\"\"/></root>");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->first, CString(L"u2"));
  EXPECT_EQ(both->second, CString(L"p1"));
  EXPECT_FALSE(ParseFetchedAccount("<root><a id=\"u1\"/></root>"));
  EXPECT_FALSE(ParseFetchedAccount("not xml"));
  EXPECT_FALSE(ParseFetchedAccount(""));
}

// Keeps the calls in one list so that a test can compare their order as well as their presence.
struct RecordingHost : ILoginDialogHost {
  std::vector<std::string> calls;
  void ShowDialog() override { calls.push_back("show"); }
  void EnableLobbyWindows(bool enable) override { calls.push_back(enable ? "enable" : "disable"); }
  void CheckAutoLoginBox() override { calls.push_back("check"); }
  void DoLogin() override { calls.push_back("login"); }
  void LoginAsGuest(bool remember) override { calls.push_back(remember ? "guest remember" : "guest"); }
};

TEST_F(LoginStartTest, AutomaticLoginAndSingleInstance) {
  // Not being the first instance rules out both kinds of login. An account login outranks a guest
  // login, and a first start with both settings off still gives a guest, but one that is not
  // remembered. The last row shows that a setting of 2 does not count as on.
  const struct {
    bool first;
    int autoLogin, autoGuest;
    bool firstStart;
    AutoLogin kind;
    bool remember;
  } cases[] = {
      {false, 1, 1, true, AutoLogin::None, false}, {true, 1, 1, true, AutoLogin::Account, false},
      {true, 0, 1, false, AutoLogin::Guest, true}, {true, 0, 0, true, AutoLogin::Guest, false},
      {true, 0, 0, false, AutoLogin::None, false}, {true, 2, 0, false, AutoLogin::None, false},
  };
  for (const auto& c : cases) {
    const AutoLoginDecision d = DecideAutoLogin(c.first, c.autoLogin, c.autoGuest, c.firstStart);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.rememberGuest, c.remember);
  }

  const CString name = L"morvia-test-single-instance";
  SingleInstance first;
  RecordingHost host;
  ShowLoginDialog(host, first, name, 1, 0, false);
  // The lobby windows are disabled before the login and enabled again after it, with the dialog
  // already shown.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"show", "disable", "check", "login", "enable"}));

  // A second holder of the name shows the dialog and never logs in.
  SingleInstance second;
  RecordingHost other;
  EXPECT_EQ(ShowLoginDialog(other, second, name, 1, 1, true).kind, AutoLogin::None);
  EXPECT_EQ(other.calls, (std::vector<std::string>{"show"}));

  // Runs the guest path against the do-nothing host. Another instance name is needed because first
  // still holds the earlier one.
  NullLoginDialogHost nothing;
  SingleInstance third;
  ShowLoginDialog(nothing, third, L"morvia-test-single-instance-2", 0, 1, false);
}

}  // namespace

// The web service's user information fills a member; an answer that does
// not parse or is no success leaves the member as it was.
TEST(UserInfoAnswer, FillsTheMemberOrLeavesItAlone) {
  MemberInfo member;
  const std::string full = R"({"ResponseCode":1,"DataList":{"NickName":"小波","_UserId":"20002","_Idx":20002,)"
                           R"("SexId":2,"Birth":"1990-05-01","HeadImg":"17","Prov":"浙江","City":"杭州",)"
                           R"("_Level":300,"IsFriend":"true"}})";
  // Starts at the opposite value, so the 0 expected later proves that IsFriend "true" was read and
  // stored inverted.
  member.notFriend = 1;
  ASSERT_TRUE(ParseUserInfoAnswer(full, &member));
  EXPECT_EQ(member.nickname, CString(L"小波"));
  EXPECT_EQ(member.idText, CString(L"20002"));
  EXPECT_EQ(member.userId, 20002);
  EXPECT_EQ(member.gender, 2);
  EXPECT_EQ(member.birthYear, 1990);
  EXPECT_EQ(member.birthMonth, 5);
  EXPECT_EQ(member.birthDay, 1);
  EXPECT_EQ(member.avatarIndex, 17);
  EXPECT_EQ(member.province, CString(L"浙江"));
  EXPECT_EQ(member.city, CString(L"杭州"));
  EXPECT_EQ(member.levelCode, 300);
  EXPECT_EQ(member.notFriend, 0);

  // A short birth text leaves the date; avatars out of range become 1.
  struct Case {
    const char* headImg;
    int avatar;
  } cases[] = {{"0", 1}, {"201", 1}, {"abc", 1}, {"200", 200}};
  for (const Case& c : cases) {
    // A fresh member for each case keeps the birth year at 0 unless the answer writes it.
    MemberInfo m;
    ASSERT_TRUE(ParseUserInfoAnswer(
        std::string(R"({"ResponseCode":1,"DataList":{"Birth":"1990-5-1","HeadImg":")") + c.headImg + R"("}})", &m));
    EXPECT_EQ(m.avatarIndex, c.avatar) << c.headImg;
    EXPECT_EQ(m.birthYear, 0);
  }
  // A nickname longer than its field is cut.
  MemberInfo longName;
  ASSERT_TRUE(ParseUserInfoAnswer(R"({"ResponseCode":1,"DataList":{"NickName":")" + std::string(80, 'n') + R"("}})",
                                  &longName));
  // Of the 80 letters 63 remain, and the answer still counts as a success.
  EXPECT_EQ(longName.nickname.GetLength(), 63);

  // Not parsed, not a success, no data: unchanged.
  for (const std::string bad : {std::string("{"), std::string(R"({"ResponseCode":0,"DataList":{"NickName":"x"}})"),
                                std::string(R"({"ResponseCode":1})"), std::string("[1,2]")}) {
    // Starts from the member filled above, so a stray write to the nickname would show.
    MemberInfo m = member;
    EXPECT_FALSE(ParseUserInfoAnswer(bad, &m)) << bad;
    EXPECT_EQ(m.nickname, member.nickname);
  }
}
