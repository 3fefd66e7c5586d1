// The GDI object table, stock objects, pens, brushes, bitmaps, icons and
// system colours.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QStyle>

#include <cstring>

#include "gdi_internal.h"

namespace platform::gdi {

// Keeps the process's GDI objects and device contexts behind numeric handles and creates the stock
// objects, pens, brushes, bitmaps and icons stored there. A creating function fills an Object and
// moves it into the one Table, which owns it and returns its number cast to a handle; later calls
// turn the handle back into a pointer with Find. Objects and DCs sit in separate maps but draw
// numbers from one counter, so a handle cannot name both. Shared objects are made on first
// request, cached and marked stock, which makes deleting them harmless. LoadImageW takes a picture
// read ahead or decodes the file itself.
Table& Table::Get() {
  static Table* table = new Table();  // outlives static destructors
  return *table;
}

HGDIOBJ Table::Add(std::unique_ptr<Object> obj) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // The counter moves on with each object or DC and Remove does not wind it back, so a stale
  // handle finds nothing instead of a newer object.
  next_ += 4;
  objects_[next_] = std::move(obj);
  return reinterpret_cast<HGDIOBJ>(next_);
}

// The lock covers the look-up only. The pointer returned stays owned by the table and dangles once
// the object is removed.
Object* Table::Find(HGDIOBJ h) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
  return it == objects_.end() ? nullptr : it->second.get();
}

// A handle of another kind is treated like an unknown one, so callers need a single null check.
Object* Table::Find(HGDIOBJ h, Kind kind) {
  Object* o = Find(h);
  return o && o->kind == kind ? o : nullptr;
}

bool Table::Remove(HGDIOBJ h) {
  // Declared before the guard so that it is destroyed after it: the object's destructor runs once
  // this call has let go of the lock.
  std::unique_ptr<Object> doomed;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == objects_.end()) return false;
  doomed = std::move(it->second);
  objects_.erase(it);
  return true;
}

HDC Table::AddDc(std::unique_ptr<Dc> dc) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  next_ += 4;
  dcs_[next_] = std::move(dc);
  return reinterpret_cast<HDC>(next_);
}

Dc* Table::FindDc(HDC h) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto it = dcs_.find(reinterpret_cast<std::uintptr_t>(h));
  return it == dcs_.end() ? nullptr : it->second.get();
}

bool Table::RemoveDc(HDC h) {
  // The same order as in Remove, so the Dc is destroyed after the guard.
  std::unique_ptr<Dc> doomed;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto it = dcs_.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == dcs_.end()) return false;
  doomed = std::move(it->second);
  dcs_.erase(it);
  return true;
}

// Stock objects are left out because the caches here keep them for good; DCs are all counted. With
// 20 objects, 12 of them stock, and 3 DCs the result is 11.
size_t Table::Count() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  size_t stock = 0;
  for (auto& [k, o] : objects_)
    if (o->stock) ++stock;
  return objects_.size() - stock + dcs_.size();
}

// A COLORREF keeps red in its low byte where a QRgb keeps blue, so the channels go over one by
// one: 0x0000FF is pure red here.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

namespace {

// Starts from a brush and lets the pen and font cases change the kind. GetStockObject calls it
// with the table's mutex held, and Add locks that mutex again, which works because it is
// recursive.
HGDIOBJ MakeStock(int index) {
  auto o = std::make_unique<Object>(Kind::Brush);
  o->stock = true;
  switch (index) {
    case WHITE_BRUSH:
      o->color = RGB(255, 255, 255);
      break;
    case LTGRAY_BRUSH:
      o->color = RGB(192, 192, 192);
      break;
    case GRAY_BRUSH:
      o->color = RGB(128, 128, 128);
      break;
    case DKGRAY_BRUSH:
      o->color = RGB(64, 64, 64);
      break;
    case BLACK_BRUSH:
      o->color = 0;
      break;
    case NULL_BRUSH:
      o->brushStyle = BS_NULL;
      break;
    case DC_BRUSH:
      // The value -1 marks a brush without a colour of its own. BrushColor looks it up in the DC
      // at each use, so one shared object serves all DCs.
      o->brushStyle = -1;
      break;  // the DC's brush colour
    case WHITE_PEN:
      o->kind = Kind::Pen;
      o->color = RGB(255, 255, 255);
      break;
    case BLACK_PEN:
      o->kind = Kind::Pen;
      o->color = 0;
      break;
    case NULL_PEN:
      o->kind = Kind::Pen;
      o->penStyle = PS_NULL;
      break;
    case DC_PEN:
      o->kind = Kind::Pen;
      // The pen's counterpart of the -1 above, resolved by PenColor.
      o->penStyle = -1;
      break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
      o->kind = Kind::Font;
      LOGFONTW lf{};
      // A negative height asks for the character height, not the cell height with its internal
      // leading.
      lf.lfHeight = -12;
      lf.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
      lf.lfCharSet = DEFAULT_CHARSET;
      const wchar_t* face = index == SYSTEM_FONT ? L"System" : L"MS Shell Dlg";
      // The copy stops one short of the array, and lf was zeroed, so the name stays terminated.
      wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
      o->logFont = lf;
      o->font = FontFromLogFont(lf);
      break;
    }
    default:
      return nullptr;
  }
  return Table::Get().Add(std::move(o));
}

}  // namespace

