// The contacts: the panel's lists (replace by id, title marks, captions),
// the one-to-one message lines and the send keys; then two lobbies against
// the local service over 127.0.0.1: alice asks bob, bob accepts, they chat
// both ways, and a message to bob while he is away reaches him at sign-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>
#include <QToolTip>

#include <chrono>
#include <optional>

#include <platform/image.h>
#include <platform/window.h>

#include "app/tests/common/QtTestApp.h"
#include "chat/ChatMessages.h"
#include "contacts/ContactLogic.h"
#include "contacts/ContactsController.h"
#include "core/AppConfig.h"
#include "lobby/LobbyRouter.h"
#include "lobby/LobbySignIn.h"
#include "login/tests/TestFolder.h"
#include "proto/ChatRichText.h"
#include "web/HtmlSurface.h"
#include "HtmlCtrl.h"
#include "ServiceProcess.h"

namespace {

MemberInfo Record(std::int64_t id, const wchar_t* name, int titleMark = 0) {
  MemberInfo r;
  r.idText = ContactIdText(id);
  r.nickname = name;
  r.userId = id;
  r.titleMark = titleMark;
  return r;
}

TEST(ContactRecords, AddingAListedUserReplacesHimAtTheEnd) {
  ContactRecords list;
  list.Add(Record(1, L"a"));
  list.Add(Record(2, L"b"));
  list.Add(Record(1, L"a2"));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.AtRow(0)->userId, 2);
  EXPECT_EQ(list.AtRow(1)->nickname, CString(L"a2"));
  EXPECT_EQ(list.AtRow(2), nullptr);
  EXPECT_TRUE(list.Remove(2));
  EXPECT_FALSE(list.Remove(2));
  EXPECT_EQ(list.Count(), 1);
}

TEST(ContactRecords, ATitleMarkMovesToTheNewHolder) {
  ContactRecords list;
  list.Add(Record(1, L"a", 2));
  list.Add(Record(2, L"b", 4));
  list.Add(Record(3, L"c", 2));
  EXPECT_EQ(list.FindById(1)->titleMark, 0);
  EXPECT_EQ(list.FindById(2)->titleMark, 4);  // another mark stays
  EXPECT_EQ(list.FindById(3)->titleMark, 2);
}

TEST(ContactRecords, MessagesListShowsTheNewestFirstAndCopiesDropPictures) {
  ContactRecords list(true);
  MemberInfo a = Record(1, L"a");
  a.bitmaps[2] = reinterpret_cast<HBITMAP>(0x1234);
  list.Add(a);
  list.Add(Record(2, L"b"));
  EXPECT_EQ(list.AtRow(0)->userId, 2);
  EXPECT_EQ(list.AtRow(1)->userId, 1);
  EXPECT_EQ(list.AtRow(1)->bitmaps[2], nullptr);
}

TEST(ContactRecords, FindByIdReadsTheIdTextAs32Bits) {
  ContactRecords list;
  MemberInfo big = Record(0, L"big");
  big.idText = L"3000000000";
  big.userId = 3000000000LL;
  list.Add(big);
  MemberInfo word = Record(0, L"word");
  word.idText = L"abc";
  list.Add(word);
  EXPECT_EQ(list.FindById(3000000000LL), nullptr);
  ASSERT_NE(list.FindById(0), nullptr);
  EXPECT_EQ(list.FindById(0)->nickname, CString(L"word"));
}

TEST(ContactCaptions, FriendsCaptionCountsTheFriends) {
  EXPECT_EQ(FriendsCaption(0), CString(L"我的好友"));
  EXPECT_EQ(FriendsCaption(3), CString(L"我的好友 （3）"));
  EXPECT_EQ(CString(kMessagesCaption), CString(L"我的消息"));
}

TEST(ImLines, HeadersOfTheFriendAndOfTheUser) {
  std::tm t{};
  t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7, t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  EXPECT_EQ(ImLineHeader(true, L"/p/a.bmp", L"小波", L"20002", when),
            CString(L"<img src =\"file:////p/a.bmp\" /><font style=\"font-size:15px\" color=\"blue\"> "
                    L"小波(20002) 09:05:07</font></br>"));
  EXPECT_EQ(ImLineHeader(false, L"/p/me.bmp", L"", L"", when),
            CString(L"<img src =\"file:////p/me.bmp\" /><font style=\"font-size:15px\" color=\"green\"> 您 "
                    L"<font style=\"font-size:15px\">09:05:07</font></br>"));
}

TEST(ImLines, OutsideTextsAreEscaped) {
  const CString header = ImLineHeader(true, L"x\" onerror=\"y", L"<script>b</script>", L"1&2", 0);
  EXPECT_EQ(header.Find(L"<script>"), -1);
  EXPECT_NE(header.Find(L"&lt;script&gt;"), -1);
  EXPECT_EQ(header.Find(L"\" onerror"), -1);
  EXPECT_NE(header.Find(L"1&amp;2"), -1);
  // The message itself goes through the room's line format, which escapes it.
  LOGFONTW font{};
  const CString line = ChatTextToHtml(BuildChatRichText(L"<img src=x onerror=alert(1)>", font, 0), header);
  EXPECT_EQ(line.Find(L"<img src=x"), -1);
}

// The row's tooltip by the zone under the mouse, x counted from the row's
// left edge: the icons' tips, the special tip or the gender over the
// avatar, the name and id over the text, nothing in the gaps.
TEST(ContactTips, TheZoneUnderTheMouseChoosesTheText) {
  MemberInfo r = Record(20002, L"小波");
  r.tip1 = L"一级";
  r.tip2 = L"摄像头";
  const struct {
    int gender;
    const wchar_t* special;
    int x;
    const wchar_t* tip;
  } cases[] = {
      {0, L"", 3, L"一级"},          {0, L"", 23, L"一级"}, {0, L"", 30, L"摄像头"},   {0, L"", 50, L"保密"},
      {1, L"", 60, L"帅哥"},         {2, L"", 69, L"美女"}, {2, L"皇冠", 55, L"皇冠"}, {0, L"", 72, L"小波(20002)"},
      {0, L"", 199, L"小波(20002)"}, {0, L"", 24, L""},     {0, L"", 70, L""},         {0, L"", 1, L""},
  };
  for (const auto& c : cases) {
    r.gender = c.gender;
    r.specialTip = c.special;
    EXPECT_EQ(ContactTipText(r, c.x, 200), CString(c.tip)) << c.x << " gender " << c.gender;
  }
  EXPECT_EQ(ContactTipText(r, 201, 200), CString());
}

// A fetched user's information refreshes the record where it stands; what
// the list counts (unread messages) stays.
TEST(ContactRecords, RefreshKeepsTheOrderAndTheUnreadCount) {
  ContactRecords list;
  list.Add(Record(1, L"a"));
  list.Add(Record(2, L"b"));
  list.AtRow(0)->unreadCount = 3;
  MemberInfo info = Record(1, L"阿");
  info.avatarImage = L"/p/1.bmp";
  info.avatarIndex = 7;
  info.gender = 2;
  EXPECT_TRUE(list.Refresh(info));
  EXPECT_EQ(list.AtRow(0)->nickname, CString(L"阿"));
  EXPECT_EQ(list.AtRow(0)->avatarImage, CString(L"/p/1.bmp"));
  EXPECT_EQ(list.AtRow(0)->avatarIndex, 7);
  EXPECT_EQ(list.AtRow(0)->unreadCount, 3);
  EXPECT_EQ(list.AtRow(1)->userId, 2);
  EXPECT_FALSE(list.Refresh(Record(9, L"x")));
  EXPECT_TRUE(NeedsUserInfo(*list.AtRow(1)));
  EXPECT_FALSE(NeedsUserInfo(*list.AtRow(0)));
  EXPECT_EQ(UserInfoAddress(L"http://w/u.aspx", 20002, 20001), CString(L"http://w/u.aspx?idx=20002&myidx=20001"));
  EXPECT_TRUE(UserInfoAddress(L"", 1, 2).IsEmpty());
}

