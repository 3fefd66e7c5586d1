// Sending and speaking rules with an injectable clock, faces and their
// codes and length rules, the face catalogue and recent faces, stock
// phrases, colour words, the font bar's lists and the toolbar's geometry.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <util/EncryptedFileBuffer.h>

#include "Recording.h"
#include "chat/ColorWords.h"
#include "chat/Faces.h"
#include "chat/InputLogic.h"

using namespace chat;
using namespace chat_test;

namespace {

// Tests the chat's input side without a window or a server. The sending tests run a ChatController
// against the recording room and panels and a clock that moves when a test moves it, so intervals
// are checked without waiting. Each step sets room fields, sends, then looks at the return value,
// the last sent record or the refusal text in the panels. The remaining tests call the parsers,
// lists and layout functions directly, using temporary folders or the resource folder of the build
// for files.
class FakeClock : public IChatClock {
 public:
  DWORD now = 100000;
  DWORD Now() const override { return now; }
};

// Googletest builds a new fixture for each test, so the time of the last chat and the recorded
// lines do not carry over from one test to the next.
class Sending : public ::testing::Test {
 protected:
  void SetUp() override {
    room.ownId = 1001;
    room.Add(1001, L"我", 0);  // a guest
    room.Add(1002, L"他", 5);
  }
  // Looks up by operator[], which would insert a blank user if 1001 were missing; SetUp has to add
  // it first.
  TUserData& Own() { return room.users[1001]; }
  // Holds the text of all panels since the last Reset(), so an earlier refusal is still found.
  // Checks in one test therefore look for different wordings or reset in between.
  CString Refusals() const { return CString(panels.AllText()); }
  FakeClock clock;
  RecordingRoom room;
  RecordingPanels panels;
  // Declared last because it is built from the three members above: they must exist before it and
  // outlive it.
  ChatController chat{room, panels, clock};
};

}  // namespace

TEST_F(Sending, GuestIntervalAndBothLimits) {
  EXPECT_EQ(chat.SendChatText(L"first", false), 1) << "the first text of a room is never held back";
  ASSERT_EQ(room.sent.size(), 1u);
  clock.now += 3000;
  EXPECT_EQ(chat.SendChatText(L"again", false), 0);
  EXPECT_NE(Refusals().Find(L"游客对话时间需要间隔5秒"), -1);
  // Brings the time since the first text to exactly 5000 ms, which is enough. The refused try at
  // 3000 ms did not restart the interval, or only 2000 ms would count here.
  clock.now += 2000;
  EXPECT_EQ(chat.SendChatText(L"again", false), 1);
  EXPECT_EQ(room.sent.size(), 2u);

  // Guests are held to both limits.
  panels.Reset();
  // The values are milliseconds, shown in the message as seconds: 8000 reads as 8. The 3000 ms
  // that pass next satisfy the guest limit of 2000, so the refusal can only come from the one for
  // registered users.
  room.site[L"GuestSpeakTimeLimit"] = L"2000";
  room.site[L"RegSpeakTimeLimit"] = L"8000";
  clock.now += 3000;
  EXPECT_EQ(chat.SendChatText(L"x", false), 0);
  EXPECT_NE(Refusals().Find(L"注册用户发言间隔8秒"), -1);
  // Refusals are prompt lines: chat view and secondary pane, type 13.
  ASSERT_EQ(panels.secondary.lines.size(), 1u);
  EXPECT_EQ(panels.secondary.lines[0].type, CHATLINE_SYSTEM);
  // A refusal is for the sender's eyes, so it must not turn up among the public lines.
  EXPECT_TRUE(panels.publicView.lines.empty());
}

