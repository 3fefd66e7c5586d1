/*
 * Creates random GUIDs and converts GUIDs to and from their braced text form. Creating and parsing
 * both first fill 16 bytes in the order the text shows them, then assemble the fields most
 * significant byte first, so formatting a parsed GUID gives the same digits back, in upper case.
 */
#include <platform/guid.h>

#include <sys/random.h>

#include <cerrno>
#include <cwchar>

#include <platform/cstring.h>

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  BYTE b[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so the loop goes on until all
  // 16 are there. On failure *guid is left unwritten.
  while (got < sizeof(b)) {
    ssize_t n = ::getrandom(b + got, sizeof(b) - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    got += static_cast<size_t>(n);
  }
  // Only the top bits are replaced, the rest stay random: 0xFF becomes 0x4F here, and 0xBF in byte
  // 8 below.
  b[6] = static_cast<BYTE>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<BYTE>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  guid->Data1 = static_cast<DWORD>(b[0]) << 24 | static_cast<DWORD>(b[1]) << 16 | static_cast<DWORD>(b[2]) << 8 | b[3];
  guid->Data2 = static_cast<WORD>(b[4] << 8 | b[5]);
  guid->Data3 = static_cast<WORD>(b[6] << 8 | b[7]);
  std::memcpy(guid->Data4, b + 8, 8);
  return S_OK;
}

namespace platform {
std::wstring GuidToString(const GUID& g) {
  return Format(L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3, g.Data4[0],
                g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}
}  // namespace platform

int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax) {
  std::wstring s = platform::GuidToString(guid);
  // The text has 38 characters, so the buffer needs room for 39 with the terminator; anything
  // smaller gets 0 and is not written to.
  if (!text || cchMax < static_cast<int>(s.size()) + 1) return 0;
  std::wmemcpy(text, s.c_str(), s.size() + 1);
  return static_cast<int>(s.size()) + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  *clsid = GUID{};
  // Positions of the hyphens in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  if (!text || std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}') return CO_E_CLASSSTRING;
  BYTE bytes[16];
  int count = 0;
  for (int i = 1; i < 37;) {
    // Index 0 is the brace, so the first group fills 1 to 8 and its hyphen is at 9. Each group has
    // an even number of digits, so the pair read below never straddles a hyphen, and the 32 digits
    // fill bytes exactly.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != L'-') return CO_E_CLASSSTRING;
      ++i;
      continue;
    }
    int value = 0;
    for (int j = 0; j < 2; ++j, ++i) {
      const wchar_t c = text[i];
      int digit = -1;
      if (c >= L'0' && c <= L'9') digit = c - L'0';
      if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
      if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
      if (digit < 0) return CO_E_CLASSSTRING;
      // "4F" gives 4, then 4 * 16 + 15 = 79.
      value = value * 16 + digit;
    }
    bytes[count++] = static_cast<BYTE>(value);
  }
  GUID g{};
  g.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
            static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  *clsid = g;
  return S_OK;
}
