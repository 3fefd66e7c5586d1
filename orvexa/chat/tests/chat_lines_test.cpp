// Chat lines headless: every builder's HTML for ordinary and hostile
// inputs, the routing in one- and two-window mode, the pane counters and
// resets, the answers to the own chat request.
#include <gtest/gtest.h>

#include <regex>

#include "Recording.h"
#include "chat/ChatText.h"
#include "chat/SpeakerLinks.h"

using namespace chat;
using namespace chat_test;

namespace {

// What must never come out of a builder from outside text: a tag the
// templates do not write, an event attribute, a script address, an added
// link key.
void ExpectInert(const std::wstring& html, const std::string& where) {
  // Only a "<" followed directly by a letter counts as a tag, so text escaped to &lt; and closing
  // tags are passed over. Group 2 is everything up to the next ">", and the checks below look only
  // there, not at the text between tags.
  static const std::wregex tag(L"<([a-zA-Z][a-zA-Z0-9]*)([^>]*)>");
  // The character before "on" must be the start, a blank, a quote or a slash. A word that merely
  // contains "on" is therefore not taken for an event, while x" onmouseover= is found through its
  // blank.
  static const std::wregex event(L"(^|[\\s\"'/])on[a-z]+\\s*=", std::regex::icase);
  for (auto it = std::wsregex_iterator(html.begin(), html.end(), tag); it != std::wsregex_iterator(); ++it) {
    std::wstring name = (*it)[1].str();
    for (auto& c : name) c = static_cast<wchar_t>(towlower(c));
    const std::wstring attrs = (*it)[2].str();
    // The name was put in lower case above, so a tag written as <ScRiPt> is caught by this list
    // too.
    for (const wchar_t* bad : {L"script", L"iframe", L"svg", L"object", L"embed", L"form"})
      EXPECT_NE(name, bad) << where << ": <" << platform::ToUtf8(name) << "> in " << platform::ToUtf8((*it)[0].str());
    EXPECT_FALSE(std::regex_search(attrs, event)) << where << ": " << platform::ToUtf8((*it)[0].str());
    static const std::wregex scriptAddress(L"(href|src)\\s*=\\s*[\"']?\\s*(java|vb)script:", std::regex::icase);
    EXPECT_FALSE(std::regex_search(attrs, scriptAddress)) << where << ": " << platform::ToUtf8((*it)[0].str());
    // This and the next check are plain searches for pieces of kHostile: src=x from the second
    // entry, &userid=999 from the fourth. If those entries change, these two strings must change
    // with them.
    EXPECT_EQ(attrs.find(L"src=x"), std::wstring::npos) << where << ": " << platform::ToUtf8((*it)[0].str());
    EXPECT_EQ(attrs.find(L"&userid=999"), std::wstring::npos) << where << ": " << platform::ToUtf8((*it)[0].str());
  }
}

// The entries aim at different places of a line: plain text, the end of a quoted attribute ("> and
// '>), an unquoted value that one blank ends, an extra link key, and an address. The test feeds
// each entry in as name, text, card and room type alike.
const wchar_t* const kHostile[] = {
    L"<script>alert(1)</script>",    L"<img src=x onerror=alert(1)>", L"\"><b>x</b>",
    L"x&userid=999&nick=y",          L"a b onmouseover=alert(1)",     L"javascript:alert(1)",
    L"<iframe src=//evil></iframe>", L"<svg onload=alert(1)>",        L"'><script>",
};

CString RichText(const wchar_t* message) {
  LOGFONTW font{};
  font.lfHeight = 14;
  font.lfWeight = 400;
  // wcscpy checks no length, so the name and its terminator must fit into lfFaceName.
  wcscpy(font.lfFaceName, L"宋体");
  return BuildChatRichText(message, font, RGB(0, 0, 0));
}

// The default sender name belongs to no member of the fixture. A line that shows 小明 for sender
// 1002 thus proves that the nick came from the room's user table and not from the message. The
// fixed time keeps the lines equal from run to run.
ChatMessage Message(std::int64_t sender, std::int64_t target, std::uint32_t kind, const wchar_t* text,
                    const wchar_t* name = L"路人") {
  ChatMessage m;
  m.senderId = sender;
  m.targetId = target;
  m.kind = kind;
  m.time = 1700000000;
  m.senderName = name;
  m.text = RichText(text);
  return m;
}

class Chat : public ::testing::Test {
 protected:
  void SetUp() override {
    // With 1001 as the own id, sender 1001 means an own line and target 1001 a line to the user.
    // 1002 and 1003 are the other members, and any further id is outside the table unless a test
    // adds it.
    room.ownId = 1001;
    room.Add(1001, L"我自己");
    room.Add(1002, L"小明");
    room.Add(1003, L"小红");
  }
  // The controller is built from these two objects, so they must stay declared before it: members
  // are constructed in declaration order and destroyed in reverse.
  RecordingRoom room;
  RecordingPanels panels;
  ChatController chat{room, panels};
};

}  // namespace

