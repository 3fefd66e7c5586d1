/*
 * Runs the fetch functions against a local server whose routes cover successes, redirects, wrong
 * lengths and silence. Three ways in are compared: HttpGetText returns only a text, HttpFetch
 * returns the details, and HttpGetTask leaves its result in members. Here the task's Run is called
 * directly, without a window, so everything happens before the checks. GoogleTest builds a new
 * fixture for each test, which gives each its own server and request count.
 */
#include "TinyHttpServer.h"

#include "util/HttpFetch.h"
#include "util/TextUtil.h"

#include <platform/codepage.h>

#include <gtest/gtest.h>

namespace {

class HttpFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The time-outs apply to the whole process, so they are saved here and restored in TearDown;
    // one test shortens them further.
    m_saved = GetHttpTimeouts();
    SetHttpTimeouts({2000, 5000});
    m_server.Add("/ok", {TinyHttpServer::Answer(200, "OK", "line one\r\nline two\n")});
    m_server.Add("/one", {TinyHttpServer::Answer(200, "OK", "1")});
    m_server.Add("/gbk", {TinyHttpServer::Answer(200, "OK", "\xC4\xE3\xBA\xC3")});
    m_server.Add("/nocontent", {TinyHttpServer::Answer(204, "No Content", "")});
    m_server.Add("/created", {TinyHttpServer::Answer(201, "Created", "made")});
    m_server.Add("/redirect", {TinyHttpServer::Answer(302, "Found", "", "Location: /one\r\n")});
    m_server.Add("/multiple", {TinyHttpServer::Answer(300, "Multiple Choices", "pick")});
    m_server.Add("/to-file", {TinyHttpServer::Answer(302, "Found", "", "Location: file:///etc/hostname\r\n")});
    // The server closes after 10 of the 100 bytes it announced.
    m_server.Add("/short", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789"});
    // It sends more than it announced.
    m_server.Add("/long", {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n0123456789"});
    m_server.Add("/chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                              "5\r\nhello\r\n0\r\n\r\n"});
    // An empty answer with the hang flag: the connection stays open and silent until the server is
    // destroyed.
    m_server.Add("/hang", {{}, true});
  }
  void TearDown() override { SetHttpTimeouts(m_saved); }

  std::string Url(const char* path) const { return m_server.Url(path); }
  std::wstring WideUrl(const char* path) const { return platform::FromUtf8(Url(path)); }

  TinyHttpServer m_server;
  HttpTimeouts m_saved;
};

// HttpGetText returns the raw body bytes packed into the storage of a wide string. The conversion
// works in place, hence the copy taken by value.
std::wstring TextOf(std::wstring packed) {
  AnsiBytesToWide(packed);
  return packed;
}

TEST_F(HttpFetchTest, GetTextReturnsBodyBytesOfSuccessfulAnswers) {
  // The route sends "\r\n" after "line one", and only "\n" is left in the text. The task further
  // down keeps the body with its "\r\n".
  EXPECT_EQ(TextOf(HttpGetText(WideUrl("/ok"))), std::wstring(L"line one\nline two\n"));
  EXPECT_EQ(TextOf(HttpGetText(WideUrl("/one"))), std::wstring(L"1"));
  EXPECT_EQ(TextOf(HttpGetText(WideUrl("/gbk"))), std::wstring(L"你好"));
  EXPECT_EQ(TextOf(HttpGetText(WideUrl("/redirect"))), std::wstring(L"1"));
  EXPECT_TRUE(HttpGetText(WideUrl("/nocontent")).empty());
  EXPECT_EQ(TextOf(HttpGetText(WideUrl("/created"))), std::wstring(L"made"));
}

TEST_F(HttpFetchTest, GetTextIsEmptyOnFailures) {
  const int before = m_server.Requests();
  EXPECT_TRUE(HttpGetText(L"").empty());
  EXPECT_EQ(m_server.Requests(), before);  // no network activity at all
  // This answer and the 404 after it both carry a body, so the empty result comes from the status
  // and not from missing content.
  EXPECT_TRUE(HttpGetText(WideUrl("/multiple")).empty());
  EXPECT_TRUE(HttpGetText(WideUrl("/missing")).empty());
  // A redirect never leads to a local file.
  EXPECT_TRUE(HttpGetText(WideUrl("/to-file")).empty());
}

TEST_F(HttpFetchTest, ReportsOnlyTheBytesThatArrived) {
  const HttpResult shortAnswer = HttpFetch(Url("/short"));
  EXPECT_EQ(shortAnswer.status, 200);
  // contentLength is what the header announced, 100, while the body holds the 10 bytes that came;
  // complete tells the two cases apart.
  EXPECT_EQ(shortAnswer.contentLength, 100);
  EXPECT_EQ(shortAnswer.body, "0123456789");
  EXPECT_FALSE(shortAnswer.complete);

  const HttpResult longAnswer = HttpFetch(Url("/long"));
  // Reading stops at the announced 4 of the 10 bytes sent.
  EXPECT_EQ(longAnswer.body, "0123");

  HttpGetTask task(WideUrl("/short"), nullptr, 0);
  task.Run();
  EXPECT_EQ(task.m_done, 1);
  EXPECT_EQ(task.m_status, 200);
  // The length counts received bytes, not the announced 100. The string comparison after it also
  // needs the body to end in a zero.
  ASSERT_EQ(task.m_bodyLength, 10);
  EXPECT_STREQ(task.m_body.get(), "0123456789");
}

TEST_F(HttpFetchTest, GivesUpAfterTheTimeOut) {
  // Time-outs passed with the call replace the process-wide ones for this fetch only.
  const HttpResult result = HttpFetch(Url("/hang"), {200, 300});
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.complete);
  EXPECT_FALSE(result.error.empty());

  SetHttpTimeouts({200, 300});
  EXPECT_TRUE(HttpGetText(WideUrl("/hang")).empty());
  HttpGetTask task(WideUrl("/hang"), nullptr, 0);
  task.Run();
  EXPECT_EQ(task.m_done, 1);
  // Without any answer HttpFetch reports status 0, but the task reports 404, so a receiver of the
  // task cannot tell silence from a missing page.
  EXPECT_EQ(task.m_status, 404);
  EXPECT_EQ(task.m_bodyLength, 0);
}

TEST_F(HttpFetchTest, TaskKeepsBodyOnlyForStatus200WithLength) {
  struct Case {
    const char* path;
    int status;
    const char* body;  // nullptr: no body
  };
  const Case cases[] = {
      {"/ok", 200, "line one\r\nline two\n"},
      {"/redirect", 200, "1"},
      {"/created", 201, nullptr},
      {"/missing", 404, nullptr},
      {"/chunked", 200, nullptr},  // no Content-Length: no body
  };
  // Status and body are judged separately: "/created" sends four bytes with a length, yet the task
  // drops them because the status is 201.
  for (const Case& c : cases) {
    HttpGetTask task(WideUrl(c.path), nullptr, 0);
    task.Run();
    EXPECT_EQ(task.m_done, 1) << c.path;
    EXPECT_EQ(task.m_status, c.status) << c.path;
    if (c.body) {
      ASSERT_TRUE(task.m_body) << c.path;
      EXPECT_STREQ(task.m_body.get(), c.body);
      EXPECT_EQ(task.m_bodyLength, int(strlen(c.body)));
    } else {
      EXPECT_FALSE(task.m_body) << c.path;
      EXPECT_EQ(task.m_bodyLength, 0) << c.path;
    }
  }
  HttpGetTask empty(L"", nullptr, 0);
  empty.Run();
  // An empty address is never fetched, so the task does not even count as done.
  EXPECT_EQ(empty.m_done, 0);
}

}  // namespace
