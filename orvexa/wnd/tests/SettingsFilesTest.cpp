// room.dat [Room], AutoReply.xml and WeclomeNews.xml: read, write, missing
// keys, a corrupt file and a write that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "AutoReplyConfig.h"
#include "RoomConfig.h"
#include "RoomTestHome.h"
#include "common/ScratchDir.h"
#include "core/AppConfig.h"
#include "util/Folders.h"

#include <platform/profile.h>

namespace fs = std::filesystem;

namespace {

// Binary mode hands over the bytes as written. A file that cannot be opened gives an empty string,
// the same as an empty file.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The three settings objects outlive a test body, so each test starts and ends by destroying them.
// A pointer from Instance() must be fetched again after Destroy(), as the tests below do.
class SettingsFilesTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    roomtest::EnsureApp();
    ScratchDirTest::SetUp();
    CRoomConfig::Destroy();
    CAutoReplyConfig::Destroy();
    CWelcomeNewsConfig::Destroy();
  }
  // Objects that may still hold a path under m_dir go before the base class tears down.
  void TearDown() override {
    CRoomConfig::Destroy();
    CAutoReplyConfig::Destroy();
    CWelcomeNewsConfig::Destroy();
    ScratchDirTest::TearDown();
  }
  CString PathOf(const char* name) const { return CString((m_dir / name).wstring().c_str()); }
};

}  // namespace

TEST_F(SettingsFilesTest, RoomDatSectionWithoutKeysGivesTheMissingKeyValues) {
  // The temporary stream closes at the end of the statement, so the line is written out before
  // Load reads it.
  std::ofstream(m_dir / "room.dat") << "[Room]\n";
  CRoomConfig* c = CRoomConfig::Instance();
  // Set against the expected result: a 1 after Load must then be Load's own value for a missing
  // key, not one left by the constructor.
  c->bCharmTip = 0;
  c->bToolEffect = 0;
  c->bTwoChatWndMode = 0;
  // The chat font's face name has no fixed expected value: whatever it was before Load must still
  // be there afterwards.
  const CString chatFace = c->m_chatFont.faceName;
  ASSERT_TRUE(c->Load(PathOf("room.dat")));
  EXPECT_EQ(c->bCharmTip, 1);
  EXPECT_EQ(c->bToolEffect, 1);
  EXPECT_EQ(c->bTwoChatWndMode, 1);
  EXPECT_EQ(c->bChatScroll, 1);  // unchanged constructor defaults
  EXPECT_EQ(c->bChatBroad, 1);
  EXPECT_EQ(c->m_adFont.height, 14);
  EXPECT_EQ(c->m_adFont.faceName, CString(L"宋体"));
  EXPECT_EQ(c->m_broadFont.height, 13);
  EXPECT_EQ(c->m_broadFont.faceName, CString(L"宋体"));
  EXPECT_EQ(c->m_chatFont.faceName, chatFace);
}

