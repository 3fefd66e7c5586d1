// Device contexts: creation, state, selection, blits and raster operations,
// shapes and gradients.
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPalette>

#include <cmath>
#include <cstring>

#include "gdi_internal.h"

#include <platform/window.h>

namespace platform::gdi {

QImage* Surface(Dc* dc) {
  if (!dc) return nullptr;
  if (!dc->memory) return &dc->own;
  Object* b = Table::Get().Find(dc->state.bitmap, Kind::Bitmap);
  if (b) return &b->image;
  Object* d = Table::Get().Find(dc->defaultBitmap, Kind::Bitmap);
  return d ? &d->image : &dc->own;
}

bool SurfaceIsMono(Dc* dc) {
  if (!dc || !dc->memory) return false;
  Object* b = Table::Get().Find(dc->state.bitmap, Kind::Bitmap);
  return b ? b->mono : true;
}

bool SurfaceCarriesAlpha(Dc* dc) {
  if (!dc || !dc->memory) return false;
  Object* b = Table::Get().Find(dc->state.bitmap, Kind::Bitmap);
  return b && b->alpha;
}

QRegion PixelRegion(const QRegion& r, int k) {
  if (k == 1) return r;
  QRegion out;
  for (const QRect& rc : r) out += PixelRect(rc, k);
  return out;
}

QRegion DrawableRegion(Dc* dc) {
  QImage* s = Surface(dc);
  QRegion r(UnitRect(s));
  if (dc->state.clip) r &= *dc->state.clip;
  return r;
}

void BeginPainter(QPainter& p, Dc* dc) {
  QImage* s = Surface(dc);
  p.begin(s);
  if (dc->state.clip) p.setClipRegion(*dc->state.clip);
  p.translate(dc->state.origin);
}

void FlushPaint(Dc* dc) {
  QWidget* w = WidgetFromHandle(dc->window);
  if (!w || dc->own.isNull()) return;
  QPainter p(w);
  if (!p.isActive()) return;
  // The buffer replaces every pixel of the window, as a window painting
  // itself does on the desktop: a repaint of this window alone need not
  // repaint the windows beneath it first. Without this a small animated
  // child (a blinking picture, a tool bar's badge) repainted the whole room
  // and the main frame under it at each of its ticks. A see-through window
  // keeps showing what lies beneath it.
  if (!w->isWindow() && !w->testAttribute(Qt::WA_TranslucentBackground) && !platform::detail::IsShapedTranslucent(w))
    w->setAttribute(Qt::WA_OpaquePaintEvent);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // An opaque window's store holds 32-bit pixels without alpha (RGB32).
  // Putting the premultiplied buffer there copies the words as they are;
  // Qt does it pixel by pixel over its worker threads unless both images
  // have one format, when it is a plain copy of the lines. The same
  // memory seen as RGB32 gives the same words on the window.
  const QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
  if (device && device->devType() == QInternal::Image &&
      static_cast<const QImage*>(device)->format() == QImage::Format_RGB32 &&
      dc->own.format() == QImage::Format_ARGB32_Premultiplied) {
    QImage same(dc->own.constBits(), dc->own.width(), dc->own.height(), dc->own.bytesPerLine(), QImage::Format_RGB32);
    same.setDevicePixelRatio(dc->own.devicePixelRatio());
    p.drawImage(0, 0, same);
    return;
  }
  p.drawImage(0, 0, dc->own);
}

namespace {

Dc* FindDc(HDC h) { return Table::Get().FindDc(h); }

void Retain(HGDIOBJ h, int delta) {
  if (Object* o = Table::Get().Find(h)) o->selectedCount += delta;
}

void ReleaseSelections(Dc* dc) {
  Retain(dc->state.bitmap, -1);
  for (auto& s : dc->saved) Retain(s.bitmap, -1);
}

// Colour of a brush as a pattern pixel on a mono or colour surface.
std::uint32_t PatternBits(Dc* dc, bool mono) {
  COLORREF c = BrushColor(dc, CurrentBrush(dc));
  if (mono) return (c & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFF : 0;
  return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF;
}

inline std::uint32_t ApplyRop3(unsigned rop3, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!((rop3 >> i) & 1)) continue;
    std::uint32_t t = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    r |= t;
  }
  return r & 0xFFFFFF;
}

bool RopUsesSource(unsigned rop3) { return (((rop3 >> 2) ^ rop3) & 0x33) != 0; }

// The source block (device coordinates of the source DC) as the target
// surface sees it: converted between mono and colour and stretched.
// cx, cy are the target's pixels.
QImage SourceBlock(Dc* dst, Dc* src, int sx, int sy, int scx, int scy, int cx, int cy) {
  QImage* ss = Surface(src);
  QRect r(sx + src->state.origin.x(), sy + src->state.origin.y(), std::abs(scx), std::abs(scy));
  QImage block = ss->copy(PixelRect(r, Ratio(ss)));
  block.setDevicePixelRatio(1);
  if (scx < 0 || scy < 0) block = block.mirrored(scx < 0, scy < 0);
  bool srcMono = SurfaceIsMono(src);
  bool dstMono = SurfaceIsMono(dst);
  if (srcMono && !dstMono) {
    QRgb fg = OpaquePixel(dst->state.textColor), bg = OpaquePixel(dst->state.bkColor);
    for (int y = 0; y < block.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(block.scanLine(y));
      for (int x = 0; x < block.width(); ++x) line[x] = (line[x] & 0xFFFFFF) ? bg : fg;
    }
  } else if (!srcMono && dstMono) {
    QRgb key = OpaquePixel(src->state.bkColor) & 0xFFFFFF;
    for (int y = 0; y < block.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(block.scanLine(y));
      for (int x = 0; x < block.width(); ++x)
        line[x] = (line[x] & 0xFFFFFF) == key ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
  }
  if (block.width() != cx || block.height() != cy) {
    bool smooth = dst->state.stretchMode == HALFTONE && !srcMono && !dstMono;
    block = block.scaled(cx, cy, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
  }
  return block;
}

BOOL Blit(HDC hdst, int x, int y, int cx, int cy, HDC hsrc, int sx, int sy, int scx, int scy, DWORD rop) {
  Dc* dst = FindDc(hdst);
  if (!dst) return FALSE;
  unsigned rop3 = (rop >> 16) & 0xFF;
  bool usesSource = RopUsesSource(rop3);
  Dc* src = usesSource ? FindDc(hsrc) : nullptr;
  if (usesSource && !src) return FALSE;
  if (cx < 0) {
    x += cx;
    cx = -cx;
    scx = -scx;
  }
  if (cy < 0) {
    y += cy;
    cy = -cy;
    scy = -scy;
  }
  if (cx == 0 || cy == 0) return TRUE;
  QImage* ds = Surface(dst);
  const int k = Ratio(ds);
  QRegion area = PixelRegion(DrawableRegion(dst) & DeviceRect(dst, x, y, cx, cy), k);
  QRect target = PixelRect(DeviceRect(dst, x, y, cx, cy), k);
  bool mono = SurfaceIsMono(dst);
  if (rop3 == 0xCC && src && !SurfaceCarriesAlpha(src)) {
    // A plain copy between two colour (or two mono) surfaces at one scale:
    // the lines are copied straight from the source, without the block.
    QImage* ss = Surface(src);
    const QRect from = PixelRect(QRect(sx + src->state.origin.x(), sy + src->state.origin.y(), scx, scy), Ratio(ss));
    if (ss != ds && scx > 0 && scy > 0 && SurfaceIsMono(src) == mono && ss->depth() == 32 && ds->depth() == 32 &&
        from.width() == cx * k && from.height() == cy * k && ss->rect().contains(from)) {
      for (const QRect& r : area) {
        const int fromX = from.left() + r.left() - target.left();
        for (int py = r.top(); py <= r.bottom(); ++py) {
          const auto* sline = reinterpret_cast<const QRgb*>(ss->constScanLine(from.top() + py - target.top()));
          auto* dline = reinterpret_cast<QRgb*>(ds->scanLine(py));
          std::memcpy(dline + r.left(), sline + fromX, sizeof(QRgb) * static_cast<size_t>(r.width()));
        }
      }
      return TRUE;
    }
  }
  QImage block;
  if (src) block = SourceBlock(dst, src, sx, sy, scx, scy, cx * k, cy * k);
  std::uint32_t pat = PatternBits(dst, mono);
  // A copy of a picture with transparency shows the target through it.
  const bool over = rop3 == 0xCC && src && !mono && SurfaceCarriesAlpha(src);
  for (const QRect& r : area) {
    for (int py = r.top(); py <= r.bottom(); ++py) {
      auto* dline = reinterpret_cast<QRgb*>(ds->scanLine(py));
      const QRgb* sline = src ? reinterpret_cast<const QRgb*>(block.constScanLine(py - target.top())) : nullptr;
      for (int px = r.left(); px <= r.right(); ++px) {
        if (over) {  // premultiplied source over the target
          const QRgb sp = sline[px - target.left()];
          const unsigned rest = 255 - qAlpha(sp);
          if (rest == 0) {
            dline[px] = sp;
          } else if (rest < 255) {
            const QRgb dp = dline[px];
            auto mix = [rest](unsigned s, unsigned d) { return s + (d * rest + 127) / 255; };
            dline[px] = qRgba(mix(qRed(sp), qRed(dp)), mix(qGreen(sp), qGreen(dp)), mix(qBlue(sp), qBlue(dp)),
                              mix(qAlpha(sp), qAlpha(dp)));
          }
          continue;
        }
        if (rop3 == 0xCC) {  // SRCCOPY keeps the source's alpha
          dline[px] = sline[px - target.left()];
          continue;
        }
        std::uint32_t s = sline ? (sline[px - target.left()] & 0xFFFFFF) : 0;
        std::uint32_t d = dline[px] & 0xFFFFFF;
        std::uint32_t v = ApplyRop3(rop3, pat, s, d);
        if (mono) v = v ? 0xFFFFFF : 0;  // one bit per pixel
        dline[px] = 0xFF000000u | v;
      }
    }
  }
  return TRUE;
}

QPen MakePen(Dc* dc) {
  Object* pen = CurrentPen(dc);
  if (!pen || pen->penStyle == PS_NULL) return Qt::NoPen;
  QPen p(ToQColor(PenColor(dc, pen)));
  p.setWidth(pen->penWidth <= 1 ? 0 : pen->penWidth);
  switch (pen->penStyle) {
    case PS_DASH:
      p.setStyle(Qt::DashLine);
      break;
    case PS_DOT:
      p.setStyle(Qt::DotLine);
      break;
    case PS_DASHDOT:
      p.setStyle(Qt::DashDotLine);
      break;
    case PS_DASHDOTDOT:
      p.setStyle(Qt::DashDotDotLine);
      break;
    default:
      break;
  }
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::MiterJoin);
  if (p.width() == 0 && Ratio(Surface(dc)) > 1) {
    // A one-pixel pen is one unit wide at any scale: a whole unit cell, not a
    // hairline (see ThinPenAtScale).
    p.setWidth(1);
    p.setCapStyle(Qt::SquareCap);
  }
  return p;
}

// On a surface of ratio > 1 a one-unit pen is drawn half a unit further,
// so that it covers the unit cells a one-pixel pen covers at scale 1.
void ThinPenAtScale(QPainter& p, Dc* dc, const QPen& pen) {
  if (pen.style() != Qt::NoPen && pen.width() == 1 && Ratio(Surface(dc)) > 1 && CurrentPen(dc)->penWidth <= 1)
    p.translate(0.5, 0.5);
}

// Outline and inside of a shape over [l, r) x [t, b).
template <typename Fill>
BOOL Shape(HDC h, int l, int t, int r, int b, Fill fill) {
  Dc* dc = FindDc(h);
  if (!dc) return FALSE;
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  QPainter p;
  BeginPainter(p, dc);
  p.setRenderHint(QPainter::Antialiasing, false);
  QPen pen = MakePen(dc);
  int w = pen.style() == Qt::NoPen ? 0 : std::max(1, pen.width());
  p.setBrush(MakeBrush(dc, CurrentBrush(dc)));
  p.setPen(pen);
  ThinPenAtScale(p, dc, pen);
  if (w <= 1) {
    // One-pixel outline on [l, r-1]; without a pen the inside is as small.
    fill(p, QRectF(l, t, r - l - 1, b - t - 1));
  } else {
    fill(p, QRectF(l + w / 2.0, t + w / 2.0, r - l - w, b - t - w));
  }
  return TRUE;
}

}  // namespace
}  // namespace platform::gdi