// Falls back to the stock font when the DC's handle is empty or no longer names a font. CurrentPen
// and CurrentBrush do the same with the black pen and the white brush.
Object* CurrentFont(Dc* dc) {
  Object* f = Table::Get().Find(dc->state.font, Kind::Font);
  return f ? f : Table::Get().Find(GetStockObject(DEFAULT_GUI_FONT), Kind::Font);
}
Object* CurrentPen(Dc* dc) {
  Object* p = Table::Get().Find(dc->state.pen, Kind::Pen);
  return p ? p : Table::Get().Find(GetStockObject(BLACK_PEN), Kind::Pen);
}
Object* CurrentBrush(Dc* dc) {
  Object* b = Table::Get().Find(dc->state.brush, Kind::Brush);
  return b ? b : Table::Get().Find(GetStockObject(WHITE_BRUSH), Kind::Brush);
}
COLORREF BrushColor(Dc* dc, Object* brush) {
  if (!brush) return 0xFFFFFF;
  return brush->brushStyle == -1 ? dc->state.dcBrushColor : brush->color;
}
COLORREF PenColor(Dc* dc, Object* pen) {
  if (!pen) return 0;
  return pen->penStyle == -1 ? dc->state.dcPenColor : pen->color;
}
QBrush MakeBrush(Dc* dc, Object* brush) {
  if (!brush || brush->brushStyle == BS_NULL) return Qt::NoBrush;
  QColor c = ToQColor(BrushColor(dc, brush));
  if (brush->brushStyle == BS_HATCHED) {
    // Indexed by the HS_ constants, 0 for horizontal up to 5 for the diagonal cross, so the order
    // must stay as it is.
    static const Qt::BrushStyle kHatch[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                            Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    // Out-of-range values are pulled to the ends: 9 draws the diagonal cross, -1 horizontal lines.
    return QBrush(c, kHatch[std::clamp(brush->hatch, 0, 5)]);
  }
  return QBrush(c);
}

}  // namespace platform::gdi

using namespace platform::gdi;

HBRUSH GetSysColorBrush(int index) {
  static std::map<int, HBRUSH>* brushes = new std::map<int, HBRUSH>();
  // The table's mutex guards this cache too. It is held from the look-up to the insertion, so two
  // threads asking for the same index get one brush.
  std::lock_guard<std::recursive_mutex> guard(Table::Get().Mutex());
  auto it = brushes->find(index);
  if (it != brushes->end()) return it->second;
  auto o = std::make_unique<Object>(Kind::Brush);
  // Callers share this handle; without the mark, one caller's DeleteObject would leave a dead
  // handle in the cache.
  o->stock = true;
  o->color = GetSysColor(index);
  HBRUSH b = static_cast<HBRUSH>(Table::Get().Add(std::move(o)));
  (*brushes)[index] = b;
  return b;
}

HGDIOBJ GetStockObject(int index) {
  static std::map<int, HGDIOBJ>* stock = new std::map<int, HGDIOBJ>();
  std::lock_guard<std::recursive_mutex> guard(Table::Get().Mutex());
  auto it = stock->find(index);
  if (it != stock->end()) return it->second;
  HGDIOBJ h = MakeStock(index);
  // An unknown index is not remembered; it returns null and goes through MakeStock again next
  // time.
  if (h) (*stock)[index] = h;
  return h;
}

BOOL DeleteObject(HGDIOBJ object) {
  Object* o = Table::Get().Find(object);
  // Icons are turned away here and go through DestroyIcon.
  if (!o || o->kind == Kind::Icon) return FALSE;
  // Reports success but keeps the object, since other holders share the handle.
  if (o->stock) return TRUE;
  // A bitmap still selected into a DC is not deleted (as GDI refuses).
  if (o->selectedCount > 0) return FALSE;
  return Table::Get().Remove(object) ? TRUE : FALSE;
}

