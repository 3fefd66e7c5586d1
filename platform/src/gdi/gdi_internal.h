// Internal state of the drawing facade: the object table and the DC state.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <platform/dc.h>
#include <platform/image.h>

namespace platform::detail {
// The video surface of a window (videosurface.cpp) drawn into the back buffer
// of its paint DC, before the window paints its overlays there.
void PaintVideoSurfaceIntoDc(HWND hwnd, QImage& backBuffer);
// A translucent window the screen cannot compose (MakeTranslucentWindow):
// its paint DC starts transparent, so that what it paints gives its shape.
bool IsShapedTranslucent(const QWidget* widget);
// The region the window is being painted for, while its WM_PAINT for a Qt
// paint event runs (in the window's units); nothing otherwise.
std::optional<QRegion> PaintEventRegion(HWND hwnd);
}  // namespace platform::detail

namespace platform::gdi {

// A picture file decoded for LoadImageW, on whichever thread read it:
// premultiplied pixels, whether any pixel is not opaque, and the error to
// report when it could not be read (0 when it was).
struct DecodedFile {
  QImage image;
  bool translucent = false;
  DWORD error = 0;
};
DecodedFile DecodeImageFile(const QString& path);
// The picture of `path` when it was read ahead (ReadPicturesAhead), waiting
// for it if the worker is reading it now; false when it was not (the caller
// reads it itself).
bool TakePictureReadAhead(const QString& path, DecodedFile* out);

enum class Kind { Bitmap, Font, Pen, Brush, Region, Icon, Dc };

struct Object {
  Kind kind;
  bool stock = false;
  int selectedCount = 0;  // DCs that have it selected
  // Bitmap / icon
  QImage image;
  bool mono = false;
  // Made without pixels (CreateBitmap with no bits): takes the pixel ratio
  // of the first DC it is selected into, so that a mask made for a 2x
  // drawing has every pixel of it.
  bool adoptsRatio = false;
  // A picture whose file carried transparency (a PNG with alpha): copying
  // it lays it over what the target shows instead of replacing the pixels.
  bool alpha = false;
  // Font
  LOGFONTW logFont{};
  QFont font;  // read through FontOf(), which finishes a font asked by cell height
  // Asked by cell height (a positive height): the pixel size whose line
  // height fits is found at the font's first use, since measuring loads the
  // face and most fonts are made long before anything is drawn with them.
  bool fitCellHeight = false;
  // Pen
  int penStyle = PS_SOLID;
  int penWidth = 1;
  // Pen / brush colour
  COLORREF color = 0;
  int brushStyle = BS_SOLID;
  int hatch = 0;
  // Region
  QRegion region;
  explicit Object(Kind k) : kind(k) {}
};

struct DcState {
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  int stretchMode = BLACKONWHITE;
  UINT textAlign = TA_LEFT | TA_TOP;
  HGDIOBJ bitmap = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  COLORREF dcBrushColor = 0xFFFFFF;
  COLORREF dcPenColor = 0;
  QPoint origin;                // viewport origin (device = logical + origin)
  std::optional<QRegion> clip;  // device coordinates
  QPoint current;               // MoveTo position (logical)
};

struct Dc {
  bool memory = false;
  HWND window = nullptr;            // paint or window DC
  bool paint = false;               // BeginPaint DC: flushed at EndPaint
  QImage own;                       // surface of window DCs
  int ratio = 1;                    // pixels per unit of the window (or of the DC it is compatible with)
  HBITMAP defaultBitmap = nullptr;  // 1 x 1 mono bitmap of a memory DC
  DcState state;
  std::vector<DcState> saved;
  std::unique_ptr<CDC> wrapper;  // FromHandle
};

// The table. UI-thread use, guarded anyway (Picture loading elsewhere).
class Table {
 public:
  static Table& Get();
  HGDIOBJ Add(std::unique_ptr<Object> obj);
  Object* Find(HGDIOBJ h);
  Object* Find(HGDIOBJ h, Kind kind);
  bool Remove(HGDIOBJ h);
  HDC AddDc(std::unique_ptr<Dc> dc);
  Dc* FindDc(HDC h);
  bool RemoveDc(HDC h);
  size_t Count();
  std::recursive_mutex& Mutex() { return mutex_; }
  std::map<std::uintptr_t, std::unique_ptr<Object>>& Objects() { return objects_; }

 private:
  std::recursive_mutex mutex_;
  std::map<std::uintptr_t, std::unique_ptr<Object>> objects_;
  std::map<std::uintptr_t, std::unique_ptr<Dc>> dcs_;
  std::uintptr_t next_ = 0x40000;
};

QColor ToQColor(COLORREF c);
COLORREF FromQColor(const QColor& c);
// Opaque premultiplied pixel of a colour.
inline QRgb OpaquePixel(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF FromPixel(QRgb p) { return RGB(qRed(p), qGreen(p), qBlue(p)); }

// The surface a DC draws into (never null for a valid DC; a 1 x 1 image
// for a memory DC without a bitmap).
QImage* Surface(Dc* dc);
bool SurfaceIsMono(Dc* dc);
// The DC draws from a picture loaded with its transparency.
bool SurfaceCarriesAlpha(Dc* dc);
// Opens a painter over the DC's surface with its origin and clip.
void BeginPainter(QPainter& p, Dc* dc);
// The current objects.
Object* CurrentFont(Dc* dc);
// The font of a font object, its cell height fitted on its first use.
const QFont& FontOf(Object* font);
Object* CurrentPen(Dc* dc);
Object* CurrentBrush(Dc* dc);
COLORREF BrushColor(Dc* dc, Object* brush);
COLORREF PenColor(Dc* dc, Object* pen);
QBrush MakeBrush(Dc* dc, Object* brush);
// Surfaces may carry a whole device pixel ratio (a 2x window's back
// buffer, a 2x skin image): every coordinate of the facade is in units
// (the image's logical size); pixel loops scale by the ratio.
inline int Ratio(const QImage* s) { return s ? std::max(1, qRound(s->devicePixelRatio())) : 1; }
inline QRect PixelRect(const QRect& r, int k) { return QRect(r.x() * k, r.y() * k, r.width() * k, r.height() * k); }
QRegion PixelRegion(const QRegion& r, int k);
// The surface's bounds in units.
inline QRect UnitRect(const QImage* s) {
  if (!s) return QRect();
  const int k = Ratio(s);
  return QRect(0, 0, s->width() / k, s->height() / k);
}
// Device rectangle of a logical rectangle.
inline QRect DeviceRect(Dc* dc, int x, int y, int cx, int cy) {
  return QRect(x + dc->state.origin.x(), y + dc->state.origin.y(), cx, cy);
}
// The device area a DC may draw into (surface bounds and clip).
QRegion DrawableRegion(Dc* dc);

// Widget back buffer of a paint DC.
void FlushPaint(Dc* dc);

}  // namespace platform::gdi