TEST_F(Sending, LengthWhisperPointsTargetsAndConnection) {
  // Lifts the sender out of the guest level, whose shorter length limit would refuse the 500
  // characters below.
  Own().roomLevelIndex = 3;
  EXPECT_EQ(chat.SendChatText(CString(L'a', 500), false), 1);
  // Ten seconds rule out the speaking interval as the reason, which leaves the length: 500
  // characters pass, 501 do not.
  clock.now += 10000;
  EXPECT_EQ(chat.SendChatText(CString(L'a', 501), false), 0);
  EXPECT_NE(Refusals().Find(L"您输入文字太长"), -1);

  // Whisper mode: level 2 refused, level 3 with everybody sends a public line.
  panels.Reset();
  room.whisper = true;
  Own().roomLevelIndex = 2;
  EXPECT_EQ(chat.SendChatText(L"悄悄", false), 0);
  EXPECT_NE(Refusals().Find(L"立即拥有悄悄话功能"), -1);
  Own().roomLevelIndex = 3;
  room.target = -1;
  room.sent.clear();
  EXPECT_EQ(chat.SendChatText(L"悄悄", false), 1);
  ASSERT_EQ(room.sent.size(), 1u);
  EXPECT_EQ(room.sent[0].record.kind, 0u);
  // The room's -1 for everybody is sent as target 0, and the kind stays 0 although whisper mode is
  // on.
  EXPECT_EQ(room.sent[0].record.targetId, 0);

  // Negative points: public refused; whisper to a member goes out.
  room.whisper = false;
  Own().points = -5;
  // Moved once for both sends below: the refused public line does not use up the interval, so the
  // whisper can follow at the same clock time.
  clock.now += 10000;
  EXPECT_EQ(chat.SendChatText(L"x", false), 0);
  EXPECT_NE(Refusals().Find(L"贝壳值小于0"), -1);
  room.whisper = true;
  room.target = 1002;
  EXPECT_EQ(chat.SendChatText(L"x", false), 1);
  EXPECT_EQ(room.sent.back().record.kind, 1u);
  EXPECT_EQ(room.sent.back().record.targetId, 1002);
  // The cookie repeats the target id, which ties a send to the member it was meant for.
  EXPECT_EQ(room.sent.back().cookie, 1002u);
  // Put back so that the refusals further down cannot come from the points rule.
  Own().points = 0;

  // The chosen member left: refused from the input, redirected for a colour word.
  room.whisper = false;
  room.target = -2;
  clock.now += 10000;
  EXPECT_EQ(chat.SendChatText(L"x", false), 0);
  EXPECT_NE(Refusals().Find(L"已经离开房间"), -1);
  // The second argument marks a colour word. With the same departed target it goes out to
  // everybody as target 0 instead of being refused.
  EXPECT_EQ(chat.SendChatText(L"colorword=3&", true), 1);
  EXPECT_EQ(room.sent.back().record.targetId, 0);

  // Connection down: accepted, nothing sent, the clock of the last chat unchanged.
  room.target = -1;
  room.connected = false;
  // Both values are taken before the send, since the return value of 1 does not tell a sent text
  // from one dropped by a closed connection.
  const size_t sent = room.sent.size();
  const DWORD last = chat.LastChatTime();
  clock.now += 10000;
  EXPECT_EQ(chat.SendChatText(L"x", false), 1);
  EXPECT_EQ(room.sent.size(), sent);
  EXPECT_EQ(chat.LastChatTime(), last);
}

TEST_F(Sending, InvisibilityClosedChatsAndMasking) {
  Own().roomLevelIndex = 5;
  Own().visible = 0;
  EXPECT_EQ(chat.SendChatText(L"隐身", false), 1);
  EXPECT_EQ(room.sent.back().record.kind, 1u) << "an invisible user's public line goes out as kind 1";
  // Kind 1 does not prove a whisper to a member: here it comes with target 0, so the two fields
  // have to be read together.
  EXPECT_EQ(room.sent.back().record.targetId, 0);
  EXPECT_EQ(room.sent.back().record.senderName, u"我");
  Own().visible = 1;
  // The mirror case: the sender is visible again and the addressed member is not. Whisper mode is
  // still off, so the kind comes from the member's state.
  room.users[1002].visible = 0;
  room.target = 1002;
  clock.now += 10000;
  EXPECT_EQ(chat.SendChatText(L"x", false), 1);
  EXPECT_EQ(room.sent.back().record.kind, 1u) << "addressed to an invisible member";

  room.target = -1;
  room.rules.publicClosed = true;
  clock.now += 10000;
  EXPECT_EQ(chat.SendChatText(L"x", false), 0);
  EXPECT_NE(Refusals().Find(L"屏蔽公聊状态下"), -1);
  // Level 12 passes the closed public chat that stopped level 5. The clock need not move, because
  // the refusal before it sent nothing.
  Own().roomLevelIndex = 12;
  EXPECT_EQ(chat.SendChatText(L"x", false), 1);
  // Resets the whole rule set first, so that publicClosed cannot be what refuses the next line.
  room.rules = {};
  room.rules.privateClosed = true;
  room.whisper = true;
  Own().roomLevelIndex = 5;
  clock.now += 10000;
  EXPECT_EQ(chat.SendChatText(L"x", false), 0);
  EXPECT_NE(Refusals().Find(L"已关闭私聊功能"), -1);
  Own().roomRole = 4;  // exempt
  EXPECT_EQ(chat.SendChatText(L"x", false), 1);

  // Every outgoing text passes the keyword filter.
  room.whisper = false;
  room.haveKeywords = true;
  // The table nests two keys above a word list. haveKeywords must be set too, or the room reports
  // no table at all.
  room.keywords[L"other"][L"other"] = {L"坏词"};
  clock.now += 10000;
  EXPECT_EQ(chat.SendChatText(L"这是坏词", false), 1);
  // One asterisk replaces each character of the two-character word and the text around it stays.
  // The sender still has the role that was exempt from the closed chat, so that role does not
  // bypass the filter.
  EXPECT_EQ(room.sent.back().record.message, u"这是**");
}

