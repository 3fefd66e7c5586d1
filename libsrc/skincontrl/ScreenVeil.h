// The veil of an overlay that darkens what lies under it: the guides over
// the main window and the lobby's page overlay. Where the screen composes,
// a translucent window shows what lies under it by itself. Where it does not
// (a plain X server, no compositing manager), every window is opaque: there
// the veil draws what lies under the overlay and darkens that picture
// instead. The program's own windows under it are drawn from the windows
// themselves, as they are now, web pages included, and drawn again while
// the overlay shows whenever they change (a page that loads, a clock, a
// message box that closed); only the rest of the screen (the desktop,
// other programs) is the picture taken before the overlay came up.
#pragma once

#include <memory>

#include <QPointer>

#include <platform/dc.h>
#include <platform/image.h>
#include <platform/window.h>

class QWidget;

// Makes a layered window's 32-bit buffer fully transparent (every pixel,
// alpha included, zero); false when the bitmap has no such pixels.
bool ClearLayerBuffer(HBITMAP bitmap);

class CScreenVeil {
 public:
  CScreenVeil();
  ~CScreenVeil();
  CScreenVeil(const CScreenVeil&) = delete;
  CScreenVeil& operator=(const CScreenVeil&) = delete;

  // Whether the veil must draw what lies under it (the screen does not compose).
  static bool DrawsUnder();

  // Takes the picture of the screen under the overlay when the screen does
  // not compose and the overlay is hidden (each time: what lies under may
  // have changed since it was last shown), and from then on draws the
  // overlay again (a layered overlay's layer, or a repaint) whenever the
  // program's windows under it change while it shows.
  void TakeUnder(CWnd& overlay);
  // Into a layered window's buffer of the overlay's size, already holding
  // the veil picture: where the screen does not compose, the buffer is
  // cleared and holds what lies under the overlay with the veil picture
  // over it. Takes the picture first when the overlay is still hidden.
  // Without a picture of the screen the program's windows under it still
  // show (never an opaque box).
  void DrawLayer(CWnd& overlay, CDC& buffer, HBITMAP bitmap, const CString& veilPicture);
  // For an overlay that paints itself with one colour at a constant alpha:
  // what lies under it with the colour over it at that alpha. False (and
  // nothing drawn) where the screen composes.
  bool Paint(CWnd& overlay, CDC& dc, int width, int height, COLORREF colour, BYTE alpha);

  // What lies under the overlay now, as the veil draws it (null where the
  // screen composes or the overlay has no window).
  std::unique_ptr<platform::Picture> Under(CWnd& overlay);

 private:
  class Follower;
  void Follow(CWnd& overlay);

  std::unique_ptr<platform::Picture> m_screen;  // the screen before the overlay came up
  QPointer<Follower> m_follower;
};
