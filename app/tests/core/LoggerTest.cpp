/*
 * Exercises the process-wide logger by writing through its macros and methods and reading the
 * resulting files back as text. The fixture points the logger at a fresh folder and feeds it a
 * clock that returns now_, so file names and time stamps are predictable to the millisecond.
 * Because Logger::Instance() outlives each test, whatever SetUp changes has to be undone in
 * TearDown. The two plain tests at the masking end call the text functions directly and need no
 * fixture.
 */
#include <atomic>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <platform/types.h>

#include "TestHome.h"
#include "uiskin/Logger.h"

namespace {

// The time below the hour is fixed, so with the default hour each line starts with "12:34:56.789",
// which the exact comparisons and regular expressions below rely on.
LogTime Day(unsigned year, unsigned month, unsigned day, unsigned hour = 12) {
  LogTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = 34;
  t.second = 56;
  t.millisecond = 789;
  return t;
}

// getline drops the line end and yields no extra entry after a final one, so the size equals the
// number of lines written. Tests count on this, including the "Open ..." line at the top of a new
// file.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Points the process-wide logger at a folder of its own and a fixed day, and
// puts it back afterwards.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTestFolder("log");
    Logger& log = Logger::Instance();
    // Read before SetModuleName replaces it, since TearDown restores the name from here.
    savedName_ = log.GetModuleName();
    log.CloseFiles();
    log.SetFolder(Wide(folder_));
    log.SetEcho(false);
    log.SetModuleName(L"lobby");
    // The clock captures this fixture, so it must be taken out of the logger before the fixture
    // dies; TearDown does that with SetClock(nullptr).
    log.SetClock([this] { return now_; });
    log.m_mask = kLogDefaultMask;
  }
  void TearDown() override {
    Logger& log = Logger::Instance();
    log.CloseFiles();
    log.SetClock(nullptr);
    log.SetFolder(L"");
    log.SetEcho(true);
    log.SetModuleName(savedName_);
    log.m_mask = kLogDefaultMask;
  }
  std::string FileOf(const char* day) const { return folder_ + "/lobby" + day + ".log"; }

  std::string folder_;
  std::wstring savedName_;
  // The clock lambda reads this without a lock. Assigning it while other threads are logging would
  // be a data race.
  LogTime now_ = Day(2026, 3, 5);  // changed only between lines
};

TEST_F(LoggerTest, OneFilePerDayNamedAfterModuleAndDate) {
  LOGGER_ERROR(L"first day %d", 1);
  // Hour 0 of the next day: the change of date alone must switch files, with no CloseFiles in
  // between.
  now_ = Day(2026, 3, 6, 0);
  LOGGER_ERROR(L"second day %d", 2);
  LOGGER_FATAL("second day again");

  const auto first = Lines(ReadFileText(FileOf("20260305")));
  const auto second = Lines(ReadFileText(FileOf("20260306")));
  // One "Open ... successful!" line plus one message; the second day has two messages and so three
  // lines.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], "Open " + FileOf("20260305") + " successful!");
  EXPECT_NE(first[1].find("first day 1"), std::string::npos);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_NE(second[1].find("second day 2"), std::string::npos);
  EXPECT_NE(second[2].find("second day again"), std::string::npos);
  EXPECT_EQ(Utf8(Logger::Instance().CurrentFilePath()), FileOf("20260306"));
}

TEST_F(LoggerTest, DefaultFolderIsUnderTheDocumentsFolder) {
  // An empty folder selects the default one, which lands below TestHome() because the test
  // environment redirects the home folder.
  Logger::Instance().SetFolder(L"");
  LOGGER_ERROR(L"in the documents");
  const std::string path = Utf8(Logger::Instance().CurrentFilePath());
  EXPECT_EQ(path, TestHome() + "/Documents/morvia/LOG/lobby20260305.log");
  EXPECT_NE(ReadFileText(path).find("in the documents"), std::string::npos);
}

