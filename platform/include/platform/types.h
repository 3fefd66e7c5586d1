// Basic value types, constants and small helpers of the platform layer.
// Client code is written in the Win32 idiom; these are our own definitions of
// the names it uses. Wide text is wchar_t (32-bit on this platform).
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Integer and pointer types
using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using WCHAR = wchar_t;
using TCHAR = wchar_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = std::int32_t;
using ATOM = WORD;
using COLORREF = DWORD;
using LCID = DWORD;

using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using PBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;
using LPOLESTR = wchar_t*;
using LPCOLESTR = const wchar_t*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef _T
// The prefix is pasted on before macro expansion, so the argument has to be the literal itself:
// _T("a") gives L"a", while _T(NAME) gives the identifier LNAME and not the text behind NAME.
#define _T(x) L##x
#endif
#ifndef TEXT
#define TEXT(x) L##x
#endif
#ifndef MAX_PATH
// Counts characters, not bytes: a wchar_t buffer of this length takes 1040 bytes with 32-bit wide
// characters.
#define MAX_PATH 260
#endif
#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif

// ---------------------------------------------------------------------------
// Handles. Each kind is a distinct opaque pointer type so overloads and
// comparisons with nullptr read as in Win32; the value is a table key, never
// the address of the object behind it.
#define MORVIA_DECLARE_HANDLE(name) \
  struct name##__ {                 \
    int unused;                     \
  };                                \
  using name = name##__*
// Each of these lines makes a struct of its own (HWND__ here) and a pointer alias to it, so
// passing one kind of handle where another is expected does not compile.
MORVIA_DECLARE_HANDLE(HWND);
MORVIA_DECLARE_HANDLE(HKEY);
MORVIA_DECLARE_HANDLE(HINSTANCE);
MORVIA_DECLARE_HANDLE(HMENU);
MORVIA_DECLARE_HANDLE(HICON);
MORVIA_DECLARE_HANDLE(HCURSOR);
MORVIA_DECLARE_HANDLE(HDC);
MORVIA_DECLARE_HANDLE(HFONT);
MORVIA_DECLARE_HANDLE(HBITMAP);
MORVIA_DECLARE_HANDLE(HBRUSH);
MORVIA_DECLARE_HANDLE(HPEN);
MORVIA_DECLARE_HANDLE(HRGN);
#undef MORVIA_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HANDLE = void*;
using HGDIOBJ = void*;
using PHKEY = HKEY*;
using FARPROC = void (*)();

// All bits set, so it is not null: a test against nullptr does not catch it. It is a macro because
// a reinterpret_cast cannot initialise a constexpr constant.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// ---------------------------------------------------------------------------
// Word packing
constexpr WORD MAKEWORD(unsigned a, unsigned b) { return static_cast<WORD>((a & 0xFF) | ((b & 0xFF) << 8)); }
// Both halves are cut to 16 bits, so a negative coordinate keeps its low word and does not spill
// into the other half. The result is signed: MAKELONG(5, 0xFFFF) has the bits 0xFFFF0005 and is
// the value -65531.
constexpr LONG MAKELONG(unsigned lo, unsigned hi) {
  return static_cast<LONG>(static_cast<DWORD>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31 only, so it gives the same answer whether a 32-bit value was sign-extended
// or zero-extended to 64 bits.
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(std::uintptr_t v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(std::uintptr_t v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// Packs two 16-bit values into an LPARAM/WPARAM (the low word first), as the
// mouse messages carry client coordinates.
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  // Goes through the signed LONG, so a high word with its top bit set makes the whole LPARAM
  // negative: (5, -1) becomes -65531. LOWORD and HIWORD still read back 5 and 0xFFFF.
  return static_cast<LPARAM>(MAKELONG(static_cast<unsigned>(lo), static_cast<unsigned>(hi)));
}
constexpr WPARAM MAKEWPARAM(int lo, int hi) {
  // The step through DWORD keeps the upper half of the 64-bit result zero: (5, -1) gives
  // 0xFFFF0005. Without it the value would be sign-extended and differ from the same 32 bits held
  // in a UINT.
  return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(static_cast<unsigned>(lo), static_cast<unsigned>(hi))));
}
constexpr LRESULT MAKELRESULT(int lo, int hi) {
  return static_cast<LRESULT>(MAKELONG(static_cast<unsigned>(lo), static_cast<unsigned>(hi)));
}
// Signed coordinates out of a packed LPARAM.
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lp))); }
// The cast to SHORT brings the sign back: a high word of 0xFFFF reads as -1, where HIWORD alone
// would give 65535. Coordinates outside -32768..32767 do not survive the packing.
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lp))); }
// Signed, since the wheel turns both ways: a high word of 0xFF88 is -120.
constexpr SHORT GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<SHORT>(HIWORD(wp)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM wp) { return LOWORD(wp); }

