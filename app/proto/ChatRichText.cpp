/*
 * Packs a chat message with its font and colour into one bar-delimited string, and turns such a
 * string into a line of HTML. ChatTextToHtml drives the second direction: ParseChatFont separates
 * font, colour and message, the message is cut at its link marks, RenderText escapes the shown
 * part and puts in the emoticon pictures, and style tags go around the result. The face name and
 * the link address are checked character by character before they enter an attribute. Nothing is
 * kept between calls.
 */
#include "proto/ChatRichText.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>

#include "core/AppConfig.h"
#include "proto/LeadingInt.h"
#include "util/TextUtil.h"

namespace {

constexpr wchar_t kBar = L'\u2503';
constexpr wchar_t kLinkMark = L'\u2523';
// LOGFONTW holds 32 characters for the face name, the last of them the terminator.
constexpr size_t kFaceChars = 31;
constexpr size_t kMaxLinkChars = 2048;

// A longer name is cut to 31 characters, and the terminator is written in every case.
void SetFaceName(LOGFONTW* font, const std::wstring& face) {
  const size_t n = std::min(face.size(), std::min(kFaceChars, std::size(font->lfFaceName) - 1));
  std::wmemcpy(font->lfFaceName, face.data(), n);
  font->lfFaceName[n] = L'\0';
}

void ReplaceAll(std::wstring& s, std::wstring_view from, std::wstring_view to) {
  // An empty pattern matches at every position, so the loop below would never end.
  if (from.empty()) return;
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // replaced again.
  for (size_t pos = s.find(from); pos != std::wstring::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

// Invisible characters that reorder or hide text.
bool IsFormatChar(wchar_t c) {
  // U+202E, for example, shows the text after it from right to left, so an address could read
  // differently from what it is.
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(std::wstring_view s, std::wstring_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(s[i]))) != prefix[i]) return false;
  }
  return true;
}

// Line breaks: CR LF (or a lone LF) becomes "<br>".
void BreakLines(std::wstring& s) {
  std::wstring out;
  out.reserve(s.size());
  for (wchar_t c : s) {
    if (c == L'\n') {
      // The CR has already been copied when its LF arrives, so it is taken back here; a CR without
      // an LF stays.
      if (!out.empty() && out.back() == L'\r') out.pop_back();
      out += L"<br>";
    } else {
      out += c;
    }
  }
  s.swap(out);
}

// "[/" digits "]" becomes the emoticon's picture; other bracketed texts stay.
std::wstring ReplaceFaces(const std::wstring& s, const ChatFaceLookup& faces) {
  // With "a[/12]b" the mark opens at 1 and closes at 5: "a" is copied, the picture of "12" is
  // added, and the scan goes on at 6. An opening without a closing bracket ends the scan, and the
  // rest is copied as it stands.
  std::wstring out;
  size_t pos = 0;
  while (true) {
    const size_t open = s.find(L"[/", pos);
    if (open == std::wstring::npos) break;
    const size_t close = s.find(L']', open + 2);
    if (close == std::wstring::npos) break;
    const std::wstring inner = s.substr(open + 2, close - open - 2);
    // "[/]" has no digits and stays as text.
    bool digits = !inner.empty();
    for (wchar_t c : inner) digits = digits && c >= L'0' && c <= L'9';
    out.append(s, pos, open - pos);
    if (digits) {
      // Without a look-up function a numbered mark is dropped from the text.
      if (faces) out += faces(CString(inner)).str();
    } else {
      out.append(s, open, close + 1 - open);
    }
    pos = close + 1;
  }
  out.append(s, pos, std::wstring::npos);
  return out;
}

// Escaping comes first: the "<br>" tags and picture HTML added afterwards are markup and must not
// be escaped themselves.
std::wstring RenderText(const std::wstring& raw, const ChatFaceLookup& faces) {
  std::wstring s = HtmlEscape(raw);
  BreakLines(s);
  return ReplaceFaces(s, faces);
}