using namespace platform::gdi;

// ---- creation ------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC like) {
  auto dc = std::make_unique<Dc>();
  dc->memory = true;
  if (Dc* other = FindDc(like)) dc->ratio = other->ratio;
  dc->defaultBitmap = CreateBitmap(1, 1, 1, 1, nullptr);
  dc->state.bitmap = dc->defaultBitmap;
  Retain(dc->defaultBitmap, 1);
  return Table::Get().AddDc(std::move(dc));
}

BOOL DeleteDC(HDC h) {
  Dc* dc = FindDc(h);
  if (!dc) return FALSE;
  ReleaseSelections(dc);
  HBITMAP def = dc->defaultBitmap;
  if (dc->wrapper) dc->wrapper->m_hDC = nullptr;
  Table::Get().RemoveDc(h);
  DeleteObject(def);
  return TRUE;
}

namespace {
HDC MakeWindowDc(HWND hwnd, bool paint) {
  auto dc = std::make_unique<Dc>();
  dc->window = hwnd;
  dc->paint = paint;
  QWidget* w = platform::WidgetFromHandle(hwnd);
  QSize size = w ? w->size() : QSize(1, 1);
  // The back buffer has the window's pixels: a 2x screen gets a 2x buffer
  // (a whole ratio, so that unit edges fall on pixel edges).
  dc->ratio = w ? std::max(1, qRound(w->devicePixelRatioF())) : 1;
  dc->own = QImage(size.expandedTo(QSize(1, 1)) * dc->ratio, QImage::Format_ARGB32_Premultiplied);
  dc->own.setDevicePixelRatio(dc->ratio);
  if (w && (w->testAttribute(Qt::WA_TranslucentBackground) || platform::detail::IsShapedTranslucent(w)))
    dc->own.fill(0);
  else
    dc->own.fill(w ? w->palette().color(QPalette::Window) : QColor(Qt::white));
  // A window showing video paints over its picture (the flush replaces
  // everything the widget had, so the picture must be in the buffer).
  if (paint) platform::detail::PaintVideoSurfaceIntoDc(hwnd, dc->own);
  return Table::Get().AddDc(std::move(dc));
}
}  // namespace