TEST(SendKeys, EnterOrCtrlEnterSendsByTheSetting) {
  struct Case {
    int key;
    bool ctrl;
    bool sends;
  };
  for (const Case c : {Case{kSendKeyEnter, false, true}, Case{kSendKeyEnter, true, false},
                       Case{kSendKeyCtrlEnter, false, false}, Case{kSendKeyCtrlEnter, true, true}})
    EXPECT_EQ(IsSendKeystroke(c.key, c.ctrl), c.sends) << c.key << " ctrl " << c.ctrl;
}

// ---- the answers and pushes, handed in as the session delivers them -------------------

// The lobby's window as the contacts' messages reach it: the pages asked for
// (room id, page kind) are noted.
class HallWindow : public CWnd {
 public:
  std::vector<std::pair<WPARAM, LPARAM>> pagesAsked;
  // The contacts' own messages, handed on as the lobby does (when set).
  ContactsController* contacts = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == lobbymsg::WM_LOBBY_OPENURL) pagesAsked.emplace_back(wParam, lParam);
    if (contacts && contacts->OnWindowMessage(message, wParam, lParam)) return 0;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A lobby without a session: the panel in a window of its own, questions
// answered no.
class OfflineHost : public IContactsHost {
 public:
  OfflineHost() { parent.CreateEx(0, nullptr, L"hall", WS_POPUP, 0, 0, 240, 400, nullptr, 0); }
  ~OfflineHost() override {
    if (parent.GetSafeHwnd()) parent.DestroyWindow();
  }
  int SendLoginRequest(std::uint32_t type, const records::MsgRecord* record, void*) override {
    sent.push_back(type);
    if (type == E_MSG_CONTACT_ADD_REQ) lastRequest = *static_cast<const MSG_CONTACT_ADD_REQ*>(record);
    return 0;
  }
  bool IsLoginConnected() override { return true; }
  const TUserData& OwnUser() override { return own; }
  CWnd* ContactPanelParent() override { return &parent; }
  void AttachContactPanel(CWnd*) override {}
  void StartFriendBlink() override { ++blinks; }
  bool LobbyOutOfSight() override { return false; }
  HWND NotifyWindow() override { return parent.GetSafeHwnd(); }
  bool Ask(const CString& text) override {
    ++asked;
    questions.push_back(text);
    // What comes while the box is open: a box's own loop delivers it.
    ++open;
    mostOpen = std::max(mostOpen, open);
    if (whileAsking) whileAsking(text);
    --open;
    return agree;
  }
  CString SessionKeyText() override { return L"00112233445566778899aabbccddeeff"; }
  CString SiteValue(const wchar_t* key) override {
    const auto it = values.find(key);
    return it == values.end() ? CString() : it->second;
  }
  HallWindow parent;
  TUserData own;
  std::vector<std::uint32_t> sent;
  MSG_CONTACT_ADD_REQ lastRequest;
  std::map<std::wstring, CString> values;
  int blinks = 0;
  int asked = 0;
  bool agree = false;
  std::vector<CString> questions;
  int open = 0;
  int mostOpen = 0;
  std::function<void(const CString&)> whileAsking;
};

template <class R>
std::unique_ptr<RvComEnvelope> Envelope(std::uint32_t type, std::unique_ptr<R> record, void* cookie = nullptr) {
  auto e = std::make_unique<RvComEnvelope>();
  e->type = type;
  e->record = std::move(record);
  e->cookie = cookie;
  return e;
}

std::unique_ptr<RvComEnvelope> Push(std::uint32_t kind, std::uint32_t notice, std::int64_t from,
                                    std::vector<MsgParam> params) {
  auto r = std::make_unique<MSG_PUSH_NOTIFY>();
  r->values0 = {kind, notice, static_cast<std::uint32_t>(from), 0};
  for (auto& p : params) r->params.push_back(p);
  return Envelope(E_MSG_PUSH_NOTIFY, std::move(r));
}

class ContactAnswers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureQtApp("test_lobby_contacts"); }
  void SetUp() override {
    CHtmlCtrl::SetSurfaceFactory([] { return std::make_unique<skin::web::HeadlessHtmlSurface>(); });
    host.own.userId = 1;
    contacts = std::make_unique<ContactsController>(host);
    contacts->StartContacts();
    auto list = std::make_unique<MSG_CONTACT_LIST_RES>();
    records::List<IE_CONTACT> group;
    for (std::int64_t id : {7, 8}) {
      IE_CONTACT c;
      c.userId = id;
      c.text8 = id == 7 ? u"seven" : u"eight";
      group.push_back(c);
    }
    list->contacts.push_back(group);
    contacts->OnServerMessage(Envelope(E_MSG_CONTACT_LIST_RES, std::move(list)));
  }
  void TearDown() override {
    contacts.reset();
    CHtmlCtrl::SetSurfaceFactory(nullptr);
  }
  OfflineHost host;
  std::unique_ptr<ContactsController> contacts;
};

TEST_F(ContactAnswers, TheListAnswerFillsTheFriendsAndAsksForKeptMessages) {
  EXPECT_EQ(contacts->Panel()->Page(1).Records().Count(), 2);
  EXPECT_EQ(host.sent, (std::vector<std::uint32_t>{E_MSG_CONTACT_LIST_REQ, E_MSG_CONTACT_IMLIST_REQ}));
}

TEST_F(ContactAnswers, PushedMessagesOnlyFromContactsAndOfTheContactKind) {
  contacts->OnServerMessage(Push(511, E_MSG_CONTACT_IMADD_REQ, 7, {{u"text", u"wrong kind"}}));
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_IMADD_REQ, 99, {{u"text", u"stranger"}}));
  EXPECT_EQ(contacts->FindChatDialog(7), nullptr);
  EXPECT_EQ(contacts->FindChatDialog(99), nullptr);
  // Two texts in one push: two lines, two unread while the window is hidden.
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_IMADD_REQ, 7, {{u"text", u"one"}, {u"text", u"two"}}));
  ASSERT_NE(contacts->FindChatDialog(7), nullptr);
  EXPECT_EQ(contacts->FindChatDialog(7)->WrittenLines().size(), 2u);
  EXPECT_EQ(contacts->FindInList(1, 7)->unreadCount, 2);
  EXPECT_EQ(contacts->Panel()->Page(2).GetItem(0)->userId, 7);
  EXPECT_EQ(host.blinks, 2);
}

TEST_F(ContactAnswers, KeptMessagesOfStrangersAreSkippedTheOthersShown) {
  auto kept = std::make_unique<MSG_CONTACT_IMLIST_RES>();
  records::List<MSG_CONTACT_IMADD_REQ> group;
  for (std::int64_t from : {99, 8}) {
    MSG_CONTACT_IMADD_REQ m;
    m.senderId = from;
    m.receiverId = 1;
    m.message = u"kept";
    group.push_back(m);
  }
  kept->messages.push_back(group);
  contacts->OnServerMessage(Envelope(E_MSG_CONTACT_IMLIST_RES, std::move(kept)));
  EXPECT_EQ(contacts->FindChatDialog(99), nullptr);
  ASSERT_NE(contacts->FindChatDialog(8), nullptr);
  EXPECT_EQ(contacts->FindInList(1, 8)->unreadCount, 1);
}

// A friend row's tip goes with the press or double click on the row (the
// double click opens the chat window over where it stood) and when the
// mouse leaves the list.
TEST_F(ContactAnswers, AFriendRowsTipGoesWithAPressADoubleClickOrTheMouseLeaving) {
  host.parent.ShowWindow(SW_SHOW);
  contacts->Panel()->MoveWindow(0, 0, 240, 400);  // as the hall list places it
  contacts->Panel()->ShowWindow(SW_SHOW);
  CContactPage& friends = contacts->Panel()->Page(1);
  ASSERT_NE(friends.GetItem(0), nullptr);
  const LPARAM onName = MAKELPARAM(100, 15);
  for (const UINT act : {UINT(WM_LBUTTONDBLCLK), UINT(WM_LBUTTONDOWN), UINT(WM_MOUSELEAVE)}) {
    SCOPED_TRACE(act);
    ::SendMessageW(friends.GetSafeHwnd(), WM_MOUSEHOVER, 0, onName);
    ASSERT_FALSE(friends.ShownTip().IsEmpty());
    ASSERT_TRUE(QToolTip::isVisible());
    ::SendMessageW(friends.GetSafeHwnd(), act, act == WM_MOUSELEAVE ? 0 : MK_LBUTTON, onName);
    if (act == WM_LBUTTONDOWN) ::SendMessageW(friends.GetSafeHwnd(), WM_LBUTTONUP, 0, onName);
    EXPECT_TRUE(friends.ShownTip().IsEmpty());
    // The toolkit's tip goes after its short fade.
    EXPECT_TRUE(testsupport::PumpUntil([] { return !QToolTip::isVisible(); }, std::chrono::seconds(3)));
  }
}

