// The veil of an overlay that darkens what lies under it: the guides over
// the main window and the lobby's page overlay. Where the screen composes,
// a translucent window shows what lies under it by itself. Where it does not
// (a plain X server, no compositing manager), every window is opaque: there
// the veil draws the screen under the overlay, taken while the overlay is
// still hidden, and darkens that picture instead.
#pragma once

#include <memory>

#include <platform/dc.h>
#include <platform/image.h>
#include <platform/window.h>

// Makes a layered window's 32-bit buffer fully transparent (every pixel,
// alpha included, zero); false when the bitmap has no such pixels.
bool ClearLayerBuffer(HBITMAP bitmap);

class CScreenVeil {
 public:
  // Whether the veil must draw what lies under it (the screen does not compose).
  static bool DrawsUnder();

  // Takes the picture of the screen under the overlay when the screen does
  // not compose and the overlay is hidden (each time: what lies under may
  // have changed since it was last shown). The windows of the overlay's owner are painted first, so the
  // picture holds what they show now (a page just brought to the front),
  // not what the screen held before.
  void TakeUnder(CWnd& overlay);
  // Into a layered window's buffer of the overlay's size, already holding
  // the veil picture: where the screen does not compose, the buffer is
  // cleared and holds the screen under the overlay with the veil picture
  // over it. Takes the picture first when the overlay is still hidden.
  // Without a picture of the screen only what is drawn after shows (never
  // an opaque box).
  void DrawLayer(CWnd& overlay, CDC& buffer, HBITMAP bitmap, const CString& veilPicture);
  // For an overlay that paints itself with one colour at a constant alpha:
  // the screen under it with the colour over it at that alpha. False (and
  // nothing drawn) where the screen composes or no picture was taken.
  bool Paint(CDC& dc, int width, int height, COLORREF colour, BYTE alpha) const;

  const platform::Picture* Under() const { return m_under.get(); }

 private:
  std::unique_ptr<platform::Picture> m_under;
};
