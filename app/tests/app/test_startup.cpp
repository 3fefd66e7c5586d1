/*
 * Checks CMorviaApp's start-up and shutdown against a recording IStartupServices, then the pieces
 * around them: entry point names, the right-click translation, the transport's log lines and the
 * built program itself. RecordingServices and the fake entry points write to one list, so calls
 * through the interface and calls through the looked-up function pointers appear in a single
 * order. A test makes the services before the application object that refers to them, calls
 * InitInstance with an argument count and later ExitInstance, and compares the list. The last two
 * tests work with a real transport and a child process, and use a port where nothing listens.
 */
#include <gtest/gtest.h>

#include <platform/window.h>

#include <QApplication>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <platform/registry.h>

#include "core/RegisterKey.h"
#include "qncom/qncom.h"
#include "startup/MorviaApp.h"
#include "uiskin/Logger.h"

namespace {

// The fake entry points are plain functions and cannot carry an object, so they reach the list
// through this pointer. It belongs to the RecordingServices made last and is valid while that
// object lives.
std::vector<std::string>* g_calls = nullptr;
// What FakeCreate hands back; an empty handle plays a main frame that could not be created. The
// value outlasts a test, so tests that depend on it set it first.
HWND g_frame{};

HWND FakeCreate() {
  g_calls->push_back("CreateMainFrame");
  return g_frame;
}
void FakeDestroy() { g_calls->push_back("DestroyMainFrame"); }
std::int64_t FakeCurrentUser() { return 0; }

// Records every step the application object drives, in order.
class RecordingServices : public IStartupServices {
 public:
  std::vector<std::string> calls;
  // Below zero means an ordinary start; zero or more marks a browser sub-process and is its exit
  // code.
  int subprocessResult = -1;
  bool browserOk = true;
  bool withDestroy = true;
  BrowserHostSettings browser;

  RecordingServices() { g_calls = &calls; }

  int ExecuteBrowserSubprocess() override { return log("ExecuteBrowserSubprocess"), subprocessResult; }
  void CreateConfig() override { log("CreateConfig"); }
  void DestroyConfig() override { log("DestroyConfig"); }
  void InitCommonControls() override { log("InitCommonControls"); }
  void InstallComFilter() override { log("InstallComFilter"); }
  // The 7 here and the 42 of StartUpdater are arbitrary but not zero, since zero means failure.
  // Finding them again in "StopGraphics 7" and "StopUpdater 42" proves that shutdown passes back
  // what start-up received.
  std::uintptr_t StartGraphics() override { return log("StartGraphics"), 7; }
  void StopGraphics(std::uintptr_t token) override { log("StopGraphics " + std::to_string(token)); }
  void InitOle() override { log("InitOle"); }
  std::uintptr_t StartUpdater() override { return log("StartUpdater"), 42; }
  void StopUpdater(std::uintptr_t handle) override { log("StopUpdater " + std::to_string(handle)); }
  // The three getters leave no entry, so the expected lists do not depend on how often they are
  // asked.
  CString LocalAppDataFolder() override { return L"/home/u/.local/share"; }
  CString ProgramFolder() override { return L"/opt/morvia/"; }
  CString SiteId() override { return L"site1"; }
  void CreateFolder(const CString& path) override {
    log("CreateFolder " + QString::fromWCharArray(static_cast<const wchar_t*>(path)).toStdString());
  }
  bool InitializeBrowser(const BrowserHostSettings& settings) override {
    browser = settings;
    log("InitializeBrowser");
    return browserOk;
  }
  void ShutdownBrowser() override { log("ShutdownBrowser"); }
  void EnableControlContainer() override { log("EnableControlContainer"); }
  void* GetMainFrameProc(const char* name) override {
    log(std::string("GetMainFrameProc ") + name);
    // The name is logged before it is checked, so a look-up under a wrong name would show in the
    // list as well as fail.
    if (!IsMainFrameProcName(name)) return nullptr;
    std::string n = name;
    // The cast to void* drops the function's type, so each fake must keep the exact signature of
    // its alias in StartupServices.h.
    if (n == "CreateMainFrame") return reinterpret_cast<void*>(&FakeCreate);
    if (n == "DestroyMainFrame") return withDestroy ? reinterpret_cast<void*>(&FakeDestroy) : nullptr;
    return reinterpret_cast<void*>(&FakeCurrentUser);
  }

