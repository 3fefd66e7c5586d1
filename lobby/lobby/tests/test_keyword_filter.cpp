// The keyword filter's filing rules and its reading of filter.xml: plain
// words go under "other", words with a class key under that class by the
// text after their last dot; a broken file changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "lobby/KeywordFilter.h"

namespace {

size_t Count(const std::vector<std::wstring>& words, const std::wstring& word) {
  return static_cast<size_t>(std::count(words.begin(), words.end(), word));
}

TEST(KeywordFilter, FilesWordsByClassAndSubKey) {
  KeywordFilter filter;
  ASSERT_TRUE(filter.Parse(R"(<?xml version="1.0" encoding="UTF-8"?><filters><filter word="abc"/>)"
                           R"(<filter word="http://a.com"/><filter word="https://b.com"/><filter word="http:x"/>)"
                           R"(<filter/></filters>)"));
  KeywordMap map;
  filter.CopyKeywordMap(map);
  const auto& other = map.classes[L"other"][L"other"];
  EXPECT_EQ(Count(other, L"abc"), 3u);            // none of the three keys
  EXPECT_EQ(Count(other, L"http://a.com"), 2u);   // not "other", not "https"
  EXPECT_EQ(Count(other, L"https://b.com"), 1u);  // only "other" is missing
  EXPECT_EQ(map.classes[L"http"][L"com"], (std::vector<std::wstring>{L"http://a.com", L"https://b.com"}));
  EXPECT_EQ(map.classes[L"https"][L"com"], std::vector<std::wstring>{L"https://b.com"});
  // A class key without a dot is not filed under the class.
  for (const auto& [sub, words] : map.classes[L"http"]) EXPECT_EQ(Count(words, L"http:x"), 0u) << sub.c_str();
  EXPECT_EQ(Count(other, L""), 3u);  // an element without "word" gives an empty keyword
}

TEST(KeywordFilter, ABrokenFileChangesNothing) {
  KeywordFilter filter;
  ASSERT_TRUE(filter.Parse(R"(<filters><filter word="abc"/></filters>)"));
  for (const char* bad : {"", "not xml at all", "<other><filter word=\"x\"/></other>"})
    EXPECT_FALSE(filter.Parse(bad)) << bad;
  KeywordMap map;
  filter.CopyKeywordMap(map);
  EXPECT_EQ(map.classes[L"other"][L"other"], (std::vector<std::wstring>{L"abc", L"abc", L"abc"}));
  EXPECT_EQ(map.classes.size(), 3u);
}

TEST(KeywordFilter, ANewFileReplacesTheIndex) {
  KeywordFilter filter;
  ASSERT_TRUE(filter.Parse(R"(<filters><filter word="old"/><filter word="kept"/></filters>)"));
  ASSERT_TRUE(filter.Parse(R"(<filters><filter word="kept"/><filter word="a.http."/></filters>)"));
  KeywordMap map;
  filter.CopyKeywordMap(map);
  const auto& other = map.classes[L"other"][L"other"];
  EXPECT_EQ(Count(other, L"old"), 0u);
  EXPECT_EQ(Count(other, L"kept"), 3u);
  // Nothing after the last dot: the sub-key "other".
  EXPECT_EQ(map.classes[L"http"][L"other"], std::vector<std::wstring>{L"a.http."});
}

// The thread loads the local copy first, draws its period once, and waits a
// whole period before each check (also before the first).
TEST(KeywordFilter, ChecksAfterEveryPeriodDrawnOnce) {
  for (unsigned drawn : {0u, 299999u, 300000u, 4000000000u}) {
    const std::int64_t expected = static_cast<std::int64_t>(drawn % 300000u) + 300000;
    EXPECT_EQ(KeywordFilter::PeriodMs(drawn), expected) << drawn;
    EXPECT_GE(expected, 300000);
    EXPECT_LT(expected, 600000);
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("kwperiod-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "-" + std::to_string(reinterpret_cast<uintptr_t>(&dir)));
  std::filesystem::create_directories(dir);
  KeywordFilter filter;
  filter.SetDataFolder(CString(dir.wstring().c_str()));
  std::mutex lock;
  std::vector<std::string> events;
  std::atomic<int> draws{0};
  filter.SetRandomSource([&] {
    ++draws;
    return 123456789u;
  });
  filter.SetPeriodWait([&](std::int64_t ms) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back("wait " + std::to_string(ms) + (filter.IsLoaded() ? " loaded" : ""));
  });
  filter.SetFetch([&](const std::string& url) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back("get " + url);
    return HttpResult{};  // no answer: nothing changes
  });
  ASSERT_TRUE(filter.Init(reinterpret_cast<HWND>(1), L"http://v.test/ver", L"http://v.test/filter.xml"));
  ASSERT_TRUE(filter.Start());
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (events.size() >= 6) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  filter.Stop();
  ASSERT_GE(events.size(), 6u);
  const std::string wait = "wait " + std::to_string(123456789 % 300000 + 300000) + " loaded";
  // No local copy and no version answer: every check asks for the filter.
  for (size_t i = 0; i + 2 < 6; i += 3) {
    EXPECT_EQ(events[i], wait);
    EXPECT_EQ(events[i + 1], "get http://v.test/ver");
    EXPECT_EQ(events[i + 2], "get http://v.test/filter.xml");
  }
  EXPECT_EQ(draws.load(), 1);
  std::filesystem::remove_all(dir);
}

// One check against published answers: when the filter is fetched, what is
// kept in filter.xml and ResourceVer/filterver.dat (UTF-16LE, no BOM, no
// terminator), and what a failing service leaves alone.
class KeywordCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("kwcheck-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  static std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  }
  std::string Read(const std::filesystem::path& path) {
    std::ifstream in(m_dir / path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<missing>");
  }
  void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories((m_dir / path).parent_path());
    std::ofstream(m_dir / path, std::ios::binary) << bytes;
  }
  std::filesystem::path m_dir;
};

HttpResult Answer(int status, const std::string& body, bool complete = true) {
  HttpResult r;
  r.status = status;
  r.body = body;
  r.contentLength = static_cast<int64_t>(body.size());
  r.complete = complete;
  return r;
}

TEST_F(KeywordCheck, FetchesWhenTheVersionChangesOrTheCopyIsMissing) {
  const std::string oldXml = R"(<filters><filter word="old"/></filters>)";
  const std::string newXml = R"(<filters><filter word="new"/></filters>)";
  struct Case {
    const char* name;
    const char* localVersion;  // nullptr: no version file
    bool localCopy;
    HttpResult version;
    HttpResult file;
    bool fetched;
    std::string xmlAfter;
    std::string versionAfter;
  } cases[] = {
      {"same version", "V7", true, Answer(200, "v7"), Answer(200, newXml), false, oldXml, "V7"},
      {"new version", "7", true, Answer(200, "8"), Answer(200, newXml), true, newXml, "8"},
      {"no version file", nullptr, true, Answer(200, "8"), Answer(200, newXml), true, newXml, "8"},
      {"same version, copy missing", "7", false, Answer(200, "7"), Answer(200, newXml), true, newXml, "7"},
      {"no version answer, copy there", "7", true, Answer(404, "x"), Answer(200, newXml), false, oldXml, "7"},
      {"no version answer, copy missing", "7", false, Answer(0, ""), Answer(200, newXml), true, newXml, ""},
      {"filter page fails", "7", true, Answer(200, "8"), Answer(500, newXml), true, oldXml, "7"},
      {"filter page empty", "7", true, Answer(200, "8"), Answer(200, ""), true, oldXml, "7"},
      {"cut transfer", "7", true, Answer(200, "8"), Answer(200, newXml.substr(0, 20), false), true, oldXml, "7"},
      // The published version advances even when its file is broken.
      {"broken file", "7", true, Answer(200, "8"), Answer(200, "<filters><filter"), true, oldXml, "8"},
      {"zero first byte", "7", true, Answer(200, "8"), Answer(200, std::string("\0x", 2)), true, oldXml, "8"},
      {"version text ends at a zero byte", "7", true, Answer(200, std::string("8\0junk", 6)), Answer(200, newXml), true,
       newXml, "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    if (c.localVersion) Write("ResourceVer/filterver.dat", Utf16(c.localVersion));
    if (c.localCopy) Write("filter.xml", oldXml);
    KeywordFilter filter;
    filter.SetDataFolder(CString(m_dir.wstring().c_str()));
    ASSERT_TRUE(filter.Init(reinterpret_cast<HWND>(1), L"http://v.test/ver", L"http://v.test/filter.xml"));
    bool fetched = false;
    filter.SetFetch([&](const std::string& url) {
      if (url == "http://v.test/ver") return c.version;
      fetched = true;
      return c.file;
    });
    filter.LoadLocalCopy();
    filter.CheckNow();
    EXPECT_EQ(fetched, c.fetched);
    EXPECT_EQ(Read("filter.xml"), c.localCopy || c.xmlAfter != oldXml ? c.xmlAfter : "<missing>");
    const bool versionWritten = c.fetched && c.versionAfter != (c.localVersion ? c.localVersion : "");
    if (versionWritten || c.localVersion) EXPECT_EQ(Read("ResourceVer/filterver.dat"), Utf16(c.versionAfter));
    EXPECT_EQ(filter.LocalVersion(), std::wstring(c.versionAfter.begin(), c.versionAfter.end()));
    KeywordMap map;
    filter.CopyKeywordMap(map);
    const auto& other = map.classes[L"other"][L"other"];
    const std::wstring expectedWord = c.xmlAfter == newXml ? L"new" : (c.localCopy ? L"old" : L"");
    if (!expectedWord.empty()) EXPECT_EQ(Count(other, expectedWord), 3u);
  }
}

// The local version is the first 64 characters of the version file; the
// copy beside the program is not needed when the data folder has one.
TEST_F(KeywordCheck, ReadsAtMost64CharactersOfTheVersionFile) {
  Write("ResourceVer/filterver.dat", Utf16(std::string(70, 'a')));
  KeywordFilter filter;
  filter.SetDataFolder(CString(m_dir.wstring().c_str()));
  filter.LoadLocalCopy();
  EXPECT_EQ(filter.LocalVersion(), std::wstring(64, L'a'));
  EXPECT_TRUE(filter.IsLoaded());
}

}  // namespace