HDC GetDC(HWND hwnd) {
  if (hwnd && !platform::WidgetFromHandle(hwnd)) return nullptr;
  return MakeWindowDc(hwnd, false);
}
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

int ReleaseDC(HWND, HDC h) {
  Dc* dc = FindDc(h);
  if (!dc || dc->memory || dc->paint) return 0;
  // Qt paints a widget only in its paint event: a window drawn into
  // outside one is asked to repaint, and its WM_PAINT draws it for real.
  if (QWidget* w = platform::WidgetFromHandle(dc->window)) {
    QImage blank(dc->own.size(), dc->own.format());
    blank.setDevicePixelRatio(dc->own.devicePixelRatio());
    blank.fill(dc->own.pixel(0, 0));
    bool drawn = dc->own != blank;
    if (!drawn) {
      // A uniform surface may still differ from the background it began as.
      QColor start = w->testAttribute(Qt::WA_TranslucentBackground) || platform::detail::IsShapedTranslucent(w)
                         ? QColor(Qt::transparent)
                         : w->palette().color(QPalette::Window);
      drawn = QColor::fromRgba(dc->own.pixel(0, 0)) != start;
    }
    if (drawn) w->update();
  }
  return DeleteDC(h);
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  if (!w) return nullptr;
  HDC h = MakeWindowDc(hwnd, true);
  // The DC is clipped to what is being repainted, as a paint DC is bounded to
  // the update region: a window asked for a few pixels (the windows beneath
  // a blinking text caret are) draws only those, not its whole area. The
  // flush puts only those on the screen anyway.
  QRect paint(0, 0, w->width(), w->height());
  if (const auto region = platform::detail::PaintEventRegion(hwnd)) {
    const QRegion bounded = *region & paint;
    if (bounded != QRegion(paint)) {
      FindDc(h)->state.clip = bounded;
      paint = bounded.boundingRect();
    }
  }
  if (ps) {
    ps->hdc = h;
    ps->fErase = FALSE;
    ps->rcPaint = RECT{paint.left(), paint.top(), paint.right() + 1, paint.bottom() + 1};
  }
  return h;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  Dc* dc = FindDc(ps->hdc);
  if (!dc || !dc->paint) return FALSE;
  FlushPaint(dc);
  return DeleteDC(ps->hdc);
}

