// The gifts' logic against a recording room: the catalogue's filters and
// reload, sending (one member, everybody, world, group queue), the answer
// codes, and the notices' queue with its merge and completion rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <map>

#include "GiftFeature.h"
#include "RoomTestHome.h"
#include "core/AppConfig.h"
#include "GiftPanel.h"
#include "records/MsgType.h"
#include "util/TextUtil.h"

namespace {

using namespace gifts;

const char* kXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Gifts>
  <Gift type="热门" index="1">
    <a id="1" name="抽奖" value="1"/>
    <a id="10" name="糖果" unit="颗" value="10"/>
    <a id="520" name="钻戒" unit="枚" value="520"/>
    <a id="11" name="仅普通" value="1" areatype="1"/>
    <a id="12" name="仅特别" value="1" areatype="2"/>
    <a id="13" name="负区" value="1" areatype="-1"/>
  </Gift>
  <Gift type="人气"><a id="20" name="人气花" value="5"/></Gift>
  <Gift type="贵族"><a id="8888" name="烟花套装" value="8888" type="6"/></Gift>
  <Gift type="游戏"><a id="30" name="会员局" type="1" url="u1"/><a id="31" name="公开局" type="0" url="u0"/></Gift>
  <Gift type="全场"><a id="801" name="全场花" value="3" type="8"/><a id="802" name="大礼" value="1000000" type="9"/></Gift>
  <Gift type="贝壳"><a id="501" name="贝壳" type="5" score="-2" unit="个"/><a id="301" name="点歌" type="5" unit="首" value="100"/></Gift>
  <Gift type="金币"><a id="411" name="支票" unit="张" value="10000"/></Gift>
</Gifts>)";

struct Sent {
  std::uint32_t type;
  std::unique_ptr<records::MsgRecord> body;
  void* cookie;
  const IE_PROP& Prop() const { return static_cast<const MSG_KTV_PROP_REQ&>(*body).ie_prop; }
};

class FakePanel : public IGiftPanelView {
 public:
  std::int64_t GetSelectedRecipient() const override { return -1; }
  void UpdateRecipient(const TUserData& u, bool add, bool) override { removed += add ? 0 : 1, (void)u; }
  void RefreshCatalogue() override { ++refreshed; }
  void Repaint() override { ++repainted; }
  int refreshed = 0, repainted = 0, removed = 0;
};

class FakeRoom : public IGiftRoom {
 public:
  FakeRoom() {
    own.userId = 1;
    own.idText = L"1";
    own.nickname = L"我";
    own.coins = 100000;
    own.lobbyLevelIndex = 1;
    AddMember(2, L"小波<b>");
    AddMember(3, L"卡罗尔");
  }
  void AddMember(std::int64_t id, const wchar_t* nick) {
    TUserData u;
    u.userId = id;
    u.idText = std::to_wstring(id);
    u.nickname = nick;
    u.lobbyLevelIndex = 1;
    users[id] = u;
  }
  const TUserData* OwnUser() const override { return hasOwn ? &own : nullptr; }
  std::optional<TUserData> FindUser(std::int64_t id) const override {
    if (id == own.userId) return own;
    auto it = users.find(id);
    return it == users.end() ? std::nullopt : std::optional<TUserData>(it->second);
  }
  std::vector<TUserData> Members() const override {
    std::vector<TUserData> v{own};
    for (auto& [id, u] : users) v.push_back(u);
    return v;
  }
  int CountRoomGiftRecipients() const override { return static_cast<int>(users.size()) + 1; }
  void AddUser(const TUserData& u) override { users[u.userId] = u; }
  int LoginRoomId() const override { return 501; }
  int LobbyRoomId() const override { return lobbyRoom; }
  bool LoggedIn() const override { return true; }
  std::wstring SiteId() const override { return L"7"; }
  std::wstring SessionId() const override { return L"sid"; }
  std::wstring SkinFolder() const override { return L"/skin"; }
  GiftSettings Settings() const override { return settings; }
  std::uint64_t NowMs() const override { return 1234; }
  std::int64_t NowSeconds() const override { return 1000; }
  bool Send(std::uint32_t type, const records::MsgRecord& body, void* cookie) override {
    sent.push_back({type, body.clone(), cookie});
    return true;
  }
  void SystemLine(const std::wstring& h) override { lines.push_back(L"sys:" + h); }
  void Announcement(const std::wstring& h) override { lines.push_back(L"ann:" + h); }
  void ScrollingLine(const std::wstring& h) override { lines.push_back(L"scroll:" + h); }
  void ClosingLine(const std::wstring& h) override {
    if (!h.empty()) lines.push_back(L"close:" + h);
  }
  void AddChatLine(const std::wstring& h, int t) override { lines.push_back(L"chat" + std::to_wstring(t) + L":" + h); }
  void GiftPaneLine(const std::wstring& h) override { lines.push_back(L"pane:" + h); }
  void PublicLine(const std::wstring& h, int) override { lines.push_back(L"public:" + h); }
  void BottomLine(const std::wstring& h, int) override { lines.push_back(L"bottom:" + h); }
  void StripLine(const std::wstring& h, int) override { lines.push_back(L"strip:" + h); }
  void AddSystemMessage(const std::wstring& t) override { lines.push_back(L"msg:" + t); }
  std::wstring FormatUserLink(const TUserData& u, bool self) override {
    return self && u.userId == own.userId ? L"您" : L"[" + HtmlEscape(u.nickname.str()) + L"]";
  }
  std::wstring ResultCodeText(std::int32_t) override { return {}; }
  void SetTimer(unsigned id, unsigned ms) override { timers[id] = ms; }
  void KillTimer(unsigned id) override { timers.erase(id); }
  void FlashFrame() override { ++flashes; }
  bool Confirm(const std::wstring& text, const std::wstring&) override {
    confirms.push_back(text);
    return confirmAnswer;
  }
  void OpenUrl(const std::wstring& u) override { opened.push_back(u); }
  std::wstring SiteValue(const std::wstring&) const override { return {}; }
  void ShowWorldGiftDlg(int id) override { dialogs.push_back(L"world " + std::to_wstring(id)); }
  void ShowMoneyGiftDlg(const GiftInfo&) override { dialogs.push_back(L"money"); }
  void ShowGroupSendGiftDlg(const GiftInfo* g) override { dialogs.push_back(g ? L"group gift" : L"group"); }
  void ShowLotteryDlg() override { dialogs.push_back(L"lottery"); }
  void OpenGame(const GiftInfo&) override { dialogs.push_back(L"game"); }
  void OpenRedPacket() override { dialogs.push_back(L"redpacket"); }
  IGiftPanelView* Panel() override { return hasPanel ? &panel : nullptr; }