CString DefaultFaceHtml(const CString& faceNumber) { return GetFaceImageHtml(faceNumber.GetString()); }

}  // namespace

// The field order is a contract with ParseChatFont: weight, italic, underline, colour, height,
// face, message, each between its own pair of bars. Weight 700, colour 255, height 14 and face
// Arial with "hi" give "┃700┃┃0┃┃0┃┃255┃┃14┃┃Arial┃┃hi┃".
CString BuildChatRichText(const CString& message, const LOGFONTW& font, COLORREF colour) {
  CString text;
  text.Format(L"┃%d┃┃%d┃┃%d┃┃%d┃┃%d┃┃%s┃┃%s┃", static_cast<int>(font.lfWeight), static_cast<int>(font.lfItalic),
              static_cast<int>(font.lfUnderline), static_cast<int>(colour), static_cast<int>(font.lfHeight),
              font.lfFaceName, message.GetString());
  return text;
}

// Returns the message and fills in the font and colour; either pointer may be null when the caller
// has no use for it.
CString ParseChatFont(const CString& text, LOGFONTW* font, COLORREF* colour) {
  const std::wstring& s = text.str();
  LOGFONTW scratchFont{};
  COLORREF scratchColour = 0;
  if (!font) font = &scratchFont;
  if (!colour) colour = &scratchColour;

  size_t open = s.find(kBar);
  // A text without any bar is all message and gets the default font. Its emoticon marks are
  // brought to the bracket form that ReplaceFaces reads: "</12>" becomes "[/12]".
  if (open == std::wstring::npos) {
    std::wstring message = s;
    ReplaceAll(message, L"</", L"[/");
    ReplaceAll(message, L">", L"]");
    font->lfWeight = kChatDefaultWeight;
    font->lfItalic = 0;
    font->lfUnderline = 0;
    font->lfHeight = kChatDefaultHeight;
    SetFaceName(font, kChatDefaultFace);
    *colour = kChatDefaultColour;
    return CString(message);
  }

  // Each round takes the text between two bars and then looks for the next opening bar: in
  // "┃700┃┃0┃" the first field lies between 0 and 4, the second opens at 5. If a bar is missing,
  // the message comes back empty, while the fields read so far stay in the font and colour.
  std::wstring fields[7];
  for (int i = 0; i < 7; ++i) {
    if (open == std::wstring::npos) return CString();
    const size_t close = s.find(kBar, open + 1);
    if (close == std::wstring::npos) return CString();
    fields[i] = s.substr(open + 1, close - open - 1);
    switch (i) {
      case 0:
        font->lfWeight = LeadingInt(fields[i]);
        break;
      case 1:
        font->lfItalic = static_cast<BYTE>(LeadingInt(fields[i]));
        break;
      case 2:
        font->lfUnderline = static_cast<BYTE>(LeadingInt(fields[i]));
        break;
      case 3:
        *colour = static_cast<COLORREF>(LeadingInt(fields[i]));
        break;
      case 4:
        font->lfHeight = LeadingInt(fields[i]);
        break;
      case 5:
        SetFaceName(font, fields[i]);
        break;
      default:
        break;
    }
    open = s.find(kBar, close + 1);
  }
  return CString(fields[6]);
}

// The name goes into the face attribute unescaped, so quotes, angle brackets, "&" and control
// characters are refused. Letters beyond ASCII pass, as Chinese font names need them; an empty
// name passes too.
bool IsPlainFontFaceName(const CString& face) {
  for (wchar_t c : face.str()) {
    const bool ascii = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L' ' ||
                       c == L'-' || c == L'_' || c == L'.' || c == L'@';
    if (ascii) continue;
    if (c < 0xA0 || IsFormatChar(c)) return false;
  }
  return true;
}

