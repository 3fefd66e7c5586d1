#include "KeyedImage.h"

#include <map>
#include <memory>
#include <tuple>

#include <QImage>

namespace skin {
namespace {

struct Key {
  HBITMAP bitmap;
  COLORREF key;
  int srcX, srcY, srcCx, srcCy, cx, cy;
  bool operator<(const Key& o) const {
    return std::tie(bitmap, key, srcX, srcY, srcCx, srcCy, cx, cy) <
           std::tie(o.bitmap, o.key, o.srcX, o.srcY, o.srcCx, o.srcCy, o.cx, o.cy);
  }
};

// A made image, selected into a DC of its own for the blend.
struct Made {
  CBitmap bitmap;
  CDC dc;
  HGDIOBJ old = nullptr;
  ~Made() {
    if (dc.GetSafeHdc()) dc.SelectObject(old);
  }
};

// Enough for every skin piece a window shows; a flood of sizes (a window
// dragged through many heights) starts the store again instead of growing.
constexpr size_t kMaxImages = 512;

std::map<Key, std::unique_ptr<Made>>& Store() {
  static std::map<Key, std::unique_ptr<Made>> store;
  return store;
}

std::unique_ptr<Made> Make(CDC* like, const Key& k) {
  // The block stretched by the same blit the keyed draw uses (nearest
  // pixel), so the pixels and the key test are the same ones.
  CDC src, copy;
  if (!src.CreateCompatibleDC(like) || !copy.CreateCompatibleDC(like)) return nullptr;
  HGDIOBJ oldSrc = src.SelectObject(k.bitmap);
  CBitmap stretched;
  stretched.CreateCompatibleBitmap(like, k.cx, k.cy);
  HGDIOBJ oldCopy = copy.SelectObject(stretched.m_hObject);
  const int oldMode = copy.SetStretchBltMode(COLORONCOLOR);
  if (k.cx == k.srcCx && k.cy == k.srcCy)
    copy.BitBlt(0, 0, k.cx, k.cy, &src, k.srcX, k.srcY, SRCCOPY);
  else
    copy.StretchBlt(0, 0, k.cx, k.cy, &src, k.srcX, k.srcY, k.srcCx, k.srcCy, SRCCOPY);
  copy.SetStretchBltMode(oldMode);
  copy.SelectObject(oldCopy);
  src.SelectObject(oldSrc);

  const QImage* pixels = platform::ImageOfBitmap(static_cast<HBITMAP>(stretched.m_hObject));
  if (!pixels) return nullptr;
  QImage keyed = pixels->convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QRgb keyRgb = qRgb(GetRValue(k.key), GetGValue(k.key), GetBValue(k.key)) & 0xFFFFFF;
  for (int y = 0; y < keyed.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x) line[x] = (line[x] & 0xFFFFFF) == keyRgb ? 0u : (line[x] | 0xFF000000u);
  }
  auto made = std::make_unique<Made>();
  made->bitmap.Attach(platform::TranslucentBitmapFromImage(keyed));
  if (!made->bitmap.m_hObject || !made->dc.CreateCompatibleDC(like)) return nullptr;
  made->old = made->dc.SelectObject(made->bitmap.m_hObject);
  return made;
}

}  // namespace

BOOL DrawKeyed(CDC* dc, HBITMAP bitmap, int x, int y, int cx, int cy, COLORREF key, int srcX, int srcY, int srcCx,
               int srcCy) {
  if (!dc || !dc->GetSafeHdc() || !bitmap || cx <= 0 || cy <= 0 || srcCx <= 0 || srcCy <= 0) return FALSE;
  auto& store = Store();
  const Key k{bitmap, key, srcX, srcY, srcCx, srcCy, cx, cy};
  auto it = store.find(k);
  if (it == store.end()) {
    std::unique_ptr<Made> made = Make(dc, k);
    if (!made) return FALSE;
    if (store.size() >= kMaxImages) store.clear();
    it = store.emplace(k, std::move(made)).first;
  }
  // A copy of a translucent bitmap is laid over the target, pixel by pixel:
  // key pixels (transparent) keep the target's, the others replace it.
  return dc->BitBlt(x, y, cx, cy, &it->second->dc, 0, 0, SRCCOPY);
}

size_t KeyedImageCount() { return Store().size(); }

void ClearKeyedImages() { Store().clear(); }

}  // namespace skin