  bool Has(const std::wstring& prefix, const std::wstring& part) const {
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0 && l.find(part) != std::wstring::npos) return true;
    return false;
  }
  int Count(const std::wstring& prefix) const {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  TUserData own;
  bool hasOwn = true, hasPanel = true, confirmAnswer = true;
  int lobbyRoom = 501;
  std::map<std::int64_t, TUserData> users;
  GiftSettings settings;
  std::vector<Sent> sent;
  std::vector<std::wstring> lines, confirms, opened, dialogs;
  std::map<unsigned, unsigned> timers;
  int flashes = 0;
  FakePanel panel;
};

class RecordingOutlets : public IGiftOutlets {
 public:
  bool EnqueueEffect(int id, int index, const std::wstring& s, const std::wstring& r, const std::wstring& q) override {
    effects.push_back(std::to_wstring(id) + L"/" + std::to_wstring(index) + L" " + s + L">" + r + L" " + q);
    return true;
  }
  void SetEffectsSwitch(bool on) override { effectsOn = on; }
  void RecordHistory(const PropRecord& n) override { history.push_back(n.ie_prop.prop_id); }
  bool AddBigGift(const BigGiftOffer& g, bool drop) override {
    banners.push_back(g.pictures + (drop ? L" drop" : L""));
    bannerNames.push_back(g.senderName + L"(" + std::to_wstring(g.senderId) + L") " + g.receiverName + L"(" +
                          std::to_wstring(g.receiverId) + L")");
    return true;
  }
  int PlayGiftEffect(const GiftInfo& g) override {
    played.push_back(g.NumericId());
    return 1;
  }
  std::vector<std::wstring> effects, items, banners, bannerNames;
  std::vector<int> history, played;
  bool effectsOn = false;
};

struct Room {
  Room() { Load(); }
  void Load() {
    CatalogFilter f;
    f.hasRoom = true;
    f.ownRoomLevel = 5;
    ASSERT_TRUE(feature.Catalog().LoadText(kXml, f));
  }
  GiftInfo Gift(int id, int count = 1) {
    GiftInfo g = *feature.Catalog().FindGift(id);
    g.count = count;
    return g;
  }
  PropRecord Notice(std::int64_t from, std::int64_t to, int gift, int seq, int count, int total, std::int64_t sent,
                    std::int64_t recv) {
    PropRecord n;
    n.ie_prop.source_uid = from;
    n.ie_prop.target_uid = to;
    n.ie_prop.prop_id = gift;
    n.ie_prop.send_seq = seq;
    n.ie_prop.prop_count = count;
    n.ie_prop.prop_total = total;
    n.ie_prop.sent_count = sent;
    n.ie_prop.recv_total = recv;
    return n;
  }
  void Tick(int n) {
    for (int i = 0; i < n; ++i) feature.OnTimer(kTimerGiftQueue);
  }
  FakeRoom room;
  RecordingOutlets outlets;
  GiftFeature feature{room, outlets};
};

// ------------------------------------------------------------- catalogue --

TEST(GiftCatalogue, FiltersByRoomKindLevelAndIgnoredIds) {
  struct Case {
    bool special;
    std::optional<int> level;
    std::vector<int> ignored;
    std::vector<int> present, missing;
  } cases[] = {
      {false, 5, {}, {11, 13, 31, 30, 20}, {12}},
      {true, 5, {}, {12, 31}, {11, 13, 20}},  // special: "人气" goes whole, area 1 and -1 hidden
      {false, 2, {}, {31}, {30}},             // a game gift of kind 1 needs level 3
      {false, std::nullopt, {}, {31}, {30}},  // no lobby record of the user
      {false, 3, {10, 8888}, {30, 520}, {10, 8888}},
  };
  for (const Case& c : cases) {
    GiftCatalog catalog;
    CatalogFilter f;
    f.hasRoom = true;
    f.specialRoom = c.special;
    f.ownRoomLevel = c.level;
    f.ignored = &c.ignored;
    ASSERT_TRUE(catalog.LoadText(kXml, f));
    for (int id : c.present) EXPECT_NE(catalog.FindGift(id), nullptr) << id;
    for (int id : c.missing) EXPECT_EQ(catalog.FindGift(id), nullptr) << id;
    const auto& names = catalog.GroupNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), L"人气") == names.end(), c.special);
  }
  GiftCatalog catalog;
  ASSERT_TRUE(catalog.LoadText(kXml, {}));
  EXPECT_EQ(catalog.FindGift(31)->flashFile, L"u0");  // the game's url
  EXPECT_EQ(catalog.GetNobleGifts().size(), 1u);
  EXPECT_TRUE(catalog.HasGiftInGroup(20, L"人气"));
  EXPECT_FALSE(catalog.HasGiftInGroup(20, L"热门"));
}

// The nobility bar takes only the group "贵族" (here the last one), with
// the area rule of the room's kind, the group's index, and none of the
// catalogue's ignore list; a text that is no catalogue gives nothing.
TEST(NobilityBarGifts, OnlyTheNobleGroupWithItsIndexAndTheAreaRule) {
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Gifts>
  <Gift type="热门" index="1"><a id="10" name="糖果" value="10"/></Gift>
  <Gift type="游戏" index="2"><a id="31" name="游戏" value="1" type="1" url="u0"/></Gift>
  <Gift type="贵族" index="7">
    <a id="6001" name="皇冠" unit="顶" value="2000" type="7" tip="t"/>
    <a id="6002" name="城堡" value="5000" type="6" areatype="1"/>
    <a id="6003" name="权杖" value="3000" type="6" areatype="2"/>
  </Gift>
</Gifts>)";
  struct Case {
    bool special;
    std::vector<std::wstring> ids;
  } cases[] = {{false, {L"6001", L"6002"}}, {true, {L"6001", L"6003"}}};
  for (const Case& c : cases) {
    const std::vector<GiftInfo> gifts = ReadNobleBarGifts(xml, c.special);
    std::vector<std::wstring> ids;
    for (const GiftInfo& g : gifts) {
      ids.push_back(g.id);
      EXPECT_EQ(g.groupIndex, 7);
      EXPECT_EQ(g.group, L"贵族");
      EXPECT_TRUE(g.IsNoble());
    }
    EXPECT_EQ(ids, c.ids) << c.special;
  }
  const GiftInfo crown = ReadNobleBarGifts(xml, false).front();
  EXPECT_EQ(crown.name, L"皇冠");
  EXPECT_EQ(crown.unit, L"顶");
  EXPECT_EQ(crown.value, 2000);
  EXPECT_EQ(crown.kind, 7);
  // The room's ignore list hides a gift from the catalogue, not from the bar.
  GiftCatalog catalog;
  const std::vector<int> ignored{6001};
  CatalogFilter f;
  f.ignored = &ignored;
  ASSERT_TRUE(catalog.LoadText(xml, f));
  EXPECT_EQ(catalog.FindGift(6001), nullptr);
  EXPECT_EQ(ReadNobleBarGifts(xml, false).size(), 2u);
  for (const char* bad : {"", "<Gifts><Gift type=\"贵族\"><a id=\"1\"", "<Other><Gift type=\"贵族\"/></Other>"})
    EXPECT_TRUE(ReadNobleBarGifts(bad, false).empty()) << bad;
}