// A friend's information fetched while the list is on the screen: his row
// shows his pictures at once, without the tab being switched.
TEST_F(ContactAnswers, AFriendsPicturesShowWhenHisInformationComes) {
  host.parent.ShowWindow(SW_SHOW);
  host.parent.contacts = contacts.get();
  contacts->Panel()->MoveWindow(0, 0, 240, 400);
  contacts->Panel()->ShowWindow(SW_SHOW);
  CContactPage& friends = contacts->Panel()->Page(1);
  ASSERT_EQ(friends.GetItem(0)->userId, 7);
  const auto rowOnScreen = [&] {
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      platform::DeliverPostedMessages();
    }
    CRect row = friends.GetItemRect(0);
    friends.ClientToScreen(&row);
    const std::unique_ptr<platform::Picture> shot = platform::ScreenPicture(row);
    return shot ? shot->Frame() : QImage();
  };
  const QImage before = rowOnScreen();
  ASSERT_FALSE(before.isNull());
  auto info = std::make_unique<MemberInfo>();
  info->userId = 7;
  info->avatarImage = qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres/imageheader/avatar1-1.bmp";
  ASSERT_TRUE(QFileInfo::exists(info->avatarImage.ToQString()));
  platform::PostMessageOwnedW(host.parent.GetSafeHwnd(), lobbymsg::WM_LOBBY_CONTACTACTION, std::move(info), 0);
  EXPECT_NE(rowOnScreen(), before) << "the row still shows no picture";
  host.parent.contacts = nullptr;
}

// A kept message written before the friend's information (her picture)
// came: its header gets the picture once it is there.
TEST_F(ContactAnswers, ALineWrittenBeforeThePictureGetsItWhenItComes) {
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_IMADD_REQ, 7, {{u"text", u"early"}}));
  CChatContactDlg* dlg = contacts->FindChatDialog(7);
  ASSERT_NE(dlg, nullptr);
  ASSERT_EQ(dlg->WrittenLines().size(), 1u);
  EXPECT_NE(dlg->WrittenLines()[0].Find(L"file:///\""), -1) << "written without a picture";
  MemberInfo filled = dlg->Friend();
  filled.avatarImage = L"/pictures/seven.png";
  dlg->SetFriend(filled);
  ASSERT_EQ(dlg->WrittenLines().size(), 1u);
  EXPECT_NE(dlg->WrittenLines()[0].Find(L"file:////pictures/seven.png"), -1)
      << dlg->WrittenLines()[0].ToQString().toStdString();
  EXPECT_NE(dlg->WrittenLines()[0].Find(L"early"), -1);
  // Later lines are written with it at once.
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_IMADD_REQ, 7, {{u"text", u"later"}}));
  ASSERT_EQ(dlg->WrittenLines().size(), 2u);
  EXPECT_NE(dlg->WrittenLines()[1].Find(L"seven.png"), -1);
}

TEST_F(ContactAnswers, RemovalByCookieOrPushDropsTheUserAndHisWindow) {
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_IMADD_REQ, 7, {{u"text", u"hi"}}));
  ASSERT_NE(contacts->FindChatDialog(7), nullptr);
  auto removed = std::make_unique<MSG_CONTACT_REMOVE_RES>();
  contacts->OnServerMessage(
      Envelope(E_MSG_CONTACT_REMOVE_RES, std::move(removed), reinterpret_cast<void*>(std::uintptr_t{7})));
  EXPECT_EQ(contacts->FindInList(1, 7), nullptr);
  EXPECT_EQ(contacts->FindInList(2, 7), nullptr);
  EXPECT_EQ(contacts->FindChatDialog(7), nullptr);
  EXPECT_EQ(contacts->Panel()->FriendsCaptionText(), CString(L"我的好友 （1）"));
  // A failed removal changes nothing.
  auto failed = std::make_unique<MSG_CONTACT_REMOVE_RES>();
  failed->result = -5;
  contacts->OnServerMessage(
      Envelope(E_MSG_CONTACT_REMOVE_RES, std::move(failed), reinterpret_cast<void*>(std::uintptr_t{8})));
  EXPECT_NE(contacts->FindInList(1, 8), nullptr);
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_REMOVE_REQ, 8, {}));
  EXPECT_EQ(contacts->FindInList(1, 8), nullptr);
}

TEST_F(ContactAnswers, TheRoomsReachTheFriendRequestThroughTheProcessWideEntry) {
  host.sent.clear();
  ::SendContactAddRequest(42, L"加个好友");
  EXPECT_EQ(host.sent, std::vector<std::uint32_t>{E_MSG_CONTACT_ADD_REQ});
  EXPECT_TRUE(::IsInContactList(7));
  EXPECT_FALSE(::IsInContactList(42));
  contacts.reset();  // no lobby: nothing is sent
  ::SendContactAddRequest(42, L"x");
  EXPECT_EQ(host.sent.size(), 1u);
}

// The user card as 1398 opens it: "确定" for the own user and for a
// contact, "加为好友" for anyone else; the page of the id (the whole 64-bit
// id) or, for the own user, of the session.
TEST_F(ContactAnswers, TheUserCardShowsTheUsersPageAndItsButton) {
  host.values[L"R_userinfo"] = L"http://site/userinfo.html";
  struct Case {
    std::int64_t id;
    const wchar_t* url;
    bool isFriend;
  };
  for (const Case c :
       {Case{7, L"http://site/userinfo.html?idx=7", true}, Case{42, L"http://site/userinfo.html?idx=42", false},
        Case{1, L"http://site/userinfo.html?sessionid=00112233445566778899aabbccddeeff", true},
        Case{5000000001LL, L"http://site/userinfo.html?idx=5000000001", false},
        Case{-3, L"http://site/userinfo.html?idx=-3", false}}) {
    ASSERT_TRUE(contacts->OnWindowMessage(WM_CONTACT_INFO, static_cast<WPARAM>(c.id), 0));
    CUserInfoDlg* card = contacts->UserCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->IsWindowVisible()) << c.id;
    EXPECT_EQ(card->ShownUser(), c.id);
    EXPECT_EQ(card->Url(), CString(c.url)) << c.id;
    EXPECT_EQ(card->View().GetLocationURL(), CString(c.url)) << c.id;
    EXPECT_EQ(card->IsFriend(), c.isFriend) << c.id;
    EXPECT_EQ(card->Button().GetWindowText(), CString(c.isFriend ? L"确定" : L"加为好友")) << c.id;
  }
  EXPECT_EQ(contacts->UserCard()->GetWindowText(), CString(L"用户信息"));
  CRect rc;
  contacts->UserCard()->GetClientRect(&rc);
  EXPECT_EQ(rc.Size(), CSize(280, 280));
  CRect button;
  contacts->UserCard()->Button().GetWindowRect(&button);
  EXPECT_EQ(button.Size(), CSize(65, 23));
}

TEST_F(ContactAnswers, TheUserCardKeepsItsPageForTheSameUserOrWithoutTheSitesAddress) {
  host.values[L"R_userinfo"] = L"http://site/a";
  contacts->ShowUserCard(42);
  CUserInfoDlg* card = contacts->UserCard();
  ASSERT_NE(card, nullptr);
  // The same user again: nothing changes, not even with another address.
  host.values[L"R_userinfo"] = L"http://site/b";
  card->ShowUser(42);
  EXPECT_EQ(card->Url(), CString(L"http://site/a?idx=42"));
  // Without the address the card knows the new user but keeps the page.
  host.values.clear();
  card->ShowUser(7);
  EXPECT_EQ(card->ShownUser(), 7);
  EXPECT_EQ(card->Url(), CString(L"http://site/a?idx=42"));
  EXPECT_EQ(card->Button().GetWindowText(), CString(L"确定"));
}