// ---------------------------------------------------------------------------
// Colours
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
  // Red sits in the lowest byte, so RGB(255, 128, 0) is 0x000080FF, not the 0xRRGGBB order of web
  // colours. A channel above 255 wraps and is not clamped: 256 becomes 0.
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// RGB leaves the top byte zero, so no colour it builds can equal this value.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// HRESULT
constexpr HRESULT S_OK = 0;
// A success code that is not zero: SUCCEEDED accepts it, but a comparison with S_OK does not.
constexpr HRESULT S_FALSE = 1;
// The failure codes have the top bit set, which makes them negative once cast to the signed
// HRESULT; SUCCEEDED and FAILED test nothing but that sign.
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Zero stays S_OK; any other code keeps its low 16 bits under 0x8007. ERROR_INVALID_PARAMETER (87
// = 0x57) becomes 0x80070057, the same value as E_INVALIDARG, and ERROR_OUTOFMEMORY (14) becomes
// E_OUTOFMEMORY.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) { return e == 0 ? 0 : static_cast<HRESULT>((e & 0xFFFF) | 0x80070000u); }

// ---------------------------------------------------------------------------
// Error codes (thread's last error)
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
// Distinct from ERROR_OUTOFMEMORY below; code that tests for a lack of memory has to consider both
// values.
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_TIMEOUT = 1460;

DWORD GetLastError();
void SetLastError(DWORD code);

namespace platform {
// The one mapping from errno values to the error codes above.
DWORD ErrorFromErrno(int err);
// Sets the thread's last error from errno and returns the mapped code.
DWORD SetLastErrorFromErrno(int err);
}  // namespace platform

// ---------------------------------------------------------------------------
// Time
// Milliseconds since an arbitrary fixed point (monotonic clock); GetTickCount
// wraps after 49.7 days as on Windows.
DWORD GetTickCount();
// For spans that may outlast the 32-bit wrap. Shorter ones can use GetTickCount if the difference
// is taken as a DWORD: 0x10 - 0xFFFFFFF0 is 0x20, 32 ms, even across the wrap.
ULONGLONG GetTickCount64();
void Sleep(DWORD milliseconds);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// ---------------------------------------------------------------------------
// Geometry: plain structs and MFC-shaped value classes over them.
struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
struct RECT {
  // The right and bottom edges lie just outside the area, so the width is right - left with no 1
  // added. CRect's corner references rely on the order of these four fields.
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPPOINT = POINT*;
using LPSIZE = SIZE*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// 100-nanosecond intervals since 1601-01-01 (UTC).
struct FILETIME {
  // The 64-bit count is (high << 32) | low. Two DWORDs need only 4-byte alignment, so combine the
  // halves rather than reading the struct through a 64-bit pointer.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* r);
BOOL CopyRect(RECT* dst, const RECT* src);
BOOL IsRectEmpty(const RECT* r);
BOOL PtInRect(const RECT* r, POINT pt);
BOOL OffsetRect(RECT* r, int dx, int dy);
BOOL InflateRect(RECT* r, int dx, int dy);
BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);

// Adds no data to SIZE, so converting between the two loses nothing; the constructor from SIZE is
// implicit so that plain structs can be used in the operators.
class CSize : public SIZE {
 public:
  constexpr CSize() : SIZE{0, 0} {}
  constexpr CSize(int x, int y) : SIZE{x, y} {}
  constexpr CSize(SIZE s) : SIZE(s) {}
  constexpr bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
  constexpr CSize operator+(CSize o) const { return {cx + o.cx, cy + o.cy}; }
  constexpr CSize operator-(CSize o) const { return {cx - o.cx, cy - o.cy}; }
};

class CPoint : public POINT {
 public:
  constexpr CPoint() : POINT{0, 0} {}
  constexpr CPoint(int px, int py) : POINT{px, py} {}
  constexpr CPoint(POINT p) : POINT(p) {}
  // From a packed LPARAM as the mouse messages carry it.
  explicit constexpr CPoint(LPARAM lp) : POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)} {}
  constexpr void SetPoint(int px, int py) { x = px, y = py; }
  constexpr void Offset(int dx, int dy) { x += dx, y += dy; }
  constexpr void Offset(POINT p) { x += p.x, y += p.y; }
  constexpr bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
  constexpr CPoint operator+(CSize s) const { return {x + s.cx, y + s.cy}; }
  constexpr CPoint operator-(CSize s) const { return {x - s.cx, y - s.cy}; }
  // The difference of two points is a distance and therefore a CSize; subtracting a size, above,
  // gives a point again.
  constexpr CSize operator-(POINT p) const { return {x - p.x, y - p.y}; }
  constexpr CPoint operator+(POINT p) const { return {x + p.x, y + p.y}; }
  constexpr CPoint& operator+=(CSize s) {
    x += s.cx, y += s.cy;
    return *this;
  }
  constexpr CPoint& operator-=(CSize s) {
    x -= s.cx, y -= s.cy;
    return *this;
  }
  // Lets the object itself be passed where a POINT* is expected, as in ScreenToClient(hwnd,
  // point), which then changes it in place. A const point has no such conversion.
  operator POINT*() { return this; }
};