TEST(GiftCatalogue, BadFileKeepsTheOldCatalogue) {
  GiftCatalog catalog;
  ASSERT_TRUE(catalog.LoadText(kXml, {}));
  EXPECT_FALSE(catalog.LoadText("<Gifts><Gift type=", {}));
  EXPECT_FALSE(catalog.LoadText("<Other/>", {}));
  EXPECT_FALSE(catalog.LoadFile(L"/nonexistent/gift.xml", {}));
  EXPECT_NE(catalog.FindGift(520), nullptr);
}

// gift.xml in the room-resource folder of a site configuration of its own,
// where the room finds it, for the life of the object. The folders are
// looked up once a process, so every such catalogue lies in one folder.
struct InstalledCatalogue {
  InstalledCatalogue() {
    static QTemporaryDir dir;
    folder = dir.path();
    config.m_strKtvResFolder = CString(folder + "/ktvres");
    config.m_strSiteFolder = CString(folder + "/site");
    saved = g_pAppConfig;
    g_pAppConfig = &config;
    QDir().mkpath(folder + "/ktvres/gift");
    Write(kXml);
  }
  ~InstalledCatalogue() { g_pAppConfig = saved; }
  bool Write(const char* xml) const {
    QFile f(folder + "/ktvres/gift/gift.xml");
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(xml) >= 0;
  }
  QString folder;
  CAppConfig config;
  CAppConfig* saved = nullptr;
};

TEST(GiftCatalogue, IgnoreNoticeReloadsWithoutTheIgnoredGifts) {
  InstalledCatalogue installed;
  FakeRoom room;
  RecordingOutlets outlets;
  GiftFeature feature(room, outlets);
  // Replayed by the login answer: a non-empty list reloads.
  feature.OnChangeNotice(L"ignore_gift", L"10;;10;520", false);
  EXPECT_EQ(feature.IgnoredGiftIds(), (std::vector<int>{10, 520}));
  EXPECT_EQ(feature.Catalog().FindGift(10), nullptr);
  EXPECT_NE(feature.Catalog().FindGift(1), nullptr);
  EXPECT_EQ(room.panel.refreshed, 1);
  // Live: the next list brings 10 back.
  feature.OnChangeNotice(L"ignore_gift", L"1", true);
  EXPECT_NE(feature.Catalog().FindGift(10), nullptr);
  EXPECT_EQ(feature.Catalog().FindGift(1), nullptr);
  // The resource update reads the file again.
  ASSERT_TRUE(installed.Write(R"(<Gifts><Gift type="新"><a id="77" name="新礼物" value="1"/></Gift></Gifts>)"));
  EXPECT_TRUE(feature.ReloadCatalogue());
  EXPECT_NE(feature.Catalog().FindGift(77), nullptr);
  EXPECT_EQ(feature.Catalog().FindGift(10), nullptr);
}

// The lobby hands the room its id (which reads the catalogue) before the own
// record, and the login answer gives the record its room level only later:
// the game group's gift of a kind above 0 comes once the record allows it,
// and goes again when the record no longer does.
TEST(GiftCatalogue, FollowsTheOwnRecordWhenItArrivesAndChanges) {
  InstalledCatalogue installed;
  FakeRoom room;
  room.hasOwn = false;
  RecordingOutlets outlets;
  GiftFeature feature(room, outlets);
  // Nothing read yet: nothing to follow.
  EXPECT_FALSE(feature.FollowOwnUser());
  ASSERT_TRUE(feature.ReloadCatalogue());  // the room id, no record yet
  EXPECT_EQ(feature.Catalog().FindGift(30), nullptr);
  EXPECT_NE(feature.Catalog().FindGift(31), nullptr);
  // The lobby's record, without a room level.
  room.hasOwn = true;
  room.own.roomLevelIndex = 0;
  EXPECT_FALSE(feature.FollowOwnUser());
  EXPECT_EQ(room.panel.refreshed, 1);
  // The login answer makes its owner the room's owner.
  room.own.roomRole = 1;
  EXPECT_TRUE(feature.FollowOwnUser());
  ASSERT_NE(feature.Catalog().FindGift(30), nullptr);
  EXPECT_EQ(feature.Catalog().FindGift(30)->flashFile, L"u1");
  EXPECT_EQ(room.panel.refreshed, 2);
  // Another level above 3 changes nothing; losing the role takes it away.
  room.own.roomLevelIndex = 5;
  EXPECT_FALSE(feature.FollowOwnUser());
  room.own.roomRole = 0;
  room.own.roomLevelIndex = 2;
  EXPECT_TRUE(feature.FollowOwnUser());
  EXPECT_EQ(feature.Catalog().FindGift(30), nullptr);
}

// ------------------------------------------------------------------ send --

TEST(GiftSending, OneMemberCountsCoinsAndRefusals) {
  Room r;
  r.feature.Sender().SendGift(2, r.Gift(10, 500), 120, {});
  ASSERT_EQ(r.room.sent.size(), 1u);
  EXPECT_EQ(r.room.sent[0].Prop().prop_count, 200);
  EXPECT_EQ(r.room.sent[0].Prop().prop_total, 500);
  EXPECT_EQ(r.room.sent[0].Prop().send_seq, 1);
  r.room.own.coins = 30;  // pays for 3 of 10 coins
  r.feature.Sender().SendGift(2, r.Gift(10, 10), 120, {});
  EXPECT_EQ(r.room.sent.back().Prop().prop_total, 3);
  r.room.own.coins = 5;  // less than one: goes out with 0
  r.feature.Sender().SendGift(2, r.Gift(10, 10), 120, {});
  EXPECT_EQ(r.room.sent.back().Prop().prop_total, 0);
  r.room.own.coins = 100000000;
  r.feature.Sender().SendGift(2, r.Gift(411, 1), 25000, {});  // the cheque: 25000 / 10000
  EXPECT_EQ(r.room.sent.back().Prop().prop_total, 2);
  r.room.own.coins = INT64_MAX;  // 64-bit cost: no wrap
  r.feature.Sender().SendGift(2, r.Gift(520, INT32_MAX), 120, {});
  EXPECT_EQ(r.room.sent.back().Prop().prop_total, INT32_MAX);
  const std::size_t before = r.room.sent.size();
  r.feature.Sender().SendGift(99, r.Gift(10, 1), 120, {});  // not in the room
  EXPECT_TRUE(r.room.Has(L"sys:", L"不在房间"));
  r.feature.Sender().SendGift(2, r.Gift(10, 0), 120, {});
  EXPECT_EQ(r.room.sent.size(), before);
  r.feature.Sender().SendGift(99, r.Gift(10, 1), 120, L"site");  // words: may go out
  EXPECT_EQ(r.room.sent.size(), before + 1);
  EXPECT_EQ(r.room.sent.back().Prop().send_seq, static_cast<int>(before + 1));
  // Invisible: the nickname, or the guest name without one.
  r.room.own.visible = 0;
  r.room.own.nickname = L"";
  r.feature.Sender().SendGift(2, r.Gift(10, 1), 120, {});
  EXPECT_EQ(r.room.sent.back().Prop().sender_name, u"天外贵宾");
}