TEST_F(ContactAnswers, TheUserCardsButtonAsksAStrangerOnlyAndHidesTheCard) {
  host.values[L"R_userinfo"] = L"http://site/u";
  host.sent.clear();
  contacts->ShowUserCard(7);  // a friend: "确定" only closes
  CUserInfoDlg* card = contacts->UserCard();
  card->SendMessage(WM_COMMAND, CUserInfoDlg::kFriendButton, 0);
  EXPECT_TRUE(host.sent.empty());
  EXPECT_FALSE(card->IsWindowVisible());
  contacts->ShowUserCard(42);
  EXPECT_TRUE(card->IsWindowVisible());
  card->SendMessage(WM_COMMAND, CUserInfoDlg::kFriendButton, 0);
  EXPECT_EQ(host.sent, std::vector<std::uint32_t>{E_MSG_CONTACT_ADD_REQ});
  EXPECT_EQ(host.lastRequest.targetId, 42);
  EXPECT_EQ(host.lastRequest.ownId, 1);
  EXPECT_TRUE(host.lastRequest.message.empty());
  EXPECT_FALSE(card->IsWindowVisible());
}

TEST_F(ContactAnswers, ARefusedRequestIsRemoved) {
  host.sent.clear();
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_ADD_REQ, 42, {{u"contact", u"someone"}}));
  EXPECT_EQ(host.sent, std::vector<std::uint32_t>{E_MSG_CONTACT_REMOVE_REQ});
}

// The sign-in's list of waiting requests and the request's own notice can
// carry the same request: it is asked once; a refused one is asked again.
TEST_F(ContactAnswers, ARequestThatComesTwiceIsAskedOnce) {
  host.sent.clear();
  host.agree = true;
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_ADD_REQ, 42, {{u"contact", u"someone"}}));
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_ADD_REQ, 42, {{u"contact", u"someone"}}));
  EXPECT_EQ(host.asked, 1);
  EXPECT_EQ(host.sent, std::vector<std::uint32_t>{E_MSG_CONTACT_ADD_REQ});
  host.agree = false;
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_ADD_REQ, 43, {{u"contact", u"other"}}));
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_ADD_REQ, 43, {{u"contact", u"other"}}));
  EXPECT_EQ(host.asked, 3);
}

// While an asker's box is open nothing brings a second box for him: his
// request again, the pair undone (his removal) and his request anew, a
// friend list without him. A flood of askers opens a few boxes at a time;
// each is asked once, the next as a box is answered.
TEST_F(ContactAnswers, AnOpenQuestionIsNotAskedAgainAndAFloodWaitsItsTurn) {
  auto requestOf = [](std::int64_t id) { return Push(512, E_MSG_CONTACT_ADD_REQ, id, {{u"contact", u"asker"}}); };
  auto listWithout = [] {
    auto list = std::make_unique<MSG_CONTACT_LIST_RES>();
    list->contacts.emplace_back();
    return Envelope(E_MSG_CONTACT_LIST_RES, std::move(list));
  };
  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree ? "agreed" : "refused");
    host.agree = agree;
    host.asked = 0;
    host.questions.clear();
    const std::int64_t asker = agree ? 43 : 42;
    bool flooded = false;
    host.whileAsking = [&](const CString&) {
      if (flooded) return;
      flooded = true;
      for (int i = 0; i < 100; ++i) {
        contacts->OnServerMessage(requestOf(asker));
        contacts->OnServerMessage(Push(512, E_MSG_CONTACT_REMOVE_REQ, asker, {}));
        contacts->OnServerMessage(listWithout());
        contacts->OnServerMessage(requestOf(asker));
      }
    };
    contacts->OnServerMessage(requestOf(asker));
    EXPECT_EQ(host.asked, 1) << "a second box for the asker whose box was open";
  }

  // Forty askers at once, each twice: three boxes open at most, each asker
  // asked once, in the order they came.
  host.agree = false;
  host.asked = 0;
  host.mostOpen = 0;
  host.questions.clear();
  std::vector<std::int64_t> flood;
  for (int round = 0; round < 2; ++round)
    for (std::int64_t id = 101; id < 140; ++id) flood.push_back(id);
  std::size_t delivered = 0;
  // Every open box's loop delivers what is still on its way.
  host.whileAsking = [&](const CString&) {
    while (delivered < flood.size()) contacts->OnServerMessage(requestOf(flood[delivered++]));
  };
  contacts->OnServerMessage(requestOf(100));
  EXPECT_EQ(delivered, flood.size());
  EXPECT_EQ(host.asked, 40);
  EXPECT_EQ(host.mostOpen, 3);
  std::set<std::wstring> distinct;
  for (const CString& q : host.questions) distinct.insert(q.GetString());
  EXPECT_EQ(distinct.size(), 40u);
  ASSERT_FALSE(host.questions.empty());
  EXPECT_NE(host.questions.front().Find(L"(100)"), -1);
  EXPECT_NE(host.questions.back().Find(L"(139)"), -1);
}

// A request agreed to, then the pair undone (by his removal, by her own, or
// while she was away, which only the next list tells): his next request is
// a new one and is asked.
TEST_F(ContactAnswers, ARequestAfterThePairWasUndoneIsAskedAgain) {
  auto listOf = [](std::vector<std::int64_t> ids) {
    auto list = std::make_unique<MSG_CONTACT_LIST_RES>();
    records::List<IE_CONTACT> group;
    for (std::int64_t id : ids) {
      IE_CONTACT c;
      c.userId = id;
      group.push_back(c);
    }
    list->contacts.push_back(group);
    return Envelope(E_MSG_CONTACT_LIST_RES, std::move(list));
  };
  auto ownRemoval = [](std::int64_t id) {
    return Envelope(E_MSG_CONTACT_REMOVE_RES, std::make_unique<MSG_CONTACT_REMOVE_RES>(),
                    reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
  };
  const std::function<void()> undo[] = {
      [&] { contacts->OnServerMessage(Push(512, E_MSG_CONTACT_REMOVE_REQ, 42, {})); },
      [&] { contacts->OnServerMessage(ownRemoval(42)); },
      [&] {
        contacts->OnServerMessage(listOf({7, 8}));
      },
  };
  host.agree = true;
  int asked = 0;
  for (const auto& undoPair : undo) {
    contacts->OnServerMessage(Push(512, E_MSG_CONTACT_ADD_REQ, 42, {{u"contact", u"bob"}}));
    EXPECT_EQ(host.asked, ++asked);
    // Agreed: the pair is made and the list comes with him.
    contacts->OnServerMessage(listOf({7, 8, 42}));
    contacts->OnServerMessage(Push(512, E_MSG_CONTACT_ADD_REQ, 42, {{u"contact", u"bob"}}));
    EXPECT_EQ(host.asked, asked) << "a friend's request is not asked";
    undoPair();
  }
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_ADD_REQ, 42, {{u"contact", u"bob"}}));
  EXPECT_EQ(host.asked, asked + 1);
}

TEST_F(ContactAnswers, TheFontBarTakesTheViewsBottomStripAndSetsTheFont) {
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_IMADD_REQ, 7, {{u"text", u"hi"}}));
  CChatContactDlg* dlg = contacts->FindChatDialog(7);
  ASSERT_NE(dlg, nullptr);
  CRect view;
  dlg->View().GetWindowRect(&view);
  const int height = view.Height();
  dlg->SendMessage(WM_COMMAND, CChatContactDlg::kFontButtonId, 0);
  EXPECT_TRUE(dlg->FontBarShown());
  dlg->View().GetWindowRect(&view);
  EXPECT_EQ(view.Height(), height - 30);
  dlg->SendMessage(WM_COMMAND, CChatContactDlg::kFontButtonId, 0);
  dlg->View().GetWindowRect(&view);
  EXPECT_EQ(view.Height(), height);
  // The bar's colour and font reach the input's format and the next line.
  dlg->SendMessage(chat::WM_ROOM_CHATFONT, 1, RGB(0, 0x80, 0));
  EXPECT_EQ(dlg->ChatColour(), RGB(0, 0x80, 0));
  LOGFONTW font = dlg->ChatFont();
  font.lfWeight = 700;
  dlg->SendMessage(chat::WM_ROOM_CHATFONT, 0, reinterpret_cast<LPARAM>(&font));
  EXPECT_EQ(dlg->ChatFont().lfWeight, 700);
}

