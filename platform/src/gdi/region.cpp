// Regions, clipping, window regions, icons on DCs and layered windows.
#include <QBitmap>
#include <QEvent>
#include <QGuiApplication>
#include <QPainterPath>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <atomic>
#include <cstdlib>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include "gdi_internal.h"

#include <platform/window.h>

using namespace platform::gdi;

namespace {

HRGN AddRegion(const QRegion& r) {
  auto o = std::make_unique<Object>(Kind::Region);
  o->region = r;
  return static_cast<HRGN>(Table::Get().Add(std::move(o)));
}

QRegion* RegionPtr(HRGN h) {
  Object* o = Table::Get().Find(h, Kind::Region);
  return o ? &o->region : nullptr;
}

int Complexity(const QRegion& r) {
  if (r.isEmpty()) return NULLREGION;
  return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

QRegion PathRegion(const QPainterPath& path) { return QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill); }

// The window regions the windows own, by handle.
std::map<HWND, HRGN>& WindowRegions() {
  static auto* m = new std::map<HWND, HRGN>();
  return *m;
}

}  // namespace

HRGN CreateRectRgn(int l, int t, int r, int b) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  return AddRegion(QRegion(l, t, r - l, b - t));
}
HRGN CreateRectRgnIndirect(const RECT* rc) {
  return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int l, int t, int r, int b, int ew, int eh) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  QPainterPath path;
  path.addRoundedRect(QRectF(l, t, r - l, b - t), ew / 2.0, eh / 2.0);
  return AddRegion(PathRegion(path));
}

HRGN CreateEllipticRgn(int l, int t, int r, int b) {
  QPainterPath path;
  path.addEllipse(QRectF(l, t, r - l, b - t));
  return AddRegion(PathRegion(path));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  if (!points || count < 3) return nullptr;
  QPolygon poly;
  for (int i = 0; i < count; ++i) poly << QPoint(points[i].x, points[i].y);
  return AddRegion(QRegion(poly, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill));
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  QRegion* d = RegionPtr(dst);
  QRegion* ra = RegionPtr(a);
  QRegion* rb = mode == RGN_COPY ? nullptr : RegionPtr(b);
  if (!d || !ra || (mode != RGN_COPY && !rb)) return ERROR;
  QRegion result;
  switch (mode) {
    case RGN_AND:
      result = *ra & *rb;
      break;
    case RGN_OR:
      result = *ra | *rb;
      break;
    case RGN_XOR:
      result = *ra ^ *rb;
      break;
    case RGN_DIFF:
      result = *ra - *rb;
      break;
    case RGN_COPY:
      result = *ra;
      break;
    default:
      return ERROR;
  }
  *d = result;
  return Complexity(result);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  QRegion* r = RegionPtr(rgn);
  if (!r) return ERROR;
  r->translate(dx, dy);
  return Complexity(*r);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  QRegion* r = RegionPtr(rgn);
  return r && r->contains(QPoint(x, y));
}

int GetRgnBox(HRGN rgn, LPRECT box) {
  QRegion* r = RegionPtr(rgn);
  if (!r || !box) return ERROR;
  QRect b = r->boundingRect();
  *box = r->isEmpty() ? RECT{0, 0, 0, 0} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
  return Complexity(*r);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  QRegion* ra = RegionPtr(a);
  QRegion* rb = RegionPtr(b);
  return ra && rb && *ra == *rb;
}

BOOL FillRgn(HDC h, HRGN rgn, HBRUSH brush) {
  Dc* dc = Table::Get().FindDc(h);
  QRegion* r = RegionPtr(rgn);
  Object* b = Table::Get().Find(brush, Kind::Brush);
  if (!dc || !r || !b) return FALSE;
  QPainter p;
  BeginPainter(p, dc);
  QBrush qb = MakeBrush(dc, b);
  for (const QRect& rc : *r) p.fillRect(rc, qb);
  return TRUE;
}

