/*
 * Table tests for the text helpers: code page and UTF-8 conversion, HTML and URL escaping, file
 * addresses, MD5 digests and small searches. Most are plain input and output pairs without shared
 * state; only the file digests need a scratch folder. Several expected values pin odd results on
 * purpose, so changing a helper to a stricter rule will show up here.
 */
#include "tests/common/ScratchDir.h"

#include "util/HttpFetch.h"
#include "util/TextUtil.h"

#include <platform/codepage.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

const char kGbkNiHao[] = "\xC4\xE3\xBA\xC3";  // 你好 in code page 936

TEST(CodePage, RoundTripsThroughCodePage936) {
  const std::wstring text = L"你好, morvia 房间";
  const std::string ansi = WideToAnsi(text);
  // The two Chinese characters take two bytes each in code page 936, so they fill the first 4
  // bytes.
  EXPECT_EQ(ansi.substr(0, 4), std::string(kGbkNiHao));
  EXPECT_EQ(AnsiToWide(ansi), text);
  EXPECT_EQ(AnsiToWide(std::string("")), std::wstring(L""));
}

TEST(CodePage, InvalidBytesAreMarkedNotDropped) {
  // 0xFF and a lead byte without its trail byte are not code page 936.
  const std::wstring text =
      AnsiToWide(std::string("a\xFF"
                             "b\xC4"));
  // Each bad byte turns into one U+FFFD and the "b" between them survives. The input literal is
  // split because "\xFFb" would be read as a single hex escape.
  EXPECT_EQ(text, std::wstring(L"a\uFFFDb\uFFFD"));
  // A character the code page lacks becomes "?", the rest survives.
  EXPECT_EQ(WideToAnsi(L"x\u0E01y"), std::string("x?y"));
}

TEST(CodePage, BytesCarriedInTextStorage) {
  // HttpGetText hands bodies over packed into a text's storage.
  for (const std::string& bytes :
       {std::string("1"), std::string("abc"), std::string("abcd"), std::string("GBK ") + kGbkNiHao + "!"}) {
    // A wide character has 4 bytes on Linux. The inputs of 1, 3, 4 and 9 bytes leave the last one
    // partly filled or fill it exactly, and no padding may show up in the result.
    std::wstring packed = PackBytesInText(bytes);
    AnsiBytesToWide(packed);
    EXPECT_EQ(packed, AnsiToWide(std::string(bytes))) << bytes;
  }
  std::wstring utf8 = PackBytesInText("\xE4\xBD\xA0\xE5\xA5\xBD");
  Utf8BytesToWide(utf8);
  EXPECT_EQ(utf8, std::wstring(L"你好"));
}

