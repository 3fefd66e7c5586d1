#pragma once
// Text helpers shared by every part of the client: code-page conversions,
// small searches in key/value texts, HTML escaping of chat text, URL
// encoding, GUID texts and MD5 digests. Texts come back as std::wstring /
// std::string, which assign to CString / CStringA and back without a cast
// (CString arguments bind to the std::wstring parameters as they stand).
// Wide texts are UTF-32 (wchar_t);
// narrow "ANSI" texts are in the client's code page 936. Conversions go
// through the platform's code-page functions; none of them touches the
// process locale. (UTF-8 conversions: platform::ToUtf8 / platform::FromUtf8.)

#include <platform/cstring.h>
#include <platform/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// --- Code pages -----------------------------------------------------------
// Bytes in code page 936 to text; a byte run that is not valid there becomes
// U+FFFD, the rest converts normally.
std::wstring AnsiToWide(const std::string& ansi);
// Text to code page 936; a character the code page lacks becomes "?".
std::string WideToAnsi(const std::wstring& text);
// In place: the text's storage is read as zero-terminated bytes (as
// HttpGetText delivers a body) and replaced by their conversion from code
// page 936, or from UTF-8.
void AnsiBytesToWide(std::wstring& text);
void AnsiBytesToWide(CString& text);
void Utf8BytesToWide(std::wstring& text);
void Utf8BytesToWide(CString& text);
// True when the bytes read as text: no control bytes but tab, line feed and
// carriage return, and every byte run valid UTF-8 or valid code page 936.
bool IsPlainTextBytes(std::string_view bytes);

// --- Searches and checks ----------------------------------------------------
// True when from <= to, both inside the text, and every character from..to
// (inclusive) is a decimal digit.
bool IsDigitRange(const std::wstring& text, int from, int to);
// The characters after the first occurrence of key up to the next ";" or the
// end; empty when text or key is empty or the key does not occur.
std::wstring GetParamValue(const std::wstring& text, const std::wstring& key);
// out = the characters between the end of the first startMark and the next
// endMark; false (out untouched) when a text is empty or a mark is missing.
bool GetValueBetween(const std::wstring& text, const std::wstring& startMark, const std::wstring& endMark,
                     std::wstring& out);
bool GetValueBetween(const std::wstring& text, const std::wstring& startMark, const std::wstring& endMark,
                     CString& out);
bool EqualsHtmlTag(const std::wstring& text);
// Copies the part of path before its last "." into out (without a zero of its
// own; pass a zero-filled buffer of MAX_PATH). Returns out, out untouched when
// there is no "."; nullptr when an argument is missing or the part is
// MAX_PATH characters or longer.
wchar_t* StripExtension(const wchar_t* path, wchar_t* out);
// printf-style formatting with the platform's wide conventions ("%s" takes a
// wide text, "%S" a narrow one).
std::wstring FormatWString(const wchar_t* format, ...);

// --- HTML escaping of chat text ----------------------------------------------
// "`" and "'" become U+00B7, "&" "&amp;", " " "&nbsp;", "<" "&lt;", ">" "&gt;",
// '"' "&quot;", U+00D7 "&times;", U+00F7 "&divide;". Safe inside element text
// and quoted attribute values.
std::wstring HtmlEscape(const std::wstring& text);
// The reverse, in one pass (so "&amp;lt;" gives "&lt;"): U+00B7 becomes "`",
// and the entities above (also "&amp" without semicolon, as older texts
// carry it) their characters.
std::wstring HtmlUnescape(const std::wstring& text);

// --- URL encoding (narrow texts) ---------------------------------------------
// The code page 936 text is taken to UTF-8; letters and digits stay, white
// space becomes "+", every other byte "%XX" (upper-case hexadecimal).
std::string UrlEncode(const std::string& ansi);
// "+" becomes a space, "%" and two characters the byte they spell (a
// non-hexadecimal first digit counts as F, a non-hexadecimal second makes the
// byte 0xFF); a "%" without two characters after it stays as it is.
std::string UrlDecode(const std::string& text);
// The file address of a local path, as pages load it: "file:///" and the
// path (backslashes as slashes, leading slashes dropped), each of its UTF-8
// bytes but letters, digits and "-._~/:" as "%XX". Blanks, quotes, "&",
// "#", "%" and parentheses of a folder name are so part of the path and
// nothing else, in an attribute or a style's url() alike.
std::wstring FileUrlOf(const std::wstring& path);

// --- Identifiers and digests --------------------------------------------------
// "{XXXXXXXXXXXXxxxxXXXXXXXXXXXXXXXX}": a new GUID without dashes, the third
// group in lower case; empty when none can be made.
std::wstring NewGuidString();
// MD5 of the bytes: hexText gets 32 lower-case hexadecimal digits and a zero,
// digest the 16 bytes (either may be null).
void Md5String(const void* bytes, size_t length, char* hexText, uint8_t* digest);
std::string Md5Hex(std::string_view bytes);
// MD5 of a file's contents as 32 lower-case hexadecimal digits; empty when the
// file cannot be read. Safe to call from several threads.
std::wstring Md5File(const std::wstring& path);
