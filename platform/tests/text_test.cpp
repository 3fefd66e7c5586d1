// Text values, formatting, code pages and GUIDs.
#include <gtest/gtest.h>

#include <set>

#include <QString>

#include <platform/codepage.h>
#include <platform/cstring.h>
#include <platform/guid.h>

// In a wide format %s and %ls take wide text while %S and %hs take narrow, so each argument's
// literal must match its conversion. Two rows need working out: %hu keeps 16 bits, so 70000 -
// 65536 gives 4464, and %5.1f of 2.25, which is exact in binary, is a tie that goes to the even
// digit, 2.2, padded to five places. A null string prints as (null), and an unknown or unfinished
// conversion is copied out as it stands.
TEST(CStringFormat, WindowsConversionMeanings) {
  struct Case {
    std::wstring got;
    std::wstring want;
  } cases[] = {
      {platform::Format(L"%s|%S|%hs|%ls", L"宽", "narrow", "h", L"l"), L"宽|narrow|h|l"},
      {platform::Format(L"%d %u %I64d %lld %x %X", -5, 7u, (INT64)-9000000000LL, 123456789012LL, 255, 255),
       L"-5 7 -9000000000 123456789012 ff FF"},
      {platform::Format(L"%hu %02x %0x %c %C %%", 70000, 10, 0, L'中', 'a'), L"4464 0a 0 中 a %"},
      {platform::Format(L"[%5s][%-5s][%.2s]", L"ab", L"ab", L"abcdef"), L"[   ab][ab   ][ab]"},
      {platform::Format(L"%s:%hu:%d:%d;", L"10.0.0.1", (unsigned short)8080, 2, 1), L"10.0.0.1:8080:2:1;"},
      {platform::Format(L"%.3f|%5.1f", 3.14159, 2.25), L"3.142|  2.2"},
      {platform::Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
      {platform::Format(L"trailing %"), L"trailing %"},
      {platform::Format(L"%q"), L"%q"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Narrow formats: %s narrow, %S wide (converted to the ANSI code page).
  EXPECT_EQ(platform::Format("%s-%S-%d", "a", L"中", 3), std::string("a-\xD6\xD0-3"));
  // Huge widths are bounded rather than exhausting memory.
  EXPECT_LE(platform::Format(L"%*d", 1 << 30, 1).size(), static_cast<size_t>((1 << 20) + 1));
}

// The expectations run in sequence on one string: Trim, Replace and Remove change s in place, so a
// line moved past one of them sees other text and other positions.
TEST(CString, EditingAndSearching) {
  CString s(L"  Hello, World  ");
  s.Trim();
  EXPECT_EQ(s, L"Hello, World");
  EXPECT_EQ(s.Find(L','), 5);
  EXPECT_EQ(s.Find(L"World"), 7);
  // The search starts at index 5, so the o at 4 is passed over and the one in World, at 8, is
  // found.
  EXPECT_EQ(s.Find(L"o", 5), 8);
  EXPECT_EQ(s.Find(L"x"), -1);
  EXPECT_EQ(s.ReverseFind(L'o'), 8);
  EXPECT_EQ(s.Mid(7), L"World");
  EXPECT_EQ(s.Mid(7, 100), L"World");
  EXPECT_EQ(s.Mid(100), L"");
  EXPECT_EQ(s.Left(5), L"Hello");
  EXPECT_EQ(s.Right(5), L"World");
  EXPECT_EQ(s.Right(-1), L"");
  // Replace and Remove return how many places they changed: two o's here, then three l's, two in
  // Hell0 and one in W0rld.
  EXPECT_EQ(s.Replace(L"o", L"0"), 2);
  EXPECT_EQ(s, L"Hell0, W0rld");
  EXPECT_EQ(s.Remove(L'l'), 3);
  EXPECT_EQ(s, L"He0, W0rd");
  EXPECT_EQ(CString(L"AbC").MakeLower(), L"abc");
  EXPECT_EQ(CString(L"AbC").MakeUpper(), L"ABC");
  EXPECT_EQ(CString(L"Abc").CompareNoCase(L"aBC"), 0);
  EXPECT_LT(CString(L"abc").CompareNoCase(L"abd"), 0);
  EXPECT_GT(CString(L"abcd").CompareNoCase(L"ABC"), 0);
  EXPECT_EQ(CString(L"xxabxx").Trim(L'x'), L"ab");

  CString a = L"a";
  CString joined = a + L"b" + L'c' + CString(L"d");
  EXPECT_EQ(joined, L"abcd");
  const wchar_t* raw = joined;
  EXPECT_STREQ(raw, L"abcd");

  // Tokenize moves pos along and sets it to -1 only when no token is left, so the loop tests pos
  // after the call and still keeps the last token, c. The empty piece between the two semicolons
  // is skipped, not returned.
  int pos = 0;
  CString list(L"a;;b;c");
  std::vector<std::wstring> tokens;
  for (CString t = list.Tokenize(L";", pos); pos != -1; t = list.Tokenize(L";", pos)) tokens.push_back(t.str());
  EXPECT_EQ(tokens, (std::vector<std::wstring>{L"a", L"b", L"c"}));
}

TEST(CString, BufferAndConversions) {
  CString s;
  // The text is written straight into the buffer, so the length is settled only by ReleaseBuffer:
  // without an argument it is taken from the terminator (3 here), with one it is cut to that
  // count.
  wchar_t* buf = s.GetBuffer(16);
  wcscpy(buf, L"abc");
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 3);
  buf = s.GetBuffer(2);  // smaller request keeps the content
  s.ReleaseBuffer(2);
  EXPECT_EQ(s, L"ab");

  CString chinese(L"中文");
  CStringA ansi(chinese);
  EXPECT_EQ(ansi.str(), std::string("\xD6\xD0\xCE\xC4"));
  EXPECT_EQ(CString(ansi), chinese);
  QString q = chinese;
  EXPECT_EQ(q, QString::fromUtf8("中文"));
  // In the QString the emoji is a surrogate pair, so three UTF-16 units become two wide ones.
  EXPECT_EQ(CString(QString::fromUtf8("😀x")).GetLength(), 2);  // one wide unit per code point
  EXPECT_EQ(CString(QString::fromUtf8("😀x")).ToQString(), QString::fromUtf8("😀x"));
}

// The round-trip text may hold only characters that all five code pages have, as strict encoding
// gives no value for any other.
TEST(CodePage, RoundTripsAndInvalidInput) {
  const std::wstring text = L"汉字 abc €";
  for (UINT cp : {CP_ACP, CP_GBK, CP_GB18030, CP_UTF8, CP_UTF16LE}) {
    SCOPED_TRACE(cp);
    auto bytes = platform::EncodeStrict(cp, text);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(platform::DecodeStrict(cp, *bytes), text);
  }
  // 0x81 0x20 is not a GBK character; 0xFF never is.
  const std::string badGbk = "a\x81 b\xFF";
  EXPECT_FALSE(platform::DecodeStrict(CP_GBK, badGbk));
  // Only the bad lead byte is replaced: the space after 0x81 is kept as a character of its own,
  // not swallowed as the second half of a pair.
  EXPECT_EQ(platform::Decode(CP_GBK, badGbk), L"a\xFFFD b\xFFFD");
  EXPECT_FALSE(platform::DecodeStrict(CP_UTF8, "\xC0\xAF"));  // overlong
  EXPECT_FALSE(platform::IsValidUtf8("\xED\xA0\x80"));        // surrogate
  EXPECT_TRUE(platform::IsValidUtf8("ok \xE4\xB8\xAD"));
  // A character GBK cannot hold.
  EXPECT_FALSE(platform::EncodeStrict(CP_GBK, L"😀"));
  EXPECT_EQ(platform::Encode(CP_GBK, L"a😀"), "a?");

  // The Win32 calls: size query, exact buffer, too small, strict flag.
  const char* gbk = "\xD6\xD0\xCE\xC4";
  // A length of -1 means up to and including the terminator, so two characters count as 3. A
  // buffer size of 0 only asks for that count.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, gbk, -1, nullptr, 0), 3);
  wchar_t out[3];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, gbk, -1, out, 3), 3);
  EXPECT_STREQ(out, L"中文");
  wchar_t tiny[2] = {L'x', L'y'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, gbk, -1, tiny, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(tiny[0], L'x');  // nothing written
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, badGbk.data(), (int)badGbk.size(), nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  BOOL usedDefault = FALSE;
  char narrow[8];
  // The length of 2 leaves the terminator out, so narrow is not terminated and the string below
  // must be built with n.
  int n = WideCharToMultiByte(CP_ACP, 0, L"a😀", 2, narrow, sizeof(narrow), nullptr, &usedDefault);
  EXPECT_EQ(std::string(narrow, n), "a?");
  EXPECT_TRUE(usedDefault);

  EXPECT_EQ(platform::FromU16(platform::ToU16(L"x😀y")), L"x😀y");
  EXPECT_EQ(platform::FromU16(u"\xD800x"), L"\xFFFDx");  // lone surrogate

  // Forms past U+10FFFF are no UTF-8 either way: refused when strict,
  // replaced otherwise, never passed through.
  EXPECT_FALSE(platform::DecodeStrict(CP_UTF8, "\xF6\xA1\xA1\xA1"));
  EXPECT_FALSE(platform::DecodeStrict(CP_UTF8, "\xF8\x88\x80\x80\x80"));
  // Each of the two bytes gets its own replacement character. The literals are split before b
  // because b is a hex digit and would be read as part of the escape.
  EXPECT_EQ(platform::Decode(CP_UTF8,
                             "a\xF6\xA1"
                             "b"),
            L"a\xFFFD\xFFFD"
            L"b");
  // 0x110000 is the first value past the last code point. The lenient call writes U+FFFD for it,
  // which is EF BF BD in UTF-8.
  EXPECT_FALSE(platform::EncodeStrict(CP_UTF8, std::wstring(1, static_cast<wchar_t>(0x110000))));
  EXPECT_EQ(platform::Encode(CP_UTF8, std::wstring(L"a") + static_cast<wchar_t>(0x110000)), "a\xEF\xBF\xBD");
  // A leading U+FEFF or U+FFFE is a character, not a byte-order mark.
  EXPECT_EQ(platform::ToQString(L"\xFFFE"
                                L"AB"),
            QString(QChar(0xFFFE)) + "AB");
  EXPECT_EQ(platform::ToQString(L"\xFEFFx").size(), 2);
}

// UTF-8 is written for each length of sequence as Qt writes it, and ASCII
// text is itself in every byte code page, both ways.
TEST(CodePage, Utf8AndAsciiAreWrittenAsThemselves) {
  // The single characters cover sequences of two, three and four bytes, the path covers one, and
  // the mixed text changes length from character to character.
  const std::wstring texts[] = {L"plain/path.ini", L"é", L"中文", L"😀", L"a\xE9\x4E2D\x1F600z", L""};
  for (const std::wstring& text : texts) {
    SCOPED_TRACE(QString::fromWCharArray(text.c_str()).toStdString());
    const QByteArray qt = QString::fromWCharArray(text.c_str()).toUtf8();
    EXPECT_EQ(platform::Encode(CP_UTF8, text), std::string(qt.constData(), static_cast<size_t>(qt.size())));
    EXPECT_EQ(platform::Decode(CP_UTF8, platform::Encode(CP_UTF8, text)), text);
  }
  // The length is given because the text holds a zero byte, where a plain literal would end.
  // Widening it byte by byte is right only because every byte is below 0x80.
  const std::string ascii("a/b\\c 0~\x7F\0z", 11);
  const std::wstring wide(ascii.begin(), ascii.end());
  // CP_UTF16LE is left out: it writes two bytes for each of these characters, so ASCII is not
  // itself there.
  for (UINT cp : {CP_ACP, CP_GBK, CP_GB18030, CP_UTF8}) {
    SCOPED_TRACE(cp);
    EXPECT_EQ(platform::Decode(cp, ascii), wide);
    auto bytes = platform::EncodeStrict(cp, wide);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, ascii);
  }
  // Text with one character past ASCII still goes through the code page.
  EXPECT_EQ(platform::Encode(CP_GBK, L"a中"), "a\xD6\xD0");
  EXPECT_EQ(platform::Decode(CP_GBK, "a\xD6\xD0"), L"a中");
}

TEST(Guid, FormatAndUniqueness) {
  std::set<std::wstring> seen;
  for (int i = 0; i < 200; ++i) {
    GUID g{};
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    // The text is 38 characters and a terminator: braces around groups of 8, 4, 4, 4 and 12
    // digits. That puts the hyphens at 9, 14, 19 and 24 and the version digit first in the third
    // group, at 15.
    wchar_t text[39];
    ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
    std::wstring s(text);
    ASSERT_EQ(s.size(), 38u);
    EXPECT_EQ(s[0], L'{');
    EXPECT_EQ(s[37], L'}');
    for (size_t p : {9u, 14u, 19u, 24u}) EXPECT_EQ(s[p], L'-');
    EXPECT_EQ(s[15], L'4');  // version 4
    EXPECT_EQ(s.find_first_not_of(L"{}-0123456789ABCDEF"), std::wstring::npos);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 200u);
  GUID g{};
  wchar_t small[38];
  // One place short of the 39 needed: the call returns 0 instead of cutting the text.
  EXPECT_EQ(StringFromGUID2(g, small, 38), 0);
}
