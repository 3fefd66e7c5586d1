// Pictures with per-pixel alpha and animation frames, and the anti-aliased
// drawing surface over a DC that draws them (what the client's code calls
// its GDI+ images and graphics). Part of the drawing facade of
// <platform/dc.h>; user-interface thread only (a Picture may be loaded on
// any thread).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <platform/cstring.h>
#include <platform/dc.h>
#include <platform/types.h>

#include <QImage>

class QImageReader;

namespace platform {

// Qt reads PNG and BMP pictures itself, but a reader left to find a picture's
// format asks every image plugin first, loading each with its libraries (SVG,
// JPEG...) at the first picture of the process. When the picture's first
// bytes are those of PNG or BMP, this names that format to `reader` and turns
// the search off (opening its file if it has one); true when it did. A
// picture that then does not read is read again by a new reader that finds
// its format.
bool NameBuiltInImageFormat(QImageReader& reader);

// Starts reading the picture files `files` (complete paths) on a worker
// thread, in the order given, so that a later LoadImageW of one of them takes
// it decoded instead of reading it then; one that LoadImageW asks for before
// the worker has come to it is read by LoadImageW itself. For the pictures
// of the first window, read while the program sets up the rest of it.
// A later call replaces the list: pictures read ahead for an earlier one that
// it does not name are dropped.
void ReadPicturesAhead(const std::vector<std::wstring>& files);
// The same in two steps, for a worker of its own that is free before the
// first window is made: ListPicturesAhead only lists the files (also before
// the application object exists); ReadListedPicturesHere then reads the
// last list's pictures nobody has taken yet, in order, on the calling
// thread, and from the second picture on also on `besideReaders` threads of
// its own, each taking the next picture nobody has taken; it returns when
// they are done. Reading needs the application object: the image readers'
// list of format plugins is made from its library paths, which making the
// application object resets under a reader's feet.
void ListPicturesAhead(const std::vector<std::wstring>& files);
void ReadListedPicturesHere(int besideReaders);
// Adds `files` to what is read ahead, keeping the earlier lists' pictures,
// and reads them on a worker of its own: for pictures wanted only once the
// first window is on the screen (the program's icons), so that neither
// their reading nor their format's plugin runs beside its making.
void AddPicturesAhead(const std::vector<std::wstring>& files);
// Files given to ReadPicturesAhead that no LoadImageW has taken yet, and files
// LoadImageW read itself since then (at most a few hundred): what a list of
// pictures to read ahead is checked against.
std::vector<std::wstring> PicturesReadAheadNotTaken();
std::vector<std::wstring> PicturesReadWithoutReadAhead();

// ARGB colour as the pictures' drawing takes it: 0xAARRGGBB.
using ARGB = DWORD;
constexpr ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
  return (static_cast<DWORD>(a) << 24) | (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | b;
}

// A decoded picture file (PNG, BMP, JPEG, GIF, ICO...). Animated files keep
// every frame, decoded at load, with its delay; the file is not kept open.
class Picture {
 public:
  Picture();
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // What a decoded picture may hold: one frame of at most kMaxFramePixels
  // (a larger one is refused), and kMaxPicturePixels over all its frames
  // (an animation is cut after the last frame that fits).
  static constexpr long long kMaxFramePixels = 4096LL * 4096;
  static constexpr long long kMaxPicturePixels = 32LL * 1024 * 1024;

  // Null when the file cannot be read or decoded.
  static std::unique_ptr<Picture> FromFile(const CString& path);
  static std::unique_ptr<Picture> FromData(const void* data, size_t size);
  static std::unique_ptr<Picture> FromImage(const QImage& image);

  // Size in units: a picture made for a 2x screen (SetDevicePixelRatio(2))
  // has twice these pixels.
  UINT GetWidth() const;
  UINT GetHeight() const;
  // Marks every frame as having `ratio` pixels per unit (a whole number).
  void SetDevicePixelRatio(int ratio);
  int DevicePixelRatio() const { return ratio_; }
  // Frames of the time dimension (1 for a still picture).
  UINT GetFrameCount() const { return static_cast<UINT>(frames_.size()); }
  // Makes frame i the one drawn; FALSE when out of range.
  BOOL SelectActiveFrame(UINT index);
  UINT GetActiveFrame() const { return active_; }
  // Per-frame delays in hundredths of a second (the GIF unit), one per frame.
  const std::vector<UINT>& GetFrameDelays() const { return delays_; }
  // The active frame (premultiplied ARGB).
  const QImage& Frame() const;
  const QImage& FrameAt(UINT index) const;

 private:
  std::vector<QImage> frames_;
  std::vector<UINT> delays_;
  UINT active_ = 0;
  int ratio_ = 1;
};

enum class SmoothingMode { Default, None, AntiAlias };
enum class InterpolationMode { Default, NearestNeighbor, HighQuality };

// Horizontal and vertical placement of a string in its layout rectangle.
enum class StringAlign { Near, Center, Far };
struct StringFormat {
  StringAlign align = StringAlign::Near;
  StringAlign lineAlign = StringAlign::Near;
  bool noWrap = false;
};

// Anti-aliased drawing into a DC's surface, blending with what is there.
// Coordinates are the DC's (its viewport origin and clipping apply).
class Graphics {
 public:
  explicit Graphics(HDC dc);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  bool IsValid() const { return dc_ != nullptr; }
  void SetSmoothingMode(SmoothingMode mode) { smoothing_ = mode; }
  void SetInterpolationMode(InterpolationMode mode) { interpolation_ = mode; }

  // The whole active frame at (x, y) in its own size.
  BOOL DrawImage(const Picture* picture, int x, int y);
  // The whole active frame scaled into the rectangle.
  BOOL DrawImage(const Picture* picture, int x, int y, int cx, int cy);
  // The source block (srcX, srcY, srcCx, srcCy) scaled into the rectangle.
  BOOL DrawImage(const Picture* picture, int x, int y, int cx, int cy, int srcX, int srcY, int srcCx, int srcCy);
  BOOL FillRectangle(ARGB color, int x, int y, int cx, int cy);
  BOOL DrawRectangle(ARGB color, float width, int x, int y, int cx, int cy);
  BOOL FillEllipse(ARGB color, int x, int y, int cx, int cy);
  // Text in a font (HFONT, e.g. one of the font factory's), optionally
  // underlined, in a layout rectangle or at a point (cx = cy = 0).
  BOOL DrawString(const CString& text, HFONT font, bool underline, ARGB color, int x, int y, int cx, int cy,
                  const StringFormat& format = {});

 private:
  HDC dc_ = nullptr;
  SmoothingMode smoothing_ = SmoothingMode::AntiAlias;
  InterpolationMode interpolation_ = InterpolationMode::HighQuality;
};

// The screen's pixels in a rectangle (screen coordinates) as shown now,
// for a window that must look see-through where the screen does not compose
// (CompositingActive); null without a screen.
std::unique_ptr<Picture> ScreenPicture(const RECT& rect);

}  // namespace platform

// A zero-filled 32-bit DIB section (BI_RGB, bottom-up, width x 4 x height
// bytes) of that size, the buffer layered windows are drawn into; null when
// width or height is below 1.
HBITMAP CreateDibSection32(int width, int height);