// The face button opens the rooms' face picker; a chosen face goes into
// the input, except a member face for a user of level 2 or below, who gets
// the notice with the payment link instead.
TEST_F(ContactAnswers, FacesGoIntoTheInputUnlessAMemberFaceIsAboveTheLevel) {
  contacts->OnServerMessage(Push(512, E_MSG_CONTACT_IMADD_REQ, 7, {{u"text", u"hi"}}));
  CChatContactDlg* dlg = contacts->FindChatDialog(7);
  ASSERT_NE(dlg, nullptr);
  dlg->SendMessage(WM_COMMAND, CChatContactDlg::kFaceButtonId, 0);
  EXPECT_TRUE(dlg->FacePicker().IsWindowVisible());
  dlg->FacePicker().ShowWindow(SW_HIDE);

  chat::FaceItem plain;
  plain.number = 3;
  plain.path = CString(qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres/face/3.png");
  chat::FaceItem member = plain;
  member.type = 1;
  member.number = 501;
  const struct {
    int level;
    const chat::FaceItem* face;
    bool inserted;
  } cases[] = {{0, &plain, true}, {2, &member, false}, {3, &member, true}};
  for (const auto& c : cases) {
    host.own.lobbyLevelIndex = c.level;
    dlg->Input().Clear();
    const size_t lines = dlg->WrittenLines().size();
    dlg->SendMessage(chat::WM_ROOM_INSERTFACE, 0, reinterpret_cast<LPARAM>(c.face));
    CString text;
    dlg->Input().GetFaceText(text, FALSE);
    EXPECT_EQ(!text.IsEmpty(), c.inserted) << c.level << " " << text.ToQString().toStdString();
    EXPECT_EQ(dlg->WrittenLines().size(), lines + (c.inserted ? 0 : 1)) << c.level;
  }
  EXPECT_NE(dlg->WrittenLines().back().Find(L"?money=1&"), -1);

  // The notice's link asks the lobby for the VIP payment page (page kind 3
  // of the pseudo room 100, whose address the lobby's page table gives).
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(dlg->View().GetSurface());
  ASSERT_NE(surface, nullptr);
  surface->Click(QUrl(QStringLiteral("?money=1&")));
  for (int i = 0; i < 3; ++i) platform::DeliverPostedMessages();  // the command, then the lobby's message
  EXPECT_EQ(host.parent.pagesAsked, (std::vector<std::pair<WPARAM, LPARAM>>{{100, 3}}));
}

// ---- two lobbies against the local service ----------------------------------------------

using service_test::ServiceProcess;

class NullView : public ISignInView {
 public:
  void EnableLoginControls(bool) override {}
  void ClearPassword() override {}
  void ShowLoginNotice(const CString&) override {}
  void ShowPlainNotice(const CString&) override {}
  void ShowRefusal(std::int32_t) override {}
  void RememberAccount(const TUserData&) override {}
  void StartUpdateChecks() override {}
  void ShowDialog() override {}
  void HideDialog() override {}
  bool AskYesNo(const CString&) override { return true; }
  bool RetriesUsedUp() override { return false; }
  void RetryLogin() override {}
  void ResetRetryState() override {}
  void UpdateSavedPassword(const CString&) override {}
  void StartKeywordFilter(const CString&, const CString&) override {}
};

class NullTimers : public ITimerHost {
 public:
  void StartTimer(UINT, std::int64_t) override {}
  void StopTimer(UINT) override {}
};

class CountingHooks : public ILobbyFrameHooks {
 public:
  void FillRoomTree(const RoomTreeNode&) override {}
  void ClearRoomTree() override {}
  void OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope>) override {}
  void OnGameInfoAnswer(std::unique_ptr<RvComEnvelope>) override {}
  void ShowHallHome(const CString&) override {}
  void OnOwnUserChanged(const TUserData&) override {}
  void CloseAllFrames() override {}
  void OnSignedOut() override {}
  void EnterRoomByLink(const CString&) override {}
  bool OpenGameFrame(int, const CString&, const CString&) override { return false; }
  void OnSignInCompleted(const TUserData&) override { ++completions; }
  int completions = 0;
};

// One signed-in lobby: its window (the sessions' and the panel's messages),
// its sign-in, its hall-list stand-in holding the contact panel, and the
// contacts' real glue.
class Lobby : public CWnd, public IContactsHost {
 public:
  Lobby() {
    CreateEx(0, nullptr, L"lobby", WS_POPUP, 0, 0, 240, 400, nullptr, 0);
    hall.CreateEx(0, nullptr, L"hall", WS_CHILD | WS_VISIBLE, 0, 0, 240, 400, m_hWnd, 3002);
    signIn = std::make_unique<LobbySignIn>(m_hWnd, view, timers);
    signIn->SetFrameHooks(&hooks);
    contacts = std::make_unique<ContactsController>(*this);
    signIn->SetContactHandlers([this](std::unique_ptr<RvComEnvelope> e) { contacts->OnServerMessage(std::move(e)); },
                               [this] { contacts->StartContacts(); }, [this] { contacts->SignOut(); });
  }
  ~Lobby() override {
    contacts.reset();
    signIn.reset();
    if (hall.GetSafeHwnd()) hall.DestroyWindow();
    if (m_hWnd) DestroyWindow();
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (IsRvComMessage(message)) {
      signIn->OnServerMessage(message, wParam, lParam);
      return 0;
    }
    if (message == WM_LOBBY_SERIALREADY) {
      signIn->OnSerialReady();  // the negotiation waited for the disk serial
      return 0;
    }
    if (contacts && contacts->OnWindowMessage(message, wParam, lParam)) return 0;
    return CWnd::WindowProc(message, wParam, lParam);
  }
  // IContactsHost
  int SendLoginRequest(std::uint32_t type, const records::MsgRecord* record, void* cookie) override {
    return signIn->SendLoginRequest(type, record, cookie);
  }
  bool IsLoginConnected() override { return signIn->IsLoginConnected(); }
  const TUserData& OwnUser() override { return signIn->OwnUser(); }
  CWnd* ContactPanelParent() override { return &hall; }
  void AttachContactPanel(CWnd* panel) override {
    attached = panel;
    if (panel && panel->GetSafeHwnd()) {
      panel->MoveWindow(0, 0, 240, 400);
      panel->ShowWindow(SW_SHOW);
    }
  }
  void StartFriendBlink() override { ++blinks; }
  bool LobbyOutOfSight() override { return inRoom; }
  HWND NotifyWindow() override { return m_hWnd; }
  bool Ask(const CString& text) override {
    questions.push_back(text);
    return answer;
  }
  CString SessionKeyText() override { return signIn->GetSessionKeyText(); }
  CString SiteValue(const wchar_t* key) override { return CString(signIn->Settings().GetValue(key)); }

  void SignIn(std::uint16_t port, const service_test::TestAccount& who) {
    ServerAddr a;
    a.host = u"127.0.0.1";
    a.port = port;
    a.ipclass = 1;
    signIn->SetLoginList({a});
    signIn->Login(CString(who.account), CString(who.password));
  }
  int Friends() { return contacts->Panel() ? contacts->Panel()->Page(1).Records().Count() : 0; }

  NullView view;
  NullTimers timers;
  CountingHooks hooks;
  CWnd hall;
  std::unique_ptr<LobbySignIn> signIn;
  std::unique_ptr<ContactsController> contacts;
  CWnd* attached = nullptr;
  int blinks = 0;
  bool inRoom = false;
  bool answer = true;
  std::vector<CString> questions;
};