TEST_F(Sending, AutomaticRepliesAndWelcomeTexts) {
  Own().roomLevelIndex = 5;
  room.autoReply = L"忙";
  EXPECT_TRUE(chat.SendAutoReply(1002, 0));
  // at() throws when there is no extra, so a reply sent without its marker fails the test instead
  // of reading past the end.
  EXPECT_EQ(room.sent.back().record.extras.at(0).name, u"autoreply");
  EXPECT_FALSE(chat.SendAutoReply(1002, 0)) << "within 5 s of the last";
  // Exactly 5 s pass, which takes the interval out of play; what refuses the next reply is that
  // sender and receiver are the same.
  clock.now += 5000;
  EXPECT_FALSE(chat.SendAutoReply(1001, 0)) << "never to oneself";
  // The second argument of the next call is 1, asking for a whisper reply. The level that allowed
  // the ordinary reply above was 5.
  Own().roomLevelIndex = 1;
  EXPECT_FALSE(chat.SendAutoReply(1002, 1)) << "no whisper reply below room level 2";
  room.welcome = L"欢迎";
  const size_t before = room.sent.size();
  EXPECT_TRUE(chat.SendWelcomeText(1002));
  EXPECT_EQ(room.sent.size(), before + 1);
  EXPECT_EQ(room.sent.back().record.extras.at(0).name, u"welcomenews");
  EXPECT_FALSE(chat.SendWelcomeText(1001));
  // With no text set there is nothing to send, even to a member who could be welcomed a moment
  // ago.
  room.welcome.Empty();
  EXPECT_FALSE(chat.SendWelcomeText(1002));
}

// ---- faces ----

TEST(FaceCodes, TextAndPicturesBothWays) {
  FaceContent c;
  // Digits between the slash and the closing bracket make a face. The letters, the empty code and
  // the unclosed one remain text and join the x before them, so the content has three pieces:
  // text, face 12, text.
  AppendFaceText(&c, L"hi[/12]x[/ab][/][/7", L"/face/%d.png");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].text.str(), L"hi");
  EXPECT_EQ(c[1].face, 12);
  EXPECT_EQ(c[1].picture.str(), L"/face/12.png");
  EXPECT_EQ(c[2].text.str(), L"x[/ab][/][/7");
  CString text;
  EXPECT_EQ(GetFaceText(c, false, &text), 1);
  EXPECT_EQ(text.str(), L"hi[/12]x[/ab][/][/7");
  // With true the same face is written with the VIP prefix, while the malformed codes are again
  // left as they were typed.
  GetFaceText(c, true, &text);
  EXPECT_EQ(text.str(), L"hi[/VIP12]x[/ab][/][/7");
  // An item is text, face number, picture. Of the two faces now in the content, 501 counts as VIP
  // and 12 does not.
  c.push_back({CString(), 501, CString()});
  EXPECT_EQ(VipFaceCount(c), 1);
  // The text holds three codes but two numbers are expected; the VIP one is the odd one out in
  // form.
  EXPECT_EQ(FaceNumbersOf(L"a[/3]b[/VIP4][/55]").size(), 2u);
}