// The song doll of the shipped catalogue: its tip prices it in shells, the
// unit its charge takes (the service's test charges the same catalogue's
// value in shells), and it is the doll the song request says it uses.
TEST(GiftTip, TheSongDollsPriceIsInShellsAsItIsCharged) {
  GiftCatalog catalog;
  ASSERT_TRUE(catalog.LoadFile(QString(GIFT_XML_PATH).toStdWString(), {}));
  const GiftInfo* doll = catalog.FindGift(301);
  ASSERT_NE(doll, nullptr);
  EXPECT_EQ(doll->name, L"点歌娃娃") << "the doll the song request dialog names";
  EXPECT_EQ(doll->kind, 5);
  EXPECT_EQ(doll->value, 100);
  EXPECT_EQ(GiftValueText(*doll), L"价    值：100点贝壳");
  // Coins for other gifts; no price line for a gift whose tip is its name.
  const struct {
    int kind, value;
    const wchar_t* name;
    const wchar_t* tip;
    const wchar_t* text;
  } cases[] = {
      {5, 100, L"点歌娃娃", L"点一首歌", L"价    值：100点贝壳"},
      {5, 0, L"贝壳", L"增加对方1点贝壳", L"价    值：0点贝壳"},
      {0, 520, L"钻戒", L"钻戒", L"价    值：520金币"},
      {0, 0, L"抽奖", L"抽奖", L""},
  };
  for (const auto& c : cases) {
    GiftInfo gift;
    gift.kind = c.kind;
    gift.value = c.value;
    gift.name = c.name;
    gift.tip = c.tip;
    EXPECT_EQ(GiftValueText(gift), c.text) << c.value;
  }
}

TEST(GiftSending, QuantityResetsAfterAPriceChangeUnlessTouched) {
  GiftPanelChoice choice;
  choice.quantityText = L"99";
  EXPECT_EQ(PanelSendCount(choice, 10), 99);
  choice.lastSentValue = 10;
  choice.quantityTouched = false;
  EXPECT_EQ(PanelSendCount(choice, 520), 1);  // the price changed
  EXPECT_EQ(PanelSendCount(choice, 10), 99);  // the same price
  choice.quantityTouched = true;
  EXPECT_EQ(PanelSendCount(choice, 520), 99);
  choice.quantityText = L"abc";
  EXPECT_EQ(PanelSendCount(choice, 10), 0);
  choice.quantityText = L" 11 ";
  EXPECT_EQ(PanelSendCount(choice, 10), 11);
}

TEST(GiftSending, EverybodyConfirmsAndCountsRecipients) {
  Room r;
  r.room.own.coins = 2000000;
  r.feature.Sender().SendGift(0, r.Gift(801, 5), 120, {});
  ASSERT_EQ(r.room.sent.size(), 1u);
  EXPECT_EQ(r.room.confirms.back(), L"您将要赠送房间每人一个全场花");
  EXPECT_EQ(r.room.sent[0].Prop().prop_total, 3);  // one a member: 3 recipients
  EXPECT_EQ(r.room.sent[0].Prop().target_uid, 501);
  EXPECT_EQ(r.room.sent[0].Prop().send_mask, 32);
  r.feature.Sender().SendGift(0, r.Gift(802, 1), 120, {});
  EXPECT_EQ(r.room.confirms.back(), L"此次操作您将要消费 1000000 金币");
  EXPECT_EQ(r.room.sent.back().Prop().prop_total, 1);  // kind 9 keeps the count
  r.room.confirmAnswer = false;
  r.feature.Sender().SendGift(0, r.Gift(801, 1), 120, {});
  EXPECT_EQ(r.room.sent.size(), 2u);
  r.room.own.coins = 999999;
  r.room.confirmAnswer = true;
  r.feature.Sender().SendGift(0, r.Gift(802, 1), 120, {});
  EXPECT_EQ(r.room.sent.size(), 2u);
  EXPECT_TRUE(r.room.Has(L"sys:", L"不足，请充值"));
}

TEST(GiftSending, WorldGiftAsksTheUserWithTheGiftAsCookie) {
  Room r;
  r.feature.Sender().SendWorldGift(r.Gift(8888, 1), 2);  // in the room: at once
  ASSERT_EQ(r.room.sent.size(), 1u);
  EXPECT_EQ(r.room.sent[0].type, static_cast<std::uint32_t>(E_MSG_KTV_PROP_REQ));
  r.feature.Sender().SendWorldGift(r.Gift(8888, 2), 77);
  ASSERT_EQ(r.room.sent.size(), 2u);
  ASSERT_EQ(r.room.sent[1].type, static_cast<std::uint32_t>(E_MSG_QUERY_USER_REQ));
  EXPECT_EQ(static_cast<const MSG_QUERY_USER_REQ&>(*r.room.sent[1].body).userId, 77);
  MSG_QUERY_USER_RES res;
  res.users.emplace_back();
  IE_USERSITE u;
  u.userId = 77;
  u.siteName = u"远方";
  res.users[0].push_back(u);
  RvComEnvelope env;
  env.record = res.clone();
  env.cookie = r.room.sent[1].cookie;
  EXPECT_TRUE(r.feature.OnServerMessage(E_MSG_QUERY_USER_RES, env));
  ASSERT_EQ(r.room.sent.size(), 3u);
  EXPECT_EQ(r.room.sent[2].Prop().target_uid, 77);
  EXPECT_EQ(r.room.sent[2].Prop().prop_total, 2);
  EXPECT_FALSE(r.feature.OnServerMessage(E_MSG_QUERY_USER_RES, env));  // spent: not ours any more
  // An empty answer says the user does not exist.
  r.feature.Sender().SendWorldGift(r.Gift(8888, 1), 78);
  RvComEnvelope empty;
  empty.record = MSG_QUERY_USER_RES().clone();
  empty.cookie = r.room.sent.back().cookie;
  EXPECT_TRUE(r.feature.OnServerMessage(E_MSG_QUERY_USER_RES, empty));
  EXPECT_TRUE(r.room.Has(L"sys:", L"此用户不存在！"));
  r.room.own.coins = 100;
  const std::size_t before = r.room.sent.size();
  r.feature.Sender().SendWorldGift(r.Gift(8888, 1), 78);
  EXPECT_EQ(r.room.sent.size(), before);
}

