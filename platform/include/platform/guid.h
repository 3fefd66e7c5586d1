// GUIDs: random (version 4) identifiers and their registry text form.
#pragma once

#include <cstring>
#include <string>

#include <platform/types.h>

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using UUID = GUID;
using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b ? TRUE : FALSE; }

// A new random GUID (RFC 4122 version 4) from the system's random source.
// S_OK, or E_FAIL when no randomness is available.
HRESULT CoCreateGuid(GUID* guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) into text. Returns
// the characters written including the NUL (39), or 0 when cchMax is too
// small.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax);

// The registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits
// of either case, braces required, nothing before or after) into *clsid:
// S_OK, or CO_E_CLASSSTRING when the text is not one (*clsid is then zero).
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

namespace platform {
std::wstring GuidToString(const GUID& guid);
}