DWORD GetObjectType(HGDIOBJ object) {
  if (Table::Get().FindDc(static_cast<HDC>(object))) return OBJ_DC;
  Object* o = Table::Get().Find(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap:
      return OBJ_BITMAP;
    case Kind::Font:
      return OBJ_FONT;
    case Kind::Pen:
      return OBJ_PEN;
    case Kind::Brush:
      return OBJ_BRUSH;
    case Kind::Region:
      return OBJ_REGION;
    default:
      return 0;
  }
}

// A null buffer asks for the size needed; a buffer that is too small gets nothing and the result
// is 0. Kinds other than bitmap and font return 0 as well.
int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
  Object* o = Table::Get().Find(object);
  if (!o) return 0;
  if (o->kind == Kind::Bitmap) {
    if (!out) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm{};
    // Sizes in units; the bits (a 2x image's pixels) stay as they are.
    bm.bmWidth = UnitRect(&o->image).width();
    bm.bmHeight = UnitRect(&o->image).height();
    bm.bmPlanes = 1;
    bm.bmBitsPixel = o->mono ? 1 : 32;
    // Monochrome rows are reported as if packed to 16-bit words: a width of 17 gives (17 + 15) /
    // 16 = 2 words, 4 bytes.
    bm.bmWidthBytes = o->mono ? ((bm.bmWidth + 15) / 16) * 2 : static_cast<int>(o->image.bytesPerLine());
    // Monochrome bitmaps are stored as 32-bit pixels too, so there are no one-bit rows to point
    // at.
    bm.bmBits = o->mono ? nullptr : o->image.bits();
    std::memcpy(out, &bm, sizeof bm);
    return sizeof(BITMAP);
  }
  if (o->kind == Kind::Font) {
    if (!out) return sizeof(LOGFONTW);
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    std::memcpy(out, &o->logFont, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  return 0;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto o = std::make_unique<Object>(Kind::Pen);
  o->penStyle = style;
  o->penWidth = width < 1 ? 1 : width;
  // Drops the top byte, which is not part of the colour: 0x02FF0000 is stored as 0xFF0000.
  o->color = color & 0xFFFFFF;
  return static_cast<HPEN>(Table::Get().Add(std::move(o)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto o = std::make_unique<Object>(Kind::Brush);
  o->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(Table::Get().Add(std::move(o)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  auto o = std::make_unique<Object>(Kind::Brush);
  o->color = color & 0xFFFFFF;
  o->brushStyle = BS_HATCHED;
  o->hatch = hatch;
  return static_cast<HBRUSH>(Table::Get().Add(std::move(o)));
}

HBITMAP CreateCompatibleBitmap(HDC like, int cx, int cy) {
  if (cx < 0 || cy < 0) return nullptr;
  // Compatible with a 2x DC: as many units, twice the pixels, so blits
  // between the two stay pixel for pixel.
  Dc* dc = Table::Get().FindDc(like);
  // A null or unknown DC counts as ratio 1.
  const int k = dc ? dc->ratio : 1;
  // A zero size becomes one unit. For a DC of ratio 2, 100 x 50 makes an image of 200 x 100
  // pixels.
  QImage img(std::max(cx, 1) * k, std::max(cy, 1) * k, QImage::Format_ARGB32_Premultiplied);
  if (img.isNull()) return nullptr;
  img.setDevicePixelRatio(k);
  // qRgb sets alpha to 255, so this is opaque black; fill(0) would leave the bitmap transparent.
  img.fill(qRgb(0, 0, 0));
  return platform::BitmapFromImage(img);
}

HBITMAP CreateBitmap(int cx, int cy, UINT, UINT bitsPerPixel, const void* bits) {
  if (cx <= 0 || cy <= 0) return nullptr;
  QImage img(cx, cy, QImage::Format_ARGB32_Premultiplied);
  if (img.isNull()) return nullptr;
  img.fill(qRgb(0, 0, 0));
  const auto* src = static_cast<const BYTE*>(bits);
  if (bitsPerPixel == 1) {
    if (src) {
      // For a width of 20 this is 35 / 16 = 2 words, 4 bytes a row. Pixel 10 is then in byte 1
      // under the mask 0x80 >> 2 = 0x20; set bits turn white, the others keep the black fill.
      int stride = ((cx + 15) / 16) * 2;  // rows are WORD-aligned
      for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
          if (src[y * stride + x / 8] & (0x80 >> (x % 8))) img.setPixel(x, y, qRgb(255, 255, 255));
    }
  } else if (bitsPerPixel == 32 && src) {
    for (int y = 0; y < cy; ++y) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < cx; ++x) {
        // Rows of 32-bit pixels need no padding, so the offset follows from cx alone. The bytes
        // come as blue, green, red; the fourth is ignored and the pixel made opaque.
        const BYTE* p = src + (y * cx + x) * 4;
        line[x] = qRgb(p[2], p[1], p[0]);
      }
    }
  }
  auto o = std::make_unique<Object>(Kind::Bitmap);
  o->image = img;
  o->mono = bitsPerPixel == 1;
  o->adoptsRatio = src == nullptr;
  return static_cast<HBITMAP>(Table::Get().Add(std::move(o)));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  // Cleared first, so each failing return below leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (!info) return nullptr;
  int w = info->bmiHeader.biWidth;
  int h = std::abs(info->bmiHeader.biHeight);
  if (w <= 0 || h <= 0) return nullptr;
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  if (img.isNull()) return nullptr;
  img.fill(0);
  auto o = std::make_unique<Object>(Kind::Bitmap);
  o->image = img;
  Object* raw = o.get();
  HBITMAP hb = static_cast<HBITMAP>(Table::Get().Add(std::move(o)));
  // Taken from the stored image and not from img: the two share pixels until bits() detaches, and
  // only the object's own buffer shows what the caller writes.
  if (bits) *bits = raw->image.bits();
  return hb;
}

namespace platform::gdi {

// Returns either an image or an error code in the result and sets no last error, because it also
// runs on read-ahead threads; LoadImageW passes the code on.
DecodedFile DecodeImageFile(const QString& path) {
  DecodedFile decoded;
  QImageReader reader(path);
  reader.setAutoTransform(false);
  const bool named = platform::NameBuiltInImageFormat(reader);
  QImage img = reader.read();
  // The first reader is tied to the format its signature suggested. If that fails, a fresh reader
  // lets Qt search among its formats.
  if (img.isNull() && named) {
    QImageReader searching(path);
    searching.setAutoTransform(false);
    img = searching.read();
  }
  if (img.isNull()) {
    decoded.error = QFile::exists(path) ? ERROR_BADDB : ERROR_FILE_NOT_FOUND;
    return decoded;
  }
  // The same bound as every decoded picture: a header's size can lie (an
  // icon's directory says 256 x 256 and holds a far larger PNG).
  if (static_cast<qint64>(img.width()) * img.height() > platform::Picture::kMaxFramePixels) {
    qWarning("picture refused: a frame of %d x %d pixels", img.width(), img.height());
    decoded.error = ERROR_NOT_ENOUGH_MEMORY;
    return decoded;
  }
  // Pixels as stored: a "name@2x" file is not taken as 2x here (the
  // image cache decides the ratio of what it loads).
  img.setDevicePixelRatio(1);
  // Asked before the conversion, since the premultiplied format has an alpha channel whatever the
  // file held.
  const bool mayBeTranslucent = img.hasAlphaChannel();
  // In place: an opaque picture is already laid out as premultiplied
  // pixels, so it is not copied.
  img.convertTo(QImage::Format_ARGB32_Premultiplied);
  // An alpha channel alone does not count: the scan looks for a pixel that is not fully opaque and
  // stops at the first one.
  for (int y = 0; mayBeTranslucent && y < img.height() && !decoded.translucent; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(line[x]) != 255) {
        decoded.translucent = true;
        break;
      }
  }
  decoded.image = std::move(img);
  return decoded;
}

}  // namespace platform::gdi

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name || !(flags & LR_LOADFROMFILE)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const QString path = QString::fromWCharArray(name);
  DecodedFile decoded;
  // A result read ahead may be a failed decode, so the null check below serves both sources.
  if (!TakePictureReadAhead(path, &decoded)) decoded = DecodeImageFile(path);
  if (decoded.image.isNull()) {
    ::SetLastError(decoded.error);
    return nullptr;
  }
  QImage& img = decoded.image;
  if (type == IMAGE_BITMAP) {
    // A file with transparency keeps it: the bitmap is then laid over what
    // it is copied onto (see Blit), so rounded corners show the background.
    if (cx > 0 && cy > 0) img = img.scaled(cx, cy);
    HBITMAP bitmap = platform::BitmapFromImage(img);
    // BitmapFromImage does not set the flag, so it is added through the handle. If no bitmap was
    // made, Find returns null and nothing happens.
    if (Object* o = Table::Get().Find(bitmap, Kind::Bitmap)) o->alpha = decoded.translucent;
    return bitmap;
  }
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
    if (cx > 0 && cy > 0) img = img.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return platform::IconFromImage(img);
  }
  ::SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (instance) return nullptr;
  // The IDI_ names are small integers cast to pointers, so the pointer's value is the key and is
  // not read as text.
  auto id = reinterpret_cast<std::uintptr_t>(name);
  static std::map<std::uintptr_t, HICON>* icons = new std::map<std::uintptr_t, HICON>();
  auto it = icons->find(id);
  if (it != icons->end()) return it->second;
  QStyle::StandardPixmap sp;
  if (name == IDI_HAND)
    sp = QStyle::SP_MessageBoxCritical;
  else if (name == IDI_QUESTION)
    sp = QStyle::SP_MessageBoxQuestion;
  else if (name == IDI_EXCLAMATION)
    sp = QStyle::SP_MessageBoxWarning;
  else if (name == IDI_ASTERISK)
    sp = QStyle::SP_MessageBoxInformation;
  else if (name == IDI_APPLICATION)
    sp = QStyle::SP_ComputerIcon;
  else
    return nullptr;
  QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
  img.fill(0);
  if (QApplication::style()) {
    QPixmap px = QApplication::style()->standardIcon(sp).pixmap(32, 32);
    // The pixmap can differ from 32 x 32 pixels, for example 64 x 64 on a 2x screen, so it is
    // scaled to the size of the empty image it replaces.
    if (!px.isNull()) img = px.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied).scaled(32, 32);
  }
  HICON icon = platform::IconFromImage(img);
  // The cache hands this icon out again, so DestroyIcon must leave it alive; the mark also keeps
  // it out of IconCount.
  if (Object* o = Table::Get().Find(icon)) o->stock = true;
  (*icons)[id] = icon;
  return icon;
}