TEST(GiftSending, GroupQueueSendsSixATick) {
  Room r;
  for (int i = 0; i < 14; ++i) r.room.AddMember(100 + i, L"m");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 14; ++i) ids.push_back(100 + i);
  r.feature.Sender().QueueGroupGifts(ids, 10, 140, 1);
  EXPECT_EQ(r.room.timers[kTimerGroupGifts], 500u);
  r.room.hasPanel = false;  // no panel: the ids wait, the timer runs on
  EXPECT_TRUE(r.feature.OnTimer(kTimerGroupGifts));
  EXPECT_TRUE(r.room.sent.empty());
  EXPECT_EQ(r.room.timers.count(kTimerGroupGifts), 1u);
  r.room.hasPanel = true;
  std::vector<std::size_t> per;
  for (int t = 0; t < 4; ++t) {
    const std::size_t before = r.room.sent.size();
    EXPECT_TRUE(r.feature.OnTimer(kTimerGroupGifts));
    per.push_back(r.room.sent.size() - before);
  }
  EXPECT_EQ(per, (std::vector<std::size_t>{6, 6, 2, 0}));
  EXPECT_EQ(r.room.timers.count(kTimerGroupGifts), 0u);  // the fourth tick stopped it
  // Not enough coins: the charge tip, kept queued, no timer.
  r.room.own.coins = 10;
  r.feature.Sender().QueueGroupGifts({100}, 10, 1000, 1);
  EXPECT_TRUE(r.room.Has(L"sys:", L"不足"));
  EXPECT_EQ(r.room.timers.count(kTimerGroupGifts), 0u);
  EXPECT_EQ(r.feature.Sender().GroupQueueSize(), 1u);
}

TEST(GiftSending, PanelClicksRouteByGift) {
  Room r;
  r.feature.Sender().Route(2, r.Gift(8888));
  r.feature.Sender().Route(2, r.Gift(411));
  r.feature.Sender().Route(2, r.Gift(1));
  r.feature.Sender().Route(2, r.Gift(31));
  EXPECT_EQ(r.room.dialogs, (std::vector<std::wstring>{L"world 8888", L"money", L"lottery", L"game"}));
  // The red packet's entry opens its page when its name reads as an amount;
  // another name is an ordinary gift of no value: nothing opens or goes.
  GiftInfo packet;
  packet.group = L"热门";
  packet.id = L"7014";
  packet.count = 1;
  for (const wchar_t* name : {L"88红包", L"红包"}) {
    packet.name = name;
    r.feature.Sender().Route(2, packet);
  }
  EXPECT_EQ(r.room.dialogs.back(), L"redpacket");
  EXPECT_EQ(r.room.dialogs.size(), 5u);
  EXPECT_TRUE(r.room.sent.empty());
  r.feature.Sender().Route(2, r.Gift(10, 3));
  ASSERT_EQ(r.room.sent.size(), 1u);
  EXPECT_EQ(r.room.sent[0].Prop().prop_total, 3);
}

// ---------------------------------------------------------------- answers --

TEST(GiftAnswers, ResultCodes) {
  struct Case {
    std::int32_t code;
    const wchar_t* prefix;
    const wchar_t* part;
  } cases[] = {
      {static_cast<std::int32_t>(0x8001001A), L"sys:", L"自己不能给自己发送此类礼物"},
      {static_cast<std::int32_t>(0x8001001B), L"sys:", L"请充值"},
      {static_cast<std::int32_t>(0x800A000C), L"sys:", L"请充值"},
      {static_cast<std::int32_t>(0x80010099), L"msg:", L"80010099"},
  };
  for (const Case& c : cases) {
    Room r;
    MSG_KTV_PROP_RES res;
    res.result = c.code;
    RvComEnvelope env;
    env.record = res.clone();
    EXPECT_TRUE(r.feature.OnServerMessage(E_MSG_KTV_PROP_RES, env));
    EXPECT_TRUE(r.room.Has(c.prefix, c.part)) << std::hex << c.code;
  }
  for (std::int32_t quiet : {0, 5, static_cast<std::int32_t>(0x80010004)}) {
    Room r;
    r.feature.Notices().OnPropRes(quiet);
    EXPECT_TRUE(r.room.lines.empty());
  }
}

// ---------------------------------------------------------------- notices --

TEST(GiftNotices, LargeSendMergesIntoOneEntryWithItsSummaryOnce) {
  Room r;
  r.room.settings.toolEffect = false;
  // 1314 gifts from 2 to 3 arrive as notices of 200 ... 114.
  std::int64_t sent = 0;
  for (int n : {200, 200, 200, 200, 200, 200, 114}) {
    sent += n;
    r.feature.Notices().OnPropNotify(r.Notice(2, 3, 10, 7, n, 1314, sent, sent));
  }
  EXPECT_EQ(r.feature.Notices().Queue().Size(), 1u);
  EXPECT_EQ(r.feature.Notices().Queue().Entries()[0].ie_prop.prop_count, 1314);
  EXPECT_EQ(r.room.Count(L"pane:"), 1);  // the summary once, with the first notice of 200
  EXPECT_TRUE(r.room.Has(L"pane:", L"1314 </font>颗糖果"));
  EXPECT_EQ(r.outlets.history.size(), 7u);
  ASSERT_EQ(r.outlets.effects.size(), 1u);  // one effect for the send (its card draws plain text)
  EXPECT_EQ(r.outlets.effects[0], L"10/1314 小波<b>>卡罗尔 1314颗糖果");
  EXPECT_TRUE(r.room.Has(L"ann:", L"[喊话]  &nbsp;&nbsp;小波&lt;b&gt;(2) 送给 卡罗尔(3) 1314 颗糖果"));
  EXPECT_EQ(r.room.timers[kTimerGiftQueue], 50u);
  // A countdown of 1 % per tick from 200 up: far fewer lines than gifts.
  int ticks = 0;
  while (r.room.timers.count(kTimerGiftQueue) && ticks < 5000) {
    r.Tick(1);
    ++ticks;
  }
  EXPECT_LT(r.room.Count(L"scroll:"), 500);
  EXPECT_GT(r.room.Count(L"scroll:"), 100);
  EXPECT_EQ(r.feature.Notices().Queue().Size(), 0u);
  EXPECT_EQ(r.room.panel.repainted, 1);
}