TEST(ChatText, OneEscapingPathForEveryOutsideText) {
  // One input covers all the characters with a replacement, the blank included. The entities just
  // written are not escaped again: "<" gives &lt; and not &amp;lt;.
  EXPECT_EQ(EscapeText(L"<a href=\"x\">&").str(), L"&lt;a&nbsp;href=&quot;x&quot;&gt;&amp;");
  // A link value can neither add a key nor end the unquoted attribute.
  const std::wstring v = LinkValue(L"a&userid=6 x\"y>").str();
  // Only the forbidden characters are checked, so the test does not fix how LinkValue encodes
  // them.
  EXPECT_EQ(v.find_first_of(L"&= \"<>"), std::wstring::npos) << platform::ToUtf8(v);
  // A colour is "#" with six hex digits and keeps its case. The values below, among them seven
  // digits, a "g" and the empty string, give the fallback passed as second argument.
  EXPECT_EQ(SafeColour(L"#12aBcD").str(), L"#12aBcD");
  for (const wchar_t* bad : {L"red", L"#1234567", L"#12345g", L"\" onclick=\"x", L""})
    EXPECT_EQ(SafeColour(bad, L"#000000").str(), L"#000000") << platform::ToUtf8(bad);
  EXPECT_EQ(SafeFileName(L"gold-card_2").str(), L"gold-card_2");
  // A name with a forbidden character is refused as a whole and comes back empty; it is not
  // cleaned up into another file name.
  for (const wchar_t* bad : {L"../x", L"a b", L"x'y", L"a/b", L"c\"d"}) EXPECT_TRUE(SafeFileName(bad).IsEmpty());
  // Blanks go first, then the cut to 10 characters. The other order would spend two of the ten on
  // the leading blanks and leave only 01234567.
  EXPECT_EQ(ShownNick(L"  0123456789abc ").str(), L"0123456789");
}

TEST(ChatText, PicturesBecomeAddressesThePageLoads) {
  struct Case {
    const wchar_t* picture;
    const wchar_t* src;
  };
  const Case cases[] = {
      {L"/opt/m v/head/Mayor.gif", L"file:///opt/m%20v/head/Mayor.gif"},  // a path, as the room's lookups give
      {L"file:////opt/m v/head/1.gif", L"file:///opt/m%20v/head/1.gif"},  // an address of the older form
      {L"file:///opt/m%20v/a%23b.gif", L"file:///opt/m%20v/a%23b.gif"},   // already one of ours
      {L"http://pics.example/7.gif?a=1&b=2", L"http://pics.example/7.gif?a=1&amp;b=2"},
      {L"", L""},
  };
  // The third case shows that encoding is not applied twice: %20 stays and does not become %2520.
  // In the web address only the "&" changes, to &amp;, because the result is written into HTML.
  for (const Case& c : cases) EXPECT_EQ(PictureUrl(c.picture).str(), c.src) << platform::ToUtf8(c.picture);
  // In a style's url() too: nothing of a folder name can end the address.
  EXPECT_EQ(FileUrl(L"/it's (1)/\"x\"/b.png").str(), L"file:///it%27s%20%281%29/%22x%22/b.png");
}

TEST_F(Chat, PublicLineHeadsAndTypesByCase) {
  // Another member to everybody: 10297, uncoloured stamp, type 0.
  chat.OnChatMessage(Message(1002, 0, kChatPublic, L"大家好"));
  // ASSERT rather than EXPECT, here and before other indexed reads: it leaves the test, so
  // lines[0] is not read from an empty vector.
  ASSERT_EQ(panels.publicView.lines.size(), 1u);  // two-window mode: public view
  const std::wstring line = panels.publicView.lines[0].html.str();
  EXPECT_EQ(panels.publicView.lines[0].type, CHATLINE_PUBLIC);
  EXPECT_NE(line.find(L"对 所有人"), std::wstring::npos);
  EXPECT_NE(line.find(L"?userid=1002&nick=小明&"), std::wstring::npos);
  // The stamp's font tag closes right after the size. The own line below has a color attribute in
  // that place, which is how the two stamps are told apart.
  EXPECT_NE(line.find(L"<font style=\"font-size:13px\">&nbsp;"), std::wstring::npos);
  EXPECT_NE(line.find(L"大家好"), std::wstring::npos);
  EXPECT_EQ(line.find(L"</br>&nbsp;&nbsp;&nbsp;&nbsp;"), std::wstring::npos) << "no break in two-window mode";

  // Own line to everybody: 10298, blue stamp, type 16 (secondary pane).
  panels.Reset();
  chat.OnChatMessage(Message(1001, 0, kChatPublic, L"我来了"));
  ASSERT_EQ(panels.secondary.lines.size(), 1u);
  EXPECT_EQ(panels.secondary.lines[0].type, CHATLINE_PUBLIC_MINE);
  EXPECT_NE(panels.secondary.lines[0].html.Find(L"您 对 所有人"), -1);
  EXPECT_NE(panels.secondary.lines[0].html.Find(L"color=\"#0090FF\">&nbsp;"), -1);

  // bChatPublic hides public chat between others; single-window mode breaks heads.
  panels.Reset();
  // True means hide. The line from 1002 to 1003 is dropped because neither of them is the own id;
  // the flag must be cleared again before the same message is sent to test the single-window head.
  room.settings.chatPublic = true;
  chat.OnChatMessage(Message(1002, 1003, kChatPublic, L"hi"));
  EXPECT_TRUE(panels.AllText().empty());
  room.settings.chatPublic = false;
  room.settings.twoWindowMode = false;
  chat.OnChatMessage(Message(1002, 1003, kChatPublic, L"hi"));
  ASSERT_EQ(panels.secondary.lines.size(), 1u) << "type 0 goes to the secondary pane in single-window mode";
  EXPECT_NE(panels.secondary.lines[0].html.Find(L"</br>&nbsp;&nbsp;&nbsp;&nbsp;"), -1);
  // The chat view receives every routed line.
  EXPECT_EQ(panels.chatView.lines.size(), 1u);
}