BOOL DestroyIcon(HICON icon) {
  Object* o = Table::Get().Find(icon, Kind::Icon);
  if (!o) return FALSE;
  if (o->stock) return TRUE;
  return Table::Get().Remove(icon) ? TRUE : FALSE;
}

namespace platform {

// Recognises PNG and BMP by their first bytes and ties the reader to that format. On false the
// reader keeps its own detection.
bool NameBuiltInImageFormat(QImageReader& reader) {
  QIODevice* device = reader.device();
  if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) return false;
  // Peeking leaves the position at the start, where the decoder expects the header.
  const QByteArray head = device->peek(8);
  QByteArray format;
  if (head.startsWith("\x89PNG\r\n\x1a\n"))
    format = "png";
  else if (head.startsWith("BM"))
    format = "bmp";
  else
    return false;
  reader.setFormat(format);
  // With detection off the reader tries the named format alone, which is why DecodeImageFile needs
  // its second reader.
  reader.setAutoDetectImageFormat(false);
  return true;
}

// The pointer leads into the table's object: drawing on it changes the bitmap, and it must not be
// kept past DeleteObject.
QImage* ImageOfBitmap(HBITMAP bitmap) {
  Object* o = gdi::Table::Get().Find(bitmap, gdi::Kind::Bitmap);
  return o ? &o->image : nullptr;
}