int SaveDC(HDC h) {
  Dc* dc = FindDc(h);
  if (!dc) return 0;
  dc->saved.push_back(dc->state);
  Retain(dc->state.bitmap, 1);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC h, int saved) {
  Dc* dc = FindDc(h);
  if (!dc) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  int index = saved < 0 ? n + saved : saved - 1;
  if (index < 0 || index >= n) return FALSE;
  Retain(dc->state.bitmap, -1);
  dc->state = dc->saved[static_cast<size_t>(index)];
  for (int i = index + 1; i < n; ++i) Retain(dc->saved[static_cast<size_t>(i)].bitmap, -1);
  dc->saved.resize(static_cast<size_t>(index));
  return TRUE;
}

HGDIOBJ SelectObject(HDC h, HGDIOBJ object) {
  Dc* dc = FindDc(h);
  Object* o = Table::Get().Find(object);
  if (!dc || !o) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case Kind::Bitmap:
      if (!dc->memory) return nullptr;
      if (o->adoptsRatio) {
        o->adoptsRatio = false;
        if (dc->ratio > Ratio(&o->image)) {
          const int k = dc->ratio;
          const QRect units = UnitRect(&o->image);
          o->image = o->image.scaled(units.width() * k, units.height() * k);
          o->image.setDevicePixelRatio(k);
        }
      }
      old = dc->state.bitmap;
      Retain(old, -1);
      dc->state.bitmap = object;
      Retain(object, 1);
      return old;
    case Kind::Font:
      old = dc->state.font;
      dc->state.font = object;
      break;
    case Kind::Pen:
      old = dc->state.pen;
      dc->state.pen = object;
      break;
    case Kind::Brush:
      old = dc->state.brush;
      dc->state.brush = object;
      break;
    case Kind::Region:
      return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(SelectClipRgn(h, static_cast<HRGN>(object))));
    default:
      return nullptr;
  }
  if (!old) {
    static const int kStock[] = {0, DEFAULT_GUI_FONT, BLACK_PEN, WHITE_BRUSH};
    old = GetStockObject(kStock[o->kind == Kind::Font ? 1 : o->kind == Kind::Pen ? 2 : 3]);
  }
  return old;
}