TEST(FaceCodes, LengthRulesForTypingPasteAndInputMethods) {
  // Limit 10, face text "ab[/12]" (7): face 3 ("[/3]", 4) is refused; at 6 it fits.
  EXPECT_FALSE(CanInsertFace(7, 3, 10));
  EXPECT_TRUE(CanInsertFace(6, 3, 10));
  EXPECT_TRUE(CanType(9, 10));
  EXPECT_FALSE(CanType(10, 10)) << "at the limit every character is swallowed";
  bool eaten = false;
  // With 95 of 100 used, 5 of the 100 pasted characters fit. The flag reports that the paste was
  // cut; in the next call all 20 fit and it has to be set back to false.
  EXPECT_EQ(PasteTake(95, 100, 100, &eaten), 5);
  EXPECT_TRUE(eaten);
  EXPECT_EQ(PasteTake(50, 20, 100, &eaten), 20);
  EXPECT_FALSE(eaten);
  // A full field answers -1 rather than a count, while 95 of 100 cuts ten composed characters down
  // to 5.
  EXPECT_EQ(ImeTake(100, 3, 100), -1);
  EXPECT_EQ(ImeTake(90, 10, 100), 10);
  EXPECT_EQ(ImeTake(95, 10, 100), 5);
  // A face counts with its whole code against the input bar's bounds.
  TUserData guest;
  guest.roomLevelIndex = 0;
  EXPECT_TRUE(InputLengthRefusal(&guest, L"0123456789").IsEmpty());
  // Counts as 4 + 6 + 1 = 11 characters, although the face shows as one picture, and so passes the
  // guest's limit of 10.
  EXPECT_NE(InputLengthRefusal(&guest, L"0123[/123]x").Find(L"发言字数限制在10个"), -1);
  // Level 1 may write 30 characters, and 31 are refused; level 2 below is already past that bound
  // with 400.
  guest.roomLevelIndex = 1;
  EXPECT_TRUE(InputLengthRefusal(&guest, CString(L'x', 30)).IsEmpty());
  EXPECT_FALSE(InputLengthRefusal(&guest, CString(L'x', 31)).IsEmpty());
  guest.roomLevelIndex = 2;
  EXPECT_TRUE(InputLengthRefusal(&guest, CString(L'x', 400)).IsEmpty());
}

TEST(FaceCatalogue, OurOwnCatalogueFromTheBuild) {
  // MORVIA_OUT_DIR must point at the build output; when it is unset the path starts at /resources
  // and the load below fails.
  const QString root = qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres/";
  FaceCatalogue cat;
  ASSERT_TRUE(
      cat.Load(CString(root + "face/face.xml"), [&](const CString& pic) { return CString(root + "face/") + pic; }));
  ASSERT_GE(cat.Groups().size(), 2u);
  const std::vector<CString> sets = cat.SetsOf(cat.Groups()[0]);
  // Fatal checks stand before each index or dereference that depends on them, since a plain EXPECT
  // would go on and read an empty list or a null pointer.
  ASSERT_FALSE(sets.empty());
  const std::vector<FaceItem>* first = cat.Set(sets[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), 60u);
  EXPECT_TRUE(QFile::exists(first->at(0).path.ToQString())) << "our pictures are made at build time";
  FacePager pager;
  pager.Show(*first);
  // A page holds 55 faces, so the 60 of this set split into 55 and 5.
  EXPECT_EQ(pager.PageCount(), 2);
  EXPECT_FALSE(pager.CanPrevious());
  EXPECT_EQ(pager.PageFaces().size(), 55u);
  EXPECT_TRUE(pager.Next());
  EXPECT_EQ(pager.PageFaces().size(), 5u);
  EXPECT_FALSE(pager.CanNext());
  const FaceItem* vip = cat.Find(501);
  ASSERT_NE(vip, nullptr);
  EXPECT_GT(vip->type, 0);
  // The failed load is tried on a filled catalogue on purpose, to see that its contents are
  // replaced only by a successful one.
  EXPECT_FALSE(cat.Load(CString(root + "face/nothing.xml"), nullptr));
  EXPECT_TRUE(cat.Loaded()) << "a failed reload keeps the catalogue";
}

TEST(FaceCatalogue, DuplicatesAndBrokenFiles) {
  QTemporaryDir dir;
  const QString path = dir.filePath("face.xml");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Set a appears twice in group g, first with two pictures and then with one whose index is no
  // number, so a single file covers duplicate sets and bad numbers.
  f.write(
      "<Faces><Face name=\"a\" group=\"g\" type=\"x\"><i pic=\"1.png\" index=\"1\"/><i pic=\"1.png\" "
      "index=\"2\"/></Face>"
      "<Face name=\"b\" group=\"h\"><i pic=\"3.png\" index=\"3\"/></Face>"
      "<Face name=\"a\" group=\"g\"><i pic=\"4.png\" index=\"zz\"/></Face></Faces>");
  // Closing flushes the text to disk; Load opens the same path on its own and could otherwise read
  // an incomplete file.
  f.close();
  FaceCatalogue cat;
  // A null path function is accepted, which suits callers that need no picture paths.
  ASSERT_TRUE(cat.Load(CString(path), nullptr));
  EXPECT_EQ(cat.Groups(), (std::vector<CString>{L"g", L"h"}));
  EXPECT_EQ(cat.SetsOf(L"g"), std::vector<CString>{L"a"}) << "a set name once in its group";
  ASSERT_EQ(cat.Set(L"a")->size(), 1u) << "the later element replaces the earlier";
  EXPECT_EQ(cat.Set(L"a")->at(0).number, 0) << "a non-number reads as 0";
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Breaks off inside a tag. The two groups found afterwards show that a partly read file does not
  // replace the earlier catalogue.
  f.write("<Faces><Face name=\"a\"");
  f.close();
  EXPECT_FALSE(cat.Load(CString(path), nullptr));
  EXPECT_EQ(cat.Groups().size(), 2u) << "unchanged";
}

