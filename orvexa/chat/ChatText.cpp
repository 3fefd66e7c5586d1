/*
 * Prepares values for the HTML of the chat pages: text, link values, colours, file names, picture
 * addresses and one complete broadcast card. The helpers return new strings and share no state. A
 * value that fails its check comes back as the caller's fallback or as an empty string, so callers
 * have to expect both.
 */
#include "ChatText.h"

#include <QUrl>

#include <util/TextUtil.h>

namespace chat {

CString EscapeText(const CString& text) { return CString(HtmlEscape(text.str())); }

CString LinkValue(const CString& text) {
  std::wstring out;
  out.reserve(static_cast<size_t>(text.GetLength()));
  for (wchar_t c : text.str()) {
    const bool separator = c == L'&' || c == L'=' || c == L'?' || c == L'#' || c == L'%' || c == L'"' || c == L'\'' ||
                           c == L'<' || c == L'>' || c == L'`' || c == L'\\' || c <= 0x20 || c == 0x7f ||
                           (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0x3000 || c == 0xa0;
    // Codes up to 0xFF become two hex digits, higher ones the %u form: & gives %26 and U+3000
    // gives %u3000, so the reader must know both. The percent sign is escaped too, which keeps a
    // literal %26 apart as %2526.
    if (separator) {
      wchar_t buf[8];
      swprintf(buf, 8, L"%%%02X", static_cast<unsigned>(c) & 0xffu);
      if (c > 0xff) swprintf(buf, 8, L"%%u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return CString(out);
}

CString SafeColour(const CString& colour, const wchar_t* fallback) {
  const std::wstring& s = colour.str();
  bool ok = s.size() == 7 && s[0] == L'#';
  // Accepts # and six ASCII hex digits: #12ab3F passes, #fff is too short and gives the fallback,
  // which is not checked itself.
  for (size_t i = 1; ok && i < s.size(); ++i) ok = iswxdigit(s[i]) && s[i] < 0x80;
  return ok ? colour : CString(fallback);
}

CString SafeFileName(const CString& name) {
  const std::wstring& s = name.str();
  // Slashes fail the character test below, and two dots in a row fail here, so the name cannot
  // lead to another folder. Up to 64 characters pass.
  if (s.empty() || s.size() > 64 || s.find(L"..") != std::wstring::npos) return CString();
  for (wchar_t c : s) {
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
                    c == L'-' || c == L'.';
    if (!ok) return CString();
  }
  return name;
}

CString ShownNick(const CString& nick) {
  // Trimmed and cut to ten characters before escaping; the other way round, the cut could split an
  // entity such as &amp; in the middle.
  CString shown = nick;
  shown.Trim();
  return EscapeText(shown.Left(10));
}

CString IdText(std::int64_t id) { return CString(std::to_wstring(id)); }

CString FileUrl(const CString& path) { return CString(FileUrlOf(path.str())); }

CString PictureUrl(const CString& picture) {
  if (picture.IsEmpty()) return CString();
  const CString scheme = picture.Left(8).MakeLower();
  if (scheme.Left(7) == L"http://" || scheme == L"https://") return EscapeText(picture);
  if (scheme.Left(5) != L"file:") return FileUrl(picture);
  // A file address: its local path again, as an address of ours.
  const QString local = QUrl(picture.ToQString()).toLocalFile();
  return local.isEmpty() ? CString() : FileUrl(CString(local));
}

// The tick becomes part of the class names, as in wrapper5000, so cards with different ticks on
// one page keep their own style rules. The text goes in as it stands, and its markup takes effect.
CString FormatSysBroadHtml(const CString& text, DWORD tick, COLORREF background, const CString& skinFolder) {
  CString colour;
  // The bytes are written in page order, red first: 15259135 becomes #ffd5e8.
  colour.Format(L"#%02x%02x%02x", GetRValue(background), GetGValue(background), GetBValue(background));
  // The picture's folder as the page loads it, without its closing slash.
  CString folder = skinFolder;
  while (folder.Right(1) == L"/" || folder.Right(1) == L"\\") folder = folder.Left(folder.GetLength() - 1);
  const CString base = folder.IsEmpty() ? CString() : FileUrl(folder);
  const unsigned t = static_cast<unsigned>(tick);
  CString card;
  card.Format(
      L"<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" /><style "
      L"type=\"text/css\">*{margin:0;padding:0;}.ml10{margin-left:10px;}.mr10{margin-right:10px;}.mt10{margin-top:"
      L"10px;}.mb10{margin-bottom:10px;}.lh18{height:18px;line-height:1.5}.lh22{height:22px;line-height:22px}.lh24{"
      L"height:24px;line-height:2}.lh26{height:26px;line-height:26px}.lh28{height:28px;line-height:28px}.lh30{height:"
      L"30px;line-height:30px}.lh32{height:32px;line-height:32px;}.lh34{height:34px;line-height:34px;}.lh36{height:"
      L"36px;line-height:3;}.f_z14{font-size:14px;}.f_z16{font-size:16px;}.f_z18{font-size:18px;}.f_z20{font-size:"
      L"20px;}.f_z22{font-size:22px;}.f_z24{font-size:24px;}body{color:#464646;font-size:12px;height:100%%;position:"
      L"relative;}.laba{width:500px;margin:0 "
      L"auto;}img{vertical-align:middle;}.cheng{color:#fc5640;}.name{color:#ff4fb3;}.text{text-indent:1em;}.wrapper%u{"
      L"width:210px;background:%s;overflow:hidden;}.content%u{padding:7px 5px 0;}.content%u .text,.content%u "
      L".title,.content%u p{line-height:21px;}</style></head><body><div class=\"one wrapper%u\"><div "
      L"class=\"content%u\"><div style=\"word-break:break-all;\" class=\"cheng\"><p style=\"height:24px;\"><img "
      L"src=\"%s/broad/sysbroad.gif\" /></p><p "
      L"style=\"word-break:break-all;\">%s</p></div></div></div></body></html>",
      t, colour.GetString(), t, t, t, t, t, t, base.GetString(), text.GetString());
  return card;
}

}  // namespace chat