TEST(GiftNotices, SmallSendScrollsWithRisingTotalsAndClosesForTheSender) {
  Room r;
  // Own user 1 sends 5 to member 2 (who holds 5 of them now).
  r.feature.Notices().OnPropNotify(r.Notice(1, 2, 10, 1, 5, 5, 5, 5));
  EXPECT_EQ(r.room.Count(L"chat17:"), 1);                           // own summary at once
  EXPECT_TRUE(r.room.Has(L"chat17:", L"您 送给 [小波&lt;b&gt;]"));  // names escaped
  r.Tick(5);
  ASSERT_EQ(r.room.Count(L"scroll:"), 5);
  for (int i = 1; i <= 5; ++i)
    EXPECT_TRUE(r.room.Has(L"scroll:", L"共<font color=\"#FF0000\">" + std::to_wstring(i) + L" </font>")) << i;
  r.Tick(1);
  EXPECT_EQ(r.room.timers.count(kTimerGiftQueue), 0u);
  // The receiver's view: a thanks link with the escaped name.
  Room b;
  b.room.own.userId = 3;
  b.room.own.idText = L"3";
  b.room.AddMember(1, L"<i>x");
  b.feature.Notices().OnPropNotify(b.Notice(1, 3, 10, 1, 2, 2, 2, 2));
  EXPECT_TRUE(b.room.Has(L"chat17:", L"&lt;i&gt;x(1) 送给 您: 2 颗 糖果"));
  EXPECT_TRUE(b.room.Has(L"chat17:", L"qnv-thanks"));
  b.Tick(3);
  EXPECT_EQ(b.room.flashes, 1);  // the receiver's frame flashes at the end
}

TEST(GiftNotices, SendsInterleaveAndChatToolGivesOneLine) {
  Room r;
  r.feature.Notices().OnPropNotify(r.Notice(2, 3, 10, 1, 3, 3, 3, 3));
  r.feature.Notices().OnPropNotify(r.Notice(2, 3, 10, 2, 3, 3, 3, 6));  // another sequence: its own entry
  EXPECT_EQ(r.feature.Notices().Queue().Size(), 2u);
  r.Tick(2);
  EXPECT_TRUE(r.room.lines.back().find(L"共<font color=\"#FF0000\">4 ") != std::wstring::npos);  // second entry
  Room t;
  t.room.settings.chatTool = true;
  t.feature.Notices().OnPropNotify(t.Notice(2, 3, 10, 1, 4, 4, 4, 4));
  t.Tick(5);
  EXPECT_EQ(t.room.Count(L"scroll:"), 1);
  EXPECT_TRUE(t.room.Has(L"scroll:", L"[系统提示]&nbsp;&nbsp;[小波&lt;b&gt;] 送给 [卡罗尔]: 4 颗 糖果"));
}

TEST(GiftNotices, SpecialKindsAndEmptyNotices) {
  Room r;
  r.feature.Notices().OnPropNotify(r.Notice(2, 3, 10, 1, 0, 5, 0, 0));  // prop_count 0: nothing
  EXPECT_TRUE(r.outlets.history.empty());
  r.feature.Notices().OnPropNotify(r.Notice(2, 3, 801, 1, 3, 3, 3, 3));  // kind 8: no line, recorded
  EXPECT_EQ(r.outlets.history.size(), 1u);
  EXPECT_EQ(r.feature.Notices().Queue().Size(), 0u);
  r.feature.Notices().QueueGiftLine(2, 3, 801);  // the same kind queued directly is shown
  EXPECT_EQ(r.feature.Notices().Queue().Size(), 1u);
  r.Tick(1);
  EXPECT_EQ(r.room.Count(L"scroll:"), 1);
  // The cheque always counts as one gift; its lines use "万".
  Room c;
  c.room.own.userId = 3;
  c.room.own.idText = L"3";
  c.feature.Notices().OnPropNotify(c.Notice(2, 3, 411, 1, 5, 5, 5, 5));
  EXPECT_EQ(c.feature.Notices().Queue().Entries()[0].ie_prop.prop_count, 1);
  EXPECT_TRUE(c.room.Has(L"chat17:", L"送给 您: 5 万 支票"));
  // An unknown gift is dropped by the tick.
  c.feature.Notices().OnPropNotify(c.Notice(2, 3, 4242, 1, 2, 2, 2, 2));
  c.Tick(2);
  EXPECT_EQ(c.feature.Notices().Queue().Size(), 0u);
}

// A words prop (a song request) is of the shell kind: its line reaches the
// receiver's own line and the room's scrolling line; a peer's markup in the
// words is shown as text, and a plain shell gift still scrolls nothing.
TEST(GiftNotices, WordsPropLineReachesTheReceiverAndTheRoom) {
  const std::wstring song =
      L"&nbsp;<font style=\"font-size:13px\" "
      L"color=\"#efa63d\">点播歌曲《甜蜜蜜》，并送上祝福寄语【祝你&lt;快乐&gt;】</font>";
  const std::wstring forged = L"&nbsp;<font style=\"font-size:13px\" color=\"#efa63d\"><img src=x></font>";
  struct Case {
    std::wstring words, shown;
  } cases[] = {
      {song, song},
      {L"<script>x()</script>", L"&lt;script&gt;x()&lt;/script&gt;"},
      {forged, HtmlEscape(forged)},
      {L"", L""},
  };
  for (const Case& c : cases) {
    for (std::int64_t own : {3, 1}) {  // the receiver, then a third member
      Room r;
      r.room.own.userId = own;
      r.room.own.idText = std::to_wstring(own);
      if (own == 3) r.room.AddMember(1, L"一");
      PropRecord n = r.Notice(2, 3, 301, 1, 1, 1, 1, 4);
      n.ie_prop.words = std::u16string(c.words.begin(), c.words.end());
      r.feature.Notices().OnPropNotify(n);
      if (own == 3) EXPECT_TRUE(r.room.Has(L"chat17:", L"(2) 送给 您: 1 首 点歌" + c.shown + L",")) << c.words;
      r.Tick(2);
      if (c.words.empty()) {
        EXPECT_FALSE(r.room.Has(L"scroll:", L"送给"));
      } else {
        EXPECT_TRUE(r.room.Has(L"scroll:", L"首 <font color=\"#088da5\">" + c.shown + L"</font>")) << c.words;
      }
    }
  }
  Room shells;
  shells.feature.Notices().OnPropNotify(shells.Notice(2, 3, 501, 1, 3, 3, 3, 3));
  shells.Tick(2);
  EXPECT_FALSE(shells.room.Has(L"scroll:", L"送给"));
}

