/*
 * Runs the partner report with its outside world replaced: a PartnerReportIo supplies the server's
 * answers, the network card's address and the waits, while registry values and profile files go
 * through the ordinary calls. The fixture first points the environment at a temporary home and
 * installs a configuration, then a test stores registry values and starts the report.
 * PartnerReport runs it on the calling thread; RunInstallStep and StartPartnerReport hand the
 * requests to another thread and can post a finished task to a window. Afterwards the tests
 * compare the requested addresses, the waits, config.dat and what is left in the registry.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <platform/profile.h>
#include <platform/registry.h>
#include <platform/window.h>

#include "core/AppConfig.h"
#include "core/RegisterKey.h"
#include "startup/PartnerReport.h"
#include "tests/common/QtTestApp.h"
#include "util/Folders.h"
#include "util/HttpFetch.h"

namespace {

// The same number is given to the report as its completion message and compared in ReportWindow,
// so both sides must use this constant.
constexpr UINT kReportDone = WM_USER + 321;

// Receives the report's completion and keeps the task it carries.
class ReportWindow : public CWnd {
 public:
  // Stays null until the completion message has been handled, which is why tests poll it to learn
  // that the report has ended.
  std::unique_ptr<PartnerReportTask> task;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != kReportDone) return CWnd::WindowProc(message, wParam, lParam);
    // wParam carries the task; taking it into the unique_ptr makes the window its owner, so it is
    // freed with the window.
    task = platform::TakePayload<PartnerReportTask>(wParam);
    return 0;
  }
};

using testsupport::PumpUntil;

class PartnerReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureQtApp("test_app"); }

  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    // Both variables are set before the configuration is made and before a key is opened, so that
    // later look-ups find the temporary home.
    setenv("MORVIA_HOME", m_home.path().toUtf8().constData(), 1);
    setenv("MORVIA_REGISTRY_FILE", (m_home.path() + "/registry.ini").toUtf8().constData(), 1);
    m_config = new CAppConfig();
    m_config->m_strSiteId = L"site7";
    // The address ends in "partner=" because the name is appended straight to it: "acme" gives
    // "report?partner=acme", and the other parameters follow with "&".
    m_config->SetValue(L"instrpt", L"http://127.0.0.1/report?partner=");
    g_pAppConfig = m_config;
  }
  void TearDown() override {
    // The global pointer is cleared before the delete, so it does not point at a freed
    // configuration.
    g_pAppConfig = nullptr;
    delete m_config;
    unsetenv("MORVIA_REGISTRY_FILE");
    unsetenv("MORVIA_HOME");
  }

  // Returns void because ASSERT_EQ needs that; a failed assertion leaves Store itself, not the
  // test that called it.
  void Store(const wchar_t* name, const wchar_t* value) {
    CRegisterKey key;
    ASSERT_EQ(key.Create(GetAppString(10021)), ERROR_SUCCESS);
    ASSERT_EQ(key.WriteString(name, value), ERROR_SUCCESS);
  }
  // Any result other than ERROR_SUCCESS counts as absent.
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
    // The functions capture the fixture, which must outlive the report using them; the answers are
    // copied into the request function. Addresses are locked because a request may run on the
    // report's own thread. The waits have no lock: tests read them after a report on the calling
    // thread or after its completion message.
    PartnerReportIo io;
    io.httpGet = [this, answers](const CString& url) {
      std::lock_guard<std::mutex> lock(m_urlsLock);
      // Adding the address first makes size() the number of this request, counted from 1. With one
      // answer, request 1 takes answers[0] and request 2 gets an empty body.
      m_urls.push_back(url);
      // The body's bytes, packed as the HTTP fetch delivers them.
      std::string body = m_urls.size() <= answers.size()
                             ? QString::fromWCharArray(answers[m_urls.size() - 1].GetString()).toStdString()
                             : std::string();
      return CString(PackBytesInText(body).c_str());
    };
    io.macAddress = [] { return CString(L"00-11-22-33-44-55"); };
    // Notes the wait without sleeping, so the retries take no real time.
    io.sleep = [this](int ms) { m_waits.push_back(ms); };
    return io;
  }

  size_t UrlCount() {
    std::lock_guard<std::mutex> lock(m_urlsLock);
    return m_urls.size();
  }

  QTemporaryDir m_home;
  CAppConfig* m_config = nullptr;
  std::mutex m_urlsLock;
  std::vector<CString> m_urls;
  std::vector<int> m_waits;
};

}  // namespace

TEST_F(PartnerReportTest, PartnerOnlyReportsOnceAndConsumesTheValues) {
  Store(L"partnername", L"acme");
  // An answer of "1" accepts the report, so there is one request and no wait.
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
  // The blanks and the line end around the 1 are ignored, so this answer is accepted at the first
  // request too.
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
  // The fifth answer would be accepted, so a count of four proves that the report stops before
  // asking for it. A wait of 100 follows each refusal, the last included, and the stored name is
  // consumed although nobody accepted it.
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
  // An installation as it is laid out: the program, and its site files in
  // "resources" beside it.
  QTemporaryDir program;
  ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("resources")));
  setenv("MORVIA_INSTALL_DIR", program.path().toUtf8().constData(), 1);
  Store(L"partnername", L"acme");

  // No partner.ini: not a first start.
  m_config->m_bFirstStart = true;
  // The flag was set to true just before, so reading false shows that the step writes it and does
  // not merely leave it alone.
  RunInstallStep(L"morvia InstallFinished", Io({L"1"}));
  EXPECT_FALSE(m_config->m_bFirstStart);

  // A partner.ini beside the program is no site file.
  WritePrivateProfileStringW(L"proxy", L"partner", L"acme", PathJoin(GetExeFolder(), L"partner.ini"));
  RunInstallStep(L"morvia InstallFinished", Io({L"1"}));
  EXPECT_FALSE(m_config->m_bFirstStart);

  // partner.ini of the site files names a partner and there is no
  // upgrade.ini: first start.
  WritePrivateProfileStringW(L"proxy", L"partner", L"acme", PathJoin(GetExeFolder(), L"resources/partner.ini"));
  RunInstallStep(L"morvia InstallFinished", Io({L"1"}));
  EXPECT_TRUE(m_config->m_bFirstStart);
  EXPECT_TRUE(m_urls.empty());
  // The last step below depends on this value still being stored; without a partner it would send
  // no request.
  EXPECT_TRUE(Has(L"partnername"));

  // With upgrade.ini the flag is cleared.
  WritePrivateProfileStringW(L"x", L"y", L"z", PathJoin(GetDocumentsFolder(GetAppString(10013), true), L"upgrade.ini"));
  // The word is recognised without the program's name in front of it.
  RunInstallStep(L"InstallFinished", Io({L"1"}));
  EXPECT_FALSE(m_config->m_bFirstStart);

  // Without the word the report runs (on a thread of its own).
  RunInstallStep(L"morvia", Io({L"1"}));
  EXPECT_TRUE(PumpUntil([&] { return UrlCount() == 1; }));
  // Unset here because TearDown covers just the home and registry variables.
  unsetenv("MORVIA_INSTALL_DIR");
}

TEST_F(PartnerReportTest, StartUpNeverWaitsOnTheReport) {
  Store(L"partnername", L"acme");
  ReportWindow window;
  ASSERT_TRUE(window.CreateEx(0, L"", L"report", WS_POPUP, 0, 0, 10, 10, nullptr, 0));

  // The service answers only when the test lets it (or after 3 s).
  std::mutex lock;
  std::condition_variable released;
  bool answer = false;
  bool answered = false;
  std::thread::id fetchThread;
  PartnerReportIo io = Io({});
  // Refers to the test's own locals, so the completion message is awaited further down before they
  // go. The lock guards answer, answered and fetchThread, and the wait gives it up meanwhile. Were
  // the request made on the calling thread, the wait would run out after 3 s with answered true,
  // and the check after RunInstallStep would fail instead of the test hanging.
  io.httpGet = [&](const CString&) {
    std::unique_lock<std::mutex> guard(lock);
    fetchThread = std::this_thread::get_id();
    released.wait_for(guard, std::chrono::seconds(3), [&] { return answer; });
    answered = true;
    return CString(PackBytesInText("1").c_str());
  };
  io.sleep = [](int) {};

  RunInstallStep(L"morvia", io, window.m_hWnd, kReportDone);
  {
    std::lock_guard<std::mutex> guard(lock);
    // Start-up went on while the request was still open, on another thread.
    EXPECT_FALSE(answered);
    answer = true;
  }
  released.notify_all();
  // The local half was done before RunInstallStep returned.
  EXPECT_FALSE(Has(L"partnername"));
  EXPECT_EQ(ConfigValue(L"name"), CString(L"acme"));

  ASSERT_TRUE(PumpUntil([&] { return window.task != nullptr; }));
  // Read without the lock, as the completion message shows that the request is over.
  EXPECT_NE(fetchThread, std::this_thread::get_id());
  EXPECT_TRUE(window.task->m_accepted);
  EXPECT_EQ(window.task->m_requests, 1);
  EXPECT_EQ(window.task->m_url, CString(L"http://127.0.0.1/report?partner=acme&mac_dz=00-11-22-33-44-55"));
  window.DestroyWindow();
}

TEST_F(PartnerReportTest, ReportThatIsNeverAcceptedEndsAndFreesItself) {
  Store(L"partnername", L"acme");
  ReportWindow window;
  ASSERT_TRUE(window.CreateEx(0, L"", L"report", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  // The result says whether a task was started: true while a partner is stored, false at the
  // second call below, because the first has consumed it.
  EXPECT_TRUE(StartPartnerReport(Io({L"0", L"0", L"0", L"0"}), window.m_hWnd, kReportDone));
  ASSERT_TRUE(PumpUntil([&] { return window.task != nullptr; }));
  EXPECT_FALSE(window.task->m_accepted);
  EXPECT_EQ(window.task->m_requests, 4);
  EXPECT_EQ(m_waits, (std::vector<int>{100, 100, 100, 100}));
  // Nothing left to report: no task at all.
  EXPECT_FALSE(StartPartnerReport(Io({L"1"}), window.m_hWnd, kReportDone));
  window.DestroyWindow();
}