TEST_F(Chat, LineToMeFlashesAndRepliesOrSendsTheBlockingNotice) {
  // A non-empty text switches the automatic reply on, so it has to be set before the message
  // arrives.
  room.autoReply = L"我不在";
  chat.OnChatMessage(Message(1002, 1001, kChatPublic, L"在吗"));
  EXPECT_EQ(room.flashes, 1);
  ASSERT_EQ(room.sent.size(), 1u) << "the automatic reply";
  EXPECT_EQ(room.sent[0].record.targetId, 1002);
  // at(0) throws when there are no extras, which the test framework reports as a failure;
  // operator[] would be undefined behaviour.
  EXPECT_EQ(room.sent[0].record.extras.at(0).name, u"autoreply");
  EXPECT_NE(panels.secondary.Text().find(L"对 您"), std::wstring::npos);

  // A blocked member: no line, the blocking notice instead (own level above 2).
  panels.Reset();
  // panels.Reset() does not touch what the room recorded, so the earlier reply must be removed for
  // the count of one below to mean the notice.
  room.sent.clear();
  room.blocked.push_back(1003);
  chat.OnChatMessage(Message(1003, 1001, kChatPublic, L"骚扰"));
  EXPECT_TRUE(panels.AllText().empty());
  // Exactly one record, although autoReply is still set: a blocked sender gets the notice and no
  // automatic reply on top.
  ASSERT_EQ(room.sent.size(), 1u);
  EXPECT_EQ(room.sent[0].record.kind, 1u);
  // The extra's name marks the record as a blocking notice and not an ordinary whisper of the same
  // kind. The next test but one feeds such a marked message back in.
  EXPECT_EQ(room.sent[0].record.extras.at(0).name, u"#FFFFF#");
  EXPECT_EQ(room.sent[0].cookie, 1003u);
}

TEST_F(Chat, AutoReplyLinesCarryTheStopLinkUntilHidden) {
  ChatMessage m = Message(1002, 1001, kChatPublic, L"自动");
  m.extras.emplace_back(L"AutoReply", L"1");
  chat.OnChatMessage(m);
  const std::wstring all = panels.AllText();
  EXPECT_NE(all.find(L"[自动回复]"), std::wstring::npos);
  EXPECT_NE(all.find(L"?AutoReply=yes"), std::wstring::npos);
  EXPECT_NE(all.find(L"qnv-once"), std::wstring::npos) << "greying is the page's behaviour";
  EXPECT_EQ(all.find(L"<script"), std::wstring::npos) << "no script in the line";
  panels.Reset();
  chat.HideAutoReplies();
  // The very same message as before, so HideAutoReplies() is the only thing that can have made the
  // difference.
  chat.OnChatMessage(m);
  EXPECT_TRUE(panels.AllText().empty());
}

TEST_F(Chat, WhisperLinesAndBlockingNotices) {
  chat.OnChatMessage(Message(1002, 1001, kChatAddressed, L"悄悄"));
  ASSERT_EQ(panels.secondary.lines.size(), 1u);
  EXPECT_EQ(panels.secondary.lines[0].type, CHATLINE_WHISPER);
  EXPECT_NE(panels.secondary.lines[0].html.Find(L"对 我"), -1);
  EXPECT_NE(panels.secondary.lines[0].html.Find(L"color=\"#7F7F7F\""), -1);

  // A blocking notice arriving: its text is shown as text to its target only.
  panels.Reset();
  ChatMessage notice = Message(1002, 1001, kChatAddressed, L"");
  // Assigned directly, past RichText(), because a notice arrives as bare HTML. Its words must
  // survive while its script tag must not.
  notice.text = L"<BR><dt><font color=red>1002(小明)已屏蔽对你的聊天</font></dt><script>x</script>";
  notice.extras.emplace_back(L"#FFFFF#", L"#FFFFF#");
  chat.OnChatMessage(notice);
  ASSERT_EQ(panels.secondary.lines.size(), 1u);
  EXPECT_NE(panels.secondary.lines[0].html.Find(L"已屏蔽对你的聊天"), -1);
  ExpectInert(panels.secondary.lines[0].html.str(), "blocking notice");
  panels.Reset();
  // Only the target changes, so the empty panes show that the target decides whether a notice is
  // displayed.
  notice.targetId = 1003;
  chat.OnChatMessage(notice);
  EXPECT_TRUE(panels.AllText().empty()) << "not ours: nothing";
}

TEST_F(Chat, HostileInputsThroughEveryLineBuilder) {
  // The panes are not reset inside the loop. Lines of all inputs pile up and one check at the end
  // covers them; its failure message prints the offending tag.
  room.settings.twoWindowMode = false;
  for (const wchar_t* bad : kHostile) {
    // A sender outside the user table with a hostile name and text.
    ChatMessage m = Message(5555, 0, kChatPublic, bad, bad);
    chat.OnChatMessage(m);
    m.kind = kChatAddressed;
    m.targetId = 1003;
    chat.OnChatMessage(m);
    // Members whose nick names are hostile.
    room.Add(6666, bad);
    chat.OnChatMessage(Message(6666, 1002, kChatPublic, bad));
    m = Message(6666, 0, kChatBulletin, bad);
    chat.OnChatMessage(m);
    // Horns: name, card name, room type from outside.
    m = Message(6666, 300, kChatAreaHorn, bad, bad);
    // A member's horn without a room record shows nothing, so without this entry the inputs would
    // not reach the card builder.
    m.rooms.push_back({5001, 1});
    m.extras.emplace_back(L"roomtype", bad);
    chat.OnChatMessage(m);
    m.kind = kChatBigHorn;
    // The message still carries its roomtype extra from the area horn, so the big horn is built
    // with both values from outside.
    m.extras.emplace_back(L"card", bad);
    chat.OnChatMessage(m);
    // System tips, notices, result texts.
    chat.Delivery().AddSystemTip(bad, bad);
    chat.Delivery().AddRoomNoticeList({CString(bad)}, CHATLINE_NOTICE_LIST);
  }
  // A chat text whose font fields are hostile.
  chat.OnChatMessage(Message(1002, 0, kChatPublic, L"x"));
  ChatMessage font = Message(1002, 0, kChatPublic, L"");
  // Written out by hand, since RichText() sets ordinary font fields. One field tries to end its
  // attribute with a quote, and the part between the ┣ marks offers a script address as a link.
  font.text = L"┃700┃┃0┃┃0┃┃0┃┃14┃┃x\" onmouseover=\"alert(1)┃┃hi┣javascript:alert(1)┣┃";
  chat.OnChatMessage(font);
  ExpectInert(panels.AllText(), "all builders");
  // ExpectInert() also passes on empty text. These two checks make sure that lines were really
  // built.
  EXPECT_FALSE(panels.horn.lines.empty());
  EXPECT_FALSE(panels.publicView.lines.empty());
}