TEST(RecentFaces, TwelveNewestWithoutDuplicatesAndTheFile) {
  RecentFaces recent;
  auto face = [](int n) {
    FaceItem f;
    f.number = n;
    f.pic = CString(std::to_wstring(n)) + L".png";
    f.path = CString(L"/f/") + f.pic;
    return f;
  };
  // Thirteen faces go into a list of twelve: face 1 falls out and 2 becomes the front, so the
  // oldest is at the front and the newest at the back.
  for (int i = 1; i <= 13; ++i) recent.Add(face(i));
  ASSERT_EQ(recent.Items().size(), 12u);
  EXPECT_EQ(recent.Items().front().number, 2);
  // Face 5 is already listed, so it moves to the back and nothing is pushed out.
  recent.Add(face(5));
  EXPECT_EQ(recent.Items().size(), 12u);
  EXPECT_EQ(recent.Items().back().number, 5);

  QTemporaryDir dir;
  const CString path(dir.filePath("used_face.xml"));
  QFile f(path.ToQString());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  QByteArray xml = "<?xml version=\"1.0\"?><Faces>";
  for (int i = 1; i <= 15; ++i)
    xml += QByteArray("<Picture type=\"0\" pic=\"") + QByteArray::number(i) + ".png\" tip=\"t\" index=\"" +
           QByteArray::number(i) + "\"/>";
  // Repeats picture 9 after 1 to 15. One copy remains, leaving 15 different faces, and the list is
  // then cut to 12 with 9 at its end.
  xml += "<Picture type=\"0\" pic=\"9.png\" tip=\"t\" index=\"9\"/></Faces>";
  f.write(xml);
  f.close();
  RecentFaces loaded;
  loaded.Load(path, [](const CString& pic) { return CString(L"/f/") + pic; });
  ASSERT_EQ(loaded.Items().size(), 12u);
  EXPECT_EQ(loaded.Items().back().number, 9) << "the later duplicate at the later place";
  RecentFaces again;
  again.Load(path, [](const CString& pic) { return CString(L"/f/") + pic; });
  EXPECT_EQ(again.Items().size(), 12u) << "the file was rewritten with the list as loaded";
  // Save reports a missing folder as a failure and does not create it.
  EXPECT_FALSE(again.Save(CString(dir.filePath("no/such/folder/used_face.xml"))));
  EXPECT_EQ(RecentFacesPath(L"/d/morvia/", L"local", L"1001").str(), L"/d/morvia/local/1001/used_face.xml");
}

TEST(FaceRegistry, ReloadsEveryRegisteredPicker) {
  struct Picker : IFaceObserver {
    int reloads = 0;
    void OnFacesChanged() override { ++reloads; }
  } a, b;
  // The manager is one shared instance, so whatever this test registers would stay registered
  // after it.
  CFaceMgr& mgr = CFaceMgr::Instance();
  mgr.Register(&a);
  // A second registration of the same picker adds nothing: one notification reaches it once, and a
  // single Unregister is enough to remove it.
  mgr.Register(&a);
  mgr.Register(&b);
  mgr.NotifyObservers();
  EXPECT_EQ(a.reloads, 1);
  EXPECT_EQ(b.reloads, 1);
  // The pickers are locals. Both must be taken out before the test returns, or the shared manager
  // would keep pointers to dead objects.
  mgr.Unregister(&a);
  mgr.Unregister(&b);
  mgr.NotifyObservers();
  EXPECT_EQ(a.reloads, 1);
}

// ---- stock phrases ----