bool Pump(const std::function<bool()>& done) { return testsupport::PumpUntil(done, std::chrono::seconds(10)); }

bool HasLine(CChatContactDlg* dlg, const wchar_t* text) {
  if (!dlg) return false;
  for (const CString& line : dlg->WrittenLines())
    if (line.Find(text) != -1) return true;
  return false;
}

void TypeAndPressEnter(CChatContactDlg& dlg, const wchar_t* text) {
  dlg.Input().Clear();
  dlg.Input().AppendText(text, FALSE);
  dlg.OnEnterKey(false);
}

// alice and bob sign in at the service and become friends (alice asks and
// bob's lobby agrees, or bob asks and hers does).
void MakeFriends(ServiceProcess& service, Lobby& alice, Lobby& bob, bool bobAsks = false) {
  const std::uint16_t port = service.port("login");
  alice.SignIn(port, service_test::kAlice);
  bob.SignIn(port, service_test::kBob);
  ASSERT_TRUE(Pump([&] { return alice.hooks.completions == 1 && bob.hooks.completions == 1; })) << service.log();
  if (bobAsks)
    bob.contacts->SendContactAddRequest(service_test::kAlice.id, L"hi");
  else
    alice.contacts->SendContactAddRequest(service_test::kBob.id, L"hi");
  ASSERT_TRUE(Pump([&] { return alice.Friends() == 1 && bob.Friends() == 1; })) << service.log();
}

class ContactsService : public TestFolder {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureQtApp("test_lobby_contacts"); }
  void SetUp() override {
    TestFolder::SetUp();
    CHtmlCtrl::SetSurfaceFactory([] { return std::make_unique<skin::web::HeadlessHtmlSurface>(); });
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/";
    m_config.m_strSkinFolder = CString(out + "skin/skin_blue/");
    m_config.m_strInstallRoot = CString(out);
    // The member pictures' catalogues (avatars, levels) of the build.
    m_config.m_strKtvResFolder = CString(out + "ktvres/");
    m_config.m_nSendKey = kSendKeyEnter;
    g_pAppConfig = &m_config;
  }
  void TearDown() override {
    platform::DeliverPostedMessages();
    CHtmlCtrl::SetSurfaceFactory(nullptr);
    g_pAppConfig = nullptr;
    TestFolder::TearDown();
  }
  CAppConfig m_config;
};

TEST_F(ContactsService, AliceAddsBobTheyChatAndAMessageWaitsForBob) {
  ServiceProcess service;
  const std::uint16_t port = service.port("login");
  auto alice = std::make_unique<Lobby>();
  auto bob = std::make_unique<Lobby>();
  alice->SignIn(port, service_test::kAlice);
  bob->SignIn(port, service_test::kBob);
  ASSERT_TRUE(Pump([&] { return alice->hooks.completions == 1 && bob->hooks.completions == 1; })) << service.log();
  ASSERT_NE(alice->attached, nullptr);  // the panel went to the hall list
  EXPECT_EQ(alice->Friends(), 0);

  // alice asks; bob is asked and agrees; both lists then hold the other.
  alice->contacts->SendContactAddRequest(service_test::kBob.id, L"hi");
  ASSERT_TRUE(Pump([&] { return alice->Friends() == 1 && bob->Friends() == 1; })) << service.log();
  ASSERT_EQ(bob->questions.size(), 1u);
  EXPECT_NE(bob->questions[0].Find(L"20001"), -1);
  EXPECT_TRUE(alice->questions.empty());
  EXPECT_EQ(alice->contacts->Panel()->FriendsCaptionText(), CString(L"我的好友 （1）"));
  EXPECT_EQ(bob->contacts->Panel()->Page(1).GetItem(0)->nickname, CString(L"爱丽丝"));

  // alice opens the chat by a double click on bob's row and sends with Enter.
  alice->contacts->Panel()->Page(1).OpenRow(0);
  ASSERT_TRUE(Pump([&] { return alice->contacts->FindChatDialog(service_test::kBob.id) != nullptr; }));
  CChatContactDlg* toBob = alice->contacts->FindChatDialog(service_test::kBob.id);
  EXPECT_TRUE(toBob->IsWindowVisible());
  // The grey hint stands in the empty input until it takes the focus,
  // painted grey, not in the typing colour.
  auto* input = qobject_cast<QTextEdit*>(toBob->Input().GetWidget());
  ASSERT_NE(input, nullptr);
  auto hintColour = [&] {
    const QTextFragment first = input->document()->begin().begin().fragment();
    return first.isValid() ? first.charFormat().foreground().color() : QColor();
  };
  toBob->SetHint(L"天气不好，我们来唠唠。");
  CString shown;
  toBob->Input().GetFaceText(shown, FALSE);
  EXPECT_EQ(shown, CString(L"天气不好，我们来唠唠。"));
  EXPECT_EQ(hintColour(), QColor(0xB4, 0xB4, 0xB4)) << hintColour().name().toStdString();
  toBob->OnInputFocus();
  toBob->Input().GetFaceText(shown, FALSE);
  EXPECT_TRUE(shown.IsEmpty());
  TypeAndPressEnter(*toBob, L"你好 <b>bob</b>");
  EXPECT_TRUE(HasLine(toBob, L"您"));
  ASSERT_TRUE(Pump([&] { return HasLine(bob->contacts->FindChatDialog(service_test::kAlice.id), L"bob"); }))
      << service.log();
  CChatContactDlg* toAlice = bob->contacts->FindChatDialog(service_test::kAlice.id);
  EXPECT_TRUE(HasLine(toAlice, L"&lt;b&gt;bob&lt;/b&gt;"));
  EXPECT_FALSE(HasLine(toAlice, L"<b>bob"));
  EXPECT_TRUE(HasLine(toAlice, L"color=\"blue\""));
  // bob's window is hidden: one unread message, the friends button blinks,
  // and alice is the top row of bob's messages list.
  EXPECT_FALSE(toAlice->IsWindowVisible());
  EXPECT_EQ(bob->contacts->FindInList(1, service_test::kAlice.id)->unreadCount, 1);
  EXPECT_EQ(bob->blinks, 1);
  ASSERT_NE(bob->contacts->Panel()->Page(2).GetItem(0), nullptr);
  EXPECT_EQ(bob->contacts->Panel()->Page(2).GetItem(0)->userId, service_test::kAlice.id);

  // bob opens it from his messages list: shown, the unread count cleared.
  bob->contacts->Panel()->Page(2).OpenRow(0);
  ASSERT_TRUE(Pump([&] { return toAlice->IsWindowVisible(); }));
  EXPECT_EQ(bob->contacts->FindInList(1, service_test::kAlice.id)->unreadCount, 0);
  // He answers with Ctrl+Enter as his send key; plain Enter breaks the line.
  m_config.m_nSendKey = kSendKeyCtrlEnter;
  toAlice->Input().Clear();
  toAlice->Input().AppendText(L"hello alice", FALSE);
  toAlice->OnEnterKey(false);
  EXPECT_FALSE(HasLine(toAlice, L"hello"));
  toAlice->OnEnterKey(true);
  EXPECT_TRUE(HasLine(toAlice, L"hello")) << toAlice->GetInputText().ToQString().toStdString();
  ASSERT_TRUE(Pump([&] { return HasLine(toBob, L"hello"); })) << service.log();
  m_config.m_nSendKey = kSendKeyEnter;

  // A blank input sends nothing and stays as it was.
  const size_t lines = toBob->WrittenLines().size();
  TypeAndPressEnter(*toBob, L"  \r\n ");
  EXPECT_EQ(toBob->WrittenLines().size(), lines);

  // bob leaves; alice's message waits in the service until he is back.
  // (His lobby signs out and in again, as the lobby does on a change of
  // account; his window to alice is closed meanwhile.)
  toAlice->SendMessage(WM_COMMAND, CChatContactDlg::kCloseButtonId, 0);
  EXPECT_FALSE(toAlice->IsWindowVisible());
  bob->signIn->StopLobbySession();
  ASSERT_TRUE(Pump([&] { return !bob->signIn->IsLoginConnected(); }));
  TypeAndPressEnter(*toBob, L"while you were away");
  ASSERT_TRUE(Pump([&] { return service.log().find("kept for 20002") != std::string::npos; })) << service.log();
  bob->SignIn(port, service_test::kBob);
  ASSERT_TRUE(Pump([&] { return HasLine(toAlice, L"away"); })) << service.log();
  EXPECT_EQ(bob->hooks.completions, 2);
  EXPECT_EQ(bob->contacts->FindInList(1, service_test::kAlice.id)->unreadCount, 1);

  // bob removes alice: both lists lose the other and alice's window goes.
  bob->contacts->SendContactRemoveRequest(service_test::kAlice.id);
  ASSERT_TRUE(Pump([&] { return alice->Friends() == 0 && bob->Friends() == 0; })) << service.log();
  EXPECT_EQ(alice->contacts->FindChatDialog(service_test::kBob.id), nullptr);
  // Without a friendship a message is refused by the service.
  EXPECT_TRUE(bob->contacts->SendInstantMessage(service_test::kAlice.id, L"x"));
  EXPECT_FALSE(bob->contacts->SendInstantMessage(service_test::kBob.id, L"self"));
  EXPECT_FALSE(bob->contacts->SendInstantMessage(0, L"nobody"));
}