HGDIOBJ GetCurrentObject(HDC h, UINT kind) {
  Dc* dc = FindDc(h);
  if (!dc) return nullptr;
  switch (kind) {
    case OBJ_BITMAP:
      return dc->state.bitmap;
    case OBJ_FONT:
      return dc->state.font ? dc->state.font : GetStockObject(DEFAULT_GUI_FONT);
    case OBJ_PEN:
      return dc->state.pen ? dc->state.pen : GetStockObject(BLACK_PEN);
    case OBJ_BRUSH:
      return dc->state.brush ? dc->state.brush : GetStockObject(WHITE_BRUSH);
    default:
      return nullptr;
  }
}

int GetDeviceCaps(HDC h, int index) {
  Dc* dc = FindDc(h);
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case BITSPIXEL:
      return dc && SurfaceIsMono(dc) ? 1 : 32;
    case HORZRES:
      return dc ? UnitRect(Surface(dc)).width() : 0;
    case VERTRES:
      return dc ? UnitRect(Surface(dc)).height() : 0;
    default:
      return 0;
  }
}

#define DC_SETTER(Name, field, Type) \
  Type Name(HDC h, Type value) {     \
    Dc* dc = FindDc(h);              \
    if (!dc) return Type{};          \
    Type old = dc->state.field;      \
    dc->state.field = value;         \
    return old;                      \
  }
#define DC_GETTER(Name, field, Type)      \
  Type Name(HDC h) {                      \
    Dc* dc = FindDc(h);                   \
    return dc ? dc->state.field : Type{}; \
  }
DC_SETTER(SetTextColor, textColor, COLORREF)
DC_GETTER(GetTextColor, textColor, COLORREF)
DC_SETTER(SetBkColor, bkColor, COLORREF)
DC_GETTER(GetBkColor, bkColor, COLORREF)
DC_SETTER(SetBkMode, bkMode, int)
DC_GETTER(GetBkMode, bkMode, int)
DC_SETTER(SetStretchBltMode, stretchMode, int)
DC_GETTER(GetStretchBltMode, stretchMode, int)
DC_SETTER(SetTextAlign, textAlign, UINT)
DC_SETTER(SetDCBrushColor, dcBrushColor, COLORREF)
DC_SETTER(SetDCPenColor, dcPenColor, COLORREF)
#undef DC_SETTER
#undef DC_GETTER

BOOL SetViewportOrgEx(HDC h, int x, int y, LPPOINT previous) {
  Dc* dc = FindDc(h);
  if (!dc) return FALSE;
  if (previous) *previous = POINT{dc->state.origin.x(), dc->state.origin.y()};
  dc->state.origin = QPoint(x, y);
  return TRUE;
}
BOOL GetViewportOrgEx(HDC h, LPPOINT origin) {
  Dc* dc = FindDc(h);
  if (!dc || !origin) return FALSE;
  *origin = POINT{dc->state.origin.x(), dc->state.origin.y()};
  return TRUE;
}
BOOL OffsetViewportOrgEx(HDC h, int dx, int dy, LPPOINT previous) {
  Dc* dc = FindDc(h);
  if (!dc) return FALSE;
  return SetViewportOrgEx(h, dc->state.origin.x() + dx, dc->state.origin.y() + dy, previous);
}