TEST_F(LoggerTest, MaskDecidesWhichLevelsAreWrittenAndHighestBitNamesThem) {
  struct Case {
    int mask;
    int level;
    const char* name;  // null: nothing written
  };
  // A line is written when level and mask share a bit, and the highest bit gives the name. Level
  // 127 under mask 96 shares bits 32 and 64 and is named after 64, FATAL. Level 128 | 1 has 128 on
  // top, which has no name, hence UNKNOWN.
  const Case cases[] = {
      {96, LOG_LEVEL_INFO, nullptr},
      {96, LOG_LEVEL_ERROR, "ERROR "},
      {96, LOG_LEVEL_FATAL, "FATAL "},
      {96, 0, nullptr},
      {96, 127, "FATAL "},
      {1, LOG_LEVEL_INFO, "INFO  "},
      {2, LOG_LEVEL_WARN, "WARN  "},
      {4, LOG_LEVEL_DEBUG, "DEBUG "},
      {8, LOG_LEVEL_DETAIL, "DETAIL"},
      {16, LOG_LEVEL_TRACE, "TRACE "},
      {16, LOG_LEVEL_DEBUG, nullptr},
      {255, 128 | 1, "UNKNOWN"},
      {5, LOG_LEVEL_DEBUG | LOG_LEVEL_INFO, "DEBUG "},
  };
  int n = 0;
  for (const Case& c : cases) {
    Logger::Instance().m_mask = c.mask;
    const std::string marker = "case-" + std::to_string(n++);
    LOGGER_WRITE(c.level, "%s", marker.c_str());
    const std::string text = ReadFileText(FileOf("20260305"));
    // The line end is part of the search, so "case-1" is not found inside "case-10".
    const size_t at = text.find(marker + "\n");
    if (!c.name) {
      EXPECT_EQ(at, std::string::npos) << marker;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << marker;
    // Step back to the line end before the marker; the character after it starts the marker's own
    // line.
    const size_t lineStart = text.rfind('\n', at) + 1;
    // Skips the 12 characters of "12:34:56.789" and one blank. The shorter names are padded to six
    // characters, so the blanks in the table are compared too.
    EXPECT_EQ(text.substr(lineStart + 13, strlen(c.name)), c.name) << marker;
  }
}

TEST_F(LoggerTest, LineForms) {
  Logger& log = Logger::Instance();
  log.m_mask = 127;
  // Holds the number of the LOGGER_ERROR line, which must stay directly below: anything inserted
  // between the two breaks the comparison with lines[1].
  const int line = __LINE__ + 1;
  LOGGER_ERROR(L"用户 %s 进入 %d", L"爱丽丝", 42);
  log.WriteShort(LOG_LEVEL_WARN, L"short %s", L"form");
  // Set right before the macro, because another call in between could replace the thread's last
  // error.
  SetLastError(ERROR_FILE_NOT_FOUND);
  LOGGER_LAST_ERROR(LOG_LEVEL_ERROR, "open %s", "x.dat");
  { FunctionTracer tracer(L"CMainFrameWnd::ShowAppFrame"); }

  const auto lines = Lines(ReadFileText(FileOf("20260305")));
  // The open line, the error, the short form, two lines for the last error (message and ERRNO
  // text), and the tracer's enter and leave lines: 7.
  ASSERT_EQ(lines.size(), 7u);
  char tid[16];
  snprintf(tid, sizeof tid, "%08X", static_cast<unsigned>(GetCurrentThreadId()));
  EXPECT_EQ(lines[1], "12:34:56.789 ERROR  TID=" + std::string(tid) + " core/LoggerTest.cpp(" + std::to_string(line) +
                          "): 用户 爱丽丝 进入 42");
  // WriteShort leaves out the thread id and source position, so the message follows the level
  // directly.
  EXPECT_EQ(lines[2], "12:34:56.789 WARN  : short form");
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(12:34:56\.789 ERROR  TID=[0-9A-F]{8} .*\(\d+\): open x\.dat)")))
      << lines[3];
  EXPECT_EQ(lines[4], "\tERRNO[2]: No such file or directory.");
  EXPECT_EQ(lines[5].substr(lines[5].find(": ") + 2), "Enter Function:(CMainFrameWnd::ShowAppFrame)");
  // The tracer's lines carry a position in the logger's own source, not the place in this test
  // where the tracer stands.
  EXPECT_NE(lines[5].find("uiskin/Logger(107)"), std::string::npos);
  EXPECT_EQ(lines[6].substr(lines[6].find(": ") + 2), "Leave Function:(CMainFrameWnd::ShowAppFrame)");
}

TEST_F(LoggerTest, OverlongMessageIsCutButKeepsPrefixAndLineEnd) {
  const std::wstring wide(40000, L'w');
  const std::string narrow(40000, 'n');
  LOGGER_ERROR(L"%s", wide.c_str());
  LOGGER_ERROR("%s", narrow.c_str());
  const auto lines = Lines(ReadFileText(FileOf("20260305")));
  ASSERT_EQ(lines.size(), 3u);
  for (int i : {1, 2}) {
    // Lines() removed the line end, so 1 is added back. The text is ASCII, so bytes and characters
    // count the same here.
    EXPECT_EQ(lines[i].size() + 1, Logger::kLineChars - 1) << i;  // the line end is the last character
    EXPECT_NE(lines[i].find("ERROR  TID="), std::string::npos);
  }
}

TEST_F(LoggerTest, LinesFromManyThreadsArriveWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it. Each thread spins on go
    // until all have been started, so their writes really overlap.
    threads.emplace_back([t, &go] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kLines; ++i)
        LOGGER_ERROR(L"thread %d line %d %s end", t, i, std::wstring(100 + (i % 50), L'x').c_str());
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();

  const auto lines = Lines(ReadFileText(FileOf("20260305")));
  // 8 threads with 400 lines each plus the open line: 3201.
  ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
  // A line torn or mixed with another fails to match as a whole. The thread number is a single
  // digit here, so kThreads may not exceed 10.
  const std::regex whole(R"(12:34:56\.789 ERROR  TID=[0-9A-F]{8} \S+\(\d+\): thread (\d) line (\d+) x+ end)");
  std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kLines, 0));
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, whole)) << lines[i];
    ++seen[std::stoi(m[1])][std::stoi(m[2])];
  }
  // A count of 0 would be a lost line and 2 a repeated one; the total alone could hide one of
  // each.
  for (const auto& perThread : seen)
    for (int count : perThread) EXPECT_EQ(count, 1);
}

