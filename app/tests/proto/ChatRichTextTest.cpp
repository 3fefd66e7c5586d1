/*
 * Checks how a chat line is packed, taken apart and rendered. BuildChatRichText puts a font, a
 * colour and the message between bars, ParseChatFont reads them back, and ChatTextToHtml turns
 * such a line into HTML, asking a callback for emoticon pictures. Where the exact form matters,
 * the HTML is compared as a whole; for input that carries markup of its own, the tests look for
 * fragments that must be absent. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "proto/ChatRichText.h"

namespace {

LOGFONTW Font(int weight, int italic, int underline, int height, const wchar_t* face) {
  LOGFONTW f{};
  f.lfWeight = weight;
  f.lfItalic = static_cast<BYTE>(italic);
  f.lfUnderline = static_cast<BYTE>(underline);
  f.lfHeight = height;
  // Copies at most 31 characters into a struct that starts out zeroed, so the name is always
  // terminated.
  std::wcsncpy(f.lfFaceName, face, 31);
  return f;
}

// Emoticons 1 to 99 exist; their pictures are plain URLs.
CString Faces(const CString& number) {
  // Text that is not a number reads as 0 and so falls outside the range. An empty result stands
  // for "no such picture".
  const int n = std::wcstol(number.GetString(), nullptr, 10);
  if (n < 1 || n > 99) return CString();
  CString html;
  html.Format(L"<img src=\"file:///faces/%d.gif\" />", n);
  return html;
}

std::wstring Html(const CString& chat) { return ChatTextToHtml(chat, L"", Faces).str(); }

TEST(ChatRichText, BuildWritesTheSevenFieldsBetweenBars) {
  EXPECT_EQ(BuildChatRichText(L"你好", Font(700, 1, 0, 12, L"宋体"), RGB(1, 2, 3)).str(),
            L"┃700┃┃1┃┃0┃┃197121┃┃12┃┃宋体┃┃你好┃");
}

TEST(ChatRichText, ParseReadsBackWhatBuildWrote) {
  // The negative height and the message's emoticon tag and line break are there to show that each
  // survives the round trip unchanged.
  const LOGFONTW in = Font(700, 1, 1, -15, L"MS Shell Dlg");
  const CString text = BuildChatRichText(L"hello [/12]\r\nworld", in, RGB(10, 20, 30));
  LOGFONTW out{};
  COLORREF colour = 0;
  EXPECT_EQ(ParseChatFont(text, &out, &colour).str(), L"hello [/12]\r\nworld");
  EXPECT_EQ(out.lfWeight, 700);
  EXPECT_EQ(out.lfItalic, 1);
  EXPECT_EQ(out.lfUnderline, 1);
  EXPECT_EQ(out.lfHeight, -15);
  EXPECT_STREQ(out.lfFaceName, L"MS Shell Dlg");
  EXPECT_EQ(colour, RGB(10, 20, 30));
}

TEST(ChatRichText, ParseEdgeCases) {
  LOGFONTW f{};
  COLORREF c = 0;
  // A bar inside the message cuts it.
  EXPECT_EQ(ParseChatFont(L"┃400┃┃0┃┃0┃┃0┃┃14┃┃Arial┃┃ab┃cd┃", &f, &c).str(), L"ab");
  // Old-style line: no bar at all.
  f = Font(700, 1, 1, 30, L"x");
  // Font and colour are filled with other values first, so the checks below prove that a line
  // without bars sets the defaults and doesn't just leave the old contents.
  c = 5;
  EXPECT_EQ(ParseChatFont(L"hi </12> there", &f, &c).str(), L"hi [/12] there");
  EXPECT_EQ(f.lfWeight, 400);
  EXPECT_EQ(f.lfItalic, 0);
  EXPECT_EQ(f.lfUnderline, 0);
  EXPECT_EQ(f.lfHeight, 14);
  EXPECT_STREQ(f.lfFaceName, L"微软雅黑");
  EXPECT_EQ(c, 128u);
  // Missing bars: empty message, the fields read so far are taken.
  f = Font(400, 0, 0, 14, L"x");
  EXPECT_EQ(ParseChatFont(L"┃700┃┃1┃┃0┃┃255", &f, &c).str(), L"");
  EXPECT_EQ(f.lfWeight, 700);
  EXPECT_EQ(f.lfItalic, 1);
  // Face names are cut to 31 characters; numbers that are not numbers read 0.
  const std::wstring longFace(40, L'F');
  EXPECT_EQ(ParseChatFont(CString(L"┃abc┃┃0┃┃0┃┃0┃┃14┃┃" + longFace + L"┃┃m┃"), &f, &c).str(), L"m");
  EXPECT_EQ(f.lfWeight, 0);
  EXPECT_EQ(std::wstring(f.lfFaceName), std::wstring(31, L'F'));
}

TEST(ChatRichText, HtmlCarriesFontColourTagsAndFaces) {
  // Colour 255 has only the red byte set and becomes #ff0000. The three tags take different paths:
  // 5 has a picture, VIP3 is not a number and stays as text, and 777 has no picture and
  // disappears.
  const CString text = BuildChatRichText(L"a [/5] b [/VIP3] [/777]", Font(700, 1, 1, 16, L"宋体"), 255);
  EXPECT_EQ(ChatTextToHtml(text, L"<span>pre</span>", Faces).str(),
            L"<dt><span>pre</span><font style=\"font-size:16px\" face=\"宋体\" color=\"#ff0000\">"
            L"<b><i><u>a&nbsp;<img src=\"file:///faces/5.gif\" />&nbsp;b&nbsp;[/VIP3]&nbsp;</u></i></b></font></dt>");
}

TEST(ChatRichText, StyleTagsCloseInReverseOrderOfOpening) {
  struct Case {
    int weight, italic, underline;
    const wchar_t* tags;  // what surrounds the message
  } cases[] = {
      {700, 0, 0, L"<b>m</b>"},
      {400, 1, 0, L"<i>m</i>"},
      {400, 0, 1, L"<u>m</u>"},
      {700, 1, 0, L"<b><i>m</i></b>"},
      {700, 0, 1, L"<b><u>m</u></b>"},
      {400, 1, 1, L"<i><u>m</u></i>"},
      {700, 1, 1, L"<b><i><u>m</u></i></b>"},
  };
  for (const Case& c : cases) {
    const LOGFONTW f = Font(c.weight, c.italic, c.underline, 14, L"Arial");
    EXPECT_EQ(Html(BuildChatRichText(L"m", f, 0)),
              std::wstring(L"<dt><font style=\"font-size:14px\" face=\"Arial\" color=\"#000000\">") + c.tags +
                  L"</font></dt>")
        << c.weight << " " << c.italic << " " << c.underline;
  }
}

TEST(ChatRichText, HtmlBreaksLinesAndBuildsLinks) {
  const LOGFONTW f = Font(400, 0, 0, 14, L"Arial");
  EXPECT_EQ(Html(BuildChatRichText(L"x\r\ny\nz", f, 0)),
            L"<dt><font style=\"font-size:14px\" face=\"Arial\" color=\"#000000\">x<br>y<br>z</font></dt>");
  // The text before the first mark is the label, the part up to the second mark is the address,
  // and the rest is dropped. The address is escaped and gets one more escaped ampersand at its
  // end.
  EXPECT_EQ(Html(BuildChatRichText(L"看这里┣https://example.com/a?b=1&c=2┣ dropped", f, 0)),
            L"<dt><font style=\"font-size:14px\" face=\"Arial\" color=\"#000000\">"
            L"<a href=\"?link=https://example.com/a?b=1&amp;c=2&amp;\">看这里</a></font></dt>");
}

// Whatever a member puts into the font fields or the message, the pane gets
// no markup of his: no new element, no attribute, no script address.
TEST(ChatRichText, HostileInputsCannotInjectMarkup) {
  const LOGFONTW f = Font(400, 0, 0, 14, L"Arial");
  struct Case {
    CString chat;
    const wchar_t* mustNotContain;
  };
  // Lines with a hostile font field are written out by hand, the link cases are built. Some
  // fragments include the quote, because the bare word may remain as escaped text and only the
  // attribute form is forbidden.
  const Case cases[] = {
      {L"┃400┃┃0┃┃0┃┃0┃┃14┃┃x\" onmouseover=\"alert(1)┃┃hi┃", L"onmouseover=\""},
      {L"┃400┃┃0┃┃0┃┃0┃┃14┃┃a><script>x</script┃┃hi┃", L"<script"},
      {L"┃400┃┃0┃┃0┃┃0┃┃14┃┃A'B┃┃hi┃", L"A'B"},
      {L"┃400┃┃0┃┃0┃┃0┃┃14┃┃Arial┃┃<img src=x onerror=alert(1)>┃", L"<img"},
      {L"┃400┃┃0┃┃0┃┃0┃┃14┃┃Arial┃┃\"><script>alert(1)</script>┃", L"<script"},
      {BuildChatRichText(L"click┣javascript:alert(1)┣", f, 0), L"javascript"},
      {BuildChatRichText(L"click┣http://a/\" onclick=\"x┣", f, 0), L"onclick"},
      {BuildChatRichText(L"click┣http://a/\tonclick=x┣", f, 0), L"onclick"},
      {BuildChatRichText(L"click┣http://a/\r\n<b>x┣", f, 0), L"<b>"},
      {BuildChatRichText(L"<b>x</b>┣data:text/html,<script>┣", f, 0), L"<b>"},
      {BuildChatRichText(L"[/1\" onerror=\"x]", f, 0), L"onerror=\""},
  };
  for (const Case& c : cases) {
    const std::wstring html = Html(c.chat);
    // Narrows the HTML only to show it in a failure message; characters outside ASCII may be
    // garbled there.
    SCOPED_TRACE(std::string(html.begin(), html.end()));
    EXPECT_EQ(html.find(c.mustNotContain), std::wstring::npos);
    // Exactly the elements the renderer writes itself.
    EXPECT_EQ(html.rfind(L"<dt><font style=\"font-size:", 0), 0u);
    EXPECT_EQ(html.find(L"<script"), std::wstring::npos);
  }
  // A refused link keeps its text, without an anchor.
  EXPECT_EQ(Html(BuildChatRichText(L"click┣javascript:alert(1)┣", f, 0)),
            L"<dt><font style=\"font-size:14px\" face=\"Arial\" color=\"#000000\">click</font></dt>");
  // A face name that is not a plain font name falls back to the default face.
  EXPECT_NE(Html(L"┃400┃┃0┃┃0┃┃0┃┃14┃┃x\" y┃┃hi┃").find(L"face=\"微软雅黑\""), std::wstring::npos);
}

TEST(ChatRichText, LinkAddressAndFaceNameChecks) {
  EXPECT_TRUE(IsSafeChatLinkAddress(L"http://example.com/"));
  EXPECT_TRUE(IsSafeChatLinkAddress(L"HTTPS://example.com/p?q=1#x"));
  EXPECT_TRUE(IsSafeChatLinkAddress(L"qnp://room/123"));
  EXPECT_FALSE(IsSafeChatLinkAddress(L"http://"));
  EXPECT_FALSE(IsSafeChatLinkAddress(L"javascript:alert(1)"));
  EXPECT_FALSE(IsSafeChatLinkAddress(L" http://example.com/"));
  EXPECT_FALSE(IsSafeChatLinkAddress(L"http://a/'x"));
  // U+202E reverses the display direction, so the end of this address would be shown as "exe.png".
  EXPECT_FALSE(IsSafeChatLinkAddress(L"http://a/\u202Egnp.exe"));
  EXPECT_TRUE(IsPlainFontFaceName(L"Microsoft YaHei"));
  EXPECT_TRUE(IsPlainFontFaceName(L"微软雅黑"));
  EXPECT_FALSE(IsPlainFontFaceName(L"a;b"));
  EXPECT_FALSE(IsPlainFontFaceName(L"a\"b"));
}

}  // namespace

TEST(ChatRichText, LineClockShowsTheTimeWithoutGapsAfterTheColons) {
  // The expected text goes through localtime_r too, so the test holds in every time zone. In UTC
  // the first three values are 00:00:00, 00:05:10 and 23:59:59, which also exercises the leading
  // zeros.
  for (const std::time_t t : {std::time_t{0}, std::time_t{310}, std::time_t{86399}, std::time_t{1700000000}}) {
    std::tm local{};
    localtime_r(&t, &local);
    wchar_t expected[32];
    std::swprintf(expected, 32, L"&nbsp;%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    EXPECT_EQ(ChatLineClock(t).str(), std::wstring(expected)) << t;
  }
}
