#include <platform/guid.h>

#include <sys/random.h>

#include <cerrno>
#include <cwchar>

#include <platform/cstring.h>

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  BYTE b[16];
  size_t got = 0;
  while (got < sizeof(b)) {
    ssize_t n = ::getrandom(b + got, sizeof(b) - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    got += static_cast<size_t>(n);
  }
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
  if (!text || cchMax < static_cast<int>(s.size()) + 1) return 0;
  std::wmemcpy(text, s.c_str(), s.size() + 1);
  return static_cast<int>(s.size()) + 1;
}