TEST(GiftNotices, BroadcastsAwardsAndDisp) {
  Room r;
  r.feature.OnChangeNotice(
      L"mjor",
      L"name=bigavatar;srcuid=2;srcnick=<s>;detuid=3;detnick=b;avataridx=8888;avatarnum=3;time=990;roomid=501;", true);
  EXPECT_EQ(r.outlets.played.size(), 0u);  // the set's pieces are not in this catalogue
  ASSERT_EQ(r.outlets.banners.size(), 1u);
  EXPECT_EQ(r.outlets.banners[0].substr(0, 22), L"000406.gif;001709.gif;");
  EXPECT_NE(r.outlets.banners[0].find(L" drop"), std::wstring::npos);  // 10 s old
  // The banner gets the names; it draws each id after its name itself.
  EXPECT_EQ(r.outlets.bannerNames[0], L"&lt;s&gt;(2) b(3)");
  EXPECT_TRUE(r.room.Has(L"public:", L"&lt;s&gt;(2)"));
  const GiftInfo set = r.Gift(8888);
  auto imgs = [](const std::wstring& l) {
    int n = 0;
    for (std::size_t p = 0; (p = l.find(L"<img", p)) != std::wstring::npos; ++p) ++n;
    return n;
  };
  EXPECT_EQ(imgs(FormatGiftBroadcastLine(false, {}, L"a", L"b", {}, {}, &set, 0, 3)), 30);
  EXPECT_EQ(imgs(FormatGiftBroadcastLine(true, {}, L"a", L"b", {}, {}, &set, 0, 3)), 10);
  const GiftInfo plain = r.Gift(10);
  EXPECT_EQ(imgs(FormatGiftBroadcastLine(false, {}, L"a", L"b", {}, {}, &plain, 0, 9)), 1);
  EXPECT_TRUE(FormatGiftBroadcastLine(false, {}, L"a", L"b", {}, {}, nullptr, 0, 1).empty());
  // A gift to everybody of this room: a line from the sender to every
  // other member (none to himself: no "您 送给 您" and no thanks to
  // himself); to the room: the room's strip line. Neither takes the banner.
  // The room's big-gift notice of a gift from a sender to room 501.
  auto toRoom = [](Room& room, const wchar_t* sender, int gift) {
    room.feature.OnChangeNotice(L"mjor",
                                std::wstring(L"name=bigavatar;") + sender + L";detuid=501;detnick=房;avataridx=" +
                                    std::to_wstring(gift) + L";avatarnum=3;time=990;roomid=501;roomname=房;",
                                true);
  };
  Room all;
  toRoom(all, L"srcuid=1;srcnick=我", 801);
  EXPECT_EQ(all.feature.Notices().Queue().Size(), 2u);
  EXPECT_TRUE(all.room.Has(L"chat17:", L"您 送给 [小波&lt;b&gt;]"));
  EXPECT_TRUE(all.room.Has(L"chat17:", L"您 送给 [卡罗尔]"));
  all.Tick(3);
  EXPECT_TRUE(all.room.Has(L"scroll:", L"[我] 送给 [小波&lt;b&gt;]"));
  EXPECT_TRUE(all.room.Has(L"scroll:", L"[我] 送给 [卡罗尔]"));
  EXPECT_TRUE(all.room.Has(L"scroll:", L"全场花"));
  for (const wchar_t* toHimself : {L"送给 [我]", L"送给 您"})
    for (const wchar_t* where : {L"chat17:", L"scroll:", L"close:"})
      EXPECT_FALSE(all.room.Has(where, toHimself)) << where;
  // A member of the room sees the line to him.
  Room member;
  toRoom(member, L"srcuid=2;srcnick=小波", 801);
  EXPECT_EQ(member.feature.Notices().Queue().Size(), 2u);
  EXPECT_TRUE(member.room.Has(L"chat17:", L"[小波&lt;b&gt;] 送给 您"));
  const int flashes = all.room.flashes;
  toRoom(all, L"srcuid=2;srcnick=小波", 802);
  EXPECT_TRUE(all.room.Has(L"strip:", L"小波(2)"));
  EXPECT_TRUE(all.room.Has(L"strip:", L"大礼"));
  EXPECT_EQ(all.room.flashes, flashes + 1);
  EXPECT_TRUE(all.outlets.banners.empty());
  // Another room's gift to everybody queues nothing here.
  all.feature.OnChangeNotice(L"mjor",
                             L"name=bigavatar;srcuid=2;srcnick=小波;detuid=502;avataridx=801;avatarnum=1;time=990;"
                             L"roomid=502;",
                             true);
  EXPECT_EQ(all.feature.Notices().Queue().Size(), 0u);
  r.feature.OnChangeNotice(L"award", L"giftid=10;uid=1;name=x;", true);
  EXPECT_TRUE(r.room.Has(L"sys:", L"您共获得次抽奖机会"));
  EXPECT_TRUE(r.room.Has(L"sys:", L"awardnum=&amp;uid=1&amp;giftid=10"));
}

// ------------------------------------------------------------ the panel --

