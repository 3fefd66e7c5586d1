// The keyword filter's filing rules and its reading of filter.xml: plain
// words go under "other", words with a class key under that class by the
// text after their last dot; a broken file changes nothing.
#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
