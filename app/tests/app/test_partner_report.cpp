#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

#include <platform/profile.h>
#include <platform/registry.h>

#include "core/AppConfig.h"
#include "core/RegisterKey.h"
#include "startup/PartnerReport.h"
#include "util/Folders.h"
#include "util/HttpFetch.h"

namespace {

class PartnerReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    setenv("MORVIA_HOME", m_home.path().toUtf8().constData(), 1);
    setenv("MORVIA_REGISTRY_FILE", (m_home.path() + "/registry.ini").toUtf8().constData(), 1);
    m_config = new CAppConfig();
    m_config->m_strSiteId = L"site7";
    m_config->SetValue(L"instrpt", L"http://127.0.0.1/report?partner=");
    g_pAppConfig = m_config;
  }
  void TearDown() override {
    g_pAppConfig = nullptr;
    delete m_config;
    unsetenv("MORVIA_REGISTRY_FILE");
    unsetenv("MORVIA_HOME");
  }

  void Store(const wchar_t* name, const wchar_t* value) {
    CRegisterKey key;
    ASSERT_EQ(key.Create(GetAppString(10021)), ERROR_SUCCESS);
    ASSERT_EQ(key.WriteString(name, value), ERROR_SUCCESS);
  }
  bool Has(const wchar_t* name) {
    CRegisterKey key;
    key.Create(GetAppString(10021));
    CString v;
    return key.ReadString(name, v) == ERROR_SUCCESS;
  }
  CString ConfigValue(const wchar_t* key) {
    wchar_t buf[256] = {};
    GetPrivateProfileStringW(L"Proxy", key, L"<none>", buf, 256,
                             PathJoin(GetDocumentsFolder(GetAppString(10013), true), L"config.dat"));
    return buf;
  }

  // Answers with the given texts in turn and records the addresses and waits.
  PartnerReportIo Io(std::vector<CString> answers) {
    PartnerReportIo io;
    io.httpGet = [this, answers](const CString& url) {
      m_urls.push_back(url);
      // The body's bytes, packed as the HTTP fetch delivers them.
      std::string body = m_urls.size() <= answers.size()
                             ? QString::fromWCharArray(answers[m_urls.size() - 1].GetString()).toStdString()
                             : std::string();
      return CString(PackBytesInText(body).c_str());
    };
    io.macAddress = [] { return CString(L"00-11-22-33-44-55"); };
    io.sleep = [this](int ms) { m_waits.push_back(ms); };
    return io;
  }

  QTemporaryDir m_home;
  CAppConfig* m_config = nullptr;
  std::vector<CString> m_urls;
  std::vector<int> m_waits;
};

}  // namespace

TEST_F(PartnerReportTest, PartnerOnlyReportsOnceAndConsumesTheValues) {
  Store(L"partnername", L"acme");
  PartnerReport(Io({L"1"}));
  ASSERT_EQ(m_urls.size(), 1u);
  EXPECT_EQ(m_urls[0], CString(L"http://127.0.0.1/report?partner=acme&mac_dz=00-11-22-33-44-55"));
  EXPECT_TRUE(m_waits.empty());
  EXPECT_EQ(ConfigValue(L"name"), CString(L"acme"));
  EXPECT_EQ(ConfigValue(L"setup"), CString(L"<none>"));
  EXPECT_EQ(ConfigValue(L"bind"), CString(L"<none>"));
  EXPECT_FALSE(Has(L"partnername"));
}

TEST_F(PartnerReportTest, SetupAndBindAreAddedAndRecorded) {
  Store(L"partnername", L"acme");
  Store(L"setupname", L"s1");
  Store(L"bindname", L"b2");
  PartnerReport(Io({L"  1\r\n"}));
  ASSERT_EQ(m_urls.size(), 1u);
  EXPECT_EQ(m_urls[0], CString(L"http://127.0.0.1/report?partner=acme&mac_dz=00-11-22-33-44-55&setup=s1&bind=b2"));
  EXPECT_EQ(ConfigValue(L"setup"), CString(L"s1"));
  EXPECT_EQ(ConfigValue(L"bind"), CString(L"b2"));
  EXPECT_FALSE(Has(L"setupname"));
  EXPECT_FALSE(Has(L"bindname"));
}

TEST_F(PartnerReportTest, GivesUpAfterFourAnswersOtherThanOne) {
  Store(L"partnername", L"acme");
  PartnerReport(Io({L"0", L"", L"2", L"error", L"1"}));
  EXPECT_EQ(m_urls.size(), 4u);
  EXPECT_EQ(m_waits, (std::vector<int>{100, 100, 100, 100}));
  EXPECT_FALSE(Has(L"partnername"));
}

TEST_F(PartnerReportTest, NoPartnerNoReportButValuesStillConsumed) {
  Store(L"setupname", L"s1");
  PartnerReport(Io({L"1"}));
  EXPECT_TRUE(m_urls.empty());
  EXPECT_FALSE(Has(L"setupname"));
  EXPECT_EQ(ConfigValue(L"setup"), CString(L"<none>"));
}

TEST_F(PartnerReportTest, UpgradeIniDecidesTheFirstStartFlag) {
  EXPECT_FALSE(HasUpgradeIni());
  WritePrivateProfileStringW(L"x", L"y", L"z", PathJoin(GetDocumentsFolder(GetAppString(10013), true), L"upgrade.ini"));
  EXPECT_TRUE(HasUpgradeIni());
}

TEST_F(PartnerReportTest, InstallFinishedSetsTheFirstStartFlagInsteadOfReporting) {
  QTemporaryDir program;
  setenv("MORVIA_INSTALL_DIR", program.path().toUtf8().constData(), 1);
  Store(L"partnername", L"acme");

  // No partner.ini: not a first start.
  m_config->m_bFirstStart = true;
  RunInstallStep(L"morvia InstallFinished", Io({L"1"}));
  EXPECT_FALSE(m_config->m_bFirstStart);

  // partner.ini names a partner and there is no upgrade.ini: first start.
  WritePrivateProfileStringW(L"proxy", L"partner", L"acme", PathJoin(GetExeFolder(), L"partner.ini"));
  RunInstallStep(L"morvia InstallFinished", Io({L"1"}));
  EXPECT_TRUE(m_config->m_bFirstStart);
  EXPECT_TRUE(m_urls.empty());
  EXPECT_TRUE(Has(L"partnername"));

  // With upgrade.ini the flag is cleared.
  WritePrivateProfileStringW(L"x", L"y", L"z", PathJoin(GetDocumentsFolder(GetAppString(10013), true), L"upgrade.ini"));
  RunInstallStep(L"InstallFinished", Io({L"1"}));
  EXPECT_FALSE(m_config->m_bFirstStart);

  // Without the word the report runs.
  RunInstallStep(L"morvia", Io({L"1"}));
  EXPECT_EQ(m_urls.size(), 1u);
  unsetenv("MORVIA_INSTALL_DIR");
}