TEST(QuickReplies, ReadWriteAndLabels) {
  QTemporaryDir dir;
  // The folder names end in a slash because file names are appended to them directly, as with
  // greet.xml below.
  const CString user = CString(dir.filePath("user/"));
  const CString site = CString(dir.filePath("site/"));
  // QFile does not create folders, so both must exist before a file is written into them.
  QDir().mkpath(user.ToQString());
  QDir().mkpath(site.ToQString());
  {
    // The inner block closes the file when it ends, so the text is on disk before Load reads it.
    QFile f(site.ToQString() + "greet.xml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        reinterpret_cast<const char*>(u8"<greets><greet index=\"5\" text=\"五\"/><greet index=\"2\" "
                                      u8"text=\"二\"/><greet index=\"2\" text=\"又二\"/></greets>"));
  }
  const std::vector<CString> paths = GreetPaths(user, site, CString(dir.filePath("ktv/")));
  QuickReplies q;
  ASSERT_TRUE(q.Load(paths)) << "found in the site folder only";
  // Three elements give two phrases, as index 2 occurs twice. The first text wins, unlike face
  // sets, where the later element replaces the earlier; the order is by index, so 2 comes before
  // 5.
  ASSERT_EQ(q.Phrases().size(), 2u);
  EXPECT_EQ(q.Phrases().begin()->second.str(), L"二");
  EXPECT_EQ(q.Phrases().rbegin()->second.str(), L"五");
  EXPECT_EQ(QuickReplies::ReadList(paths).size(), 3u) << "the editor takes every text in order";
  // The first save writes the per-user file, which is then read first.
  ASSERT_TRUE(QuickReplies::Save(paths[0], {L"你好", L"<b>再见</b>"}));
  ASSERT_TRUE(q.Load(paths));
  EXPECT_EQ(q.Phrases().at(1).str(), L"你好");
  EXPECT_EQ(q.Phrases().at(2).str(), L"<b>再见</b>");
  QFile written(paths[0].ToQString());
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_FALSE(written.readAll().startsWith("<?xml")) << "written without a declaration";
  // A broken file leaves the phrases as they were.
  {
    QFile f(paths[0].ToQString());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("<greets><greet");
  }
  // The site folder still has its good file, yet the load fails: a broken per-user file is not
  // skipped in favour of the next path.
  EXPECT_FALSE(q.Load(paths));
  EXPECT_EQ(q.Phrases().size(), 2u);
  // Fourteen characters are cut to 13 and given dots; exactly 13 stay whole.
  EXPECT_EQ(QuickReplies::MenuLabel(L"12345678901234").str(), L"1234567890123...");
  EXPECT_EQ(QuickReplies::MenuLabel(L"1234567890123").str(), L"1234567890123");
}

// ---- colour words and enter tips ----

TEST(ColorWords, OurEncipheredFileFromTheBuild) {
  const QString root = qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres";
  ColorWordList words;
  // The first two folders do not exist, so the lookup has to fall through to the third, the
  // resources of the build.
  ResourceFolders folders{CString(L"/nonexistent"), CString(L"/nonexistent/"), CString(root + "/")};
  const CString path = LocateResource(folders, L"colorword/colorword.xml");
  EXPECT_EQ(path.ToQString(), root + "/colorword/colorword.xml");
  ASSERT_TRUE(words.Load(path));
  EXPECT_GE(words.Size(), 5u);
  words.SetFolders(folders);
  const CString html = words.ImageHtml(12);
  EXPECT_NE(html.Find(L"file:///"), -1);
  EXPECT_NE(html.Find(L"/colorword/cw12.png"), -1);
  // The picture must be named by its full file address, with no relative images/ path left in the
  // html.
  EXPECT_EQ(html.Find(L"images/"), -1);
  EXPECT_TRUE(words.ImageHtml(99).IsEmpty());
  QFile plain(path.ToQString());
  ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
  EXPECT_FALSE(plain.readAll().contains("Colorword")) << "stored enciphered";
  EXPECT_FALSE(words.Parse(""));
  // Text that is no XML still returns true and leaves the list empty, so a true result does not
  // mean that words were read.
  EXPECT_TRUE(words.Parse("not xml at all"));
  EXPECT_EQ(words.Size(), 0u);
  EXPECT_FALSE(words.Load(CString(root + "/face/face.xml"))) << "a plain file is no enciphered list";
}