BOOL FrameRgn(HDC h, HRGN rgn, HBRUSH brush, int w, int hgt) {
  QRegion* r = RegionPtr(rgn);
  if (!r) return FALSE;
  // The frame: the region less the region shrunk by w and h on every side.
  QRegion inner = *r;
  inner &= r->translated(w, 0);
  inner &= r->translated(-w, 0);
  inner &= r->translated(0, hgt);
  inner &= r->translated(0, -hgt);
  HRGN frame = AddRegion(*r - inner);
  BOOL ok = FillRgn(h, frame, brush);
  DeleteObject(frame);
  return ok;
}

int SelectClipRgn(HDC h, HRGN rgn) {
  Dc* dc = Table::Get().FindDc(h);
  if (!dc) return ERROR;
  if (!rgn) {
    dc->state.clip.reset();
    return SIMPLEREGION;
  }
  QRegion* r = RegionPtr(rgn);
  if (!r) return ERROR;
  // A clip region is in device coordinates.
  dc->state.clip = *r;
  return Complexity(*r);
}

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
  Dc* dc = Table::Get().FindDc(h);
  if (!dc) return ERROR;
  QRegion rc(QRect(QPoint(l, t), QPoint(r - 1, b - 1)).translated(dc->state.origin));
  dc->state.clip = dc->state.clip ? (*dc->state.clip & rc) : (DrawableRegion(dc) & rc);
  return Complexity(*dc->state.clip);
}

int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
  Dc* dc = Table::Get().FindDc(h);
  if (!dc) return ERROR;
  QRegion rc(QRect(QPoint(l, t), QPoint(r - 1, b - 1)).translated(dc->state.origin));
  dc->state.clip = DrawableRegion(dc) - rc;
  return Complexity(*dc->state.clip);
}

int GetClipBox(HDC h, LPRECT box) {
  Dc* dc = Table::Get().FindDc(h);
  if (!dc || !box) return ERROR;
  QRegion r = DrawableRegion(dc);
  QRect b = r.boundingRect().translated(-dc->state.origin);
  *box = r.isEmpty() ? RECT{0, 0, 0, 0} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
  return Complexity(r);
}

int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  if (!w) return 0;
  auto& regions = WindowRegions();
  auto it = regions.find(hwnd);
  if (it != regions.end()) {
    if (it->second != rgn) DeleteObject(it->second);
    regions.erase(it);
  }
  QRegion* r = RegionPtr(rgn);
  const QRegion before = w->mask();
  if (!r) {
    w->clearMask();
  } else {
    regions[hwnd] = rgn;
    // An empty region hides the whole window.
    w->setMask(r->isEmpty() ? QRegion(-1, -1, 1, 1) : *r);
    if (!w->property("morvia_window_rgn").toBool()) {
      w->setProperty("morvia_window_rgn", true);
      QObject::connect(w, &QObject::destroyed, [hwnd]() {
        auto& m = WindowRegions();
        auto found = m.find(hwnd);
        if (found == m.end()) return;
        DeleteObject(found->second);
        m.erase(found);
      });
    }
  }
  // Skinned windows set the same region at every paint: only a change
  // repaints (else each paint would ask for the next one).
  if (redraw && w->mask() != before) w->update();
  return 1;
}

int GetWindowRgn(HWND hwnd, HRGN rgn) {
  auto& regions = WindowRegions();
  auto it = regions.find(hwnd);
  if (it == regions.end() || !IsWindow(hwnd)) return ERROR;
  return CombineRgn(rgn, it->second, nullptr, RGN_COPY);
}

// ---- icons -----------------------------------------------------------------------------

BOOL DrawIconEx(HDC h, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
  Dc* dc = Table::Get().FindDc(h);
  QImage* img = platform::ImageOfIcon(icon);
  if (!dc || !img) return FALSE;
  if (cx <= 0) cx = img->width();
  if (cy <= 0) cy = img->height();
  if ((flags & DI_NORMAL) == DI_MASK) {
    // The mask alone: black where the icon is opaque.
    QImage mask(img->size(), QImage::Format_ARGB32_Premultiplied);
    for (int py = 0; py < img->height(); ++py)
      for (int px = 0; px < img->width(); ++px)
        mask.setPixel(px, py, qAlpha(img->pixel(px, py)) > 127 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    QPainter p;
    BeginPainter(p, dc);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(x, y, cx, cy), mask);
    return TRUE;
  }
  QPainter p;
  BeginPainter(p, dc);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(QRect(x, y, cx, cy), *img);
  return TRUE;
}