// ---- blits -----------------------------------------------------------------------------

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int srcX, int srcY, DWORD rop) {
  return Blit(dst, x, y, cx, cy, src, srcX, srcY, cx, cy, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int srcX, int srcY, int srcCx, int srcCy, DWORD rop) {
  return Blit(dst, x, y, cx, cy, src, srcX, srcY, srcCx, srcCy, rop);
}

BOOL PatBlt(HDC dst, int x, int y, int cx, int cy, DWORD rop) {
  if (RopUsesSource((rop >> 16) & 0xFF)) return FALSE;
  return Blit(dst, x, y, cx, cy, nullptr, 0, 0, cx, cy, rop);
}

BOOL TransparentBlt(HDC hdst, int x, int y, int cx, int cy, HDC hsrc, int srcX, int srcY, int srcCx, int srcCy,
                    UINT keyColor) {
  Dc* dst = FindDc(hdst);
  Dc* src = FindDc(hsrc);
  if (!dst || !src || cx <= 0 || cy <= 0 || srcCx <= 0 || srcCy <= 0) return FALSE;
  QImage* ss = Surface(src);
  QImage* ds = Surface(dst);
  const int k = Ratio(ds);
  QImage block =
      ss->copy(PixelRect(QRect(srcX + src->state.origin.x(), srcY + src->state.origin.y(), srcCx, srcCy), Ratio(ss)));
  block.setDevicePixelRatio(1);
  // Nearest: the key stays exact.
  if (block.size() != QSize(cx * k, cy * k)) block = block.scaled(cx * k, cy * k);
  QRgb key = OpaquePixel(keyColor) & 0xFFFFFF;
  QRect target = PixelRect(DeviceRect(dst, x, y, cx, cy), k);
  QRegion area = PixelRegion(DrawableRegion(dst) & DeviceRect(dst, x, y, cx, cy), k);
  for (const QRect& r : area)
    for (int py = r.top(); py <= r.bottom(); ++py) {
      auto* dline = reinterpret_cast<QRgb*>(ds->scanLine(py));
      auto* sline = reinterpret_cast<const QRgb*>(block.constScanLine(py - target.top()));
      for (int px = r.left(); px <= r.right(); ++px) {
        QRgb s = sline[px - target.left()];
        if ((s & 0xFFFFFF) != key) dline[px] = s | 0xFF000000u;
      }
    }
  return TRUE;
}

BOOL AlphaBlend(HDC hdst, int x, int y, int cx, int cy, HDC hsrc, int srcX, int srcY, int srcCx, int srcCy,
                BLENDFUNCTION blend) {
  Dc* dst = FindDc(hdst);
  Dc* src = FindDc(hsrc);
  if (!dst || !src || cx <= 0 || cy <= 0 || srcCx <= 0 || srcCy <= 0) return FALSE;
  QImage* ss = Surface(src);
  QImage block =
      ss->copy(PixelRect(QRect(srcX + src->state.origin.x(), srcY + src->state.origin.y(), srcCx, srcCy), Ratio(ss)));
  block.setDevicePixelRatio(1);
  if (!(blend.AlphaFormat & AC_SRC_ALPHA)) {
    for (int py = 0; py < block.height(); ++py) {
      auto* line = reinterpret_cast<QRgb*>(block.scanLine(py));
      for (int px = 0; px < block.width(); ++px) line[px] |= 0xFF000000u;
    }
  }
  QPainter p;
  BeginPainter(p, dst);
  p.setOpacity(blend.SourceConstantAlpha / 255.0);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(QRect(x, y, cx, cy), block);
  return TRUE;
}

BOOL GradientFill(HDC h, TRIVERTEX* v, ULONG nv, PVOID meshes, ULONG nm, ULONG mode) {
  Dc* dc = FindDc(h);
  if (!dc || !v || !meshes) return FALSE;
  auto color = [](const TRIVERTEX& t) { return QColor(t.Red >> 8, t.Green >> 8, t.Blue >> 8); };
  QPainter p;
  BeginPainter(p, dc);
  if (mode == GRADIENT_FILL_RECT_H || mode == GRADIENT_FILL_RECT_V) {
    auto* rects = static_cast<GRADIENT_RECT*>(meshes);
    for (ULONG i = 0; i < nm; ++i) {
      if (rects[i].UpperLeft >= nv || rects[i].LowerRight >= nv) return FALSE;
      const TRIVERTEX& a = v[rects[i].UpperLeft];
      const TRIVERTEX& b = v[rects[i].LowerRight];
      QRect r(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)), QPoint(std::max(a.x, b.x) - 1, std::max(a.y, b.y) - 1));
      if (r.isEmpty()) continue;
      // First and last pixel rows (or columns) carry the two colours exactly.
      QLinearGradient g;
      if (mode == GRADIENT_FILL_RECT_H)
        g = QLinearGradient(r.left() + 0.5, 0, r.right() + 0.5, 0);
      else
        g = QLinearGradient(0, r.top() + 0.5, 0, r.bottom() + 0.5);
      bool forward = mode == GRADIENT_FILL_RECT_H ? a.x <= b.x : a.y <= b.y;
      g.setColorAt(0, color(forward ? a : b));
      g.setColorAt(1, color(forward ? b : a));
      p.fillRect(r, g);
    }
    return TRUE;
  }
  if (mode == GRADIENT_FILL_TRIANGLE) {
    // Flat triangles in the mean colour of their corners.
    auto* tris = static_cast<GRADIENT_TRIANGLE*>(meshes);
    p.setPen(Qt::NoPen);
    for (ULONG i = 0; i < nm; ++i) {
      ULONG idx[3] = {tris[i].Vertex1, tris[i].Vertex2, tris[i].Vertex3};
      QPolygon poly;
      int rr = 0, gg = 0, bb = 0;
      for (ULONG k : idx) {
        if (k >= nv) return FALSE;
        poly << QPoint(v[k].x, v[k].y);
        QColor c = color(v[k]);
        rr += c.red(), gg += c.green(), bb += c.blue();
      }
      p.setBrush(QColor(rr / 3, gg / 3, bb / 3));
      p.drawPolygon(poly);
    }
    return TRUE;
  }
  return FALSE;
}