// bob asks alice, she agrees, bob removes her and asks again: the service
// keeps and pushes the new request, and alice is asked again at once.
TEST_F(ContactsService, ARequestAfterARemovalIsAskedAgain) {
  ServiceProcess service;
  auto alice = std::make_unique<Lobby>();
  auto bob = std::make_unique<Lobby>();
  ASSERT_NO_FATAL_FAILURE(MakeFriends(service, *alice, *bob, true));
  ASSERT_EQ(alice->questions.size(), 1u);
  bob->contacts->SendContactRemoveRequest(service_test::kAlice.id);
  ASSERT_TRUE(Pump([&] { return alice->Friends() == 0 && bob->Friends() == 0; })) << service.log();
  bob->contacts->SendContactAddRequest(service_test::kAlice.id, L"again");
  ASSERT_TRUE(Pump([&] { return alice->questions.size() == 2; })) << service.log();
  EXPECT_NE(alice->questions[1].Find(L"20002"), -1);
  ASSERT_TRUE(Pump([&] { return alice->Friends() == 1 && bob->Friends() == 1; })) << service.log();
}

// 更换用户: nothing of the user who signed out survives for the next one.
// alice has bob as a friend, a chat window with him and his user card open;
// she changes the account and bob signs in at the same lobby.
TEST_F(ContactsService, NothingOfTheLastUserSurvivesAChangeOfAccount) {
  ServiceProcess service;
  auto alice = std::make_unique<Lobby>();
  {
    auto bob = std::make_unique<Lobby>();
    ASSERT_NO_FATAL_FAILURE(MakeFriends(service, *alice, *bob));
    // bob writes: alice's messages list holds him, his window waits hidden.
    ASSERT_TRUE(bob->contacts->SendInstantMessage(service_test::kAlice.id, L"for alice"));
    ASSERT_TRUE(Pump([&] {
      return alice->contacts->Panel()->Page(2).Records().Count() == 1 &&
             alice->contacts->FindChatDialog(service_test::kBob.id) != nullptr;
    })) << service.log();
  }  // bob's own lobby ends
  alice->contacts->Panel()->Page(2).OpenRow(0);
  ASSERT_TRUE(Pump([&] { return alice->contacts->FindChatDialog(service_test::kBob.id)->IsWindowVisible(); }));
  alice->contacts->ShowUserCard(service_test::kBob.id);
  const HWND chatWindow = alice->contacts->FindChatDialog(service_test::kBob.id)->GetSafeHwnd();

  struct Row {
    const char* what;
    std::function<bool()> survives;
  };
  const std::vector<Row> table = {
      {"the chat window", [&] { return ::IsWindow(chatWindow) != FALSE; }},
      {"the conversation map", [&] { return alice->contacts->FindChatDialog(service_test::kBob.id) != nullptr; }},
      {"the friend list", [&] { return alice->contacts->FindInList(1, service_test::kBob.id) != nullptr; }},
      {"the messages list", [&] { return alice->contacts->Panel()->Page(2).Records().Count() > 0; }},
      {"the user card", [&] { return alice->contacts->UserCard() != nullptr; }},
  };
  for (const Row& row : table) EXPECT_TRUE(row.survives()) << row.what << " was not there before the change";

  ASSERT_TRUE(alice->signIn->ChangeAccount());
  for (const Row& row : table) EXPECT_FALSE(row.survives()) << row.what << " of alice survives 更换用户";

  // bob signs in at alice's lobby: his one friend (alice), none of hers.
  alice->SignIn(service.port("login"), service_test::kBob);
  ASSERT_TRUE(Pump([&] { return alice->hooks.completions == 2 && alice->Friends() == 1; })) << service.log();
  EXPECT_NE(alice->contacts->FindInList(1, service_test::kAlice.id), nullptr);
  EXPECT_EQ(alice->contacts->FindInList(1, service_test::kBob.id), nullptr) << "alice's friend stayed in the list";
  EXPECT_EQ(alice->contacts->FindChatDialog(service_test::kBob.id), nullptr);
}

// Waits until the view's page body holds the text (the engine starts slowly).
bool PageShows(CHtmlCtrl& view, const QString& text) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    auto body = std::make_shared<std::optional<CString>>();
    view.GetBodyHtml([body](const CString& html) { *body = html; });
    while (!*body && std::chrono::steady_clock::now() < limit) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      platform::DeliverPostedMessages();
    }
    if (*body && (*body)->ToQString().contains(text)) return true;
  }
  return false;
}

// The review pictures with the web engine's view: bob's contact panel with
// alice in both lists (build/shots/contacts.png) and his chat window after a
// message each way (build/shots/im.png).
TEST_F(ContactsService, ReviewPictures) {
  CHtmlCtrl::SetSurfaceFactory(nullptr);
  ServiceProcess service;
  Lobby alice, bob;
  ASSERT_NO_FATAL_FAILURE(MakeFriends(service, alice, bob));
  alice.contacts->Panel()->Page(1).OpenRow(0);
  ASSERT_TRUE(Pump([&] { return alice.contacts->FindChatDialog(service_test::kBob.id) != nullptr; }));
  TypeAndPressEnter(*alice.contacts->FindChatDialog(service_test::kBob.id), L"晚上好 <b>不是粗体</b> [/1]");
  ASSERT_TRUE(Pump([&] { return bob.contacts->FindChatDialog(service_test::kAlice.id) != nullptr; }));
  CChatContactDlg* dlg = bob.contacts->FindChatDialog(service_test::kAlice.id);
  bob.ShowWindow(SW_SHOW);
  bob.contacts->Panel()->Invalidate(FALSE);
  const QString shots = QFileInfo(qEnvironmentVariable("MORVIA_OUT_DIR")).absolutePath() + "/shots";
  QDir().mkpath(shots);
  QCoreApplication::processEvents();
  EXPECT_TRUE(bob.contacts->Panel()->GetWidget()->grab().save(shots + "/contacts.png", "PNG"));

  bob.contacts->Panel()->Page(2).OpenRow(0);
  ASSERT_TRUE(Pump([&] { return dlg->IsWindowVisible(); }));
  TypeAndPressEnter(*dlg, L"你好，爱丽丝");
  ASSERT_TRUE(PageShows(dlg->View(), QStringLiteral("爱丽丝"))) << "the view never showed the lines";
  ASSERT_TRUE(PageShows(dlg->View(), QStringLiteral("不是粗体")));
  dlg->Input().AppendText(L"还没发送的一句", FALSE);
  dlg->SendMessage(WM_COMMAND, CChatContactDlg::kFontButtonId, 0);  // the font bar shown
  // The engine paints a moment after its page changed.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (std::chrono::steady_clock::now() < settle) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    platform::DeliverPostedMessages();
  }
  EXPECT_TRUE(dlg->GetWidget()->grab().save(shots + "/im.png", "PNG"));
}