TEST_F(LoggerTest, ModuleNameChangeOpensTheNamedFile) {
  LOGGER_ERROR("before");
  Logger::Instance().SetModuleName(L"chatroom");
  LOGGER_ERROR("after");
  EXPECT_NE(ReadFileText(FileOf("20260305")).find("before"), std::string::npos);
  EXPECT_NE(ReadFileText(folder_ + "/chatroom20260305.log").find("after"), std::string::npos);
}

TEST_F(LoggerTest, UnwritableFolderLosesTheLineButNotTheProcess) {
  // A plain file takes the name of the parent folder, so the log folder below it cannot be
  // created.
  WriteFileText(folder_ + "/blocked", "a file where the folder would be");
  Logger::Instance().SetFolder(Wide(folder_ + "/blocked/LOG"));
  LOGGER_ERROR("nowhere to go");
  // An empty path is how the logger shows that no file is open; setting a usable folder afterwards
  // is enough to make it write again.
  EXPECT_TRUE(Logger::Instance().CurrentFilePath().empty());
  Logger::Instance().SetFolder(Wide(folder_));
  LOGGER_ERROR("back again");
  EXPECT_NE(ReadFileText(FileOf("20260305")).find("back again"), std::string::npos);
}

// 32 characters and a single one give the same six stars, so the length does not show. Only an
// empty text stays empty.
TEST(LogMaskSecret, HidesContentAndLength) {
  EXPECT_EQ(LogMaskSecret(L"e14fcd72fc01736928c70c08a0328de5"), L"******");
  EXPECT_EQ(LogMaskSecret(L"x"), L"******");
  EXPECT_EQ(LogMaskSecret(L""), L"");
}

// Secrets never reach a line, at the most verbose level too: the values of
// secret query keys and a session key's 32 hexadecimal digits are masked,
// whatever the format; other values and shorter hex runs stay.
TEST_F(LoggerTest, SecretsAreMaskedInEveryLineAtEveryLevel) {
  Logger& log = Logger::Instance();
  log.m_mask = LOG_LEVEL_ALL;
  // Exactly 32 hexadecimal digits in mixed case, so the masking may not depend on letter case.
  const char* key = "0123456789abcdef0123456789ABCDEF";
  LOGGER_DEBUG(L"open http://w/lobby.html?sessionid=%S&ptype=3", key);
  LOGGER_WRITE(LOG_LEVEL_ALL, "strhtml=http://w/report?mac=00:1A:2B:3C:4D:5E&uid=7&pwd=hunter2");
  LOGGER_TRACE("clientsession=%s;room=5", key);
  log.WriteShort(LOG_LEVEL_DETAIL, L"key %S seen", key);
  LOGGER_INFO("Session_ID: abc def, colour=ff00ff, tid=DEADBEEF");
  const std::string text = ReadFileText(FileOf("20260305"));
  // The first half of the key is searched for as well, so a key masked only in part would fail.
  for (const char* secret : {key, "0123456789abcdef", "00:1A:2B", "hunter2", "abc def"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
  for (const char* kept : {"ptype=3", "uid=7", "room=5", "colour=ff00ff", "tid=DEADBEEF", "key ****** seen"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " missing in:\n" << text;
}

TEST(LogRedactSecrets, MasksValuesOfSecretKeysAndSessionKeyTexts) {
  // Key names match whatever their case but only as whole words, so "mysession" stays. A value
  // ends at a blank, and an empty one gets no stars. Bare hexadecimal runs are masked at exactly
  // 32 digits: 33 and 16 stay.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a?sessionId=XYZ&b=1", "a?sessionId=******&b=1"},
      {"SESSION=abc", "SESSION=******"},
      {"mysession=abc", "mysession=abc"},
      {"password: x y", "password: ****** y"},
      {"pwd=", "pwd="},
      {"id 0123456789abcdef0123456789abcdef.", "id ******."},
      {"0123456789abcdef0123456789abcdef0", "0123456789abcdef0123456789abcdef0"},
      {"md5 0123456789abcdef", "md5 0123456789abcdef"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LogRedactSecrets(c.in), c.out) << c.in;
}

}  // namespace