 private:
  void log(const std::string& s) { calls.push_back(s); }
};

// All three entry points are looked up before the first is called. The final "CreateMainFrame"
// comes from FakeCreate, not from the services, and so proves the call itself.
const std::vector<std::string> kStartWithUpdater = {"ExecuteBrowserSubprocess",
                                                    "CreateConfig",
                                                    "InitCommonControls",
                                                    "InstallComFilter",
                                                    "StartGraphics",
                                                    "InitOle",
                                                    "StartUpdater",
                                                    "CreateFolder /opt/morvia/ceflogs/",
                                                    "InitializeBrowser",
                                                    "EnableControlContainer",
                                                    "GetMainFrameProc CreateMainFrame",
                                                    "GetMainFrameProc DestroyMainFrame",
                                                    "GetMainFrameProc GetCurrentUserIdx",
                                                    "CreateMainFrame"};

// This is not the start-up order reversed: the browser stops first, and the main frame, created
// last, is destroyed after the updater has stopped. Graphics and configuration, started early, go
// last.
const std::vector<std::string> kShutdownWithUpdater = {"ShutdownBrowser", "StopUpdater 42", "DestroyMainFrame",
                                                       "StopGraphics 7", "DestroyConfig"};

}  // namespace

TEST(Startup, StartsAndStopsInOrder) {
  RecordingServices s;
  // An arbitrary handle that the fakes hand through and nothing here follows as a pointer.
  g_frame = HWND(reinterpret_cast<void*>(0x1234));
  CMorviaApp app(s);
  // A count of 1 is the program's name alone, the case in which the updater runs; 2 leaves it out.
  auto result = app.InitInstance(1);
  EXPECT_TRUE(result.run);
  EXPECT_EQ(app.MainWindow(), g_frame);
  EXPECT_EQ(s.calls, kStartWithUpdater);

  // The local folder has no trailing separator, so one is put in before "4tiq", the site id and
  // "Cache". The program folder already ends with one, and "ceflogs/cef.log" follows it directly.
  EXPECT_EQ(s.browser.cachePath, L"/home/u/.local/share/4tiq/site1/Cache");
  EXPECT_EQ(s.browser.cookieStoragePath, s.browser.cachePath);
  EXPECT_EQ(s.browser.logFile, L"/opt/morvia/ceflogs/cef.log");
  EXPECT_EQ(s.browser.noProxyServer, 1);
  EXPECT_EQ(s.browser.allowGpu, 0);
  EXPECT_EQ(s.browser.multiThreadedMessageLoop, 1);

  s.calls.clear();
  app.ExitInstance();
  EXPECT_EQ(s.calls, kShutdownWithUpdater);
}

TEST(Startup, AnyArgumentSkipsTheUpdaterEntirely) {
  RecordingServices s;
  g_frame = HWND(reinterpret_cast<void*>(0x1234));
  CMorviaApp app(s);
  ASSERT_TRUE(app.InitInstance(2).run);
  app.ExitInstance();
  // Searching for the bare word catches both StartUpdater and StopUpdater.
  for (const auto& c : s.calls) EXPECT_EQ(c.find("Updater"), std::string::npos) << c;
}

TEST(Startup, BrowserSubprocessStartsNothingAndUndoesNothing) {
  RecordingServices s;
  // 3 is not negative, so start-up ends at its first step and passes the 3 on as the exit code.
  s.subprocessResult = 3;
  CMorviaApp app(s);
  auto result = app.InitInstance(1);
  EXPECT_FALSE(result.run);
  EXPECT_EQ(result.exitCode, 3);
  app.ExitInstance();
  // The list is not cleared between the two calls, so this single entry also shows that
  // ExitInstance did nothing.
  EXPECT_EQ(s.calls, std::vector<std::string>{"ExecuteBrowserSubprocess"});
}

TEST(Startup, FailuresEndStartupAndShutdownUndoesOnlyWhatRan) {
  {
    // A missing entry point: no main frame, and no DestroyMainFrame to call.
    RecordingServices s;
    s.withDestroy = false;
    CMorviaApp app(s);
    EXPECT_FALSE(app.InitInstance(2).run);
    s.calls.clear();
    app.ExitInstance();
    EXPECT_EQ(s.calls, (std::vector<std::string>{"ShutdownBrowser", "StopGraphics 7", "DestroyConfig"}));
  }
  {
    // The main frame cannot be created; the browser did not start either.
    RecordingServices s;
    // A browser that fails to start does not end start-up: the entry points are still looked up,
    // which is why DestroyMainFrame can appear at shutdown. It is called although no frame was
    // created, whereas ShutdownBrowser is left out.
    s.browserOk = false;
    g_frame = HWND{};
    CMorviaApp app(s);
    EXPECT_FALSE(app.InitInstance(2).run);
    s.calls.clear();
    app.ExitInstance();
    EXPECT_EQ(s.calls, (std::vector<std::string>{"DestroyMainFrame", "StopGraphics 7", "DestroyConfig"}));
  }
}