TEST_F(Chat, IdsAreWholeSixtyFourBitValues) {
  // The value is 30064772074. Any step that narrows it to 32 bits yields 1002, and the line would
  // then name 小明.
  const std::int64_t big = (std::int64_t(7) << 32) | 1002;  // low 32 bits equal to 1002
  room.Add(big, L"大号");
  chat.OnChatMessage(Message(big, 0, kChatPublic, L"hello"));
  const std::wstring line = panels.publicView.Text();
  EXPECT_NE(line.find(L"userid=" + std::to_wstring(big) + L"&nick=大号"), std::wstring::npos);
  EXPECT_EQ(line.find(L"小明"), std::wstring::npos) << "not confused with the member of the same low bits";

  // The answer's cookie names the addressed member whole.
  chat.OnChatMessageRes(static_cast<std::int32_t>(0x80140004), static_cast<std::uint64_t>(big));
  ASSERT_FALSE(room.removed.empty());
  // The 0x80140004 answer takes the addressed member out of the room's list. With a shortened
  // cookie, 1002 would have been removed and the lookup below would find nobody.
  EXPECT_EQ(room.removed.back(), big);
  EXPECT_EQ(room.FindUser(1002)->nickname.str(), L"小明");
}

// Result 0 is silent. A failure becomes one system line that goes to the secondary pane and the
// chat view.
TEST_F(Chat, AnswersOfTheOwnChatRequest) {
  chat.OnChatMessageRes(0, 0);
  EXPECT_TRUE(panels.AllText().empty());
  chat.OnChatMessageRes(static_cast<std::int32_t>(0x80140007), 0);
  ASSERT_EQ(panels.chatView.lines.size(), 1u);
  ASSERT_EQ(panels.secondary.lines.size(), 1u);
  EXPECT_TRUE(panels.publicView.lines.empty()) << "not in the public view";
  EXPECT_NE(panels.secondary.lines[0].html.Find(L"您聊天的频率过快！"), -1);
  EXPECT_EQ(panels.secondary.lines[0].type, CHATLINE_SYSTEM);
  panels.Reset();
  chat.OnChatMessageRes(static_cast<std::int32_t>(0x80140001), 0);
  EXPECT_NE(panels.secondary.Text().find(L"您被禁言了"), std::wstring::npos);
  panels.Reset();
  // Even a code from outside the 0x8014 group used above gives a line under the system heading, so
  // the user sees that something failed.
  chat.OnChatMessageRes(static_cast<std::int32_t>(0x80EEEEEE), 0);
  EXPECT_NE(panels.secondary.Text().find(L"[系统消息]"), std::wstring::npos);
}

TEST_F(Chat, KindsAndTheCardTextFilter) {
  // Nothing is checked right after this message and the next. The count of one further down covers
  // them: if kind 9 or 5 had added a public line, it would be higher.
  chat.OnChatMessage(Message(1002, 0, 9, L"x"));
  chat.OnChatMessage(Message(1002, 0, 5, L"x"));
  ChatMessage card = Message(1002, 0, kChatPublic, L"");
  card.text = L"{\"avatar\":1,\"smallurl\":2}";
  chat.OnChatMessage(card);
  EXPECT_EQ(panels.publicView.lines.size(), 1u) << "without isRead the text shows";
  // Same text plus the isRead key, and now the message is dropped: the count stays at one. The
  // first two keys alone do not make it a card.
  card.text = L"{\"avatar\":1,\"smallurl\":2,\"isRead\":0}";
  chat.OnChatMessage(card);
  EXPECT_EQ(panels.publicView.lines.size(), 1u);
}

