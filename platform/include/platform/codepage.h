// Code-page conversions between byte texts and wide texts.
//
// Supported code pages: CP_ACP (the ANSI code page, 936 here), 936 (GBK),
// 54936 (GB18030), CP_UTF8 (65001) and 1200 (UTF-16LE bytes). Conversion runs
// through iconv, which rejects byte sequences that are not valid in the code
// page (unlike lenient decoders that map them silently).
//
// Invalid input, one rule everywhere:
//  * the strict forms (MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS, and the
//    Decode*/Encode* functions returning std::optional) fail: the call
//    returns 0 / std::nullopt, the last error is ERROR_NO_UNICODE_TRANSLATION
//    and nothing is written;
//  * the lenient forms replace: every invalid byte decodes to U+FFFD, and every
//    character that the target code page cannot hold encodes to the default
//    character ('?' unless the caller gives one; for UTF-8 and UTF-16 targets
//    an invalid wide value such as a lone surrogate becomes U+FFFD).
// A destination buffer too small fails with ERROR_INSUFFICIENT_BUFFER and
// nothing is written; a destination size of 0 asks for the size needed.
#pragma once

#include <platform/unicode.h>
#include <optional>
#include <string>
#include <string_view>

#include <platform/types.h>

class QString;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_GBK = 936;
constexpr UINT CP_GB18030 = 54936;
constexpr UINT CP_UTF16LE = 1200;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_COMPOSITECHECK = 0x200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// The ANSI code page of the client: 936.
UINT GetACP();

// cbSrc == -1: src is NUL-terminated and the NUL is converted (and counted)
// too. Returns the number of wide characters written (or needed when cchDst
// is 0); 0 on failure with the last error set.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst);
// cchSrc == -1: src is NUL-terminated and the NUL is converted too. Returns
// bytes written (or needed when cbDst is 0); 0 on failure. usedDefaultChar
// is set when a character could not be represented (not for UTF-8/UTF-16).
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar);

namespace platform {

// True when the code page is one this layer converts.
bool IsSupportedCodePage(UINT codePage);

// Strict conversions: std::nullopt when the input is invalid for the code page
// (or the code page is unsupported).
std::optional<std::wstring> DecodeStrict(UINT codePage, std::string_view bytes);
std::optional<std::string> EncodeStrict(UINT codePage, std::wstring_view text);

// Lenient conversions: replacement as described at the top of this file.
std::wstring Decode(UINT codePage, std::string_view bytes);
std::string Encode(UINT codePage, std::wstring_view text);

inline std::wstring FromAnsi(std::string_view bytes) { return Decode(CP_ACP, bytes); }
inline std::string ToAnsi(std::wstring_view text) { return Encode(CP_ACP, text); }
inline std::wstring FromUtf8(std::string_view bytes) { return Decode(CP_UTF8, bytes); }
inline std::string ToUtf8(std::wstring_view text) { return Encode(CP_UTF8, text); }

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// UTF-16 <-> wide (UTF-32): ToU16 and FromU16 of <platform/unicode.h>.

// Qt text <-> wide text.
QString ToQString(std::wstring_view text);
std::wstring FromQString(const QString& text);

}  // namespace platform