TEST(Startup, EntryPointNamesAreExact) {
  EXPECT_TRUE(IsMainFrameProcName("CreateMainFrame"));
  EXPECT_TRUE(IsMainFrameProcName("DestroyMainFrame"));
  EXPECT_TRUE(IsMainFrameProcName("GetCurrentUserIdx"));
  EXPECT_FALSE(IsMainFrameProcName(nullptr));
  EXPECT_FALSE(IsMainFrameProcName("createmainframe"));
  EXPECT_FALSE(IsMainFrameProcName("CreateAppFrame"));
  EXPECT_FALSE(IsMainFrameProcName(""));
}

// The table pins three rules: the three right-button messages change, the class name must match in
// case, and other messages, other classes or a null class leave the message as it was.
TEST(Startup, FlashRightClicksBecomeLeftClicks) {
  struct Case {
    UINT in;
    const wchar_t* cls;
    UINT out;
  } cases[] = {
      {WM_RBUTTONDOWN, L"MacromediaFlashPlayerActiveX", WM_LBUTTONDOWN},
      {WM_RBUTTONUP, L"MacromediaFlashPlayerActiveX", WM_LBUTTONUP},
      {WM_RBUTTONDBLCLK, L"MacromediaFlashPlayerActiveX", WM_LBUTTONDBLCLK},
      {WM_RBUTTONDBLCLK, L"macromediaflashplayeractivex", WM_RBUTTONDBLCLK},
      {WM_RBUTTONDOWN, L"Edit", WM_RBUTTONDOWN},
      {WM_MOUSEMOVE, L"MacromediaFlashPlayerActiveX", WM_MOUSEMOVE},
      {WM_RBUTTONDOWN, nullptr, WM_RBUTTONDOWN},
  };
  for (auto& c : cases) {
    UINT m = c.in;
    TranslateFlashRightClick(m, c.cls);
    EXPECT_EQ(m, c.out);
  }
}

namespace {

// Records the mouse messages its window procedure receives.
class RecordingWnd : public CWnd {
 public:
  std::vector<UINT> seen;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Keeps just the two button-down messages, so that painting, moving and the like do not
    // disturb the comparison; every message still goes on to the base class.
    if (message == WM_RBUTTONDOWN || message == WM_LBUTTONDOWN) seen.push_back(message);
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

}  // namespace

TEST(Startup, PreFilterTurnsRightClicksOnFlashPlayersIntoLeftClicks) {
  static int argc = 1;
  static char arg0[] = "test_app";
  static char* argv[] = {arg0, nullptr};
  // QApplication refers to argc and argv for as long as it lives, hence the statics. The object is
  // not deleted, so later tests can use it.
  if (!QApplication::instance()) new QApplication(argc, argv);
  platform::SetMessageFilter(&MorviaPreTranslateMessage);

  RecordingWnd flash, other;
  ASSERT_TRUE(flash.CreateEx(0, L"MacromediaFlashPlayerActiveX", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, 0));
  ASSERT_TRUE(other.CreateEx(0, L"ShockwaveFlash", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, 0));
  for (RecordingWnd* w : {&flash, &other}) {
    QWidget* widget = w->GetWidget();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so both lists are complete when they are compared.
    QApplication::sendEvent(widget, &press);
  }
  EXPECT_EQ(flash.seen, std::vector<UINT>{WM_LBUTTONDOWN});
  EXPECT_EQ(other.seen, std::vector<UINT>{WM_RBUTTONDOWN});

  wchar_t name[8] = {};
  // The eight places include the terminating zero, which leaves seven characters of the class
  // name.
  EXPECT_EQ(GetClassNameW(flash.m_hWnd, name, 8), 7);  // cut to the buffer
  EXPECT_STREQ(name, L"Macrome");
  // The filter is process-wide and would otherwise stay in force for the tests that follow.
  platform::SetMessageFilter(nullptr);
  flash.DestroyWindow();
  EXPECT_EQ(GetClassNameW(flash.m_hWnd, name, 8), 0);
}

namespace {

// A port on 127.0.0.1 on which nothing listens.
uint16_t ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, which lets the system pick a free one; getsockname then tells
  // which it was.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  // The address holds the port in network byte order, while callers print it and pass it on as an
  // ordinary number.
  return ntohs(address.sin_port);
}

// Atomic because the test waits with plain sleeps and runs no event loop, so the count has to be
// able to rise on another thread.
std::atomic<int> g_closeEvents{0};
void NoMessage(qncom*, void*, int, uint32_t, records::MsgRecord*&, void*, const qncom_context_header&) {}
void CountClose(qncom*, void*, uint32_t event, uint32_t, uint32_t) {
  if (event == RVCOM_EVT_CLOSE) ++g_closeEvents;
}

}  // namespace

