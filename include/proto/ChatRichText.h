// The chat text format: a chat line carries the sender's font beside the
// message, as seven fields each standing between two bars "┃" (U+2503):
//
//   ┃weight┃┃italic┃┃underline┃┃colour┃┃height┃┃face name┃┃message┃
//
// Inside the message an emoticon is "[/" + face number + "]", a link is its
// text, "┣" (U+2523), the address and "┣", and a line break is CR LF.
#pragma once

#include <ctime>
#include <functional>

#include <platform/cstring.h>
#include <platform/gdi.h>

// Font of a line that does not carry one.
inline constexpr int kChatDefaultWeight = 400;
inline constexpr int kChatDefaultHeight = 14;
inline constexpr COLORREF kChatDefaultColour = 128;
inline constexpr const wchar_t* kChatDefaultFace = L"微软雅黑";

// Formats the message in the chat text format with the font's weight, italic
// and underline flags, the colour, the font's height and its face name.
CString BuildChatRichText(const CString& message, const LOGFONTW& font, COLORREF colour);

// Reads the font fields of a chat text back into `font` and `colour` and
// returns the message. A text without any bar is an old-style line: "</"
// becomes "[/", ">" becomes "]", and the default font and colour are given.
// When a bar is missing before all seven fields are read the message is empty
// and the fields read so far keep their new values.
CString ParseChatFont(const CString& text, LOGFONTW* font, COLORREF* colour);

// Returns the HTML of an emoticon by its number, empty when there is none.
using ChatFaceLookup = std::function<CString(const CString& faceNumber)>;

// The HTML line of a received chat text:
//   <dt>PREFIX<font style="font-size:Hpx" face="F" color="#rrggbb">...</font></dt>
// The message is escaped; a face name that is not a plain font name gives
// the default face; a link becomes an anchor only when its address is an
// http, https or qnp address, otherwise its text stays as plain text. The
// prefix is the caller's own HTML and is not escaped.
CString ChatTextToHtml(const CString& chatText, const CString& prefixHtml);
CString ChatTextToHtml(const CString& chatText, const CString& prefixHtml, const ChatFaceLookup& faces);

// True when `address` may become the target of a chat link.
bool IsSafeChatLinkAddress(const CString& address);
// True when `face` may stand in a face attribute as it is.
bool IsPlainFontFaceName(const CString& face);

// The time stamp of a chat line: a leading space, then the local time of `t`
// as hours, minutes and seconds ("&nbsp;00:05:10").
CString ChatLineClock(std::time_t t);