TEST_F(Chat, BulletinsAndHorns) {
  // Another member's bulletin hidden by bTempNotice; the own one shown.
  room.settings.tempNotice = true;
  chat.OnChatMessage(Message(1002, 0, kChatBulletin, L"公告"));
  EXPECT_TRUE(panels.AllText().empty());
  chat.OnChatMessage(Message(1001, 0, kChatBulletin, L"<dt>我的公告</dt>"));
  ASSERT_EQ(panels.secondary.lines.size(), 1u) << "two-window mode: the secondary pane";
  EXPECT_EQ(panels.secondary.lines[0].type, CHATLINE_SHOUT);
  EXPECT_NE(panels.secondary.lines[0].html.Find(L"<span>"), -1);
  EXPECT_NE(panels.secondary.lines[0].html.Find(L"margin-left:2em"), -1);

  // A VIP area horn shows nothing; a system big horn plays and shows a card.
  ChatMessage vip = Message(1002, 300, kChatAreaHorn, L"x");
  // The room record is given so that the empty strip below can only come from the vipflag extra
  // and not from a missing room.
  vip.rooms.push_back({5001, 0});
  vip.extras.emplace_back(L"vipflag", L"1");
  chat.OnChatMessage(vip);
  EXPECT_TRUE(panels.horn.lines.empty());
  // Sender 0 is the system. This horn has no room record and still gets its card, unlike the
  // member's area horn at the end of the test.
  chat.OnChatMessage(Message(0, 0, kChatBigHorn, L"系统广播内容"));
  EXPECT_EQ(room.hornSounds, 1);
  ASSERT_EQ(panels.horn.lines.size(), 1u);
  // True mutes: the sound count stays at one while the card is still added.
  room.settings.broadSound = true;
  ChatMessage horn = Message(1002, 300, kChatBigHorn, L"x┃R┃进来玩");
  // The room id is 8589934597, which 32 bits would cut to 5. The link in the card must carry it
  // whole.
  horn.rooms.push_back({(std::int64_t(1) << 33) + 5, 1});
  horn.extras.emplace_back(L"card", L"gold");
  chat.OnChatMessage(horn);
  EXPECT_EQ(room.hornSounds, 1) << "muted";
  ASSERT_EQ(panels.horn.lines.size(), 2u);
  const std::wstring card = panels.horn.lines[1].html.str();
  EXPECT_NE(card.find(L"[进入房间]"), std::wstring::npos) << "the room mark after the first character";
  EXPECT_NE(card.find(L"?roomid=" + std::to_wstring((std::int64_t(1) << 33) + 5)), std::wstring::npos);
  EXPECT_NE(card.find(L"gold_1.jpg"), std::wstring::npos);
  EXPECT_NE(card.find(L"全区喇叭"), std::wstring::npos);
  // Without a room record a horn shows nothing.
  chat.OnChatMessage(Message(1002, 300, kChatAreaHorn, L"x"));
  EXPECT_EQ(panels.horn.lines.size(), 2u);
}

TEST(ChatDelivery, HornStripResetsAtTheFiftyFirstLineOverAllRooms) {
  // The counter is shared by all deliveries in the process and keeps what earlier tests left.
  // Without this the reset would come at a line that depends on the test order.
  ChatDelivery::HornCounter() = 0;
  RecordingRoom a, b;
  RecordingPanels pa, pb;
  ChatDelivery da(a, pa), db(b, pb);
  for (int i = 0; i < 30; ++i) da.AddChatLine(L"a", CHATLINE_HORN);
  for (int i = 0; i < 20; ++i) db.AddChatLine(L"b", CHATLINE_HORN);
  EXPECT_EQ(pa.horn.resets + pb.horn.resets, 0);
  // 30 and 20 lines make 50, so this is the 51st. The strip that receives it is cleared, though it
  // held only 20 lines itself; the other room's strip keeps its 30.
  db.AddChatLine(L"b51", CHATLINE_HORN);
  EXPECT_EQ(pb.horn.resets, 1);
  EXPECT_EQ(pa.horn.resets, 0);
  ASSERT_EQ(b.posts.size(), 1u);
  EXPECT_EQ(std::get<1>(b.posts[0]), 77u);
  EXPECT_EQ(ChatDelivery::HornCounter(), 0) << "counting starts again for both";
  // Type 8 is a winning box on the strip, with its padding.
  da.AddChatLine(L"win", CHATLINE_WINNING, 5);
  EXPECT_NE(pa.horn.lines.back().html.Find(L"padding:5px"), -1);
  // The line that caused the reset was not counted, which left 0; this winning box is the first
  // counted one and shares the horns' counter.
  EXPECT_EQ(ChatDelivery::HornCounter(), 1);
}

TEST(ChatDelivery, GiftLinesAndEmptyLines) {
  RecordingRoom room;
  RecordingPanels panels;
  ChatDelivery d(room, panels);
  d.AddChatLine(L"", CHATLINE_PUBLIC);
  d.AddSystemMessage(L"");
  d.AddRoomNoticeList({}, CHATLINE_NOTICE_LIST);
  EXPECT_TRUE(panels.AllText().empty());
  d.AddSystemTip(L"", kSystemTipColour);
  EXPECT_EQ(panels.publicView.lines.size(), 1u) << "an empty tip still shows";
  EXPECT_EQ(panels.publicView.lines[0].type, CHATLINE_NOTICE);

  room.settings.twoWindowMode = true;
  // With the pane missing, an own gift line in two-window mode is dropped and not diverted.
  panels.haveSecondary = false;
  d.AddChatLine(L"mine", CHATLINE_GIFT_MINE);
  EXPECT_TRUE(panels.publicView.gift.lines.empty()) << "two-window mode: never the gift pane";
  panels.haveSecondary = true;
  d.AddChatLine(L"mine", CHATLINE_GIFT_MINE);
  // One line and not two: the gift line sent while the pane was missing was not kept for later.
  ASSERT_EQ(panels.secondary.lines.size(), 1u);
  EXPECT_EQ(panels.secondary.lines[0].html.str(), L"mine") << "unwrapped";
  room.settings.twoWindowMode = false;
  d.AddChatLine(L"mine2", CHATLINE_GIFT_MINE);
  ASSERT_EQ(panels.publicView.gift.lines.size(), 1u);
  EXPECT_EQ(panels.publicView.gift.lines[0].html.str(), L"mine2");

  // A hidden room passes the hidden flag on.
  room.shown = false;
  // The line is still delivered while the room is hidden. The flag tells the pane not to scroll
  // for it, as the public view test shows.
  d.AddChatLine(L"x", CHATLINE_SYSTEM);
  EXPECT_TRUE(panels.secondary.lines.back().hidden);
}

