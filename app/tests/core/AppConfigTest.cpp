/*
 * Checks how the client's configuration is loaded and read back. A typical test writes site files
 * into a folder of its own and calls LoadFrom, which makes that folder the resource folder,
 * publishes a new CAppConfig through g_pAppConfig and loads it; the test then looks at fields,
 * URLs, numbered texts and log lines. Logger, registry, environment, data file phrase and font
 * factory probe are shared by the whole process and outlive a test. Tests that depend on stored
 * values therefore delete their site's registry key before loading, and changed globals are put
 * back at the end.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <QImage>

#include <platform/dc.h>
#include <platform/registry.h>

#include "TestHome.h"
#include "core/AppConfig.h"
#include "core/InstalledVersion.h"
#include "core/RegisterKey.h"
#include "util/TextUtil.h"
#include "uiskin/Logger.h"
#include "util/EncryptedFileBuffer.h"

namespace {

// The shipped resources of the source tree: from MORVIA_SOURCE_DIR, else
// three folders above this test folder (app/tests/core/).
std::string SourceResources() {
  // An empty variable counts as unset, so the search goes on to the source tree.
  if (const char* source = getenv("MORVIA_SOURCE_DIR"); source && *source) return std::string(source) + "/resources";
  // With /src/app/tests/core the three steps give /src. The macro must not end in a slash: the
  // first step would only strip it, and the result would be /src/app.
  std::filesystem::path root = std::filesystem::path(MORVIA_TEST_SOURCE_DIR).parent_path().parent_path().parent_path();
  return (root / "resources").string();
}

CString W(const std::string& utf8) { return CString(Wide(utf8).c_str()); }

// A configuration over a resource folder of the test's own, installed as the
// process-wide one while the test runs; log lines go to a file of the test.
class AppConfigTest : public ::testing::Test {
 protected:
  // The files are closed before the folder changes, so that the lines LogText() reads come from
  // this test's own folder. Echo stays off until TearDown.
  void SetUp() override {
    logFolder_ = MakeTestFolder("config-log");
    Logger::Instance().CloseFiles();
    Logger::Instance().SetFolder(Wide(logFolder_));
    Logger::Instance().SetEcho(false);
  }
  // The global pointer is cleared while config_ still owns the object; the fixture destroys it
  // only later, so g_pAppConfig never points at a dead configuration between tests.
  void TearDown() override {
    g_pAppConfig = nullptr;
    CAppConfig::SetResourceFolderOverride(CString());
    Logger::Instance().CloseFiles();
    Logger::Instance().SetFolder(L"");
    Logger::Instance().SetEcho(true);
  }
  // The override has to be set before Load looks for files, and g_pAppConfig before Load runs, so
  // code reached from Load finds the new object. A second call destroys the previous
  // configuration: references taken from *config_ before it are then dangling.
  int LoadFrom(const std::string& folder) {
    CAppConfig::SetResourceFolderOverride(W(folder));
    config_ = std::make_unique<CAppConfig>();
    g_pAppConfig = config_.get();
    return config_->Load();
  }
  // Returns the whole log file, with everything logged since the test began. To learn what one
  // step logged, compare the text before and after it.
  std::string LogText() const { return ReadFileText(Utf8(Logger::Instance().CurrentFilePath())); }
  // Removes what earlier runs stored for the site, such as the open count and the domain. The
  // result is ignored because a key that does not exist is fine here.
  static void DeleteSiteKey(const wchar_t* site) {
    RegDeleteTreeW(HKEY_CURRENT_USER, (CString(L"SOFTWARE\\morvia\\") + site).GetString());
  }

  std::string logFolder_;
  // Owns the configuration; g_pAppConfig only borrows it.
  std::unique_ptr<CAppConfig> config_;
};

TEST_F(AppConfigTest, LoadsTheShippedLocalSite) {
  // Without this the open count would go on from an earlier run and the 1 expected below would
  // fail; a stored domain would also win over the one in the site file.
  DeleteSiteKey(L"local");
  ASSERT_EQ(LoadFrom(SourceResources()), 0);
  const CAppConfig& c = *config_;
  EXPECT_EQ(c.m_strSiteId, L"local");
  EXPECT_EQ(c.m_strPlat, L"local");
  EXPECT_EQ(c.m_strSiteName, L"本地视频秀");
  EXPECT_EQ(c.m_strDomain, L"127.0.0.1:7180");
  EXPECT_EQ(c.m_strLoginAddr, L"127.0.0.1:7101:1:0;");
  EXPECT_EQ(c.m_nWndWidth, 1024);
  EXPECT_EQ(c.m_nWndHeight, 740);
  EXPECT_EQ(c.m_nVideoWidth, 256);
  EXPECT_EQ(c.m_nOpenCount, 1);
  EXPECT_EQ(c.m_nSendKey, kSendKeyEnter);
  EXPECT_EQ(c.m_strSiteKey, L"SOFTWARE\\morvia\\local");
  EXPECT_EQ(c.m_strInstallRoot, W(SourceResources() + "/"));
  EXPECT_EQ(c.m_strSiteFolder, W(SourceResources() + "/local"));
  EXPECT_EQ(c.m_strSkinFolder, W(SourceResources() + "/skin/skin_blue"));
  EXPECT_EQ(c.m_strUpdateFolder, W(TestHome() + "/config/Norrel/morvia/local"));
  // A COLORREF holds red in its lowest byte: 15595005 is 0xEDF5FD, so red is FD, green F5 and blue
  // ED. That is why the HTML form on the next line reads #fdf5ed, with the bytes the other way
  // round.
  EXPECT_EQ(c.m_clrHtmlBack, 15595005u);
  EXPECT_EQ(c.m_strHtmlBack, L"#fdf5ed");
  EXPECT_EQ(c.m_strHtmlScrollBar, L"#f8f8f8");
  LOGFONTW font;
  config_->GetDefaultFont(font);
  EXPECT_EQ(font.lfHeight, 14);
  EXPECT_EQ(font.lfWeight, 400);
  // Without a font factory: the UI face when it is installed, else "宋体".
  EXPECT_STREQ(font.lfFaceName, platform::IsFontFaceAvailable(L"微软雅黑") ? L"微软雅黑" : L"宋体");

  // The bytes come in the order of the dotted text, major first.
  BYTE version[4];
  GetVersionBytes(version);
  EXPECT_EQ(version[0], 2);
  EXPECT_EQ(version[1], 3);
  EXPECT_EQ(version[2], 0);
  EXPECT_EQ(version[3], 43);
  EXPECT_EQ(GetVersionText(), L"2.3.0.43");

  // The URL map, built from the domain for every host role.
  EXPECT_EQ(c.GetValue(L"login"), L"http://127.0.0.1:7180/client_login/");
  // With a numeric address every role shares one host and port. A named domain is split into hosts
  // such as www and service, which the registry domain test below checks.
  EXPECT_EQ(c.GetValue(L"pwd"), L"http://127.0.0.1:7180/getpwd.aspx");
  EXPECT_EQ(c.GetValue(L"chkuser"), L"http://127.0.0.1:7180/chkuser.aspx?useridx=");
  EXPECT_EQ(c.GetValue(L"resurl"), L"http://127.0.0.1:7180/res/");
  EXPECT_EQ(c.m_urlMap.size(), 13u);
  EXPECT_TRUE(c.GetValue(L"nosuchkey").IsEmpty());
  // Asking for an unknown key must not add an entry, so the size is checked again after the failed
  // lookup.
  EXPECT_EQ(c.m_urlMap.size(), 13u);

  // A second start counts once more; the store survives a restart.
  platform::ReloadRegistry();
  // The key is not deleted this time, so the stored 1 becomes 2. The check below goes through
  // config_ because c refers to the object this call destroys.
  ASSERT_EQ(LoadFrom(SourceResources()), 0);
  EXPECT_EQ(config_->m_nOpenCount, 2);
}

// The version the client runs as: the built one, unless the installation's
// record (written by the setup that installed a later client) names a later
// one; a record that cannot be read as a version is reported and left aside.
TEST_F(AppConfigTest, TheInstallationsVersionRecordNamesALaterClient) {
  const std::string folder = MakeTestFolder("version-record");
  const std::string record = folder + "/ver.xml";
  const AppVersion built{2, 3, 0, 43};
  // Counts the complaints in the whole log, searching again one character after each hit. The log
  // grows from case to case, so only the difference around one call says anything.
  auto Reports = [this] {
    const std::string log = LogText();
    size_t count = 0;
    for (size_t at = log.find("is not a version"); at != std::string::npos; at = log.find("is not a version", at + 1))
      ++count;
    return count;
  };
  // One record and what it must lead to; reported says whether exactly one complaint is logged or
  // none.
  struct Case {
    const char* content;  // nullptr: no record
    const wchar_t* version;
    bool reported;
  };
  // Fields compare as numbers: 300 beats 43, though as text "300" would sort before "43". The
  // limits differ by field, since a first field of 256 is refused while a last field of 300 is
  // accepted. A record without a ver attribute is no error, but a wrong number of fields, a sign,
  // a blank, a trailing letter or a huge number is reported.
  const Case cases[] = {
      {nullptr, L"2.3.0.43", false},
      {"<version loglevel=\"99\"/>", L"2.3.0.43", false},
      {"<version ver=\"9.9.9.9\" loglevel=\"99\"/>", L"9.9.9.9", false},
      {"<version ver=\"2.3.0.300\"/>", L"2.3.0.300", false},
      {"<version ver=\"2.4.0.0\"/>", L"2.4.0.0", false},
      {"<version ver=\"2.3.0.43\"/>", L"2.3.0.43", false},
      {"<version ver=\"2.3.0.42\"/>", L"2.3.0.43", false},  // older: the program is what it is
      {"<version ver=\"1.0.0.0\"/>", L"2.3.0.43", false},
      {"<version ver=\"9.9.9\"/>", L"2.3.0.43", true},
      {"<version ver=\"9.9.9.9.9\"/>", L"2.3.0.43", true},
      {"<version ver=\"256.0.0.0\"/>", L"2.3.0.43", true},
      {"<version ver=\"9.9.65536.0\"/>", L"2.3.0.43", true},
      {"<version ver=\"9.-1.0.0\"/>", L"2.3.0.43", true},
      {"<version ver=\" 9.9.9.9\"/>", L"2.3.0.43", true},
      {"<version ver=\"9.9.9.9x\"/>", L"2.3.0.43", true},
      {"<version ver=\"99999999999999999999.0.0.0\"/>", L"2.3.0.43", true},
  };
  for (const Case& c : cases) {
    // Clears the previous case's file, so that the case without content really runs without a
    // record.
    std::filesystem::remove(record);
    if (c.content) WriteFileText(record, c.content);
    const size_t reportsBefore = Reports();
    const AppVersion v = InstalledClientVersion(W(record), built);
    CString text;
    text.Format(L"%d.%d.%d.%d", v.major, v.minor, v.build, v.revision);
    EXPECT_EQ(text, c.version) << (c.content ? c.content : "(no record)");
    EXPECT_EQ(Reports() - reportsBefore, c.reported ? 1u : 0u) << (c.content ? c.content : "(no record)");
  }
}

TEST_F(AppConfigTest, TextsByNumber) {
  ASSERT_EQ(LoadFrom(SourceResources()), 0);
  // Text 10370 is built from this value: "100" gives the rate text ending in 100%.
  config_->SetValue(L"score2coin", L"100");
  struct Case {
    int id;
    const wchar_t* text;
  };
  // The numbers cover loaded values (10011 is the site id), URLs of the map and plain texts. Text
  // 10052 comes back with its %0x unfilled, and an unknown number gives an empty text.
  const Case cases[] = {
      {10003, L"127.0.0.1:7101:1:0;"},
      {10005, L"\\morvia\\tiqq/"},
      {10010, L"127.0.0.1:7180"},
      {10011, L"local"},
      {10012, L"本地视频秀"},
      {10013, L"\\morvia\\local/"},
      {10014, L"http://127.0.0.1:7180/client_login/"},
      {10015, L"http://127.0.0.1:7180/reg_c.aspx?introducer="},
      {10018, L"http://127.0.0.1:7180/zhuang.aspx?introducer="},
      {10020, L"users1"},
      {10021, L"SOFTWARE\\morvia\\local"},
      {10048, L"确定"},
      {10052, L"错误代码： %0x"},
      {10370, L"兑换率为100%"},
      {10557, L"local_default"},
      {99999, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetAppString(c.id), c.text) << c.id;

  // The text comes first and the number second. 10000 and 10001 can be written; writing 10011 has
  // no effect, so the site id stays "local".
  SetAppString(L"10001", 10000);
  SetAppString(L"192.168.1.5", 10001);
  SetAppString(L"ignored", 10011);
  EXPECT_EQ(GetAppString(10000), L"10001");
  EXPECT_EQ(GetAppString(10001), L"192.168.1.5");
  // Writing 10000 again must leave the neighbouring slot 10001 as it was.
  SetAppString(L"10002", 10000);
  EXPECT_EQ(GetAppString(10001), L"192.168.1.5");
  EXPECT_EQ(GetAppString(10011), L"local");

  // A URL key the map lacks gives an empty text and an empty entry.
  config_->m_urlMap.erase(L"idx");
  // Unlike GetValue() with an unknown key, this lookup leaves an empty "idx" entry behind, which
  // the count of 1 confirms.
  EXPECT_TRUE(GetAppString(10019).IsEmpty());
  EXPECT_EQ(config_->m_urlMap.count(L"idx"), 1u);
}

TEST_F(AppConfigTest, PartnerFileComesFirstAndValuesAreCut) {
  const std::string folder = MakeTestFolder("site");
  // An empty id here does not hide the one in app.ini, and a width of -1 ends as the default 1024.
  // The height of 600 is usable and beats the 700 of app.ini.
  WriteFileText(folder + "/partner.ini", "[site]\nid=\nwndwidth=-1\nwndheight=600\ncnname=伙伴站\n");
  WriteFileText(folder + "/app.ini", "[site]\nid=" + std::string(40, 'a') + "\nplat=p1\nwndheight=700\n");
  ASSERT_EQ(LoadFrom(folder), 0);
  // Forty letters go in and 31 come out: a longer id is cut, not refused.
  EXPECT_EQ(config_->m_strSiteId, CString(std::wstring(31, L'a').c_str()));
  EXPECT_EQ(config_->m_nWndWidth, 1024);
  EXPECT_EQ(config_->m_nWndHeight, 600);
  EXPECT_EQ(config_->m_strSiteName, L"伙伴站");

  // The partner file still has its empty id, so the new id again comes from app.ini, this time
  // short enough to stay whole.
  WriteFileText(folder + "/app.ini", "[site]\nid=abc\nplat=p1\n");
  ASSERT_EQ(LoadFrom(folder), 0);
  EXPECT_EQ(config_->m_strSiteId, L"abc");
}

// Height, weight and face differ on purpose from what GetDefaultFont must return, so a value
// copied through by mistake shows up. Character set and quality are the ones expected to survive.
bool FactoryWithUiFace(LOGFONTW& font, bool& uiFaceFound) {
  font = LOGFONTW{};
  font.lfHeight = -12;
  font.lfWeight = FW_BOLD;
  font.lfCharSet = GB2312_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  wcscpy(font.lfFaceName, L"Factory face");
  uiFaceFound = true;
  return true;
}
// Has the same font but reports the UI face as not found, which must lead to the fallback face.
// The other quality value shows which factory was asked.
bool FactoryWithoutUiFace(LOGFONTW& font, bool& uiFaceFound) {
  FactoryWithUiFace(font, uiFaceFound);
  font.lfQuality = ANTIALIASED_QUALITY;
  uiFaceFound = false;
  return true;
}

TEST_F(AppConfigTest, DefaultFontIsMadeFromTheFontFactory) {
  struct Case {
    FontFactoryProbe probe;
    BYTE quality;
    const wchar_t* face;
  } cases[] = {
      {&FactoryWithUiFace, CLEARTYPE_QUALITY, L"微软雅黑"},
      {&FactoryWithoutUiFace, ANTIALIASED_QUALITY, L"宋体"},
  };
  for (const Case& c : cases) {
    // The probe must be in place before the first GetDefaultFont call, because the configuration
    // keeps the font it makes then.
    SetFontFactoryProbe(c.probe);
    // A fresh object for each case, neither loaded nor published: the default font needs no site
    // files, and a reused object would still hold the previous case's font.
    CAppConfig config;
    LOGFONTW font{};
    config.GetDefaultFont(font);
    EXPECT_EQ(font.lfHeight, 14);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(font.lfCharSet, GB2312_CHARSET);
    EXPECT_EQ(font.lfQuality, c.quality);  // the rest is the factory's
    EXPECT_STREQ(font.lfFaceName, c.face);
    // Made once: a later factory changes nothing.
    SetFontFactoryProbe(c.probe == &FactoryWithUiFace ? &FactoryWithoutUiFace : &FactoryWithUiFace);
    LOGFONTW again{};
    config.GetDefaultFont(again);
    EXPECT_STREQ(again.lfFaceName, c.face);
  }
  // The probe is shared by the process; left set, it would change the font for tests such as
  // LoadsTheShippedLocalSite, which expects no factory.
  SetFontFactoryProbe(nullptr);
}

TEST_F(AppConfigTest, IconFilesLoadAtTheirOwnSize) {
  const std::string folder = MakeTestFolder("icons");
  // Width and height differ, so an icon that was swapped, squared or scaled to a standard size
  // would fail the size check.
  QImage image(20, 10, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(QString::fromStdString(folder + "/site.png"), "PNG"));
  HICON icon = LoadIconFile(W(folder + "/site.png"));
  ASSERT_NE(icon, nullptr);
  // An assertion, not an expectation, because the next line dereferences the result.
  ASSERT_NE(platform::ImageOfIcon(icon), nullptr);
  EXPECT_EQ(platform::ImageOfIcon(icon)->size(), QSize(20, 10));
  DestroyIcon(icon);
  EXPECT_EQ(LoadIconFile(W(folder + "/missing.ico")), nullptr);
  // A file that exists but holds no image must give null just like a missing one.
  WriteFileText(folder + "/broken.ico", "not an icon");
  EXPECT_EQ(LoadIconFile(W(folder + "/broken.ico")), nullptr);
}

TEST_F(AppConfigTest, MissingSiteFilesGiveDefaultsAndAnError) {
  // Without a site id Load stops at once: the rest keeps the built-in values.
  const std::string folder = MakeTestFolder("empty-site");
  EXPECT_EQ(LoadFrom(folder), -1);
  const CAppConfig& c = *config_;
  EXPECT_TRUE(c.m_strSiteId.IsEmpty());
  EXPECT_TRUE(c.m_strSiteKey.IsEmpty());
  EXPECT_TRUE(c.m_strPlat.IsEmpty());
  EXPECT_TRUE(c.m_strSiteName.IsEmpty());
  EXPECT_EQ(c.m_nWndWidth, 1024);
  EXPECT_EQ(c.m_nWndHeight, 740);
  EXPECT_EQ(c.m_nLevelWidth, 16);
  EXPECT_EQ(c.m_nVideoHeight, 192);
  EXPECT_EQ(c.m_clrLobbyBack, 15723243u);
  EXPECT_EQ(c.m_clrRoomBorder, 12617983u);
  EXPECT_TRUE(c.m_strDomain.IsEmpty());
  // Not even the URL map is built, whereas a complete load of the shipped site fills it with 13
  // entries.
  EXPECT_TRUE(c.m_urlMap.empty());
  EXPECT_TRUE(c.m_strSkinFolder.IsEmpty());
  const std::string log = LogText();
  EXPECT_NE(log.find("app.ini is missing"), std::string::npos) << log;
  EXPECT_NE(log.find("no [site] id"), std::string::npos) << log;
  // No complaint about the platform shows that Load gave up at the id and never got as far as
  // looking for it.
  EXPECT_EQ(log.find("no [site] plat"), std::string::npos) << log;
}

TEST_F(AppConfigTest, MissingPlatformStopsLoadAfterTheSiteFolders) {
  const std::string folder = MakeTestFolder("no-plat-site");
  // Name, width and domain are given so that reading them would be noticed: the width would be 800
  // instead of the default 1024.
  WriteFileText(folder + "/app.ini", "[site]\nid=np\ncnname=named\nwndwidth=800\ndomain=example.test\n");
  DeleteSiteKey(L"np");
  EXPECT_EQ(LoadFrom(folder), -1);
  const CAppConfig& c = *config_;
  EXPECT_EQ(c.m_strSiteId, L"np");
  EXPECT_EQ(c.m_strSiteKey, L"SOFTWARE\\morvia\\np");
  EXPECT_EQ(c.m_strSiteFolder, W(folder + "/np"));
  // Nothing after the platform is read.
  EXPECT_TRUE(c.m_strSiteName.IsEmpty());
  EXPECT_EQ(c.m_nWndWidth, 1024);
  EXPECT_TRUE(c.m_strDomain.IsEmpty());
  // The start is not counted when Load stops here.
  EXPECT_EQ(c.m_nOpenCount, 0);
  EXPECT_NE(LogText().find("no [site] plat"), std::string::npos);
}

TEST_F(AppConfigTest, DataFileKeyPhraseIsASettingOfTheSiteFiles) {
  // The environment beats the site files, so a value inherited from the shell would hide every
  // case below.
  unsetenv("MORVIA_DATAFILE_KEY");
  const std::string builtIn = "-+=~;:,.?7391048265]";
  const std::string folder = MakeTestFolder("key-site");
  // The partner file wins over app.ini, and an empty or absent setting gives the built-in phrase.
  // A semicolon, an equals sign and blanks inside the value belong to the phrase.
  struct Case {
    const char* partner;
    const char* app;
    std::string phrase;
  } cases[] = {
      {"", "[site]\nid=k\nplat=p\ndatafilekey=site;phrase = 7\n", "site;phrase = 7"},
      {"[site]\ndatafilekey=partner phrase\n", "[site]\nid=k\nplat=p\ndatafilekey=site phrase\n", "partner phrase"},
      {"", "[site]\nid=k\nplat=p\ndatafilekey=\n", builtIn},
      {"", "[site]\nid=k\nplat=p\n", builtIn},
      {"", "[site]\ndatafilekey=短语\n", "短语"},  // set even when the site id is missing
  };
  for (const Case& c : cases) {
    // Both files are written every time, so an empty partner text wipes the one from the case
    // before.
    WriteFileText(folder + "/partner.ini", c.partner);
    WriteFileText(folder + "/app.ini", c.app);
    // The result is not checked, because the last case has no site id and Load fails there, yet
    // its phrase must already be set.
    LoadFrom(folder);
    EXPECT_EQ(DataFileKeyPhrase(), c.phrase) << c.app;
  }
  // The environment still wins, for tools and tests.
  setenv("MORVIA_DATAFILE_KEY", "from env", 1);
  EXPECT_EQ(DataFileKeyPhrase(), "from env");
  unsetenv("MORVIA_DATAFILE_KEY");
  // The phrase is never written to the log.
  EXPECT_EQ(LogText().find("phrase = 7"), std::string::npos);
  // The phrase outlives the configuration object. Loading a site without the setting brings the
  // built-in phrase back for the tests that follow.
  WriteFileText(folder + "/app.ini", "[site]\nid=k\nplat=p\n");
  LoadFrom(folder);
}

TEST_F(AppConfigTest, MalformedValuesAreReportedAndReplacedByDefaults) {
  const std::string folder = MakeTestFolder("bad-site");
  WriteFileText(
      folder + "/app.ini",
      "[site]\nid=bad\nplat=p\nwndwidth=wide\nlevelheight=12px\nautoguest=1\n[videoV]\nwidth=big\nheight=200\n");
  WriteFileText(folder + "/skin.conf", "[CHATROOM_COLOR]\nCHATROOM_BACKCOLOR=pink\nHTML_BACKCOLOR=-5\n");
  // Two control bytes, seven letters and two bytes that are not valid UTF-8 make the length of 11.
  // The escape \x02 ends before the g only because g is not a hex digit.
  WriteFileText(folder + "/partner.ini", std::string("\x01\x02garbage\xff\xfe", 11));
  DeleteSiteKey(L"bad");
  // Bad values and an unreadable partner file do not make Load fail; id and platform are enough
  // here.
  ASSERT_EQ(LoadFrom(folder), 0);
  EXPECT_EQ(config_->m_nWndWidth, 1024);
  // "12px" is refused as a whole and gives the default 16, not the leading 12.
  EXPECT_EQ(config_->m_nLevelHeight, 16);
  EXPECT_EQ(config_->m_nAutoGuest, 1);
  EXPECT_EQ(config_->m_nVideoWidth, 256);
  // The good height is kept although the width in the same section was replaced.
  EXPECT_EQ(config_->m_nVideoHeight, 200);
  EXPECT_EQ(config_->m_clrRoomBack, 15259135u);
  // The file says -5: a negative number is no valid colour either, so the default stands.
  EXPECT_EQ(config_->m_clrHtmlBack, 15595005u);
  const std::string log = LogText();
  EXPECT_NE(log.find("[site] wndwidth=\"wide\" is not a number"), std::string::npos) << log;
  EXPECT_NE(log.find("CHATROOM_BACKCOLOR=\"pink\" is no colour"), std::string::npos) << log;
  EXPECT_NE(log.find("partner.ini has no [site] section"), std::string::npos) << log;
}

TEST_F(AppConfigTest, RegistryDomainWinsAndAnUnchangedDomainIsNotRewritten) {
  const std::string folder = MakeTestFolder("domain-site");
  WriteFileText(folder + "/app.ini", "[site]\nid=dom\nplat=p\ndomain=files.example\n");
  DeleteSiteKey(L"dom");
  {
    // These values must be in the store before Load runs, since it is Load that prefers them to
    // the files.example of app.ini.
    CRegisterKey key;
    ASSERT_EQ(key.Create(L"SOFTWARE\\morvia\\dom"), 0);
    ASSERT_EQ(key.WriteString(L"domain", L"10.0.0.7:8080"), 0);
    ASSERT_EQ(key.WriteString(L"partner", L"acme"), 0);
  }
  ASSERT_EQ(LoadFrom(folder), 0);
  EXPECT_EQ(config_->m_strDomain, L"10.0.0.7:8080");
  EXPECT_EQ(config_->m_strPartner, L"acme");
  EXPECT_EQ(config_->GetValue(L"login"), L"http://10.0.0.7:8080/client_login/");

  // Change the stored value behind the configuration's back: setting the
  // domain it already holds must leave the store alone.
  CRegisterKey key;
  ASSERT_EQ(key.Create(L"SOFTWARE\\morvia\\dom"), 0);
  ASSERT_EQ(key.WriteString(L"domain", L"elsewhere"), 0);
  // If this wrote to the store, "elsewhere" would be replaced. Finding it untouched below proves
  // that an equal domain is skipped.
  config_->SetDomain(L"10.0.0.7:8080");
  CString stored;
  ASSERT_EQ(key.ReadString(L"domain", stored), 0);
  EXPECT_EQ(stored, L"elsewhere");

  // A named domain gives each host role its own host.
  config_->SetDomain(L"example.com");
  EXPECT_EQ(config_->GetValue(L"pwd"), L"http://www.example.com/getpwd.aspx");
  EXPECT_EQ(config_->GetValue(L"levelico"), L"http://room.example.com/LevelIcon/Icon.html");
  EXPECT_EQ(config_->GetValue(L"whatsnew"), L"http://news.example.com/event/whatsnew/");
  EXPECT_EQ(config_->GetValue(L"login"), L"http://service.example.com/client_login/");
  // A domain that really changed is written through, replacing "elsewhere".
  ASSERT_EQ(key.ReadString(L"domain", stored), 0);
  EXPECT_EQ(stored, L"example.com");
}

// The small apps' download folder: the shipped site file names it as a
// path of the site's web domain, so it follows the domain the site query
// names (an installation's service listens on ports of its own); a full
// address stays as written, and without one the built-in one holds.
TEST_F(AppConfigTest, DownloadFolderFollowsTheWebDomainWhenGivenAsAPath) {
  DeleteSiteKey(L"local");
  ASSERT_EQ(LoadFrom(SourceResources()), 0);
  EXPECT_EQ(config_->DownloadBaseUrl(), L"http://127.0.0.1:7180/download/");
  // The address is worked out from the current domain at each call, so a change made after Load
  // takes effect at once.
  config_->SetDomain(L"127.0.0.1:43117");
  EXPECT_EQ(config_->DownloadBaseUrl(), L"http://127.0.0.1:43117/download/");
  // SetDomain stored port 43117 under the shipped site's key, where it would win over the site
  // file in the next test that loads that site.
  DeleteSiteKey(L"local");

  // A path is joined to the www host of example.com and a full address is used unchanged. With no
  // line the built-in address appears, which does not follow the site's domain.
  const struct {
    const char* line;
    const wchar_t* base;
  } cases[] = {
      {"downloadurl=http://files.example:8000/apps/\n", L"http://files.example:8000/apps/"},
      {"downloadurl=/apps/\n", L"http://www.example.com/apps/"},
      {"", L"http://127.0.0.1:18080/download/"},
  };
  for (const auto& c : cases) {
    const std::string folder = MakeTestFolder("download-site");
    WriteFileText(folder + "/app.ini", std::string("[site]\nid=dl\nplat=p\ndomain=example.com\n") + c.line);
    // Makes sure the domain comes from app.ini and not from a value stored earlier.
    DeleteSiteKey(L"dl");
    ASSERT_EQ(LoadFrom(folder), 0);
    EXPECT_EQ(config_->DownloadBaseUrl(), c.base) << c.line;
  }
  DeleteSiteKey(L"dl");
}

TEST_F(AppConfigTest, ResourcesAreFoundInOrderOrAskedOfTheService) {
  const std::string folder = MakeTestFolder("res-site");
  WriteFileText(folder + "/app.ini", "[site]\nid=res\nplat=p\n");
  ASSERT_EQ(LoadFrom(folder), 0);
  CAppConfig& c = *config_;

  CString out;
  // The last argument allows an answer that points to the service. With neither a local file nor a
  // service address in the map, the result is empty.
  c.FindResource(out, L"head", L"7.gif", true);
  EXPECT_TRUE(out.IsEmpty());
  c.SetValue(L"enterpic", L"http://pics/");
  c.SetValue(L"resdata", L"http://res");
  // The kind is found in capitals too. Heads use the "enterpic" address with just the file name
  // added, while gifts use "resdata" followed by /gift/ and the name.
  c.FindResource(out, L"HEAD", L"7.gif", true);
  EXPECT_EQ(out, L"http://pics/7.gif");
  c.FindResource(out, L"gift", L"12a.gif", true);
  EXPECT_EQ(out, L"http://res/gift/12a.gif");
  // With false only local files count, and an earlier result left in out must be cleared.
  c.FindResource(out, L"gift", L"12a.gif", false);
  EXPECT_TRUE(out.IsEmpty());

  // The room resource folder, then the site folder, then the update folder.
  WriteFileText(folder + "/ktvres/gift/12a.gif", "k");
  // The gift number 12 becomes the file name 12a.gif, and the answer is a file URL instead of a
  // plain path.
  EXPECT_EQ(c.GetGiftImageUrl(L"12"), CString(FileUrlOf(W(folder + "/ktvres/gift/12a.gif").str())));
  // The site id is "res", so this is the site folder. The copies are written from the last place
  // searched to the first: each new one must win over those already there.
  WriteFileText(folder + "/res/gift/12a.gif", "s");
  c.GetGiftResource(out, L"12a.gif", false);
  EXPECT_EQ(out, W(folder + "/res/gift/12a.gif"));
  WriteFileText(Utf8(c.m_strUpdateFolder.str()) + "/resdata/gift/12a.gif", "u");
  c.GetGiftResource(out, L"12a.gif", false);
  EXPECT_EQ(out, c.m_strUpdateFolder + L"/resdata/gift/12a.gif");

  WriteFileText(folder + "/ktvres/face/smile.gif", "f");
  EXPECT_EQ(GetFaceImageHtml(L"smile"),
            CString(L"<img src=\"" + FileUrlOf(W(folder + "/ktvres/face/smile.gif").str()) + L"\" />"));
  EXPECT_TRUE(GetFaceImageHtml(L"frown").IsEmpty() == false);  // asked of the service ("resdata" is set)
  // The prompt mark of the skin, in a folder whose name has a blank.
  c.m_strSkinFolder = W(folder + "/my skin");
  // The picture is never created, so the mark is built without checking that the file exists.
  EXPECT_EQ(GetPromptIconHtml(), CString(L"<img src =\"" + FileUrlOf(W(folder + "/my skin/promote.gif").str()) +
                                         L"\" align=absmiddle title=\"提示\"/>"));
  EXPECT_NE(GetPromptIconHtml().Find(L"/my%20skin/promote.gif"), -1);
  // Without the service address a face that has no local file gives no HTML at all.
  c.m_urlMap.erase(L"resdata");
  EXPECT_TRUE(GetFaceImageHtml(L"frown").IsEmpty());
}

TEST_F(AppConfigTest, OldUserFolderMovesToTheSiteName) {
  const std::string folder = MakeTestFolder("move-site");
  WriteFileText(folder + "/app.ini", "[site]\nid=mv\nplat=p\n");
  // Puts a file in the old folder, whose name tiqq does not depend on the site id; after Load the
  // same content must be found under mv.
  WriteFileText(TestHome() + "/Documents/morvia/tiqq/config.dat", "[Sysconfig]\n");
  ASSERT_EQ(LoadFrom(folder), 0);
  EXPECT_EQ(ReadFileText(TestHome() + "/Documents/morvia/mv/config.dat"), "[Sysconfig]\n");
  EXPECT_EQ(config_->GetUserFolder(false), W(TestHome() + "/Documents/morvia/mv/"));
}

}  // namespace
