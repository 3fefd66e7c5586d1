// The MFC-shaped wrapper classes over the handles.
#include "gdi_internal.h"

#include <platform/window.h>

using namespace platform::gdi;

namespace {

// Wrappers handed out by FromHandle: one per handle, detached and freed
// when the handle's object goes (checked lazily at the next lookup).
template <typename T>
T* Wrapper(HGDIOBJ h) {
  // Each T has its own map, and the caller's choice of T is not checked against the object's kind.
  // The returned pointer belongs to the map: callers must not delete it, nor keep it past the life
  // of the handle's object.
  if (!h || !Table::Get().Find(h)) return nullptr;
  // Allocated and never freed, so no wrapper is destroyed during static destruction at exit.
  static auto* wrappers = new std::map<HGDIOBJ, std::unique_ptr<T>>();
  std::lock_guard<std::recursive_mutex> guard(Table::Get().Mutex());
  // Drop wrappers of objects that are gone (their keys are never reused).
  for (auto it = wrappers->begin(); it != wrappers->end();) {
    if (!Table::Get().Find(it->first)) {
      // The handle is dropped first, so the wrapper holds nothing to delete when erase destroys
      // it.
      it->second->Detach();
      it = wrappers->erase(it);
    } else {
      ++it;
    }
  }
  auto& slot = (*wrappers)[h];
  if (!slot) {
    slot = std::make_unique<T>();
    slot->m_hObject = h;
  }
  return slot.get();
}

}  // namespace

// Null is refused and leaves the current handle in place, which is how the Create functions below
// turn a failed creation into FALSE. A handle already held is overwritten without being deleted,
// so release it first.
BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (!object) return FALSE;
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  BOOL ok = ::DeleteObject(m_hObject);
  // Forgotten even when the deletion reports failure, so a second call returns FALSE.
  m_hObject = nullptr;
  return ok;
}

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) { return Wrapper<CBitmap>(bitmap); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int cx, int cy) {
  // The leading :: is needed here and in the other wrappers, since the member function of the same
  // name would hide the global one.
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, cx, cy));
}

BOOL CBitmap::CreateBitmap(int cx, int cy, UINT planes, UINT bitsPerPixel, const void* bits) {
  return Attach(::CreateBitmap(cx, cy, planes, bitsPerPixel, bits));
}

BOOL CBitmap::LoadFromFile(LPCWSTR path) {
  return Attach(::LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

CSize CBitmap::GetSize() const {
  BITMAP bm{};
  // An object without a bitmap has size 0 by 0, so callers can't tell that from a failed query.
  if (!m_hObject || !GetBitmap(&bm)) return CSize(0, 0);
  return CSize(bm.bmWidth, bm.bmHeight);
}

CFont* CFont::FromHandle(HFONT font) { return Wrapper<CFont>(font); }

BOOL CFont::CreateFontIndirect(const LOGFONTW* logFont) { return Attach(::CreateFontIndirectW(logFont)); }

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, LPCWSTR face) {
  return Attach(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                              outPrecision, clipPrecision, quality, pitchAndFamily, face));
}

BOOL CFont::CreatePointFont(int pointSizeTenths, LPCWSTR face, CDC*) {
  LOGFONTW lf{};
  // Converts tenths of a point at a fixed 96 pixels per inch, 720 tenths to the inch, with + 360
  // for rounding: 110 gives 10920 / 720 = 15. The minus sign asks for character height, so no cell
  // fitting follows. The DC argument is not used.
  lf.lfHeight = -((pointSizeTenths * 96 + 360) / 720);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  if (face) wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

CPen* CPen::FromHandle(HPEN pen) { return Wrapper<CPen>(pen); }
BOOL CPen::CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }

CBrush* CBrush::FromHandle(HBRUSH brush) { return Wrapper<CBrush>(brush); }
BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
BOOL CBrush::CreateHatchBrush(int hatch, COLORREF color) { return Attach(::CreateHatchBrush(hatch, color)); }

CRgn* CRgn::FromHandle(HRGN rgn) { return Wrapper<CRgn>(rgn); }
BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
BOOL CRgn::CreateRectRgnIndirect(const RECT* rect) { return Attach(::CreateRectRgnIndirect(rect)); }
BOOL CRgn::CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
  return Attach(::CreateRoundRectRgn(l, t, r, b, w, h));
}
BOOL CRgn::CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
BOOL CRgn::CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  return Attach(::CreatePolygonRgn(points, count, fillMode));
}
// The result goes into the region this object already holds, so one must have been created before.
// A null operand is passed on as a null handle.
int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
  return ::CombineRgn(*this, a ? HRGN(*a) : nullptr, b ? HRGN(*b) : nullptr, mode);
}
BOOL CRgn::SetRectRgn(int l, int t, int r, int b) {
  // Copies a temporary region into the existing one, so the handle keeps its value for whoever
  // else holds it. The copy makes the temporary free to delete.
  HRGN tmp = ::CreateRectRgn(l, t, r, b);
  BOOL ok = ::CombineRgn(*this, tmp, nullptr, RGN_COPY) != ERROR;
  ::DeleteObject(tmp);
  return ok;
}