// ---- shapes ----------------------------------------------------------------------------

int FillRect(HDC h, const RECT* rect, HBRUSH brush) {
  Dc* dc = FindDc(h);
  Object* b = Table::Get().Find(brush, Kind::Brush);
  if (!dc || !rect || !b) return 0;
  QPainter p;
  BeginPainter(p, dc);
  p.fillRect(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)), MakeBrush(dc, b));
  return 1;
}

int FrameRect(HDC h, const RECT* rect, HBRUSH brush) {
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
  RECT edges[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                   {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                   {rect->left, rect->top, rect->left + 1, rect->bottom},
                   {rect->right - 1, rect->top, rect->right, rect->bottom}};
  for (const RECT& e : edges)
    if (!FillRect(h, &e, brush)) return 0;
  return 1;
}

BOOL InvertRect(HDC h, const RECT* rect) {
  if (!rect) return FALSE;
  return PatBlt(h, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC h, const RECT* rect) {
  Dc* dc = FindDc(h);
  if (!dc || !rect) return FALSE;
  QPainter p;
  BeginPainter(p, dc);
  QPen pen(QColor(0x60, 0x60, 0x60));
  pen.setStyle(Qt::DotLine);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 2, rect->bottom - 2)));
  return TRUE;
}

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
  return Shape(h, l, t, r, b, [](QPainter& p, const QRectF& rc) { p.drawRect(rc); });
}

BOOL RoundRect(HDC h, int l, int t, int r, int b, int ew, int eh) {
  return Shape(h, l, t, r, b, [ew, eh](QPainter& p, const QRectF& rc) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawRoundedRect(rc, ew / 2.0, eh / 2.0);
  });
}

BOOL Ellipse(HDC h, int l, int t, int r, int b) {
  return Shape(h, l, t, r, b, [](QPainter& p, const QRectF& rc) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawEllipse(rc);
  });
}

BOOL Polygon(HDC h, const POINT* points, int count) {
  Dc* dc = FindDc(h);
  if (!dc || !points || count < 2) return FALSE;
  QPolygon poly;
  for (int i = 0; i < count; ++i) poly << QPoint(points[i].x, points[i].y);
  QPainter p;
  BeginPainter(p, dc);
  const QPen pen = MakePen(dc);
  p.setPen(pen);
  ThinPenAtScale(p, dc, pen);
  p.setBrush(MakeBrush(dc, CurrentBrush(dc)));
  p.drawPolygon(poly);
  return TRUE;
}

BOOL Polyline(HDC h, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  if (!MoveToEx(h, points[0].x, points[0].y, nullptr)) return FALSE;
  for (int i = 1; i < count; ++i) LineTo(h, points[i].x, points[i].y);
  return TRUE;
}

BOOL MoveToEx(HDC h, int x, int y, LPPOINT previous) {
  Dc* dc = FindDc(h);
  if (!dc) return FALSE;
  if (previous) *previous = POINT{dc->state.current.x(), dc->state.current.y()};
  dc->state.current = QPoint(x, y);
  return TRUE;
}