// A room window stand-in that keeps what the panel sends it.
class SinkWnd : public CWnd {
 public:
  std::vector<std::pair<std::int64_t, GiftInfo>> sends;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kWmRoomSendGift && lParam) {
      sends.emplace_back(static_cast<std::int64_t>(wParam), *reinterpret_cast<const GiftInfo*>(lParam));
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

struct PanelHost {
  explicit PanelHost(int layoutKind) {
    parent.CreateEx(0, nullptr, L"host", WS_POPUP, 0, 0, 300, 400, nullptr, 0);
    panel.SetLayoutKind(layoutKind);
    panel.CreateEx(0, nullptr, L"gifts", WS_CHILD | WS_VISIBLE, 0, 0, 245, 300, parent.GetSafeHwnd(), 12);
    std::string xml = kXml;
    // Twelve groups: the last two get no tab.
    std::string more;
    for (int i = 0; i < 4; ++i)
      more += "<Gift type=\"g" + std::to_string(i) + "\"><a id=\"" + std::to_string(900 + i) + "\" name=\"x\"/></Gift>";
    xml.insert(xml.find("</Gifts>"), more);
    catalog.LoadText(xml, {});
    panel.SetCatalogue(&catalog);
    panel.RefreshCatalogue();
  }
  RECT GridBox() {
    RECT r;
    panel.Grid().GetWindowRect(&r);
    RECT p;
    panel.GetWindowRect(&p);
    return {r.left - p.left, r.top - p.top, r.right - p.left, r.bottom - p.top};
  }
  CWnd parent;
  gifts::CToolWnd panel;
  GiftCatalog catalog;
};

TEST(GiftPanel, FullAndCompactArrangements) {
  PanelHost full(1), compact(3);
  EXPECT_EQ(full.GridBox().top, 30);
  EXPECT_EQ(full.GridBox().bottom, 300 - 80);
  EXPECT_EQ(compact.GridBox().top, 62);
  EXPECT_EQ(compact.GridBox().bottom, 300 - 2);
  auto visibleTabs = [](PanelHost& h) {
    int n = 0;
    for (int i = 0; i < 10; ++i)
      if (h.panel.Tab(i) && (h.panel.Tab(i)->GetStyle() & WS_VISIBLE)) ++n;
    return n;
  };
  // Ten tabs (a twelfth group has none; its gifts are still found), as many
  // as fit beside the strip's arrows shown.
  EXPECT_EQ(visibleTabs(full), 6);
  EXPECT_EQ(visibleTabs(compact), 5);
  EXPECT_TRUE(full.panel.TabNext().GetStyle() & WS_VISIBLE);
  EXPECT_TRUE(compact.panel.TabNext().GetStyle() & WS_VISIBLE);
  EXPECT_NE(full.catalog.FindGift(903), nullptr);
  RECT tab;
  full.panel.Tab(1)->GetWindowRect(&tab);
  RECT panel;
  full.panel.GetWindowRect(&panel);
  EXPECT_EQ(tab.left - panel.left, 5 + 33);
  EXPECT_EQ(full.panel.CurrentGroup(), L"热门");
}

TEST(GiftPanel, TheTabStripScrollsOnlyWhenItsTabsDoNotFit) {
  const struct {
    int tabs, first, width;
    bool compact;
    int wantFirst, wantShown;
    bool arrows;
  } cases[] = {
      {9, 0, 304, false, 0, 9, false},                                     // 5 + 9 x 33 = 302: all fit inside the frame
      {9, 0, 302, false, 0, 8, true},  {9, 0, 249, false, 0, 6, true},     // the layouts' gift column
      {9, 5, 249, false, 3, 6, true},                                      // scrolled no further than the last tab
      {9, -2, 249, false, 0, 6, true}, {12, 0, 400, false, 0, 10, false},  // ten tabs at most
      {9, 0, 266, true, 0, 5, true},                                       // the compact arrangement: five at most
      {5, 0, 266, true, 0, 5, false},  {9, 0, 30, false, 0, 1, true},      // never fewer than one
      {0, 0, 249, false, 0, 0, false},
  };
  for (const auto& c : cases) {
    const TabStrip s = LayTabStrip(c.tabs, c.first, c.width, c.compact);
    const std::string what = std::to_string(c.tabs) + " tabs in " + std::to_string(c.width);
    EXPECT_EQ(s.first, c.wantFirst) << what;
    EXPECT_EQ(s.shown, c.wantShown) << what;
    EXPECT_EQ(s.arrows, c.arrows) << what;
    if (s.arrows && c.width > 100) {
      // The arrows end the strip, after the last tab shown.
      EXPECT_EQ(s.nextX + kTabArrowWidth, c.width - 2) << what;
      EXPECT_LE(s.x0 + s.pitch * (s.shown - 1) + kTabWidth, s.prevX) << what;
    }
  }
}

// The shipped catalogue's nine groups do not fit the panel: through the
// strip's arrows every group's tab comes into view and takes its click.
TEST(GiftPanel, EveryTabIsReachableThroughTheStripsArrows) {
  for (int kind : {1, 3}) {
    PanelHost host(kind);
    CToolWnd& panel = host.panel;
    RECT box;
    panel.GetWindowRect(&box);
    auto shown = [&](CWnd& w) {
      RECT r;
      w.GetWindowRect(&r);
      RECT prev;
      panel.TabPrev().GetWindowRect(&prev);
      const bool beforeArrows = !(panel.TabPrev().GetStyle() & WS_VISIBLE) || r.right <= prev.left;
      return (w.GetStyle() & WS_VISIBLE) && r.left >= box.left && r.right <= box.right && beforeArrows;
    };
    auto press = [&](CWnd& button) {
      ASSERT_TRUE(button.GetStyle() & WS_VISIBLE);
      ASSERT_TRUE(button.IsWindowEnabled());
      ::SendMessageW(panel.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(button.GetDlgCtrlID(), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button.GetSafeHwnd()));
    };
    EXPECT_FALSE(panel.TabPrev().IsWindowEnabled()) << kind;
    for (int i = 0; i < 10; ++i) {
      CBMPButton& tab = *panel.Tab(i);
      for (int clicks = 0; !shown(tab) && clicks < 10; ++clicks) press(panel.TabNext());
      ASSERT_TRUE(shown(tab)) << "tab " << i << " of arrangement " << kind;
      press(tab);
      CString name;
      tab.GetWindowText(name);
      EXPECT_EQ(panel.CurrentGroup(), name.str()) << i;
    }
    EXPECT_FALSE(panel.TabNext().IsWindowEnabled()) << kind;
    // And back to the first.
    while (panel.TabPrev().IsWindowEnabled()) press(panel.TabPrev());
    EXPECT_EQ(panel.FirstTab(), 0);
    EXPECT_TRUE(shown(*panel.Tab(0)));
    // Choosing a group whose tab is out of view brings it in.
    CString last;
    panel.Tab(9)->GetWindowText(last);
    panel.SelectGroup(last.str());
    EXPECT_TRUE(shown(*panel.Tab(9)));
  }
}

TEST(GiftPanel, ClicksSendTheQuantityAndFallBackToOneAfterAPriceChange) {
  PanelHost host(1);
  SinkWnd room;
  room.CreateEx(0, nullptr, L"room", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  host.panel.SetRoomWindow(room.GetSafeHwnd());
  auto click = [&](const wchar_t* id) {
    const auto& items = host.panel.Grid().Items();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].info.id == id) host.panel.Grid().ClickItem(static_cast<int>(i));
  };
  host.panel.Quantity().SetCurSel(3);  // "99", chosen by the user
  ::SendMessageW(host.panel.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1127, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(host.panel.Quantity().GetSafeHwnd()));
  click(L"10");
  click(L"520");  // another price, quantity untouched since: 1
  click(L"520");  // the same price: the combo says 1 now
  ASSERT_EQ(room.sends.size(), 3u);
  EXPECT_EQ(room.sends[0].second.count, 99);
  EXPECT_EQ(room.sends[1].second.count, 1);
  EXPECT_EQ(room.sends[2].second.count, 1);
  EXPECT_EQ(room.sends[0].first, 0);  // no recipient chosen
  TUserData bob;
  bob.userId = 2;
  bob.idText = L"2";
  bob.nickname = L"小波";
  host.panel.UpdateRecipient(bob, true, true);
  EXPECT_EQ(host.panel.GetSelectedRecipient(), 2);
  click(L"10");
  EXPECT_EQ(room.sends.back().first, 2);
  host.panel.UpdateRecipient(bob, false, false);  // bob left
  EXPECT_EQ(host.panel.GetSelectedRecipient(), -1);
  // A typed count is sent as it stands; an empty or non-numeric one sends nothing.
  host.panel.QuantityEdit().SetWindowText(L"7");
  ::SendMessageW(host.panel.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1001, EN_CHANGE),
                 reinterpret_cast<LPARAM>(host.panel.QuantityEdit().GetSafeHwnd()));
  click(L"520");
  EXPECT_EQ(room.sends.back().second.count, 7);
  const std::size_t sent = room.sends.size();
  host.panel.QuantityEdit().SetWindowText(L"abc");
  ::SendMessageW(host.panel.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1001, EN_CHANGE),
                 reinterpret_cast<LPARAM>(host.panel.QuantityEdit().GetSafeHwnd()));
  click(L"520");
  EXPECT_EQ(room.sends.size(), sent);
}

}  // namespace

int main(int argc, char** argv) {
  roomtest::EnsureApp();  // the client's folders under a home of the test's own
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
