// Chat lines come from other users: whatever they hold, reading the font
// fields must stay inside its buffers, and the HTML made for the chat view
// must hold no markup of the sender's own — only the tags and attributes the
// client writes itself, never a script or an event handler.
#include <cwctype>
#include <set>
#include <string>

#include <platform/codepage.h>

#include "CoreSupport.h"
#include "proto/ChatRichText.h"

namespace {

const wchar_t kPrefix[] = L"<span class=\"who\">me</span>";

std::string Shown(const std::wstring& text) {
  std::wstring printable;
  for (wchar_t c : text) printable += (c < 0x20 ? L'.' : c);
  return platform::ToUtf8(printable);
}

[[noreturn]] void Unsafe(const char* why, const std::wstring& input, const std::wstring& html) {
  std::fprintf(stderr, "unsafe chat HTML (%s)\n input: %s\n output: %s\n", why, Shown(input).c_str(),
               Shown(html).c_str());
  std::abort();
}

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f'; }
bool IsAsciiAlpha(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

// Reads the HTML as a browser's tokenizer would (tags, attributes, quoted
// and unquoted values) and refuses anything the client does not write.
void CheckHtml(const std::wstring& input, const std::wstring& html) {
  static const std::set<std::wstring> kTags = {L"dt", L"font", L"b", L"i", L"u", L"a", L"br", L"img", L"span"};
  static const std::set<std::wstring> kAttributes = {L"style", L"face", L"color", L"href", L"src", L"class"};
  if (Lower(html).find(L"<script") != std::wstring::npos) Unsafe("script", input, html);
  size_t i = 0;
  const size_t n = html.size();
  while (i < n) {
    if (html[i] != L'<') {
      ++i;
      continue;
    }
    ++i;
    if (i < n && (html[i] == L'!' || html[i] == L'?')) Unsafe("comment or declaration", input, html);
    const bool end = i < n && html[i] == L'/';
    if (end) ++i;
    if (i >= n || !IsAsciiAlpha(html[i])) {
      if (end) Unsafe("broken end tag", input, html);
      continue;  // a lone "<" is text
    }
    std::wstring tag;
    while (i < n && !IsSpace(html[i]) && html[i] != L'/' && html[i] != L'>') tag += html[i++];
    if (!kTags.count(Lower(tag))) Unsafe("tag", input, html);
    // Attributes up to the end of the tag.
    while (true) {
      while (i < n && (IsSpace(html[i]) || html[i] == L'/')) ++i;
      if (i >= n) Unsafe("unclosed tag", input, html);
      if (html[i] == L'>') {
        ++i;
        break;
      }
      std::wstring name;
      name += html[i++];  // a first "=" belongs to the name
      while (i < n && !IsSpace(html[i]) && html[i] != L'/' && html[i] != L'>' && html[i] != L'=') name += html[i++];
      const std::wstring lower = Lower(name);
      if (lower.rfind(L"on", 0) == 0) Unsafe("event attribute", input, html);
      if (!kAttributes.count(lower)) Unsafe("attribute", input, html);
      if (end) Unsafe("attribute on an end tag", input, html);
      while (i < n && IsSpace(html[i])) ++i;
      if (i < n && html[i] == L'=') {
        ++i;
        while (i < n && IsSpace(html[i])) ++i;
        if (i < n && (html[i] == L'"' || html[i] == L'\'')) {
          const wchar_t quote = html[i++];
          const size_t close = html.find(quote, i);
          if (close == std::wstring::npos) Unsafe("unclosed value", input, html);
          const std::wstring value = Lower(html.substr(i, close - i));
          if (lower == L"href" && value.rfind(L"?link=", 0) != 0) Unsafe("link target", input, html);
          if (value.find(L"javascript:") != std::wstring::npos || value.find(L"expression(") != std::wstring::npos)
            Unsafe("script in a value", input, html);
          i = close + 1;
        } else {
          Unsafe("unquoted value", input, html);
        }
      }
    }
  }
  // The line closes all that it opened.
  if (html.size() < 12 || html.compare(html.size() - 12, 12, L"</font></dt>") != 0)
    Unsafe("line not closed", input, html);
}

CString FaceHtml(const CString& number) {
  for (wchar_t c : number.str()) FUZZ_CHECK(c >= L'0' && c <= L'9');
  return L"<img src=\"face/" + number + L".gif\" />";
}

void CheckFont(const LOGFONTW& font) {
  bool terminated = false;
  for (wchar_t c : font.lfFaceName) terminated = terminated || c == 0;
  FUZZ_CHECK(terminated);
}

std::wstring Text(uint8_t mode, std::string_view bytes) {
  switch (mode % 4) {
    case 0:
      return platform::FromUtf8(bytes);
    case 1:
      return platform::Decode(CP_GBK, bytes);
    case 2:
      return fuzz::RawWide(bytes);
    default: {
      // Font fields and message as separate parts, put together the way a
      // sender's client does.
      fuzz::Input parts(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      LOGFONTW font{};
      font.lfWeight = static_cast<LONG>(parts.Byte()) * 4;
      font.lfItalic = parts.Byte() & 1;
      font.lfUnderline = parts.Byte() & 1;
      font.lfHeight = static_cast<LONG>(parts.Byte()) - 64;
      const COLORREF colour = parts.Byte() * 0x010203u;
      const std::wstring face = platform::FromUtf8(parts.Part()).substr(0, LF_FACESIZE - 1);
      std::wmemcpy(font.lfFaceName, face.c_str(), face.size() + 1);
      return BuildChatRichText(CString(platform::FromUtf8(parts.Rest())), font, colour).str();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [mode, bytes] = fuzz::BeginCoreRun(data, size);
  const std::wstring text = Text(mode, bytes);
  const CString chat(text);

  LOGFONTW font{};
  std::wmemset(font.lfFaceName, L'x', LF_FACESIZE - 1);  // a full-length name before
  COLORREF colour = 0;
  const CString message = ParseChatFont(chat, &font, &colour);
  CheckFont(font);
  ParseChatFont(chat, nullptr, nullptr);
  FUZZ_CHECK(message.GetLength() <= chat.GetLength() + chat.GetLength() / 2);

  const std::wstring html = ChatTextToHtml(chat, kPrefix, FaceHtml).str();
  CheckHtml(text, html);
  CheckHtml(text, ChatTextToHtml(chat, kPrefix).str());

  // The checks the HTML relies on, on the raw text.
  if (IsPlainFontFaceName(chat))
    for (wchar_t c : text) FUZZ_CHECK(c != L'"' && c != L'<' && c != L'>' && c != L'&' && c != L'\'');
  if (IsSafeChatLinkAddress(chat))
    for (wchar_t c : text) FUZZ_CHECK(c > L' ' && c != L'"' && c != L'<' && c != L'>' && c != L'\'' && c != L'`');
  return 0;
}