TEST(EnterTips, LinesByStarAndKind) {
  QTemporaryDir dir;
  const QString path = dir.filePath("enterroomtip.xml");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The second entry has no rgb and the third has another element name; both count as tips all the
  // same.
  f.write(reinterpret_cast<const char*>(
      u8"<Enterroomtips><Enterroomtip name=\"大亨\" id=\"0\" rgb=\"#FF0000\" stargif=\"a.gif\"/>"
      u8"<Enterroomtip name=\"超亨\" id=\"1\" stargif=\"b.gif\"/><x name=\"星\" id=\"77\" "
      u8"rgb=\"red\"/></Enterroomtips>"));
  f.close();
  EnterRoomTipList tips;
  ASSERT_TRUE(tips.Parse(CString(path)));
  ASSERT_EQ(tips.Tips().size(), 3u);
  EXPECT_TRUE(tips.Tips()[1].rgb.IsEmpty()) << "a missing rgb stays empty";
  // The last argument, 17, leads to the entry with id 1 although the first argument is 0, while 15
  // yields no line. The nickname's angle brackets must arrive escaped.
  EXPECT_NE(tips.BuildAlreadyHereLine(0, L"<b>阿</b>", L"5", L"", 17).Find(L"超亨[&lt;b&gt;阿&lt;/b&gt;](5)"), -1);
  EXPECT_TRUE(tips.BuildAlreadyHereLine(0, L"a", L"5", L"", 15).IsEmpty());
  EXPECT_TRUE(tips.BuildEnterLine(0, L"a", L"5", L"t", 14, true, L"#000000", L"#0090FF", L"/skin", L"", 1).IsEmpty());
  // The nickname and the colour both contain a quote. The nickname is shown escaped, while the
  // colour, which would end its attribute and start another, must leave no trace in the line.
  const CString line = tips.BuildEnterLine(77, L"\"x", L"5", L"t", 0, true, L"\" onclick=\"", L"#0090FF", L"/skin",
                                           L"http://h/77.png", 9);
  EXPECT_NE(line.Find(L"进入房间"), -1);
  EXPECT_NE(line.Find(L"?Noticectx="), -1);
  EXPECT_EQ(line.Find(L"onclick"), -1);
  EXPECT_NE(line.Find(L"&quot;x"), -1);
  // A star with no entry in the list gives an empty line rather than one with blank fields.
  EXPECT_TRUE(tips.BuildEnterLine(299990, L"a", L"5", L"t", 0, true, L"#000", L"#000", L"/s", L"", 1).IsEmpty());
  EXPECT_FALSE(tips.Parse(CString(dir.filePath("none.xml"))));
  EXPECT_EQ(tips.Tips().size(), 3u);
}

TEST(RoomChatUtilities, FontExemptionTopLevelAndAudience) {
  LOGFONTW font{};
  COLORREF colour = 0;
  InitDefaultChatFont(&font, &colour, false);
  EXPECT_EQ(font.lfHeight, 14);
  EXPECT_EQ(font.lfWeight, 400);
  EXPECT_STREQ(font.lfFaceName, L"宋体");
  // COLORREF keeps red in the lowest byte, so this is red 255, green 0, blue 2.
  EXPECT_EQ(colour, 0x000200FFu);
  TUserData u;
  u.lobbyLevelIndex = 27;
  EXPECT_TRUE(IsChatExempt(&u));
  // One level below the bound of 27, and room role 2 does not make up for it.
  u.lobbyLevelIndex = 26;
  u.roomRole = 2;
  EXPECT_FALSE(IsChatExempt(&u));
  EXPECT_FALSE(IsChatExempt(nullptr));
  EXPECT_EQ(GetAudienceText(8).str(), L"所有管理");
  EXPECT_EQ(GetAudienceText(3).str(), L"注册用户以上");
}

// ---- font bar and toolbar ----

TEST(FontBar, SizesFacesAndBold) {
  // The functions work with a place in the size list, not with the label: place 2 is labelled 11,
  // place 11 is labelled 20. A height outside the list gives -1.
  EXPECT_EQ(FontSizeIndexOfHeight(15), 2) << "height 15 selects \"11\"";
  EXPECT_EQ(FontHeightOfSizeIndex(11), 24) << "\"20\" sets height 24";
  EXPECT_EQ(FontSizeIndexOfHeight(40), -1);
  // A weight of 600 does not count as bold yet, so toggling raises it to 700; from 700 it drops to
  // the normal 400.
  EXPECT_EQ(ToggleBold(600), 700);
  EXPECT_EQ(ToggleBold(700), 400);
  // Names in Latin letters are dropped and so is a repeat directly after its twin. The last 宋体
  // follows 黑体 and DejaVu, so it is kept a second time.
  EXPECT_EQ(ChineseFontFamilies({L"Arial", L"宋体", L"宋体", L"黑体", L"DejaVu", L"宋体"}),
            (std::vector<CString>{L"宋体", L"黑体", L"宋体"}));
  // Chinese fonts named in Latin letters only: the list is not left empty.
  EXPECT_EQ(ChineseFontFamilies({L"Noto Sans CJK SC", L"Noto Sans CJK SC", L"WenQuanYi Zen Hei"}),
            (std::vector<CString>{L"Noto Sans CJK SC", L"WenQuanYi Zen Hei"}));
}

