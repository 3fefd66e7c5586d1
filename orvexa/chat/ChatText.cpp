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
  for (size_t i = 1; ok && i < s.size(); ++i) ok = iswxdigit(s[i]) && s[i] < 0x80;
  return ok ? colour : CString(fallback);
}

CString SafeFileName(const CString& name) {
  const std::wstring& s = name.str();
  if (s.empty() || s.size() > 64 || s.find(L"..") != std::wstring::npos) return CString();
  for (wchar_t c : s) {
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
                    c == L'-' || c == L'.';
    if (!ok) return CString();
  }
  return name;
}

CString ShownNick(const CString& nick) {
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

}  // namespace chat