// The program's skin folder has no trailing "/" (the tests' folders have
// one): the lucky lines' background joins it with one "/" either way.
TEST(ChatDelivery, LuckyLinesNameTheirPictureInTheSkinFolder) {
  for (const wchar_t* folder : {L"/r/skin/skin_blue", L"/r/skin/skin_blue/"}) {
    for (const auto& [type, picture] :
         {std::pair{CHATLINE_LUCK, L"luck.jpg"}, std::pair{CHATLINE_LUCK2, L"luck2.jpg"}}) {
      // New objects in each round, so the text searched below holds only the line of this type and
      // folder.
      RecordingRoom room;
      RecordingPanels panels;
      ChatDelivery d(room, panels, folder);
      d.AddChatLine(L"x", type);
      const std::wstring text = panels.AllText();
      // The full address is compared, so both a missing and a doubled "/" after skin_blue fail.
      EXPECT_NE(text.find(std::wstring(L"url('file:///r/skin/skin_blue/ChatRoomH/") + picture + L"')"),
                std::wstring::npos)
          << folder << ": " << text;
    }
  }
}

TEST(ChatDelivery, NoticeListCutsAtTheLastMarkAndEscapes) {
  RecordingRoom room;
  RecordingPanels panels;
  room.settings.twoWindowMode = true;
  ChatDelivery d(room, panels, L"/skin/");
  const CString mark = kNoticeCutMark;
  // The first notice is cut at its last mark: "y" goes, "abc", the inner mark and "x" stay. The
  // second has only blanks before its mark and yields no item. The third has no mark, loses its
  // line end and is escaped.
  d.AddRoomNoticeList({CString(L"abc") + mark + L"x" + mark + L"y", CString(L"   ") + mark + L"z", L"<b>通知</b>\r\n"},
                      CHATLINE_NOTICE_LIST);
  // The head, then the list with its items as one line: a list opened by
  // one line and closed by another would hold no items in the page.
  ASSERT_EQ(panels.secondary.lines.size(), 2u);
  const CString& list = panels.secondary.lines[1].html;
  const int open = list.Find(L"<ul");
  const int first = list.Find(CString(L"<li><font style=\"font-size:13px\">abc") + mark + L"x</font></li>");
  const int second = list.Find(L"<li><font style=\"font-size:13px\">&lt;b&gt;通知&lt;/b&gt;</font></li>");
  const int close = list.Find(L"</ul>");
  // Find() gives -1 for a missing piece. Checking open >= 0 is enough, because each later position
  // must be larger than the one before it.
  EXPECT_TRUE(open >= 0 && open < first && first < second && second < close) << list.str().size();
  EXPECT_EQ(list.Find(L"z</font>"), -1);
  // Escaped once: a blank is a blank, an entity the notice wrote shows as
  // written.
  d.AddRoomNoticeList({L"a b &nbsp;"}, CHATLINE_NOTICE_LIST);
  EXPECT_NE(panels.secondary.lines.back().html.Find(L">a&nbsp;b&nbsp;&amp;nbsp;</font>"), -1);
  // Nothing left of any notice: the head alone.
  d.AddRoomNoticeList({L"  ", CString(L"\r\n") + mark}, CHATLINE_NOTICE_LIST);
  // back() is the last line added by this call. Had an empty list followed the head, it would be
  // found here.
  EXPECT_EQ(panels.secondary.lines.back().html.Find(L"<ul"), -1);
}

TEST(ChatRouting, EveryTypeInBothModes) {
  struct Row {
    int type;
    RouteTarget two, one;
  };
  using R = RouteTarget;
  // Columns are type, two-window and single-window target. Types 0, 3 and 12 move from the public
  // view to the secondary pane in single-window mode, 2 and 4 move the other way, and the rest
  // stay. The last two rows show that a value without a route is dropped.
  const Row rows[] = {{0, R::PublicView, R::SecondaryPane},
                      {1, R::SecondaryPane, R::SecondaryPane},
                      {2, R::SecondaryPane, R::PublicView},
                      {3, R::PublicView, R::SecondaryPane},
                      {4, R::SecondaryPane, R::PublicView},
                      {5, R::PublicView, R::PublicView},
                      {6, R::SecondaryPane, R::SecondaryPane},
                      {8, R::Dropped, R::Dropped},
                      {9, R::PublicView, R::PublicView},
                      {10, R::SecondaryPane, R::SecondaryPane},
                      {11, R::PublicView, R::PublicView},
                      {12, R::PublicView, R::SecondaryPane},
                      {13, R::SecondaryPane, R::SecondaryPane},
                      {14, R::WebPageOrSecondary, R::WebPageOrSecondary},
                      {15, R::Dropped, R::Dropped},
                      {16, R::SecondaryPane, R::SecondaryPane},
                      {17, R::Dropped, R::Dropped},
                      {-1, R::Dropped, R::Dropped}};
  for (const Row& r : rows) {
    EXPECT_EQ(RouteOf(r.type, true), r.two) << r.type;
    EXPECT_EQ(RouteOf(r.type, false), r.one) << r.type;
  }
  // Through the delivery: every routed line reaches the chat view as well.
  RecordingRoom room;
  RecordingPanels panels;
  ChatDelivery d(room, panels);
  room.settings.twoWindowMode = false;
  d.AddChatLine(L"n", CHATLINE_NOTICE_LIST);
  EXPECT_EQ(panels.secondary.lines.size(), 1u);
  EXPECT_EQ(panels.chatView.lines.size(), 1u);
  panels.haveChatView = false;
  // RouteOf() answers Dropped for type 8, yet the line reaches the horn strip: the delivery
  // handles it apart from the routing table.
  d.AddChatLine(L"x", 8);
  EXPECT_EQ(panels.horn.lines.size(), 1u) << "type 8 is the winning box on the horn strip";
}

// ---- pane counters ----

