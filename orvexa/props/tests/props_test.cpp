// Stamps, the bag and the rank page without windows: the catalogue and the
// user-stamp table, the feature's stamp messages against a faked room, the
// bag store, and the rank page's gates and text.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../../room/tests/RoomFakes.h"
#include "props/PacketMgr.h"
#include "props/PropsFeature.h"
#include "props/RankPage.h"
#include "props/StampMgr.h"

namespace {

using props::BagItem;
using props::CPacketMgr;
using props::CStampMgr;
using props::StampInfo;

// A catalogue written to a temporary file: groups "1", "10", "2" (text
// order 1, 10, 2) and a stamp with its own clear id.
class StampCatalogue : public ::testing::Test {
 protected:
  // The steps have an order: the manager is emptied of users and given the test clock before the
  // catalogue loads, so a test starts from known stamps, no users and a fixed time.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("seal.xml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"(<?xml version="1.0" encoding="utf-8"?>
<Seals>
  <seal type="身份" index="1">
    <Picture id="10001" name="老婆" price="1000" type="1" tip="时效:30分钟"/>
    <Picture id="10003" name="皇上" price="16000" type="1" tip="时效:30分钟" CleanId="10010"/>
  </seal>
  <seal type="尊贵" index="10">
    <Picture id="40057" name="至尊" price="5000" type="0" tip="时效:30分钟"/>
  </seal>
  <seal type="娱乐" index="2">
    <Picture id="20001" name="开心果" price="1000" type="1" tip="时效:30分钟"/>
  </seal>
</Seals>)");
    f.close();
    // One manager serves the whole process, so users left by another test would still be in its
    // table.
    mgr = CStampMgr::Instance();
    mgr->ClearUserStamps();
    // The lambda reads the fixture's field on each call, so a test moves the local clock by
    // assigning localNow.
    mgr->SetLocalClock([this] { return localNow; });
    ASSERT_TRUE(mgr->LoadSealXmlFile(path.toStdWString()));
  }
  void TearDown() override {
    mgr->ClearUserStamps();
    mgr->ClearCatalogue();
    // The clock function points into this fixture, which is destroyed after the test; left in
    // place, the manager would call into a dead object.
    mgr->SetLocalClock(nullptr);
  }
  QTemporaryDir dir;
  CStampMgr* mgr = nullptr;
  // 100'000'000 seconds behind the 1'800'000'000 the tests use as server time, so a result shows
  // which of the two clocks decided.
  std::int64_t localNow = 1'700'000'000;
};