BOOL DrawIcon(HDC h, int x, int y, HICON icon) { return DrawIconEx(h, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

// ---- layered windows -------------------------------------------------------------------

namespace {

std::atomic<int> g_compositingOverride{-1};

// The window's shape for a picture that cannot be shown see-through: the
// pixels at least half opaque, in the window's own units.
QRegion OpaqueShape(const QImage& picture, const QSize& windowSize) {
  if (picture.isNull()) return QRegion();
  const QImage mask = picture.convertToFormat(QImage::Format_ARGB32).createAlphaMask(Qt::ThresholdAlphaDither);
  QBitmap bits = QBitmap::fromImage(mask);
  if (bits.size() != windowSize) bits = QBitmap::fromImage(mask.scaled(windowSize));
  return QRegion(bits);
}

// The helper object of a kind that a window owns. Neither helper declares its
// own meta-object, so Qt's typed child look-up would take any child (a button
// of the window) for one: the look-up goes by the C++ type instead.
template <class Helper>
Helper* OwnHelper(const QWidget* widget) {
  if (!widget) return nullptr;
  for (QObject* child : widget->children())
    if (auto* helper = dynamic_cast<Helper*>(child)) return helper;
  return nullptr;
}

// Paints a layered window's content in place of its own painting: see-
// through where the screen composes, else over the window colour, the
// window cut to the picture's opaque part.
class LayeredContent : public QObject {
 public:
  LayeredContent(QWidget* w, bool composed) : QObject(w), composed(composed) { w->installEventFilter(this); }
  QImage image;
  const bool composed;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    auto* w = static_cast<QWidget*>(watched);
    QPainter p(w);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(w->rect(), composed ? QColor(Qt::transparent) : w->palette().color(QPalette::Window));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, image);
    return true;
  }
};

// Keeps a translucent widget that the screen cannot compose shaped to what
// it paints: after it is shown, resized or repainted, it is drawn once more
// without background into a picture whose opaque part becomes its mask. The
// picture is drawn whole, never cut by the shape the widget has now: a tip
// that grows takes the shape of its new size, and one of the same size with
// another outline (its pointer at the other end) keeps its own pointer, not
// the one before. A widget about to come up is shaped before it reaches the
// screen.
class TranslucentShaper : public QObject {
 public:
  explicit TranslucentShaper(QWidget* w) : QObject(w), m_widget(w) { w->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Show:
        // Sent before the window is mapped.
        if (!m_shaping) Reshape();
        Schedule();
        break;
      case QEvent::Resize:
      case QEvent::UpdateRequest:
      case QEvent::LayoutRequest:
        Schedule();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Schedule() {
    if (m_scheduled || m_shaping) return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
      m_scheduled = false;
      Reshape();
    });
  }
  void Reshape() {
    if (!m_widget->isVisible() || m_widget->size().isEmpty()) return;
    m_shaping = true;
    QImage picture(m_widget->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // Drawn past the present shape: the new outline may reach where the old
    // one did not.
    m_widget->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::IgnoreMask);
    const QRegion shape = OpaqueShape(picture, m_widget->size());
    const QRegion mask = shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape;
    if (mask != m_widget->mask()) {
      // Painting was cut to the old shape: what the new one adds (a tip's
      // pointer at the other end, at the same size) was never painted.
      const QRegion gained = m_widget->mask().isEmpty() ? QRegion() : mask - m_widget->mask();
      m_widget->setMask(mask);
      if (!gained.isEmpty()) m_widget->update(gained);
    }
    m_shaping = false;
  }

  QWidget* m_widget;
  bool m_scheduled = false;
  bool m_shaping = false;
};

}  // namespace