TEST(PaneCounters, PublicViewResetsAtTheTwoHundredFirstLine) {
  // The pane numbers come back as WPARAM in the posts below, 16 for the public pane and 18 for the
  // second, so they must differ.
  RecordingPane pub(16), gift(17), second(18);
  PublicViewModel view(pub, gift, second);
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> posts;
  view.SetOwner([&](UINT m, WPARAM w, LPARAM l) { posts.emplace_back(m, w, l); });
  view.ResetPanes(3);
  second.visible = false;
  // Content() leaves the head lines out, so exactly the 200 appended lines are counted and the
  // limit is reached but not passed.
  for (int i = 1; i <= 200; ++i) view.AppendPublic(CString(std::to_wstring(i)), 0, false);
  EXPECT_EQ(pub.Content(), 200);
  EXPECT_TRUE(posts.empty());
  view.AppendPublic(L"201", 0, false);
  EXPECT_EQ(pub.clears, 1);
  EXPECT_EQ(pub.Content(), 1) << "the head and that one line";
  EXPECT_EQ(pub.lines.back().str(), L"201");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(std::get<0>(posts[0]), WM_USER + 123u);
  EXPECT_EQ(std::get<1>(posts[0]), 16u);
  EXPECT_TRUE(second.lines.size() == 2u) << "the second pane only with the split display";

  // Second pane: types 0, 2, 11 only, reset at its 101st line.
  second.visible = true;
  for (int t : {1, 3, 5, 13, 16}) view.AppendPublic(L"no", t, false);
  EXPECT_EQ(second.Content(), 0);
  // Types 11 and 2 alternate and share one count, 50 each.
  for (int i = 0; i < 100; ++i) view.AppendPublic(L"s", i % 2 ? 2 : 11, false);
  EXPECT_EQ(second.Content(), 100);
  view.AppendPublic(L"s101", 0, false);
  EXPECT_EQ(second.Content(), 1);
  // The public pane got these lines too, but only about a hundred since its reset, so the last
  // post can only be the second pane's.
  EXPECT_EQ(std::get<1>(posts.back()), 18u);

  // Hidden lines do not scroll; visible ones do while auto-scroll is on.
  const int scrolls = pub.scrolls;
  view.AppendPublic(L"h", 0, true);
  EXPECT_EQ(pub.scrolls, scrolls);
  // Automatic scrolling and the scroll button are two separate flags; switching the first off must
  // leave the second as it was.
  view.SetAutoScroll(false);
  view.AppendPublic(L"v", 0, false);
  EXPECT_EQ(pub.scrolls, scrolls);
  EXPECT_TRUE(view.ScrollOn()) << "the scroll button keeps its flag";
  view.ToggleScroll();
  EXPECT_FALSE(view.ScrollOn());
}

TEST(PaneCounters, GiftPaneCountsOverAllRoomsAndOnlyWhenSplit) {
  PublicViewModel::GiftCounter() = 0;
  RecordingPane p1, g1, s1, p2, g2, s2;
  PublicViewModel a(p1, g1, s1), b(p2, g2, s2);
  // Outside the split display the line is neither shown nor counted. Had it been counted, the 100
  // lines below would already pass the limit and cause a clear too early.
  a.AppendGift(L"x");
  EXPECT_TRUE(g1.lines.empty());
  a.ToggleSplit(false);
  b.ToggleSplit(false);
  for (int i = 0; i < 60; ++i) a.AppendGift(L"a");
  for (int i = 0; i < 40; ++i) b.AppendGift(L"b");
  EXPECT_EQ(g1.clears + g2.clears, 0);
  b.AppendGift(L"b101");
  EXPECT_EQ(g2.clears, 1);
  EXPECT_EQ(s2.clears, 1) << "the gift and the second pane";
  EXPECT_TRUE(g2.enabled) << "enabled again at once";
  EXPECT_EQ(g1.clears, 0);
}

TEST(PaneCounters, ZoomAlternatesBetweenMinimumAndMaximum) {
  RecordingPane p, g, s;
  PublicViewModel view(p, g, s);
  view.InitGiftZoom(90, 230);
  view.Zoom();
  EXPECT_EQ(view.GiftHeight(), 90) << "only in the split display";
  view.ToggleSplit(false);
  // Dragging does not disturb the alternation: after +37 the next zoom still goes to 230, and
  // after -50 to 90. The zoom refused before the split did not count as a turn either.
  view.SplitterMoved(37);
  view.Zoom();
  EXPECT_EQ(view.GiftHeight(), 230);
  view.SplitterMoved(-50);
  view.Zoom();
  EXPECT_EQ(view.GiftHeight(), 90);
  view.Zoom();
  EXPECT_EQ(view.GiftHeight(), 230);
}

TEST(PaneCounters, SecondaryPaneEveryTwoHundredTwoLinesAndPrivateLines) {
  RecordingPane full(1), priv(2);
  SecondaryPaneModel pane(full, priv);
  std::vector<UINT> posts;
  pane.SetOwner([&](UINT m, WPARAM, LPARAM) { posts.push_back(m); });
  pane.ResetViews(3);
  // Here 201 lines fit and the 202nd clears, one more than in the public view. The clear comes
  // before the write, so the 202nd line is the first of the new content.
  for (int i = 0; i < 201; ++i) pane.AppendHtml(L"x", 0, false);
  EXPECT_EQ(full.clears, 0);
  pane.AppendHtml(L"202", 0, false);
  EXPECT_EQ(full.clears, 1) << "a line after 201 counted lines";
  EXPECT_EQ(full.lines.back().str(), L"202");
  for (int i = 0; i < 201; ++i) pane.AppendHtml(L"x", 0, false);
  EXPECT_EQ(full.clears, 1);
  pane.AppendHtml(L"x", 0, false);
  EXPECT_EQ(full.clears, 2) << "then every 202 lines";
  // None of the type 0 lines went to the private pane; types 1 and 16 below do, besides the full
  // one.
  EXPECT_EQ(priv.Content(3), 0);
  pane.AppendHtml(L"w", 1, false);
  pane.AppendHtml(L"m", 16, false);
  EXPECT_EQ(priv.Content(3), 2);
  EXPECT_TRUE(posts.empty());
  pane.TogglePrivateView();
  pane.AppendHtml(L"w", 1, false);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0], WM_USER + 168u);
  // Clearing the public lines adds the notice list again only in the
  // single display outside layout 4.
  pane.ClearPublic(true, 1);
  pane.ClearPublic(false, 4);
  // Neither the split display nor layout 4 posted anything; the one post is still that of the
  // private line.
  EXPECT_EQ(posts.size(), 1u);
  pane.ClearPublic(false, 1);
  EXPECT_EQ(posts.back(), WM_USER + 223u);
}