TEST_F(StampCatalogue, GroupsInKeyTextOrderAndLookups) {
  std::vector<std::wstring> captions;
  // The vector starts empty, so its size equals the number of groups that hold stamps.
  EXPECT_EQ(mgr->GetGroupTypes(captions), 3);
  // The keys compare as text, so the caption of "10" comes before that of "2".
  EXPECT_EQ(captions, (std::vector<std::wstring>{L"身份", L"尊贵", L"娱乐"}));
  ASSERT_TRUE(mgr->GetGroup(L"1"));
  EXPECT_EQ(mgr->GetGroup(L"1")->size(), 2u);
  EXPECT_FALSE(mgr->GetGroup(L"5"));
  EXPECT_FALSE(mgr->FindStamp(10002));  // even ids are clears, never stamps
  ASSERT_TRUE(mgr->FindStamp(40057));
  EXPECT_EQ(mgr->FindStamp(40057)->type, 0);
  EXPECT_EQ(mgr->FindStamp(10003)->name, L"皇上");
  // A file that does not load, or holds no groups, keeps the catalogue.
  EXPECT_FALSE(mgr->LoadSealXmlFile(dir.filePath("missing.xml").toStdWString()));
  // The first text breaks off inside an attribute; the second has a root element but no seal group
  // under Seals.
  for (const char* text : {"<Seals><seal index=\"1\"><Picture id=", "<Other/>"}) {
    QFile bad(dir.filePath("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write(text);
    bad.close();
    EXPECT_FALSE(mgr->LoadSealXmlFile(dir.filePath("bad.xml").toStdWString())) << text;
  }
  // 10001 comes from the load in SetUp, so finding it shows that none of the three failed loads
  // cleared the catalogue.
  EXPECT_TRUE(mgr->FindStamp(10001));
}

TEST_F(StampCatalogue, ClearIdIsCleanIdOrTheIdPlusOne) {
  // The file gives this stamp no CleanId, which reads as 0 and leads to the id plus one.
  EXPECT_EQ(props::ClearIdOf(*mgr->FindStamp(10001)), 10002);
  EXPECT_EQ(props::ClearIdOf(*mgr->FindStamp(10003)), 10010);
  // Built by hand because no stamp in the test file has a CleanId of -1.
  StampInfo minusOne;
  minusOne.id = 30001;
  minusOne.CleanId = -1;
  EXPECT_EQ(props::ClearIdOf(minusOne), 30002);
}

TEST_F(StampCatalogue, ExpiryOnTheServersClockAndTheLocalOneWhenItIsZero) {
  // Ahead of localNow, so server - 1 is past on the server's clock but still to come on the local
  // one; users 2 and 6 get that same expiry with opposite results.
  const std::int64_t server = 1'800'000'000;
  struct Case {
    std::int64_t user;
    int stamp;
    std::int64_t expiry;
    std::int64_t serverTime;
    bool stored;
  } cases[] = {
      {1, 10001, server + 1, server, true},                                      // one second ahead
      {2, 10001, server - 1, server, false},                                     // one second behind
      {3, 10002, server + 100, server, false},                                   // not a catalogue stamp
      {4, 20001, localNow + 5, 0, true},                                         // server time 0: the local clock
      {5, 20001, localNow - 5, 0, false},      {6, 20001, server - 1, 0, true},  // far ahead of the local clock
  };
  for (const Case& c : cases) {
    mgr->SetUserStamp(c.user, c.stamp, c.expiry, c.serverTime);
    EXPECT_EQ(mgr->HasUserStamp(c.user), c.stored) << "user " << c.user;
  }
  // A different stamp replaces the worn one.
  mgr->SetUserStamp(1, 10003, server + 50, server);
  // The new stamp also brings a new expiry, server + 50, which the two timeout checks below depend
  // on.
  EXPECT_EQ(mgr->GetUserStampId(1), 10003);
  EXPECT_EQ(mgr->GetUserStamp(1)->name, L"皇上");
  // Expiry: with the server's time, then with 0 (the local clock).
  EXPECT_EQ(mgr->CheckStampTimeout(server + 10), 2);  // users 4 and 6 end before it
  EXPECT_FALSE(mgr->HasUserStamp(4));
  EXPECT_FALSE(mgr->HasUserStamp(6));
  // Its expiry, server + 50, is not before server + 10.
  EXPECT_TRUE(mgr->HasUserStamp(1));
  // Now 10 seconds past user 1's expiry. With server time 0 the check reads this clock, and user 1
  // is the last entry in the table.
  localNow = server + 60;
  EXPECT_EQ(mgr->CheckStampTimeout(0), 1);  // user 1, on the local clock
  EXPECT_FALSE(mgr->HasUserStamp(1));
}

// The feature against a faked room: a stamp notice puts, a clear removes.
struct RecordingPropsRoom : props::IPropsRoom {
  explicit RecordingPropsRoom(roomtest::FakeRoom& r) : r(r) {}
  roomtest::FakeRoom& r;
  std::vector<std::wstring> publicLines, systemLines;
  std::vector<std::int64_t> stampDlgTargets;
  // cleanPrice starts at -1, so a confirmation that was never opened differs from one opened with
  // price 0.
  int cleanPrice = -1, refreshes = 0, roomType = 0;
  // Seconds, compared with stamp expiries; the field now below counts milliseconds and drives the
  // rank gates.
  std::int64_t serverTime = 1'800'000'000;
  std::uint64_t now = 1'000'000;
  bool bagVisible = false;
  // Calls to the bag dialog are kept as short texts in one list, so a test can compare their order
  // as well as their number.
  std::vector<std::string> bag;
  std::vector<std::wstring> pages;
  int scoreRequests = 0, rankHandOvers = 0, chargeTips = 0;
  // The folder the rank page is written to; it is removed together with this object.
  QTemporaryDir res;

  room::RoomCore& Core() override { return *r.core; }
  int RoomType() override { return roomType; }
  void AppendPublic(const std::wstring& html, int type) override {
    // The check sits in the fake, so a public line of another type fails whichever test produced
    // it.
    EXPECT_EQ(type, 9);
    publicLines.push_back(html);
  }
  void AppendSystem(const std::wstring& html) override { systemLines.push_back(html); }
  // Failures share the list of the system lines; the prefix tells them from the feature's own
  // texts.
  void ReportFailure(std::uint32_t, int result) override { systemLines.push_back(L"fail:" + std::to_wstring(result)); }
  // Goes to the fake transport, where the tests read the request back with Last.
  int Send(std::uint32_t type, const records::MsgRecord& body) override { return r.transport.Send(type, body, false); }
  bool HasTransport() override { return r.transport.connected; }
  std::wstring FormatUserLink(const TUserData& user, const std::wstring&) override { return user.nickname.str(); }
  std::int64_t ServerTime() override { return serverTime; }
  std::uint64_t NowMs() override { return now; }
  std::wstring StampPictureFolder(int) override { return L"/res"; }
  std::wstring StampPictureUrl(int id) override { return L"file:///res/seal/" + std::to_wstring(id) + L"_a.png"; }
  void RefreshMemberTabs() override { ++refreshes; }
  void ShowStampDlg(std::int64_t target) override { stampDlgTargets.push_back(target); }
  void ShowCleanStampDlg(int price) override { cleanPrice = price; }
  void ShowChargeTip() override { ++chargeTips; }
  bool BagDialogVisible() override { return bagVisible; }
  void BagRebuildTabs() override { bag.push_back("rebuild"); }
  void BagAddTab(int category) override { bag.push_back("tab:" + std::to_string(category)); }
  void BagShowCurrentCategory() override { bag.push_back("show"); }
  void ShowPacketSendDlg(const BagItem& item, const std::wstring&) override {
    bag.push_back("send:" + std::to_string(item.itemId));
  }
  void OpenPrizePoolDlg() override { bag.push_back("prizepool"); }
  void SetRankItems(const std::vector<IE_RANKLIST>&) override { ++rankHandOvers; }
  void RequestRankScores() override { ++scoreRequests; }
  // Level 0 has no picture, which BuildRankPage expects as an empty path.
  std::wstring RankHeadImage(int level) override { return level ? L"/heads/" + std::to_wstring(level) + L".gif" : L""; }
  std::wstring ResDataFolder() override { return res.path().toStdWString(); }
  std::wstring SkinFolder() override { return L"/skin"; }
  void ShowRankPage(const std::wstring& path) override { pages.push_back(path); }
};

class StampFeature : public StampCatalogue {
 protected:
  // The catalogue comes first, since stamps can be put only when it is loaded. Members 7
  // (oneself), 8 and 9 are then in the room; 99 is left out and serves as the absent member.
  void SetUp() override {
    StampCatalogue::SetUp();
    fake.core->SetOwnUser(roomtest::OwnUser(7));
    for (auto [id, nick] : {std::pair<std::int64_t, const wchar_t*>{7, L"me"}, {8, L"other"}, {9, L"third"}}) {
      TUserData u = roomtest::OwnUser(id);
      u.nickname = nick;
      fake.core->Users().Add(u);
    }
  }
  // Plays the server's message: src acts and target is the member whose stamp changes. An odd
  // stampId puts a stamp and an even one clears it. The check inside also demands that the feature
  // reports the message as handled.
  void Notice(std::int64_t src, std::int64_t target, int stampId, std::int64_t expiry) {
    MSG_KTV_STAMPSEAL_REQ req;
    req.srcuid = src;
    req.uid = target;
    req.stampid = static_cast<std::uint32_t>(stampId);
    req.expr = expiry;
    RvComEnvelope env;
    env.type = E_MSG_KTV_STAMPSEAL_REQ;
    env.record = std::make_unique<MSG_KTV_STAMPSEAL_REQ>(req);
    EXPECT_TRUE(feature.OnServerMessage(E_MSG_KTV_STAMPSEAL_REQ, env));
  }
  // The port refers to the fake room and the feature to the port. Members are built in this order
  // and destroyed in reverse, so the order of these three lines must stay.
  roomtest::FakeRoom fake;
  RecordingPropsRoom port{fake};
  props::PropsFeature feature{port};
};

TEST_F(StampFeature, OddPutsForEverybodyWithTheLinksForTheTargetAndEvenClears) {
  const std::int64_t t = port.serverTime;
  Notice(8, 9, 10001, t + 1800);  // seen by a third member
  // Neither sender nor target is the own user 7, so one line appears, without the second line that
  // carries links.
  ASSERT_EQ(port.publicLines.size(), 1u);
  EXPECT_NE(port.publicLines[0].find(L"other 鉴定 third 为 <img src=\"file:////res/seal/10001_a.png\""),
            std::wstring::npos);
  EXPECT_EQ(mgr->GetUserStampId(9), 10001);
  Notice(8, 7, 10003, t + 1800);  // about oneself: the second line with both links
  // One line from the first notice and two from this one.
  ASSERT_EQ(port.publicLines.size(), 3u);
  EXPECT_NE(port.publicLines[2].find(L"?sendstamp=1&targetid=8&"), std::wstring::npos);
  // The link carries the id of the stamp that was put, 10003, not the id a clear is sent with.
  EXPECT_NE(port.publicLines[2].find(L"?cleanstamp=1&stampid=10003&"), std::wstring::npos);
  // A clear by another member tells the target; the stamp goes.
  Notice(8, 7, 10004, 0);
  // The clear arrived as 10004, although the catalogue gives 10003 the clear id 10010; the even id
  // was enough to remove the stamp.
  ASSERT_EQ(port.publicLines.size(), 4u);
  EXPECT_NE(port.publicLines[3].find(L"您的印章被 other 清除"), std::wstring::npos);
  EXPECT_FALSE(mgr->HasUserStamp(7));
  // A notice about a member who is not here changes nothing.
  Notice(8, 99, 10001, t + 1800);
  EXPECT_EQ(port.publicLines.size(), 4u);
  EXPECT_FALSE(mgr->HasUserStamp(99));
  // An expiry already past shows its line and stores nothing.
  Notice(8, 9, 20001, t - 1);
  // SetUserStamp returns before it touches the entry when the expiry is past, so the earlier stamp
  // of user 9 remains.
  EXPECT_EQ(mgr->GetUserStampId(9), 10001);
  // Five notices, four refreshes: the one about the absent member 99 gives none, while the one
  // with the past expiry still counts.
  EXPECT_EQ(port.refreshes, 4);
}

TEST_F(StampFeature, RequestsClearWithTheIdPlusOneAndTheChecksBeforeOpening) {
  // A copy held by the test, so the pointer passed on stays valid whatever happens to the
  // catalogue.
  const StampInfo stamp = *mgr->FindStamp(10001);
  EXPECT_EQ(feature.SendStampSeal(8, &stamp, false), 0);
  // A put goes out with the stamp's own id; the clear below goes out with 10002.
  EXPECT_EQ(fake.transport.Last<MSG_KTV_STAMPSEAL_REQ>()->stampid, 10001u);
  EXPECT_EQ(fake.transport.Last<MSG_KTV_STAMPSEAL_REQ>()->srcuid, 7);
  // ClearOwnStamp takes no stamp, so one has to be worn by user 7 before the call.
  mgr->SetUserStamp(7, 10001, port.serverTime + 60, port.serverTime);
  EXPECT_EQ(feature.ClearOwnStamp(), 0);
  EXPECT_EQ(fake.transport.Last<MSG_KTV_STAMPSEAL_REQ>()->stampid, 10002u);
  EXPECT_EQ(fake.transport.Last<MSG_KTV_STAMPSEAL_REQ>()->uid, 7);
  // The clear confirmation states half the price of the worn stamp.
  feature.OpenCleanStampDlg(20001);
  // 20001 costs 1000. The test file sets no cleanprice, so the 500 can only come from halving the
  // price.
  EXPECT_EQ(port.cleanPrice, 500);

  feature.OpenStampDlg(99);  // absent
  EXPECT_NE(port.systemLines.back().find(L"该用户不在房间，不能盖章"), std::wstring::npos);
  // Both obstacles are set up together for target 8, so the text that appears shows which check
  // runs first.
  fake.core->State().own->visible = 0;
  fake.core->State().madamId = 8;
  feature.OpenStampDlg(8);  // invisible comes before the mayoress
  EXPECT_NE(port.systemLines.back().find(L"隐身状态"), std::wstring::npos);
  // With the first obstacle gone, the same target now meets the second.
  fake.core->State().own->visible = 1;
  feature.OpenStampDlg(8);
  EXPECT_NE(port.systemLines.back().find(L"无权給市长夫人盖章"), std::wstring::npos);
  // Three refusals so far, none of which may open the dialog.
  EXPECT_TRUE(port.stampDlgTargets.empty());
  feature.OpenStampDlg(9);
  EXPECT_EQ(port.stampDlgTargets, std::vector<std::int64_t>{9});
}

TEST_F(StampFeature, AStampTheCoinsDoNotCoverGivesTheChargeTipOtherRefusalsTheirText) {
  // Plays the server's answer to a stamp request. The codes are written unsigned, and the cast
  // turns them into the signed field of the record.
  auto answer = [&](std::uint32_t result) {
    MSG_KTV_STAMPSEAL_RES res;
    res.result = static_cast<std::int32_t>(result);
    RvComEnvelope env;
    env.type = E_MSG_KTV_STAMPSEAL_RES;
    env.record = std::make_unique<MSG_KTV_STAMPSEAL_RES>(res);
    EXPECT_TRUE(feature.OnServerMessage(E_MSG_KTV_STAMPSEAL_RES, env));
  };
  // Both codes must lead to the charge tip, one tip per answer.
  for (std::uint32_t noCoins : {0x800A000Cu, 0x8001001Bu}) {
    const int before = port.chargeTips;
    answer(noCoins);
    EXPECT_EQ(port.chargeTips, before + 1) << std::hex << noCoins;
  }
  // The tip takes the place of a failure line, so the two answers above must leave none.
  EXPECT_TRUE(port.systemLines.empty());
  answer(0x80010001u);
  // Still the two tips from the loop; this refusal goes to the failure text instead.
  EXPECT_EQ(port.chargeTips, 2);
  ASSERT_FALSE(port.systemLines.empty());
  // The code has its top bit set, so as a signed number it reads -2147418111, and the line carries
  // that form.
  EXPECT_EQ(port.systemLines.back(), L"fail:" + std::to_wstring(static_cast<std::int32_t>(0x80010001u)));
}

TEST_F(StampFeature, MemberRecordsApplyOnlyStampIdsOfTheMember) {
  IE_USER user = roomtest::Member(8, u"other");
  // 10000 and 50000 lie just outside the range of stamp ids, 49999 is its last member.
  for (std::uint32_t id : {10000u, 50000u, 49999u}) {
    IE_TEXTITEM record;
    record.id = 8;
    record.val32 = id;
    // The record holds the expiry in 32 bits; 1'800'000'100 fits.
    record.val36 = static_cast<std::uint32_t>(port.serverTime + 100);
    user.titles.push_back(record);
  }
  mgr->ClearCatalogue();
  // 49999 must be a catalogue stamp to be kept.
  QFile f(dir.filePath("edge.xml"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(
      R"(<Seals><seal type="a" index="1"><Picture id="49999" price="2"/><Picture id="10001" price="2"/></seal></Seals>)");
  f.close();
  ASSERT_TRUE(mgr->LoadSealXmlFile(dir.filePath("edge.xml").toStdWString()));
  feature.ApplyStampInfo(user);
  EXPECT_EQ(mgr->GetUserStampId(8), 49999);
  IE_USER other = roomtest::Member(9, u"third");
  IE_TEXTITEM foreign;
  foreign.id = 8;  // another member's record in this member's list
  // 10001 is in the catalogue loaded above and in the id range, so the differing member id is what
  // keeps this record out.
  foreign.val32 = 10001;
  foreign.val36 = static_cast<std::uint32_t>(port.serverTime + 100);
  other.titles.push_back(foreign);
  feature.ApplyStampInfo(other);
  // The foreign record must not reach its owner either: member 8 keeps the stamp from the own
  // list.
  EXPECT_EQ(mgr->GetUserStampId(8), 49999);
  EXPECT_FALSE(mgr->HasUserStamp(9));
  // The stamp timer removes on the room's server time.
  port.serverTime += 200;
  const int before = port.refreshes;
  // The expiry was 100 seconds ahead and the server time has moved by 200, so the timer finds the
  // entry past.
  EXPECT_TRUE(feature.OnTimer(props::kTimerStampCheck));
  EXPECT_FALSE(mgr->HasUserStamp(8));
  EXPECT_EQ(port.refreshes, before + 1);
  // A timer id the feature does not handle is reported as such.
  EXPECT_FALSE(feature.OnTimer(41));
}

TEST(Bag, SetItemsKeepsTheLastRunOfACategoryAndSkipsZeroCounts) {
  CPacketMgr* bag = CPacketMgr::Instance();
  // Category 9 starts with 10001 and 10003, is interrupted by 99, and starts again with 10005,
  // which replaces the first run; 10007 has count 0 and is dropped. The result 2 counts the
  // categories.
  EXPECT_EQ(bag->SetItems({{10001, 9, 1}, {10003, 9, 2}, {1, 99, 3}, {10005, 9, 4}, {10007, 9, 0}, {2, 99, -1}}), 2);
  std::vector<BagItem> stamps, boxes;
  ASSERT_TRUE(bag->GetItems(9, stamps));
  EXPECT_EQ(stamps, (std::vector<BagItem>{{10005, 9, 4}}));
  ASSERT_TRUE(bag->GetItems(99, boxes));  // its last run too; a negative count is kept
  EXPECT_EQ(boxes, (std::vector<BagItem>{{2, 99, -1}}));
  EXPECT_EQ(props::GetBagCategoryName(99), L"宝箱");
  EXPECT_EQ(props::GetBagCategoryName(9), L"印章");
  // A category without a name gives an empty text.
  EXPECT_EQ(props::GetBagCategoryName(5), L"");
}

TEST(Bag, UpdateItemSetsRemovesAppendsAndCreates) {
  CPacketMgr* bag = CPacketMgr::Instance();
  // The bag is shared by the process, and another test may have left category 99 in it. SetItems
  // must drop that, as 99 has to be new further down.
  bag->SetItems({{10001, 9, 1}, {10003, 9, 2}, {10005, 9, 5}});
  EXPECT_EQ(bag->UpdateItem(9, 10001, 3), 0);
  EXPECT_EQ(bag->UpdateItem(9, 10003, 0), 0);
  // Here a negative count removes the item, whereas SetItems keeps one.
  EXPECT_EQ(bag->UpdateItem(9, 10005, -1), 0);
  EXPECT_EQ(bag->UpdateItem(9, 10009, 0), 0);  // unknown item: appended whatever the count
  std::vector<BagItem> stamps;
  ASSERT_TRUE(bag->GetItems(9, stamps));
  EXPECT_EQ(stamps, (std::vector<BagItem>{{10001, 9, 3}, {10009, 9, 0}}));
  // The result is the category when it was created and 0 when it was already there.
  EXPECT_EQ(bag->UpdateItem(99, 7, 1), 99);  // a new category
  bag->UpdateItem(99, 7, 0);
  std::vector<int> categories;
  EXPECT_EQ(bag->GetCategories(categories), 2);
  EXPECT_EQ(categories, (std::vector<int>{9, 99}));
  // Filled beforehand, so the test passes only if GetItems empties the vector for a category
  // without items.
  std::vector<BagItem> boxes{{1, 1, 1}};
  ASSERT_TRUE(bag->GetItems(99, boxes));  // emptied, but stays
  EXPECT_TRUE(boxes.empty());
  bag->Clear();
}

TEST_F(StampFeature, ThePacketNoticeEditsTheBagAndAVisibleDialog) {
  CPacketMgr::Instance()->SetItems({{10001, 9, 1}});
  // The bag changes even while no dialog is shown; category 99 turns up in the list of categories
  // below.
  feature.OnChangeNotice(L"packet", L"name=packet;proptype=99;propid=5;propnum=2;", true);
  EXPECT_TRUE(port.bag.empty());  // no dialog shown
  port.bagVisible = true;
  feature.OnChangeNotice(L"packet", L"name=packet;proptype=9;propid=10001;propnum=0;", true);
  feature.OnChangeNotice(L"packet", L"name=packet;proptype=5;propid=1;propnum=1;", true);
  // The first notice concerns a category already there and just redraws; the second creates
  // category 5, so a tab is added before the redraw.
  EXPECT_EQ(port.bag, (std::vector<std::string>{"show", "tab:5", "show"}));
  // A malformed notice changes nothing.
  feature.OnChangeNotice(L"packet", L"name=packet;proptype=x;propid=1;propnum=1;", true);
  feature.OnChangeNotice(L"packet", L"name=packet;proptype=9;propnum=1;", true);
  EXPECT_EQ(port.bag.size(), 3u);
  std::vector<int> categories;
  CPacketMgr::Instance()->GetCategories(categories);
  // Category 9 is still listed although its single item was removed with count 0.
  EXPECT_EQ(categories, (std::vector<int>{5, 9, 99}));
  // Using items: a stamp opens the use dialog, a box the prize pool.
  const BagItem stamp{10001, 9, 1};
  feature.UsePacketItem(9, &stamp);
  feature.UsePacketItem(99, nullptr);
  // Category 5 opens nothing, so the last two recorded calls are those of the two lines before.
  feature.UsePacketItem(5, nullptr);
  EXPECT_EQ(port.bag.back(), "prizepool");
  EXPECT_EQ(port.bag[port.bag.size() - 2], "send:10001");
  // Sending a bag stamp: refused for a member who left.
  EXPECT_FALSE(feature.SendStamp(10001, 99));
  EXPECT_NE(port.systemLines.back().find(L"用户不在本房间"), std::wstring::npos);
  EXPECT_TRUE(feature.SendStamp(10001, 8));
  // A stamp sent from the bag is marked by this text in the request.
  EXPECT_EQ(fake.transport.Last<MSG_KTV_STAMPSEAL_REQ>()->text, u"PACKET");
  CPacketMgr::Instance()->Clear();
}

// Both limits are inclusive: 15'000 and 60'000 pass, 14'999 does not. A refused call does not
// restart the wait, or 15'000 would be refused after 14'999. At 45'000 the page may run again, but
// the web refresh still counts from 0.
TEST(RankGate, FifteenSecondsForThePageAndSixtyForTheWebRefresh) {
  props::RankGate gate;
  struct Step {
    std::uint64_t at;
    bool run, scores;
  } steps[] = {{0, true, true},       {14'999, false, false}, {15'000, true, false},  {29'999, false, false},
               {45'000, true, false}, {60'000, true, true},   {61'000, false, false}, {200'000, true, true}};
  for (const Step& s : steps) {
    const auto step = gate.Update(s.at);
    EXPECT_EQ(step.run, s.run) << s.at;
    EXPECT_EQ(step.requestScores, s.scores) << s.at;
  }
}

TEST_F(StampFeature, TwoRankNoticesWithinFifteenSecondsUpdateTheListsTwiceAndWriteThePageOnce) {
  // A compere room, in contrast to type 1 in the next test, so a page is written.
  port.roomType = 5;
  fake.core->State().roomId = 3005;
  IE_RANKLIST day, month;
  day.listKind = 0;
  month.listKind = 2;
  // These are the kinds the room knows, 0 for the day and 2 for the month; notices can replace
  // their items but not add a kind.
  fake.core->State().ranks = {day, month};
  // Sends a notice with one list that holds one item of member 8.
  auto notice = [&](const char16_t* name, std::int64_t value, int kind) {
    MSG_KTV_ROOMRANK_NOTIFY n;
    IE_RANKLIST list;
    list.listKind = kind;
    IE_RANKITEM item;
    item.userId = 8;
    item.name = name;
    item.value = value;
    item.level = 100;
    list.items.push_back(item);
    n.ranks.push_back(list);
    RvComEnvelope env;
    env.type = E_MSG_KTV_ROOMRANK_NOTIFY;
    env.record = std::make_unique<MSG_KTV_ROOMRANK_NOTIFY>(n);
    EXPECT_TRUE(feature.OnServerMessage(E_MSG_KTV_ROOMRANK_NOTIFY, env));
  };
  notice(u"<b>first</b>", 5, 0);
  // Still inside the 15 seconds that began with the first notice.
  port.now += 5000;
  notice(u"second", 9'000'000'000LL, 0);
  notice(u"kept out", 1, 7);  // a kind the login answer did not give
  EXPECT_EQ(port.pages.size(), 1u);
  EXPECT_EQ(port.rankHandOvers, 1);
  // The lists follow the second notice although the page was not written again.
  EXPECT_EQ(fake.core->State().ranks[0].items[0].name, u"second");
  // The list of kind 7 was ignored, not appended.
  EXPECT_EQ(fake.core->State().ranks.size(), 2u);
  ASSERT_EQ(port.pages[0], port.res.path().toStdWString() + L"/room_3005_rank.html");
  QFile page(QString::fromStdWString(port.pages[0]));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(page.readAll());
  // The page still shows the first notice, with the markup in its name escaped.
  EXPECT_TRUE(html.contains("&lt;b&gt;first&lt;/b&gt;"));
  EXPECT_FALSE(html.contains("<b>first"));
  EXPECT_TRUE(html.contains("<img src=\"file:///heads/100.gif\"/>"));
  // The empty month list: ten blank rows, numbered cells for 1 to 3.
  const int month0 = html.indexOf("rank_b2");
  ASSERT_GT(month0, 0);
  const QString monthPart = html.mid(month0);
  // The part runs to the end of the page, so ten list items also show that no further rows follow
  // the month list.
  EXPECT_EQ(monthPart.count("<li>"), 10);
  EXPECT_TRUE(monthPart.contains("<div class=\"rank_num3 l\"><span>3</span></div>"));
  EXPECT_TRUE(monthPart.contains("<div class=\"rank_num l\"><span>10</span></div>"));
  // BuildRankPage fills the caller's lists themselves, so the blank rows remain in the room's
  // state.
  EXPECT_EQ(fake.core->State().ranks[1].items.size(), 10u);
  // After 15 s the next notice writes the page again with the 64-bit value.
  port.now += 15'000;
  notice(u"second", 9'000'000'000LL, 0);
  EXPECT_EQ(port.pages.size(), 2u);
  // The file was deleted and written anew, so it is opened again to read the second page from its
  // start.
  page.close();
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  // 9'000'000'000 does not fit in 32 bits, so a narrowing on the way to the page would show other
  // digits.
  EXPECT_TRUE(QString::fromUtf8(page.readAll()).contains(">9000000000</div>"));
}

TEST_F(StampFeature, OutsideCompereRoomsThePopUpGetsTheListsButNoPageIsWritten) {
  port.roomType = 1;
  feature.UpdateRankPage();
  EXPECT_EQ(port.rankHandOvers, 1);
  // A new feature's first update passes both gates, so the web refresh is requested too.
  EXPECT_EQ(port.scoreRequests, 1);
  EXPECT_TRUE(port.pages.empty());
  // Looks at the folder itself, so a page written without being shown would be noticed as well.
  EXPECT_TRUE(QDir(port.res.path()).entryList(QDir::Files).isEmpty());
}

}  // namespace