TEST(Startup, TheTransportsOwnLinesReachTheDailyLog) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  Logger& log = Logger::Instance();
  // The logger is shared by the whole process. Its files are closed before the folder changes, and
  // the mask is kept so that the end of the test can put it back.
  log.CloseFiles();
  log.SetFolder(folder.path().toStdWString());
  log.SetEcho(false);
  const int mask = log.m_mask.load();
  log.m_mask = LOG_LEVEL_ALL;

  RecordingServices s;
  g_frame = HWND(reinterpret_cast<void*>(0x1234));
  CMorviaApp app(s);
  ASSERT_TRUE(app.InitInstance(2).run);

  const uint16_t port = ClosedPort();
  g_closeEvents = 0;
  qncom* transport = new qncom(&NoMessage, &CountClose, nullptr);
  // Zero means just that the attempt has begun; the refusal arrives later as a close event.
  ASSERT_EQ(transport->connect("127.0.0.1", port), 0);
  // Waits at most 500 times 10 ms, 5 s in all, and stops at the first close event.
  for (int i = 0; i < 500 && g_closeEvents == 0; ++i) QThread::msleep(10);
  transport->close();
  // Exactly one: the close() above must not report a second close after the failed connection.
  EXPECT_EQ(g_closeEvents, 1);

  QFile file(QString::fromStdWString(log.CurrentFilePath()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string text = file.readAll().toStdString();
  EXPECT_NE(text.find("dial 127.0.0.1:" + std::to_string(port) + " failed"), std::string::npos) << text;

  app.ExitInstance();
  qncom_set_log(nullptr);
  log.m_mask = mask;
  log.CloseFiles();
  log.SetFolder(L"");
  log.SetEcho(true);
}

// The program itself, started twice in a home of the test's own: the site's
// configuration, read at every start, counts each start under the site's
// own registry key, and the first start writes the site's domain there.
TEST(Startup, TheProgramCountsEachStartUnderItsSitesKey) {
  const QString program = qEnvironmentVariable("MORVIA_OUT_DIR") + "/morvia";
  if (!QFileInfo::exists(program)) GTEST_SKIP() << "this build makes no morvia program";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MORVIA_HOME", home.path());
  env.insert("MORVIA_EXIT_AFTER_START", "1");
  env.insert("MORVIA_SITE_QUERY", QStringLiteral("127.0.0.1:%1").arg(ClosedPort()));
  // The second start begins after the first has ended, so both add to the same stored count.
  for (int start = 1; start <= 2; ++start) {
    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(program, {});
    ASSERT_TRUE(client.waitForStarted(30000)) << "start " << start;
    // Long enough for a machine under twice its cores' load.
    ASSERT_TRUE(client.waitForFinished(180000)) << "start " << start << " did not leave after its first window";
    ASSERT_EQ(client.exitStatus(), QProcess::NormalExit) << "start " << start;
    EXPECT_EQ(client.exitCode(), 0) << "start " << start;
  }

  const QByteArray ownHome = qgetenv("MORVIA_HOME");
  qputenv("MORVIA_HOME", home.path().toUtf8());
  // The child processes wrote the registry, so this process has to load it again, now from their
  // home.
  platform::ReloadRegistry();
  CRegisterKey key;
  DWORD count = 0;
  DWORD type = 0;
  DWORD size = sizeof count;
  CString domain;
  const bool opened = key.Create(L"SOFTWARE\\morvia\\local") == ERROR_SUCCESS;
  if (opened) {
    RegQueryValueExW(key.m_hKey, L"OpenCount", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size);
    key.ReadString(L"domain", domain);
    key.Close();
  }
  // A null array means that the variable was not set, which differs from set but empty, so each
  // case is restored in its own way.
  if (ownHome.isNull())
    qunsetenv("MORVIA_HOME");
  else
    qputenv("MORVIA_HOME", ownHome);
  platform::ReloadRegistry();
  // The checks wait until the environment is restored, because a failed ASSERT leaves the test at
  // once and would keep the temporary home in place for later tests.
  ASSERT_TRUE(opened) << "no key of the site";
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(domain, L"127.0.0.1:7180");
}