TEST(PaneCounters, ChatViewCountsOverAllRooms) {
  ChatViewModel::Counter() = 0;
  RecordingPane a1, m1, a2, m2;
  ChatViewModel one(a1, m1), two(a2, m2);
  for (int i = 0; i < 60; ++i) one.AppendHtml(L"x", 0, false);
  for (int i = 0; i < 39; ++i) two.AppendHtml(L"x", 0, false);
  EXPECT_EQ(a2.clears, 0);
  // 60 and 39 lines make 99. The 100th clears its own view first and is then written, so it is not
  // lost.
  two.AppendHtml(L"100th", 0, false);
  EXPECT_EQ(a2.clears, 1);
  EXPECT_EQ(a2.lines.back().str(), L"100th");
  EXPECT_TRUE(m1.lines.empty() && m2.lines.empty()) << "my messages get no lines";
}

TEST(SpeakerLinks, BadgesByLevelMayorAndNames) {
  struct Room : RecordingRoom {
    // The override builds the picture's path from the level code, so the file name found in a link
    // tells which code FormatUserLink() chose. A code of 0 or less has no picture.
    CString LevelPicture(std::int64_t code, CString* base) const override {
      base->Empty();
      return code > 0 ? CString(L"/head/") + CString(std::to_wstring(code)) + L".png" : CString();
    }
  } room;
  // A reference to the entry in the room's table: the changes to u below are what the next call
  // formats.
  TUserData& u = room.Add(42, L"一个很长很长很长的名字啊");
  u.roomLevelIndex = 2;
  u.roomLevelCode = 150;
  u.lobbyLevelIndex = 22;
  u.lobbyLevelCode = 1500;
  CString link = FormatUserLink(room, u, L"#FF0000", false);
  EXPECT_NE(link.Find(L"/head/1500.png"), -1) << "lobby index 22 takes the lobby code";
  EXPECT_NE(link.Find(L"nick=一个很长很长很长的名字啊&"), -1) << "whole in the link";
  // The nick has 12 characters; the shown text stops after 的名 and the id follows, while the link
  // above keeps all twelve.
  EXPECT_NE(link.Find(L">一个很长很长很长的名(42)<"), -1) << "cut to 10 shown";
  EXPECT_NE(link.Find(L"style=\"color:#FF0000\""), -1);
  u.lobbyLevelIndex = 1;
  u.roomLevelIndex = 2;
  EXPECT_EQ(FormatUserLink(room, u, L"#0090FF", false).Find(L"<img"), -1) << "indexes below 3: no badge";
  u.roomLevelIndex = 19;
  // With the member unchanged, the room id alone picks the badge: 45000 gives the picture 1310,
  // 30000 the member's own room code 150.
  room.roomId = 45000;
  EXPECT_NE(FormatUserLink(room, u, L"#0090FF", false).Find(L"/head/1310.png"), -1);
  room.roomId = 30000;
  EXPECT_NE(FormatUserLink(room, u, L"#0090FF", false).Find(L"/head/150.png"), -1);
  // The mayor is held as text and matches the id 42. The last argument, true in the next call,
  // puts 您 in place of the nick.
  room.mayor = L"42";
  link = FormatUserLink(room, u, L"#0090FF", true);
  EXPECT_NE(link.Find(L"Mayor.gif"), -1);
  EXPECT_NE(link.Find(L">您<"), -1);
  EXPECT_EQ(FormatUserLink(room, u, L"\" onclick=\"x", false).Find(L"onclick"), -1) << "colours are validated";
}

TEST(KeywordMasking, GroupsEntriesAndOther) {
  KeywordData data;
  // Words of a pair are masked only when the text holds both keys. In the first row 买 and 号 both
  // occur, so 卖号 and 代练 become four stars, one per character. An inner key "other" asks for the
  // outer key alone, and "other" twice applies to every text.
  data[L"买"][L"号"] = {L"卖号", L"代练"};
  data[L"买"][L"other"] = {L"外挂"};
  data[L"other"][L"other"] = {L"脏话"};
  data[L"赌"][L"other"] = {L"赌场"};
  struct Row {
    const wchar_t *in, *out;
  } rows[] = {
      {L"我要买号卖号代练", L"我要买号****"},
      {L"买点外挂外挂", L"买点****"},
      {L"卖号外挂", L"卖号外挂"},  // the group key is absent: nothing of the group
      {L"说脏话脏话", L"说****"},
      {L"赌场", L"赌场"},  // the key 赌 occurs inside 赌场: masked as a whole word
      {L"", L""},
  };
  // Replaces the fifth row's expected text before the loop runs: 赌场 contains its own key 赌, so the
  // whole word becomes two stars.
  rows[4].out = L"**";
  for (const Row& r : rows) EXPECT_EQ(FilterKeywords(&data, r.in, L'*').str(), r.out) << platform::ToUtf8(r.in);
  // Without keyword data the text comes back unchanged.
  EXPECT_EQ(FilterKeywords(nullptr, L"卖号", L'*').str(), L"卖号");
}