// ---- CDC -------------------------------------------------------------------------------

CDC::~CDC() {
  // Attach sets m_owned; wrappers from FromHandle only borrow their handle and must not delete the
  // DC.
  if (m_hDC && m_owned) ::DeleteDC(m_hDC);
}

CDC* CDC::FromHandle(HDC h) {
  Dc* dc = Table::Get().FindDc(h);
  if (!dc) return nullptr;
  // The wrapper is stored in the Dc itself, so repeated lookups give the same pointer, and it goes
  // when the Dc goes. Callers must not delete it.
  if (!dc->wrapper) {
    dc->wrapper = std::make_unique<CDC>();
    dc->wrapper->m_hDC = h;
  }
  return dc->wrapper.get();
}

BOOL CDC::Attach(HDC dc) {
  if (!dc) return FALSE;
  m_hDC = dc;
  // Attaching takes ownership: the destructor will delete this DC unless Detach is called first.
  m_owned = true;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  m_hDC = nullptr;
  m_owned = false;
  return h;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  BOOL ok = ::DeleteDC(m_hDC);
  // Cleared so that the destructor does not delete the DC a second time.
  m_hDC = nullptr;
  m_owned = false;
  return ok;
}

// Returns the previously selected object, so the caller can select it back when done. The four
// overloads work alike: a null pointer is passed on as a null handle, and the result is null when
// there is no previous object to wrap.
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap ? bitmap->m_hObject : nullptr)));
}
CFont* CDC::SelectObject(CFont* font) {
  return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font ? font->m_hObject : nullptr)));
}
CPen* CDC::SelectObject(CPen* pen) {
  return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr)));
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr)));
}

CGdiObject* CDC::SelectStockObject(int index) {
  HGDIOBJ old = ::SelectObject(m_hDC, GetStockObject(index));
  // The previous object's type picks the wrapper class, as the index alone does not name one here.
  // Types other than font, pen and brush give nullptr, though the selection has been made.
  switch (GetObjectType(old)) {
    case OBJ_FONT:
      return CFont::FromHandle(static_cast<HFONT>(old));
    case OBJ_PEN:
      return CPen::FromHandle(static_cast<HPEN>(old));
    case OBJ_BRUSH:
      return CBrush::FromHandle(static_cast<HBRUSH>(old));
    default:
      return nullptr;
  }
}

CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(GetCurrentObject(m_hDC, OBJ_FONT))); }
CBitmap* CDC::GetCurrentBitmap() const {
  return CBitmap::FromHandle(static_cast<HBITMAP>(GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

CPoint CDC::SetViewportOrg(int x, int y) {
  // Stays (0, 0) if the call fails to fill it in, so the result is always defined.
  POINT old{};
  ::SetViewportOrgEx(m_hDC, x, y, &old);
  return CPoint(old);
}
CPoint CDC::GetViewportOrg() const {
  POINT p{};
  ::GetViewportOrgEx(m_hDC, &p);
  return CPoint(p);
}
CPoint CDC::OffsetViewportOrg(int dx, int dy) {
  POINT old{};
  ::OffsetViewportOrgEx(m_hDC, dx, dy, &old);
  return CPoint(old);
}

// Fills through ExtTextOutW with no text, which paints in the background colour. That colour stays
// set on the DC afterwards.
void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
  if (!rect) return;
  ::SetBkColor(m_hDC, color);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, color);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF tl, COLORREF br) {
  // The top and left strips stop one pixel short, leaving the shared corners to br. With x = 10
  // and cx = 20 the top runs from 10 up to but not including 29.
  FillSolidRect(x, y, cx - 1, 1, tl);
  FillSolidRect(x, y, 1, cy - 1, tl);
  // A size of -1 gives reversed edges, here 30 back to 29 for the same numbers, so these two calls
  // rely on the fill accepting such rectangles.
  FillSolidRect(x + cx, y, -1, cy, br);
  FillSolidRect(x, y + cy, cx, -1, br);
}
void CDC::Draw3dRect(const RECT* r, COLORREF tl, COLORREF br) {
  Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, tl, br);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{};
  ::MoveToEx(m_hDC, x, y, &old);
  return CPoint(old);
}

CSize CDC::GetTextExtent(LPCWSTR text, int count) const {
  SIZE s{};
  ::GetTextExtentPoint32W(m_hDC, text, count, &s);
  return CSize(s);
}

// Keeps the window handle rather than the CWnd, as the destructor needs it for EndPaint. m_hDC is
// set directly and not through Attach, because this DC is given back, not deleted.
CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
CPaintDC::~CPaintDC() {
  if (m_hDC) ::EndPaint(m_hWnd, &m_ps);
  // The base destructor runs next and must find no handle.
  m_hDC = nullptr;
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }
CClientDC::~CClientDC() {
  // Pairs with the GetDC in the constructor, using the same window handle; skipped if no DC was
  // obtained.
  if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
  m_hDC = nullptr;
}