HBITMAP BitmapFromImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  auto o = std::make_unique<gdi::Object>(gdi::Kind::Bitmap);
  // Other code reads the rows as 32-bit QRgb, so the format is made uniform here. An image already
  // in it shares its pixels until one side writes.
  o->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return static_cast<HBITMAP>(gdi::Table::Get().Add(std::move(o)));
}

HBITMAP TranslucentBitmapFromImage(const QImage& image) {
  HBITMAP bitmap = BitmapFromImage(image);
  // Set without looking at the pixels, unlike LoadImageW, which passes on what the decoder found.
  if (gdi::Object* o = gdi::Table::Get().Find(bitmap, gdi::Kind::Bitmap)) o->alpha = true;
  return bitmap;
}

HICON IconFromImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  auto o = std::make_unique<gdi::Object>(gdi::Kind::Icon);
  o->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return reinterpret_cast<HICON>(gdi::Table::Get().Add(std::move(o)));
}

QImage* ImageOfIcon(HICON icon) {
  gdi::Object* o = gdi::Table::Get().Find(icon, gdi::Kind::Icon);
  return o ? &o->image : nullptr;
}

size_t GdiObjectCount() { return gdi::Table::Get().Count(); }

size_t IconCount() {
  gdi::Table& table = gdi::Table::Get();
  // Held over the whole loop, because Objects() exposes the live map and an Add or Remove on
  // another thread would disturb the iteration.
  std::lock_guard<std::recursive_mutex> guard(table.Mutex());
  size_t count = 0;
  for (const auto& [id, object] : table.Objects()) count += object->kind == gdi::Kind::Icon && !object->stock ? 1 : 0;
  return count;
}

}  // namespace platform
