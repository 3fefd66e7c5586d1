/*
 * Follows a fetch task from Start on a worker to the message that brings it to a window, and
 * checks who frees it. The task travels as the message's payload: the window may take it, and
 * otherwise it must be freed without the window's help. A counter in the task's destructor makes
 * each release visible. The tests pump messages until the expected state appears, since the answer
 * arrives at an unknown time.
 */
#include "TinyHttpServer.h"

#include "tests/common/QtTestApp.h"
#include "util/HttpFetch.h"

#include <platform/codepage.h>
#include <platform/window.h>

#include <QApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace {

constexpr UINT kFetched = WM_USER + 153;

// Atomic because a task may be destroyed on another thread than the one that tests the count.
std::atomic<int> g_tasksFreed{0};

class CountedTask : public HttpGetTask {
 public:
  using HttpGetTask::HttpGetTask;
  ~CountedTask() override { ++g_tasksFreed; }
};

class FetchWindow : public CWnd {
 public:
  bool received = false;
  int done = -1;
  int status = 0;
  std::string body;
  bool takeTask = true;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != kFetched) return CWnd::WindowProc(message, wParam, lParam);
    received = true;
    if (!takeTask) return 0;  // left to the message, which frees it
    // Taking the payload moves ownership here, so the task is destroyed when the handler returns.
    std::unique_ptr<HttpGetTask> task = platform::TakePayload<HttpGetTask>(wParam);
    if (task) {
      done = task->m_done;
      status = task->m_status;
      // A failed fetch has no body pointer; the empty literal with length 0 then stands in for it.
      body.assign(task->m_body ? task->m_body.get() : "", size_t(task->m_bodyLength));
    }
    return 0;
  }
};

using testsupport::PumpUntil;

class HttpTaskTest : public ::testing::Test {
 protected:
  // The Qt application has to exist before SetUp creates the first window.
  static void SetUpTestSuite() { testsupport::EnsureQtApp("test_util"); }

  void SetUp() override {
    m_server.Add("/rank", {TinyHttpServer::Answer(200, "OK", "{\"rank\":[1,2]}")});
    m_server.Add("/gone", {TinyHttpServer::Answer(410, "Gone", "x")});
    ASSERT_TRUE(m_window.CreateEx(0, L"", L"fetch", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  }
  void TearDown() override {
    // One test destroys the window itself, hence the check.
    if (m_window.IsWindow()) m_window.DestroyWindow();
  }

  std::wstring Url(const char* path) const { return platform::FromUtf8(m_server.Url(path)); }

  TinyHttpServer m_server;
  FetchWindow m_window;
};

TEST_F(HttpTaskTest, CompletionReachesTheWindowWhichFreesTheTask) {
  // The counter runs on across tests, so only the difference from this value counts.
  const int freedBefore = g_tasksFreed;
  auto* task = new CountedTask(Url("/rank"), m_window.GetSafeHwnd(), kFetched);
  // After a successful start the task may be freed at any moment, so the pointer is not used
  // again.
  ASSERT_NE(task->Start(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return m_window.received; }));
  EXPECT_EQ(m_window.done, 1);
  EXPECT_EQ(m_window.status, 200);
  EXPECT_EQ(m_window.body, "{\"rank\":[1,2]}");
  // No pumping is needed: received is set inside the handler, and the task was freed before that
  // handler returned to the pump.
  EXPECT_EQ(g_tasksFreed, freedBefore + 1);

  // A failed answer is reported the same way.
  m_window.received = false;
  (new CountedTask(Url("/gone"), m_window.GetSafeHwnd(), kFetched))->Start();
  ASSERT_TRUE(PumpUntil([&] { return m_window.received; }));
  EXPECT_EQ(m_window.status, 410);
  EXPECT_TRUE(m_window.body.empty());
}

TEST_F(HttpTaskTest, TasksNobodyTakesAreFreed) {
  const int freedBefore = g_tasksFreed;
  // The handler does not take the task.
  m_window.takeTask = false;
  (new CountedTask(Url("/rank"), m_window.GetSafeHwnd(), kFetched))->Start();
  ASSERT_TRUE(PumpUntil([&] { return m_window.received; }));
  // Here the handler has returned without the task, which may be freed only later, so the test
  // keeps pumping.
  EXPECT_TRUE(PumpUntil([&] { return g_tasksFreed == freedBefore + 1; }));

  // No window at all.
  (new CountedTask(Url("/rank"), nullptr, kFetched))->Start();
  EXPECT_TRUE(PumpUntil([&] { return g_tasksFreed == freedBefore + 2; }));

  // The window is gone before the answer comes.
  const HWND gone = m_window.GetSafeHwnd();
  m_window.DestroyWindow();
  (new CountedTask(Url("/rank"), gone, kFetched))->Start();
  EXPECT_TRUE(PumpUntil([&] { return g_tasksFreed == freedBefore + 3; }));
}

}  // namespace