class CRect : public RECT {
 public:
  constexpr CRect() : RECT{0, 0, 0, 0} {}
  // The edges are taken as given; nothing reorders them, so a rectangle may be inside out until
  // NormalizeRect is called.
  constexpr CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  constexpr CRect(const RECT& r) : RECT(r) {}
  // A null pointer gives the all-zero rectangle.
  constexpr CRect(const RECT* r) : RECT(r ? *r : RECT{0, 0, 0, 0}) {}
  constexpr CRect(POINT tl, SIZE s) : RECT{tl.x, tl.y, tl.x + s.cx, tl.y + s.cy} {}
  constexpr CRect(POINT tl, POINT br) : RECT{tl.x, tl.y, br.x, br.y} {}

  // Negative when right is less than left.
  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  constexpr CSize Size() const { return {Width(), Height()}; }
  // A reference into this rectangle: changing the point moves the corner and leaves the opposite
  // one where it is. It views left and top as the x and y of a CPoint, so those fields must stay
  // adjacent and CPoint must gain no data. It must not outlive the rectangle.
  CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
  CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
  // Chosen for const rectangles; it returns a copy, so changes to it do not reach the rectangle.
  constexpr CPoint TopLeft() const { return {left, top}; }
  constexpr CPoint BottomRight() const { return {right, bottom}; }
  // The division truncates toward zero: edges 0 and 5 give 2, while -5 and 0 give -2.
  constexpr CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
  // True for any rectangle without area, inside-out ones included. IsRectNull is narrower: {5, 5,
  // 5, 9} is empty but not null.
  constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
  constexpr bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  // Left and top belong to the rectangle, right and bottom do not: with edges 0 and 10, 9 is
  // inside and 10 is not. Neighbours sharing an edge therefore never both claim a point, and an
  // empty rectangle contains none.
  constexpr bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  constexpr void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
  constexpr void SetRectEmpty() { left = top = right = bottom = 0; }
  constexpr void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
  constexpr void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
  constexpr void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
  constexpr void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
  // The right edge must be set first, while Width() still sees the old left. Moving 10..30 to 50
  // gives right = 70, then left = 50; in the other order the width would come out as -20 and right
  // would stay 30.
  constexpr void MoveToX(int x) { right = x + Width(), left = x; }
  // Bottom before top, for the same reason as in MoveToX.
  constexpr void MoveToY(int y) { bottom = y + Height(), top = y; }
  // Each side moves outward, so the width grows by twice dx and the height by twice dy. Negative
  // values shrink it.
  constexpr void InflateRect(int dx, int dy) { left -= dx, top -= dy, right += dx, bottom += dy; }
  constexpr void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
  // Nothing stops the edges from crossing: {0, 0, 10, 10} deflated by 6 becomes {6, 6, 4, 4}.
  // IsRectEmpty reports that as empty, but NormalizeRect would turn it into a real 2 by 2 area.
  constexpr void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  constexpr void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
  // Swaps crossed edges so that width and height are not negative. A rectangle spanned from two
  // arbitrary corners needs this before PtInRect, which finds no point in an inside-out one.
  constexpr void NormalizeRect() {
    if (left > right) {
      LONG t = left;
      left = right;
      right = t;
    }
    if (top > bottom) {
      LONG t = top;
      top = bottom;
      bottom = t;
    }
  }
  // The leading :: is needed: inside the class the plain name finds this two-argument member and
  // hides the global function. This rectangle receives the result.
  BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
  BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }
  // Compares the edges exactly, so two empty rectangles at different places are not equal.
  constexpr bool operator==(const RECT& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  constexpr bool operator!=(const RECT& o) const { return !(*this == o); }
  // Lets a CRect be passed directly to functions that take a RECT* and fill it. The pointer is
  // never null, so using a CRect as a condition is true even for an empty one; use IsRectEmpty for
  // that.
  operator RECT*() { return this; }
  operator const RECT*() const { return this; }
};