BOOL LineTo(HDC h, int x, int y) {
  Dc* dc = FindDc(h);
  if (!dc) return FALSE;
  QPoint from = dc->state.current;
  QPoint to(x, y);
  dc->state.current = to;
  QPen pen = MakePen(dc);
  if (pen.style() == Qt::NoPen || from == to) return TRUE;
  // The end point is not part of the line: stop one pixel short along the
  // major axis.
  QPoint d = to - from;
  QPointF end = to;
  double len = std::max(std::abs(d.x()), std::abs(d.y()));
  end -= QPointF(d.x() / len, d.y() / len);
  QPainter p;
  BeginPainter(p, dc);
  const bool thin = CurrentPen(dc)->penWidth <= 1;
  if (thin && pen.style() == Qt::SolidLine && (d.x() == 0 || d.y() == 0)) {
    // A thin straight line covers exactly the cells from its start up to,
    // not including, its end, at every scale.
    const QPointF a = from;
    p.fillRect(QRectF(QPointF(std::min(a.x(), end.x()), std::min(a.y(), end.y())),
                      QPointF(std::max(a.x(), end.x()) + 1, std::max(a.y(), end.y()) + 1)),
               pen.color());
    return TRUE;
  }
  if (thin && pen.style() == Qt::SolidLine) {
    // A thin slanted line: one cell per step along the major axis, from the
    // start up to, not including, the end (no gaps, at every scale), so
    // that strokes drawn end to end join.
    const int steps = static_cast<int>(len);
    const bool xMajor = std::abs(d.x()) >= std::abs(d.y());
    const int major = xMajor ? d.x() : d.y(), minor = xMajor ? d.y() : d.x();
    const int dir = major > 0 ? 1 : -1;
    for (int i = 0; i < steps; ++i) {
      // Nearest cell of the ideal line, halves rounded away from the start.
      const int num = 2 * i * std::abs(minor) + steps;
      const int off = (minor < 0 ? -1 : 1) * (num / (2 * steps));
      const QPoint cell = xMajor ? from + QPoint(dir * i, off) : from + QPoint(off, dir * i);
      p.fillRect(QRect(cell, QSize(1, 1)), pen.color());
    }
    return TRUE;
  }
  if (thin && pen.width() == 1 && pen.capStyle() == Qt::SquareCap && len > 1)
    end -= QPointF(d.x() / len, d.y() / len);  // the square cap of a 2x surface covers the end cell
  p.setPen(pen);
  ThinPenAtScale(p, dc, pen);
  p.drawLine(QPointF(from), end);
  return TRUE;
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
  Dc* dc = FindDc(h);
  if (!dc) return CLR_INVALID;
  QImage* s = Surface(dc);
  QPoint pt = QPoint(x, y) + dc->state.origin;
  if (!DrawableRegion(dc).contains(pt)) return CLR_INVALID;
  QRgb v = OpaquePixel(color);
  if (SurfaceIsMono(dc)) v = (color & 0xFFFFFF) == 0xFFFFFF ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
  const int k = Ratio(s);
  for (int dy = 0; dy < k; ++dy)
    for (int dx = 0; dx < k; ++dx) s->setPixel(pt.x() * k + dx, pt.y() * k + dy, v);
  return FromPixel(v);
}

COLORREF GetPixel(HDC h, int x, int y) {
  Dc* dc = FindDc(h);
  if (!dc) return CLR_INVALID;
  QImage* s = Surface(dc);
  QPoint pt = QPoint(x, y) + dc->state.origin;
  if (!UnitRect(s).contains(pt)) return CLR_INVALID;
  return FromPixel(qUnpremultiply(s->pixel(pt * Ratio(s))));
}

BOOL DrawEdge(HDC h, LPRECT rect, UINT edge, UINT flags) {
  Dc* dc = FindDc(h);
  if (!dc || !rect) return FALSE;
  COLORREF hi = GetSysColor(COLOR_3DHILIGHT), sh = GetSysColor(COLOR_3DSHADOW);
  COLORREF lt = hi, dk = RGB(0x69, 0x69, 0x69);
  RECT r = *rect;
  auto ring = [&](COLORREF tl, COLORREF br) {
    auto line = [&](int l, int t, int rr, int bb, COLORREF c) {
      HBRUSH b = CreateSolidBrush(c);
      RECT e{l, t, rr, bb};
      FillRect(h, &e, b);
      DeleteObject(b);
    };
    if (flags & BF_TOP) line(r.left, r.top, r.right, r.top + 1, tl);
    if (flags & BF_LEFT) line(r.left, r.top, r.left + 1, r.bottom, tl);
    if (flags & BF_BOTTOM) line(r.left, r.bottom - 1, r.right, r.bottom, br);
    if (flags & BF_RIGHT) line(r.right - 1, r.top, r.right, r.bottom, br);
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  };
  if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER))
    ring(edge & BDR_RAISEDOUTER ? lt : sh, edge & BDR_RAISEDOUTER ? dk : hi);
  if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER))
    ring(edge & BDR_RAISEDINNER ? hi : dk, edge & BDR_RAISEDINNER ? sh : lt);
  return TRUE;
}

namespace platform {
QImage* ImageOfDC(HDC h) { return gdi::Surface(gdi::Table::Get().FindDc(h)); }
}  // namespace platform