bool IsSafeChatLinkAddress(const CString& address) {
  const std::wstring& a = address.str();
  if (a.empty() || a.size() > kMaxLinkChars) return false;
  size_t schemeLength = 0;
  for (std::wstring_view scheme : {L"http://", L"https://", L"qnp://"}) {
    if (StartsWithNoCase(a, scheme)) schemeLength = scheme.size();
  }
  if (schemeLength == 0 || a.size() == schemeLength) return false;
  // Quotes, angle brackets, spaces and the backslash are left out on purpose of the list, so an
  // address holding one is refused.
  static constexpr std::wstring_view kUrlPunctuation = L"-._~:/?#[]@!$&()*+,;=%";
  for (wchar_t c : a) {
    const bool ascii = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                       kUrlPunctuation.find(c) != std::wstring_view::npos;
    if (ascii) continue;
    if (c < 0xA0 || IsFormatChar(c)) return false;
  }
  return true;
}

CString ChatTextToHtml(const CString& chatText, const CString& prefixHtml) {
  return ChatTextToHtml(chatText, prefixHtml, DefaultFaceHtml);
}

CString ChatTextToHtml(const CString& chatText, const CString& prefixHtml, const ChatFaceLookup& faces) {
  LOGFONTW font{};
  COLORREF colour = 0;
  const std::wstring message = ParseChatFont(chatText, &font, &colour).str();

  // The link is found on the raw text so that its address can be checked
  // before it becomes an attribute; its text and every other part of the
  // message are escaped like any chat text.
  std::wstring body;
  // In "text┣address┣" the part before the first mark is the link's text and the part between the
  // marks its address; what follows the second mark is not shown. With fewer than two marks the
  // whole message is plain text.
  const size_t first = message.find(kLinkMark);
  const size_t second = first == std::wstring::npos ? std::wstring::npos : message.find(kLinkMark, first + 1);
  if (second != std::wstring::npos) {
    const std::wstring linkText = RenderText(message.substr(0, first), faces);
    const CString address(message.substr(first + 1, second - first - 1));
    if (IsSafeChatLinkAddress(address)) {
      body = L"<a href=\"?link=" + HtmlEscape(address.str()) + L"&amp;\">" + linkText + L"</a>";
    } else {
      // A refused address costs only the link; its text is still shown.
      body = linkText;
    }
  } else {
    body = RenderText(message, faces);
  }

  CString face(font.lfFaceName);
  if (!IsPlainFontFaceName(face)) face = kChatDefaultFace;

  // Only a weight of exactly 700 counts as bold. Weight 700 with italic 1 gives "<b><i>" before
  // the body and "</i></b>" after it.
  std::wstring open;
  std::wstring close;
  // Tags nest: each closing tag goes before those of the tags opened earlier.
  if (font.lfWeight == 700) open += L"<b>", close.insert(0, L"</b>");
  if (font.lfItalic == 1) open += L"<i>", close.insert(0, L"</i>");
  if (font.lfUnderline == 1) open += L"<u>", close.insert(0, L"</u>");

  CString html;
  // COLORREF keeps red in its lowest byte, so the colour 255 is written as "#ff0000".
  html.Format(L"<dt>%s<font style=\"font-size:%dpx\" face=\"%s\" color=\"#%.2x%.2x%.2x\">%s%s%s</font></dt>",
              prefixHtml.GetString(), static_cast<int>(font.lfHeight), face.GetString(),
              static_cast<unsigned>(GetRValue(colour)), static_cast<unsigned>(GetGValue(colour)),
              static_cast<unsigned>(GetBValue(colour)), open.c_str(), body.c_str(), close.c_str());
  return html;
}

CString ChatLineClock(std::time_t t) {
  std::tm local{};
  // The reentrant form fills the caller's own structure instead of the C library's shared one.
  localtime_r(&t, &local);
  wchar_t text[32] = {};
  std::wcsftime(text, 32, L"&nbsp;%H:%M:%S", &local);
  return CString(text);
}