namespace platform {

bool CompositingActive() {
  const int forced = g_compositingOverride.load();
  if (forced >= 0) return forced != 0;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;  // composes, or draws into pictures
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  // A compositing manager owns the selection _NET_WM_CM_S<screen>.
  static const char kName[] = "_NET_WM_CM_S0";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
  if (!atom) return false;
  const xcb_atom_t selection = atom->atom;
  std::free(atom);
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  const bool composed = owner && owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return composed;
#else
  return false;
#endif
}

void SetCompositingOverride(int active) { g_compositingOverride = active; }

namespace detail {
bool IsShapedTranslucent(const QWidget* widget) { return OwnHelper<TranslucentShaper>(widget) != nullptr; }
}  // namespace detail

void MakeTranslucentWindow(QWidget* widget) {
  if (!widget) return;
  if (CompositingActive()) {
    widget->setAttribute(Qt::WA_TranslucentBackground, true);
    return;
  }
  widget->setAttribute(Qt::WA_TranslucentBackground, false);
  if (!OwnHelper<TranslucentShaper>(widget)) new TranslucentShaper(widget);
}

}  // namespace platform

BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* dst, SIZE* size, HDC srcDc, POINT* src, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  Dc* s = Table::Get().FindDc(srcDc);
  if (!w || !w->isWindow()) return FALSE;
  QSize sz = size ? QSize(size->cx, size->cy) : w->size();
  if (sz.width() <= 0 || sz.height() <= 0) return FALSE;
  auto* content = OwnHelper<LayeredContent>(w);
  if (!content) {
    const bool composed = platform::CompositingActive();
    w->setAttribute(Qt::WA_TranslucentBackground, composed);
    content = new LayeredContent(w, composed);
  }
  if (s) {
    QImage* surface = Surface(s);
    QImage img = surface->copy(PixelRect(QRect(src ? QPoint(src->x, src->y) : QPoint(0, 0), sz), Ratio(surface)));
    if (flags & ULW_COLORKEY) {
      QRgb k = OpaquePixel(key) & 0xFFFFFF;
      for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
          if ((line[x] & 0xFFFFFF) == k) line[x] = 0;
      }
    }
    if (flags & ULW_OPAQUE) {
      for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) line[x] |= 0xFF000000u;
      }
    }
    if ((flags & ULW_ALPHA) && blend && blend->SourceConstantAlpha != 255) {
      QImage faded(img.size(), QImage::Format_ARGB32_Premultiplied);
      faded.setDevicePixelRatio(img.devicePixelRatio());
      faded.fill(0);
      QPainter p(&faded);
      p.setOpacity(blend->SourceConstantAlpha / 255.0);
      p.drawImage(0, 0, img);
      p.end();
      img = faded;
    }
    content->image = img;
    if (!content->composed) {
      const QRegion shape = OpaqueShape(img, sz);
      w->setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
    }
  }
  if (dst) w->move(dst->x, dst->y);
  if (w->size() != sz) w->resize(sz);
  w->update();
  return TRUE;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF, BYTE alpha, DWORD flags) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  if (!w || !w->isWindow()) return FALSE;
  if (!(flags & LWA_ALPHA)) return TRUE;
  w->setWindowOpacity(alpha / 255.0);
  if (!platform::CompositingActive()) {
    // The opacity is not drawn: a fully transparent window keeps nothing on
    // the screen (its shape is put aside and given back when it shows again).
    static const char kHiddenShape[] = "morviaShapeBeforeTransparent";
    const QVariant kept = w->property(kHiddenShape);
    if (alpha == 0 && !kept.isValid()) {
      w->setProperty(kHiddenShape, QVariant::fromValue(w->mask()));
      w->setMask(QRegion(-1, -1, 1, 1));
    } else if (alpha != 0 && kept.isValid()) {
      const QRegion shape = kept.value<QRegion>();
      w->setProperty(kHiddenShape, QVariant());
      if (shape.isEmpty())
        w->clearMask();
      else
        w->setMask(shape);
    }
  }
  return TRUE;
}

namespace platform {
QRegion RegionOf(HRGN rgn) {
  QRegion* r = RegionPtr(rgn);
  return r ? *r : QRegion();
}
HRGN RegionFromQRegion(const QRegion& region) { return AddRegion(region); }
}  // namespace platform