TEST(Toolbar, RowOverflowAndTargets) {
  std::vector<int> all(std::begin(kToolRowOrder), std::end(kToolRowOrder));
  ToolbarLayout wide = LayoutToolbar(2, 1000, false, all);
  EXPECT_FALSE(wide.overflowShown);
  // The overflow map lists its tools with a flag of 0 or 1, so an empty panel shows as flags that
  // are all 0, not as a missing key.
  for (const auto& [key, flag] : wide.inOverflow) EXPECT_EQ(flag, 0) << key;
  ToolbarLayout narrow = LayoutToolbar(2, 420, false, all);
  ASSERT_TRUE(narrow.overflowShown);
  EXPECT_EQ(narrow.inOverflow.at(1517), 1) << "the stamp moves into the panel";
  EXPECT_EQ(narrow.inOverflow.at(1506), 0);
  // 56 pixels less room for users of level 23 and above.
  const ToolbarLayout high = LayoutToolbar(2, 520, true, all);
  const ToolbarLayout low = LayoutToolbar(2, 520, false, all);
  int shownHigh = 0, shownLow = 0;
  // A button without a place in the row has width 0, so counting positive widths counts the
  // visible ones. Both layouts have width 520 and differ in the level flag alone.
  for (const auto& b : high.buttons) shownHigh += b.width > 0;
  for (const auto& b : low.buttons) shownLow += b.width > 0;
  EXPECT_LT(shownHigh, shownLow);
  EXPECT_EQ(LayoutToolbar(3, 300, false, all).buttons.size(), 2u) << "kind 3: font and faces only";

  // Only a tool flagged 1 gets a place in the panel; the 0 for 1506 checks that a listed but
  // unflagged tool is left out.
  std::map<int, int> onlyStamp{{1517, 1}, {1506, 0}};
  int width = 0;
  const auto panel = LayoutOverflowPanel(onlyStamp, 100, &width);
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_EQ(width, 32);
  // The panel is 100 wide and would pass the right edge at 1000, so it is moved left to span 900
  // to 1000.
  const RECT place = OverflowPanelPlace(950, 500, 1000);
  EXPECT_EQ(place.right, 1000);
  EXPECT_EQ(place.right - place.left, 100);

  ChatTargetList targets;
  EXPECT_EQ(targets.GetChatTarget(), -1);
  TUserData u;
  // Equals 12884901895, as in idText. Cut to 32 bits it would be 7, so the check on the target
  // below catches any narrowing of the id.
  u.userId = (std::int64_t(3) << 32) + 7;
  u.idText = L"12884901895";
  u.nickname = L"远方";
  targets.UpdateChatTarget(u, true, true);
  targets.UpdateChatTarget(u, true, true);
  // The two items are the entry for everybody, present from the start, and the member.
  EXPECT_EQ(targets.Items().size(), 2u) << "the same member once";
  EXPECT_EQ(targets.GetChatTarget(), u.userId) << "the whole 64-bit id";
  targets.UpdateChatTarget(u, false, true);
  EXPECT_EQ(targets.GetChatTarget(), -2) << "the chosen member left";
  int whisper = 0;
  // Called twice to show that repeating it changes nothing. It empties the list and switches
  // whisper on; enabling again restores the entry for everybody as the target and switches whisper
  // off.
  targets.SetPublicChatDisabled(true, &whisper);
  targets.SetPublicChatDisabled(true, &whisper);
  EXPECT_EQ(whisper, 1);
  EXPECT_TRUE(targets.Items().empty());
  targets.SetPublicChatDisabled(false, &whisper);
  EXPECT_EQ(targets.Items().size(), 1u);
  EXPECT_EQ(targets.GetChatTarget(), -1);
  EXPECT_EQ(whisper, 0);
}

// A bar sent without a choice carries a word of the list, also where the
// list's indexes have gaps (the installed words run 1-5 and 12): a number
// from the place alone would name no word, and the bar would show empty.
TEST(ColorWords, ARandomBarNamesAWordOfTheList) {
  std::vector<ColorWord> words;
  // Six words whose last index is 12: taking the sixth place as a number would give 6, which no
  // word has.
  for (int index : {1, 2, 3, 4, 5, 12}) words.push_back(ColorWord{index, L"w", L"<img>"});
  bool last = false;
  for (unsigned seed = 1; seed < 200; ++seed) {
    const int id = RandomColourWordIndex(words, seed);
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const ColorWord& w) { return w.index == id; }))
        << "seed " << seed << " gave " << id;
    // Stays true once any seed has drawn 12, so the check after the loop shows that the end of the
    // list can be reached.
    last = last || id == 12;
  }
  EXPECT_TRUE(last) << "the last word is never drawn";
  // An empty list has no word to name, so the answer is 0 instead of a pick from nothing.
  EXPECT_EQ(RandomColourWordIndex({}, 7), 0);
}
