// Pictures (decoded files with their animation frames) and the blending
// drawing surface over a DC.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFontMetrics>
#include <QImageReader>

#include "gdi_internal.h"

namespace platform {

Picture::Picture() = default;
Picture::~Picture() = default;

namespace {

// Fills `frames` and `delays` in step, one delay per frame. The Picture returned is still empty
// and only tells success: FromData moves the two lists into it. Null means the first frame could
// not be read or was too large.
std::unique_ptr<Picture> Decode(QImageReader& reader, std::vector<QImage>& frames, std::vector<UINT>& delays) {
  reader.setAutoTransform(false);
  QImage first = reader.read();
  if (first.isNull()) return nullptr;
  // A header's size can lie (an icon's directory says 256 x 256 and holds a
  // far larger PNG): the decoded frame is what counts.
  if (static_cast<qint64>(first.width()) * first.height() > Picture::kMaxFramePixels) {
    qWarning("picture refused: a frame of %d x %d pixels", first.width(), first.height());
    return nullptr;
  }
  qint64 kept = 0;
  do {
    // A small file can hold hundreds of full-size frames: what is kept in
    // all is bounded, and the animation ends with the last frame that fits.
    const qint64 pixels = static_cast<qint64>(first.width()) * first.height();
    // Later frames may differ in size from the first, so each is measured again before it is kept.
    // Reaching a limit ends the loop without failing: the frames already stored stay usable.
    if (pixels > Picture::kMaxFramePixels || kept + pixels > Picture::kMaxPicturePixels) {
      qWarning("picture cut to its first %zu frames: %lld pixels in all at most", frames.size(),
               static_cast<long long>(Picture::kMaxPicturePixels));
      break;
    }
    kept += pixels;
    frames.push_back(first.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Asked after the read, so it belongs to the frame just stored. Negative values count as 0 and
    // the division drops the rest: 45 ms becomes 4.
    int ms = reader.nextImageDelay();
    // Hundredths of a second, as the file stores them.
    delays.push_back(static_cast<UINT>(std::max(0, ms) / 10));
    // Without animation support one frame is enough, even if the file holds more images.
    if (!reader.supportsAnimation() || !reader.canRead()) break;
    // A damaged later frame reads as null and ends the animation there, keeping those before it.
    first = reader.read();
  } while (!first.isNull());
  return std::make_unique<Picture>();
}

}  // namespace

std::unique_ptr<Picture> Picture::FromData(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  // The bytes are copied, so the caller's memory need not outlive this call.
  QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const bool named = NameBuiltInImageFormat(reader);
  std::vector<QImage> frames;
  std::vector<UINT> delays;
  auto p = Decode(reader, frames, delays);
  // The first reader may have been told a wrong format. A second, fresh reader is left to find the
  // format from the content; the buffer must go back to its start, since the first attempt may
  // have read from it.
  if (!p && named) {
    frames.clear();
    delays.clear();
    buffer.seek(0);
    QImageReader searching(&buffer);
    p = Decode(searching, frames, delays);
  }
  if (!p) return nullptr;
  p->frames_ = std::move(frames);
  p->delays_ = std::move(delays);
  return p;
}

// An unreadable or empty file gives null, the latter through FromData's size check.
std::unique_ptr<Picture> Picture::FromFile(const CString& path) {
  QFile f(path.ToQString());
  if (!f.open(QIODevice::ReadOnly)) return nullptr;
  QByteArray bytes = f.readAll();
  return FromData(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::unique_ptr<Picture> Picture::FromImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  auto p = std::make_unique<Picture>();
  p->frames_.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  p->delays_.push_back(0);
  return p;
}

// Size in units, taken from the first frame whichever one is active: 200 pixels at ratio 2 measure
// 100.
UINT Picture::GetWidth() const { return frames_.empty() ? 0 : static_cast<UINT>(frames_[0].width() / ratio_); }
UINT Picture::GetHeight() const { return frames_.empty() ? 0 : static_cast<UINT>(frames_[0].height() / ratio_); }

void Picture::SetDevicePixelRatio(int ratio) {
  // Kept at 1 or more because the size getters divide by it.
  ratio_ = std::max(1, ratio);
  for (QImage& f : frames_) f.setDevicePixelRatio(ratio_);
}

BOOL Picture::SelectActiveFrame(UINT index) {
  // A refused index leaves the active frame as it was.
  if (index >= frames_.size()) return FALSE;
  active_ = index;
  return TRUE;
}

const QImage& Picture::Frame() const { return FrameAt(active_); }

const QImage& Picture::FrameAt(UINT index) const {
  // The shared null image gives the returned reference something to refer to when the index is out
  // of range.
  static const QImage empty;
  return index < frames_.size() ? frames_[index] : empty;
}

// ---- Graphics ----------------------------------------------------------------------------

Graphics::Graphics(HDC dc) : dc_(gdi::Table::Get().FindDc(dc) ? dc : nullptr) {}
Graphics::~Graphics() = default;

namespace {
// The handle is looked up again for each drawing, so a DC removed since the constructor makes the
// call return FALSE. The painter belongs to the caller and ends with the caller's scope.
gdi::Dc* Open(HDC h, QPainter& p, SmoothingMode sm, InterpolationMode im) {
  gdi::Dc* dc = gdi::Table::Get().FindDc(h);
  if (!dc) return nullptr;
  gdi::BeginPainter(p, dc);
  p.setRenderHint(QPainter::Antialiasing, sm != SmoothingMode::None);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, im != InterpolationMode::NearestNeighbor);
  return dc;
}
// Alpha sits in the top byte, while QColor takes it last: 0x80FF0000 becomes red 255 with alpha
// 128.
QColor FromArgb(ARGB c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, (c >> 24) & 0xFF); }
}  // namespace

BOOL Graphics::DrawImage(const Picture* picture, int x, int y) {
  if (!picture) return FALSE;
  return DrawImage(picture, x, y, static_cast<int>(picture->GetWidth()), static_cast<int>(picture->GetHeight()));
}

BOOL Graphics::DrawImage(const Picture* picture, int x, int y, int cx, int cy) {
  if (!picture) return FALSE;
  return DrawImage(picture, x, y, cx, cy, 0, 0, static_cast<int>(picture->GetWidth()),
                   static_cast<int>(picture->GetHeight()));
}

BOOL Graphics::DrawImage(const Picture* picture, int x, int y, int cx, int cy, int srcX, int srcY, int srcCx,
                         int srcCy) {
  if (!picture || picture->Frame().isNull()) return FALSE;
  QPainter p;
  if (!Open(dc_, p, smoothing_, interpolation_)) return FALSE;
  // The source block is in the picture's units; the image wants its pixels.
  const int k = picture->DevicePixelRatio();
  // At ratio 2 a source block at 10, 0 of 20 x 20 units reads the pixels at 20, 0 of 40 x 40. The
  // target stays in units.
  p.drawImage(QRect(x, y, cx, cy), picture->Frame(), QRect(srcX * k, srcY * k, srcCx * k, srcCy * k));
  return TRUE;
}

BOOL Graphics::FillRectangle(ARGB color, int x, int y, int cx, int cy) {
  QPainter p;
  if (!Open(dc_, p, smoothing_, interpolation_)) return FALSE;
  p.fillRect(QRect(x, y, cx, cy), FromArgb(color));
  return TRUE;
}

BOOL Graphics::DrawRectangle(ARGB color, float width, int x, int y, int cx, int cy) {
  QPainter p;
  if (!Open(dc_, p, smoothing_, interpolation_)) return FALSE;
  QPen pen(FromArgb(color));
  pen.setWidthF(width);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The pen is centred on the outline, so a width of 4 reaches 2 units outside the rectangle. A
  // width of 0 is Qt's cosmetic pen, one pixel wide.
  p.drawRect(QRectF(x, y, cx, cy));
  return TRUE;
}

BOOL Graphics::FillEllipse(ARGB color, int x, int y, int cx, int cy) {
  QPainter p;
  if (!Open(dc_, p, smoothing_, interpolation_)) return FALSE;
  // Without an outline the ellipse stays inside its box.
  p.setPen(Qt::NoPen);
  p.setBrush(FromArgb(color));
  p.drawEllipse(QRectF(x, y, cx, cy));
  return TRUE;
}

BOOL Graphics::DrawString(const CString& text, HFONT font, bool underline, ARGB color, int x, int y, int cx, int cy,
                          const StringFormat& format) {
  gdi::Object* f = gdi::Table::Get().Find(font, gdi::Kind::Font);
  QPainter p;
  if (!Open(dc_, p, smoothing_, interpolation_)) return FALSE;
  // A copy, so that underlining does not change the font object other drawings share. A handle
  // that is not a font falls back to Qt's default font.
  QFont qf = f ? gdi::FontOf(f) : QFont();
  if (underline) qf.setUnderline(true);
  p.setFont(qf);
  p.setPen(FromArgb(color));
  QString s = text.ToQString();
  // Without a box the format is ignored and x, y is the top left of the text. Qt places text by
  // its baseline, hence the ascent: y 10 with an ascent of 12 draws at 22. One positive side is
  // enough to take the box path below.
  if (cx <= 0 && cy <= 0) {
    QFontMetrics fm(qf);
    p.drawText(QPoint(x, y + fm.ascent()), s);
    return TRUE;
  }
  int flags = 0;
  flags |= format.align == StringAlign::Center ? Qt::AlignHCenter
           : format.align == StringAlign::Far  ? Qt::AlignRight
                                               : Qt::AlignLeft;
  flags |= format.lineAlign == StringAlign::Center ? Qt::AlignVCenter
           : format.lineAlign == StringAlign::Far  ? Qt::AlignBottom
                                                   : Qt::AlignTop;
  // A single line also turns line breaks in the text into spaces.
  flags |= format.noWrap ? Qt::TextSingleLine : Qt::TextWordWrap;
  p.drawText(QRect(x, y, cx, cy), flags, s);
  return TRUE;
}

}  // namespace platform

// Returns null for a side below 1; otherwise the caller owns the bitmap.
HBITMAP CreateDibSection32(int width, int height) {
  if (width < 1 || height < 1) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A positive height means the rows are stored bottom-up.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Four bytes per pixel keep each row aligned without padding: 10 x 5 takes 200 bytes.
  info.bmiHeader.biSizeImage = static_cast<DWORD>(width) * 4 * static_cast<DWORD>(height);
  void* bits = nullptr;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}