TEST_F(SettingsFilesTest, RoomDatRoundTripWritesAll31KeysInOrder) {
  CRoomConfig* c = CRoomConfig::Instance();
  EXPECT_FALSE(c->Load(PathOf("room.dat")));  // missing: keeps the path and values
  c->bChatPublic = 1;
  c->m_chatFont.color = 0x123456;
  c->SetFaceName(L"黑体");
  ASSERT_TRUE(c->Save());
  const std::string text = ReadAll(m_dir / "room.dat");
  const char* order[] = {"bChatScroll",    "bChatPublic",   "bChatPrivate",    "bChatComeIn",   "bChatTool",
                         "bChatBroad",     "bCharmTip",     "bToolEffect",     "bTempNotice",   "bLuckyGiftTip",
                         "bBigGiftTip",    "bBroadSound",   "bTwoChatWndMode", "rgb",           "lfHeight",
                         "lfWeight",       "lfItalic",      "lfUnderline",     "lfFaceName",    "ADrgb",
                         "lfADHeight",     "lfADWeight",    "lfADItalic",      "lfADUnderline", "lfADFaceName",
                         "Broadrgb",       "lfBroadHeight", "lfBroadWeight",   "lfBroadItalic", "lfBroadUnderline",
                         "lfBroadFaceName"};
  std::size_t at = 0;
  // Each search starts just past the previous hit, so a key that is present but out of order fails
  // too. The leading newline and the "=" make it match a whole key: a bare "rgb" would also be
  // found inside "ADrgb".
  for (const char* key : order) {
    const std::size_t found = text.find(std::string("\n") + key + "=", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found + 1;
  }
  // A new object has none of the values set above, so what it shows after Load was read from the
  // file.
  CRoomConfig::Destroy();
  CRoomConfig* again = CRoomConfig::Instance();
  ASSERT_TRUE(again->Load(PathOf("room.dat")));
  EXPECT_EQ(again->bChatPublic, 1);
  EXPECT_EQ(again->m_chatFont.color, 0x123456);
  EXPECT_EQ(again->m_chatFont.faceName, CString(L"黑体"));
  // An empty value counts as missing.
  WritePrivateProfileStringW(L"Room", L"lfBroadHeight", L"", PathOf("room.dat"));
  // With 99 in place first, the 13 below must have been put there by Load; skipping the empty
  // value would leave 99.
  again->m_broadFont.height = 99;
  ASSERT_TRUE(again->Load(PathOf("room.dat")));
  EXPECT_EQ(again->m_broadFont.height, 13);
}

TEST_F(SettingsFilesTest, RoomDatSaveWithoutPathOrIntoAnUnwritableFolderFails) {
  CRoomConfig* c = CRoomConfig::Instance();
  // SetUp has just dropped the object, so no Load has given it a path yet.
  EXPECT_FALSE(c->Save());
  // Called for its side effect: Load keeps the path even when it fails, so the next Save fails on
  // the write itself.
  c->Load(PathOf("missing-folder/room.dat"));
  EXPECT_FALSE(c->Save());  // the folder does not exist
}

TEST_F(SettingsFilesTest, ChatSettingsMenuFlipsItsSwitch) {
  CRoomConfig* c = CRoomConfig::Instance();
  // The first id turns bChatPublic on and the next turns bChatScroll off, so both directions of
  // the flip are covered. An id with no setting behind it returns false.
  EXPECT_TRUE(FlipRoomSetting(*c, 32806));
  EXPECT_EQ(c->bChatPublic, 1);
  EXPECT_TRUE(FlipRoomSetting(*c, 32805));
  EXPECT_EQ(c->bChatScroll, 0);
  EXPECT_FALSE(FlipRoomSetting(*c, 12345));
  int count = 0;
  RoomSettingItems(&count);
  EXPECT_EQ(count, 12);
}

TEST_F(SettingsFilesTest, AutoReplyAndWelcomeDefaultsRoundTripAndPartialFiles) {
  CAutoReplyConfig* reply = CAutoReplyConfig::Instance();
  CWelcomeNewsConfig* welcome = CWelcomeNewsConfig::Instance();
  EXPECT_EQ(reply->m_flag, 0);
  EXPECT_EQ(welcome->m_flag, 1);
  EXPECT_TRUE(welcome->m_text.IsEmpty());

  EXPECT_FALSE(reply->Load(PathOf("AutoReply.xml")));  // missing, but the path is kept
  // The text holds <, > and &, which must be escaped in the file and come back unchanged from the
  // Load below.
  ASSERT_TRUE(reply->SaveReplyText(L"我不在 <稍后> & 回复"));
  ASSERT_TRUE(reply->SaveFlag(1));
  const std::string text = ReadAll(m_dir / "AutoReply.xml");
  EXPECT_EQ(text.find("<?xml"), std::string::npos);
  EXPECT_NE(text.find("<AutoReply Flag=\"1\""), std::string::npos);

  CAutoReplyConfig::Destroy();
  reply = CAutoReplyConfig::Instance();
  ASSERT_TRUE(reply->Load(PathOf("AutoReply.xml")));
  EXPECT_EQ(reply->GetReplyText(), CString(L"我不在 <稍后> & 回复"));
  EXPECT_EQ(reply->m_flag, 1);

  // A file with only the text keeps the previous flag.
  std::ofstream(m_dir / "WeclomeNews.xml") << "<welcome><context text=\"欢迎光临\"/></welcome>";
  // The default is 1, so this 0 catches a Load that resets a missing flag.
  welcome->m_flag = 0;
  ASSERT_TRUE(welcome->Load(PathOf("WeclomeNews.xml")));
  EXPECT_EQ(welcome->m_text, CString(L"欢迎光临"));
  EXPECT_EQ(welcome->m_flag, 0);
}

TEST_F(SettingsFilesTest, CorruptFileLosesNothingAndAFailedWriteIsReported) {
  CWelcomeNewsConfig* welcome = CWelcomeNewsConfig::Instance();
  welcome->m_text = L"旧的欢迎词";
  // Cut off inside the attribute's value, so parsing must fail, and the old text has to survive
  // that.
  std::ofstream(m_dir / "WeclomeNews.xml") << "<welcome><context text=\"broken";
  EXPECT_FALSE(welcome->Load(PathOf("WeclomeNews.xml")));
  EXPECT_EQ(welcome->m_text, CString(L"旧的欢迎词"));

  // The target is a folder: nothing can be written there.
  fs::create_directory(m_dir / "AutoReply.xml");
  CAutoReplyConfig* reply = CAutoReplyConfig::Instance();
  // The result is ignored: the call records the path, so that both saves fail on the write and not
  // for lack of a path.
  reply->Load(PathOf("AutoReply.xml"));
  EXPECT_FALSE(reply->SaveReplyText(L"x"));
  EXPECT_FALSE(reply->SaveFlag(1));
  // No load yet: no path, no write.
  CWelcomeNewsConfig::Destroy();
  EXPECT_FALSE(CWelcomeNewsConfig::Instance()->SaveWelcomeText(L"y"));
}

TEST_F(SettingsFilesTest, UserFilesLiveInTheUsersFolder) {
  const CString path = UserFilePath(L"20001", L"AutoReply.xml");
  EXPECT_NE(path.Find(L"/20001/AutoReply.xml"), -1);
  // UserFilePath does more than build a string: the folder must exist once it returns.
  EXPECT_TRUE(fs::is_directory(fs::path(std::wstring(path.GetString())).parent_path()));
  EXPECT_NE(RoomConfigPath(L"20001").Find(L"/20001/room.dat"), -1);
  // One folder for all of them: the auto reply beside room.dat.
  EXPECT_EQ(fs::path(std::wstring(path.GetString())).parent_path(),
            fs::path(std::wstring(RoomConfigPath(L"20001").GetString())).parent_path());
}

// A file an earlier version left in "<documents>/morvia/<id>/" moves into
// the user's folder when that has none; one already there wins.
TEST_F(SettingsFilesTest, AnOldUserFileMovesIntoTheUsersFolderOnce) {
  // The site's folder sits between the documents folder and the user's.
  CAppConfig site;
  site.m_strSiteId = L"local";
  // site is a local, so the global pointer must be put back before the test returns. The loop
  // checks with EXPECT, which carries on after a failure; an ASSERT would return past the restore.
  CAppConfig* const before = g_pAppConfig;
  g_pAppConfig = &site;
  // 30001 has just the old file, which moves. 30002 has both: the user's file keeps "new" and the
  // old one stays. 30003 and 30004 have no old file, so oldStays is false there.
  struct Case {
    const wchar_t* id;
    const char* oldText;  // null: no old file
    const char* newText;  // null: no file in the user's folder
    const char* read;     // what the user's file then holds (null: none)
    bool oldStays;
  };
  for (const Case& c :
       {Case{L"30001", "old", nullptr, "old", false}, Case{L"30002", "old", "new", "new", true},
        Case{L"30003", nullptr, "new", "new", false}, Case{L"30004", nullptr, nullptr, nullptr, false}}) {
    SCOPED_TRACE(CString(c.id).ToQString().toStdString());
    // The id is added without a separator, so this relies on GetDocumentsAppFolder ending in one.
    const fs::path oldFile = fs::path(std::wstring((GetDocumentsAppFolder() + c.id).GetString())) / "AutoReply.xml";
    const fs::path newFile = fs::path(std::wstring(GetUserDocumentsFolder(c.id).GetString())) / "AutoReply.xml";
    if (c.oldText) {
      fs::create_directories(oldFile.parent_path());
      std::ofstream(oldFile) << c.oldText;
    }
    // No create_directories here, unlike for the old file: GetUserDocumentsFolder is relied on to
    // have made the folder.
    if (c.newText) std::ofstream(newFile) << c.newText;
    // This call performs the move, so both files must be in place before it.
    const CString path = UserFilePath(c.id, L"AutoReply.xml");
    EXPECT_EQ(fs::path(std::wstring(path.GetString())), newFile);
    if (c.read)
      EXPECT_EQ(ReadAll(newFile), c.read);
    else
      EXPECT_FALSE(fs::exists(newFile));
    EXPECT_EQ(fs::exists(oldFile), c.oldStays);
  }
  g_pAppConfig = before;
}