// The seed of the service tests with the user-information answer named and
// bob's avatar, gender and level.
std::string UserInfoSeed() {
  std::string seed = service_test::testSeed();
  const std::string values = R"("site_values": {"lobby": "{web}/lobby.html"})";
  seed.replace(seed.find(values), values.size(),
               R"("site_values": {"lobby": "{web}/lobby.html", "M_userinfoByidx": "{web}/userinfo/byidx.aspx"})");
  const std::string bob = R"("nickname": "小波",)";
  seed.replace(seed.find(bob), bob.size(), R"("nickname": "小波", "avatar": 5, "gender": 1, "level": 300,)");
  return seed;
}

// The friends' information comes from the service's page: a second after
// the friend list came, every record is refreshed (301 -> 1396 -> 2224 ->
// 2225) and gets its avatar, level and gender; the chat window shows the
// friend's record and its message lines carry both pictures.
TEST_F(ContactsService, FriendsGetTheirInformationFromTheServicesPage) {
  ServiceProcess service{service_test::ServiceOptions{"web_domain =\n", 0, UserInfoSeed()}};
  Lobby alice, bob;
  ASSERT_NO_FATAL_FAILURE(MakeFriends(service, alice, bob));
  const auto filled = [&] {
    const MemberInfo* r = alice.contacts->FindInList(1, service_test::kBob.id);
    return r && r->avatarIndex == 5;
  };
  ASSERT_TRUE(Pump(filled)) << service.log();
  const MemberInfo* r = alice.contacts->FindInList(1, service_test::kBob.id);
  EXPECT_EQ(r->gender, 1);
  EXPECT_EQ(r->levelCode, 300);
  EXPECT_EQ(r->nickname, CString(L"小波"));
  EXPECT_FALSE(r->avatarImage.IsEmpty()) << "no small avatar of index 5 in the catalogue";
  EXPECT_EQ(alice.contacts->Panel()->Page(1).TipAt(CPoint(55, 10)), CString(L"帅哥"));
  EXPECT_EQ(alice.contacts->Panel()->Page(1).TipAt(CPoint(100, 10)), CString(L"小波(20002)"));

  // Opening the filled record opens the chat at once, with the record.
  alice.contacts->Panel()->Page(1).OpenRow(0);
  ASSERT_TRUE(Pump([&] { return alice.contacts->FindChatDialog(service_test::kBob.id) != nullptr; }));
  CChatContactDlg* dlg = alice.contacts->FindChatDialog(service_test::kBob.id);
  EXPECT_TRUE(dlg->IsWindowVisible());
  EXPECT_EQ(dlg->Friend().avatarIndex, 5);
  // bob is in a room: the message's window comes up by itself.
  bob.inRoom = true;
  TypeAndPressEnter(*dlg, L"在吗");
  ASSERT_FALSE(dlg->WrittenLines().empty());
  // The own line carries alice's own small avatar (avatar 1 by default).
  EXPECT_NE(dlg->WrittenLines().back().Find(L"file:///"), -1);
  EXPECT_EQ(dlg->WrittenLines().back().Find(L"file:///\""), -1) << "the own line has an empty picture";
  ASSERT_TRUE(Pump([&] { return HasLine(bob.contacts->FindChatDialog(service_test::kAlice.id), L"在吗"); }));
  EXPECT_TRUE(bob.contacts->FindChatDialog(service_test::kAlice.id)->IsWindowVisible());
  // bob's record of alice is filled too; his line of hers carries her picture.
  ASSERT_TRUE(Pump([&] {
    const MemberInfo* a = bob.contacts->FindInList(1, service_test::kAlice.id);
    return a && !a->avatarImage.IsEmpty();
  })) << service.log();
}

// A user-information answer for a user the lists do not hold changes
// nothing; without the site's address nothing is fetched.
TEST_F(ContactsService, UserInformationOfAnUnknownUserChangesNothing) {
  Lobby lobby;
  lobby.contacts->StartContacts();
  platform::PostMessageOwnedW(lobby.m_hWnd, lobbymsg::WM_LOBBY_CONTACTACTION,
                              std::make_unique<MemberInfo>(Record(31337, L"x")), 1);
  platform::DeliverPostedMessages();
  EXPECT_EQ(lobby.contacts->FindMember(31337), nullptr);
  EXPECT_EQ(lobby.contacts->FindChatDialog(31337), nullptr);
  EXPECT_FALSE(lobby.contacts->RequestUserInfo(20002, 0)) << "no address: nothing fetched";
}

// The seed of the service tests with the user card's page named.
std::string UserCardSeed() {
  std::string seed = service_test::testSeed();
  const std::string values = R"("site_values": {"lobby": "{web}/lobby.html"})";
  seed.replace(seed.find(values), values.size(),
               R"("site_values": {"lobby": "{web}/lobby.html", "R_userinfo": "{web}/userinfo.html"})");
  return seed;
}

// 1398 at the lobby window, as the contact panel or a room's member menu
// posts it: the card shows the service's page of that user; its button asks
// for the friendship on the lobby's session; the same user again leaves the
// page as it is; the own card is the page of the session.
TEST_F(ContactsService, TheUserCardShowsTheServicesPageAndAsksForTheFriendship) {
  CHtmlCtrl::SetSurfaceFactory(nullptr);  // the web engine: the page itself
  // The site's pages at the service's own address, which the engine can reach.
  ServiceProcess service{service_test::ServiceOptions{"web_domain =\n", 0, UserCardSeed()}};
  const std::uint16_t port = service.port("login");
  Lobby alice, bob;
  alice.SignIn(port, service_test::kAlice);
  bob.SignIn(port, service_test::kBob);
  ASSERT_TRUE(Pump([&] { return alice.hooks.completions == 1 && bob.hooks.completions == 1; })) << service.log();

  alice.PostMessage(WM_CONTACT_INFO, static_cast<WPARAM>(service_test::kBob.id), 0);
  ASSERT_TRUE(Pump([&] { return alice.contacts->UserCard() && alice.contacts->UserCard()->IsWindowVisible(); }));
  CUserInfoDlg* card = alice.contacts->UserCard();
  EXPECT_EQ(card->ShownUser(), service_test::kBob.id);
  EXPECT_TRUE(card->Url().ToQString().endsWith("/userinfo.html?idx=20002")) << card->Url().ToQString().toStdString();
  EXPECT_EQ(card->Button().GetWindowText(), CString(L"加为好友"));
  ASSERT_TRUE(PageShows(card->View(), QStringLiteral("小波"))) << service.log();
  EXPECT_TRUE(PageShows(card->View(), QStringLiteral("20002")));

  card->SendMessage(WM_COMMAND, CUserInfoDlg::kFriendButton, 0);
  EXPECT_FALSE(card->IsWindowVisible());
  ASSERT_TRUE(Pump([&] { return service.log().find("user 20001 asks 20002 to be a contact") != std::string::npos; }))
      << service.log();
  ASSERT_TRUE(Pump([&] { return alice.Friends() == 1 && bob.Friends() == 1; })) << service.log();
  EXPECT_EQ(bob.questions.size(), 1u);

  // bob again: shown, the same page kept (ShowUser does nothing for him).
  const CString url = card->Url();
  alice.PostMessage(WM_CONTACT_INFO, static_cast<WPARAM>(service_test::kBob.id), 0);
  ASSERT_TRUE(Pump([&] { return card->IsWindowVisible(); }));
  EXPECT_EQ(card->Url(), url);
  EXPECT_EQ(card->Button().GetWindowText(), CString(L"加为好友"));
  card->ShowUser(service_test::kBob.id);
  EXPECT_EQ(card->Url(), url);

  // Her own card: the page of her session.
  alice.PostMessage(WM_CONTACT_INFO, static_cast<WPARAM>(service_test::kAlice.id), 0);
  ASSERT_TRUE(Pump([&] { return card->ShownUser() == service_test::kAlice.id; }));
  EXPECT_NE(card->Url().Find(CString(L"?sessionid=") + alice.signIn->GetSessionKeyText()), -1);
  EXPECT_EQ(card->Button().GetWindowText(), CString(L"确定"));
  EXPECT_TRUE(PageShows(card->View(), QStringLiteral("爱丽丝"))) << service.log();
}

}  // namespace