TEST(Html, EscapeTable) {
  struct Case {
    const wchar_t* plain;
    const wchar_t* escaped;
  };
  const Case cases[] = {
      {L"a b", L"a&nbsp;b"},
      {L"R&D", L"R&amp;D"},
      {L"<b>\"x\"</b>", L"&lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
      {L"2\u00D73\u00F76", L"2&times;3&divide;6"},
      {L"it's `ok`", L"it\u00B7s&nbsp;\u00B7ok\u00B7"},
      {L"&lt;", L"&amp;lt;"},
  };
  // An ampersand is escaped even where it already starts an entity, so "&lt;" becomes "&amp;lt;"
  // and can be turned back exactly.
  for (const Case& c : cases) EXPECT_EQ(HtmlEscape(c.plain), std::wstring(c.escaped)) << c.plain;
}

TEST(Html, UnescapeReversesEscapeExceptQuotesMarks) {
  // The fourth text contains entities as plain text. Unescaping must go over it once: "&amp;lt;"
  // gives "&lt;" and must not go on to "<".
  for (const wchar_t* plain : {L"a b", L"R&D", L"<b>\"x\"</b>", L"&lt; &amp; &nbsp;", L"2\u00D73\u00F76"})
    EXPECT_EQ(HtmlUnescape(HtmlEscape(plain)), std::wstring(plain)) << plain;
  // Apostrophes and grave accents share the middle dot; both come back as grave accents.
  EXPECT_EQ(HtmlUnescape(HtmlEscape(L"it's")), std::wstring(L"it`s"));
  // Older texts wrote the ampersand without its semicolon.
  EXPECT_EQ(HtmlUnescape(L"R&ampD &amp;nbsp;"), std::wstring(L"R&D &nbsp;"));
}

TEST(Url, EncodeAndDecodeTable) {
  struct Case {
    std::string ansi;
    std::string encoded;
  };
  const Case cases[] = {
      {"a b-c", "a+b%2Dc"},
      {"x=1&y=2", "x%3D1%26y%3D2"},
      {kGbkNiHao, "%E4%BD%A0%E5%A5%BD"},  // taken to UTF-8 first
      {"Az09", "Az09"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlEncode(std::string(c.ansi)), std::string(c.encoded)) << c.ansi;
    // Decoding does not return the input bytes but their UTF-8 form: the 4 bytes of the Chinese
    // sample come back as 6.
    EXPECT_EQ(UrlDecode(c.encoded), platform::ToUtf8(AnsiToWide(c.ansi)));
  }
  EXPECT_EQ(UrlDecode("a%2db+c"), std::string("a-b c"));
  // A character that is no hex digit acts as a value with all bits set: "%G1" gives F1 and "%1G"
  // gives FF. Nothing is rejected.
  EXPECT_EQ(UrlDecode("%G1%1G"), std::string("\xF1\xFF"));
  // A percent sign without two characters after it stays as it is.
  EXPECT_EQ(UrlDecode("50%"), std::string("50%"));
  EXPECT_EQ(UrlDecode("5%2"), std::string("5%2"));
}

TEST(FileUrl, PathsBecomeAddressesAPageLoads) {
  struct Case {
    const wchar_t* path;
    const wchar_t* url;
  };
  const Case cases[] = {
      {L"/opt/morvia/head/Mayor.gif", L"file:///opt/morvia/head/Mayor.gif"},
      // One slash after the host part, whatever the path starts with.
      {L"//opt/a.png", L"file:///opt/a.png"},
      {L"C:\\Program Files\\m\\a.png", L"file:///C:/Program%20Files/m/a.png"},
      // Blanks, quotes, "&", "#", "%", parentheses and other scripts are
      // part of the path, never markup, a fragment or a query.
      {L"/my files/it's \"x\"/a&b#c%d(1)?.gif", L"file:///my%20files/it%27s%20%22x%22/a%26b%23c%25d%281%29%3F.gif"},
      {L"/opt/皮肤/头像.gif", L"file:///opt/%E7%9A%AE%E8%82%A4/%E5%A4%B4%E5%83%8F.gif"},
      {L"/a<b>/c.gif", L"file:///a%3Cb%3E/c.gif"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileUrlOf(c.path), std::wstring(c.url)) << platform::ToUtf8(c.path);
}

TEST(Md5, KnownVectors) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  uint8_t digest[16];
  // 32 hex digits and the closing zero.
  char hex[33];
  Md5String("abc", 3, hex, digest);
  EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
  // The raw digest must agree with the text: its first and last bytes are the first and last digit
  // pairs, "90" and "72".
  EXPECT_EQ(digest[0], 0x90);
  EXPECT_EQ(digest[15], 0x72);
}

using Md5Files = ScratchDirTest;

TEST_F(Md5Files, DigestOfContents) {
  const auto& dir = m_dir;
  const auto empty = dir / "empty", block = dir / "block";
  std::ofstream(empty).close();
  std::ofstream(block, std::ios::binary) << std::string(4096, 'a');  // a whole number of read blocks
  // An empty file has the digest of no bytes, so it can be told from a missing file, which gives
  // an empty string.
  EXPECT_EQ(Md5File(empty.wstring()), std::wstring(L"d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_EQ(Md5File(block.wstring()), platform::FromUtf8(Md5Hex(std::string(4096, 'a'))));
  EXPECT_EQ(Md5File((dir / "missing").wstring()), std::wstring(L""));
}

TEST(Text, SearchesAndChecks) {
  EXPECT_EQ(GetParamValue(L"srcuid=12;giftid=7", L"giftid="), std::wstring(L"7"));
  // The name is found anywhere in the text, so "uid=" matches the end of "srcuid=" and gives 12.
  // The value runs to the next ";" or to the end.
  EXPECT_EQ(GetParamValue(L"srcuid=12;giftid=7", L"uid="), std::wstring(L"12"));
  EXPECT_EQ(GetParamValue(L"a=1", L"b="), std::wstring(L""));
  // Both bounds are included: 1 to 3 covers "123". Index 4 lies behind the last character and
  // fails, as does a range whose start is after its end.
  EXPECT_TRUE(IsDigitRange(L"a123", 1, 3));
  EXPECT_FALSE(IsDigitRange(L"a123", 1, 4));
  EXPECT_FALSE(IsDigitRange(L"a123", 0, 3));
  EXPECT_FALSE(IsDigitRange(L"a123", 3, 1));
  std::wstring between = L"kept";
  EXPECT_TRUE(GetValueBetween(L"<a>x</a><a>y</a>", L"<a>", L"</a>", between));
  EXPECT_EQ(between, std::wstring(L"x"));
  between = L"kept";
  // The end mark counts only after the start mark. On failure the output keeps its old value, so
  // callers can preset a default.
  EXPECT_FALSE(GetValueBetween(L"</a><a>", L"<a>", L"</a>", between));
  EXPECT_EQ(between, std::wstring(L"kept"));
  EXPECT_TRUE(EqualsHtmlTag(L"<html>"));
  EXPECT_FALSE(EqualsHtmlTag(L"<HTML>"));
  wchar_t out[MAX_PATH] = {};
  EXPECT_STREQ(StripExtension(L"face.gif", out), L"face");
  // Without an extension the buffer is not written at all, so a caller has to initialise it before
  // the call.
  wchar_t untouched[MAX_PATH] = {L'z'};
  EXPECT_STREQ(StripExtension(L"noext", untouched), L"z");
  EXPECT_EQ(FormatWString(L"%s=%d", L"n", 5), std::wstring(L"n=5"));
}

TEST(Text, GuidStrings) {
  const std::wstring a = NewGuidString(), b = NewGuidString();
  // 32 hex digits plus two braces make 34; the usual hyphens are left out.
  ASSERT_EQ(a.size(), 34u);
  EXPECT_EQ(a[0], L'{');
  EXPECT_EQ(a[33], L'}');
  EXPECT_EQ(a.find(L'-'), std::wstring::npos);
  EXPECT_NE(a, b);
}

}  // namespace
