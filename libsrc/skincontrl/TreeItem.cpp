/*
 * Holds the tree item's slots and state bits and draws its row. Draw paints the selection first,
 * then the expand sign, then the slots from left to right, each one starting where the previous
 * one's returned width leaves off. DrawSlot also records the rectangle it used in the slot, and
 * HitTest later reads those rectangles, so hits follow the last drawing. m_rcItem must hold the
 * row's rectangle before drawing, because the highlight and the text's right limit come from it.
 */
#include "TreeItem.h"

#include <QImage>

#include "BitmapEx.h"
#include "BitmapPool.h"

// ---- CStateBmp ----------------------------------------------------------------------------

CStateBmp::CStateBmp() = default;
// The special members are defaulted here because the header only forward-declares CBitmapEx, and
// unique_ptr needs the complete type to delete it.
CStateBmp::~CStateBmp() = default;  // CBitmapEx detaches its pooled handle
CStateBmp::CStateBmp(CStateBmp&& other) noexcept = default;
CStateBmp& CStateBmp::operator=(CStateBmp&& other) noexcept = default;

BOOL CStateBmp::SetImage(const CString& path) {
  auto bitmap = std::make_unique<CBitmapEx>(path);
  if (!LoadPooledBitmap(ResolveSkinPath(path), bitmap.get())) {
    m_pBitmap.reset();
    return FALSE;
  }
  m_pBitmap = std::move(bitmap);
  return TRUE;
}

void CStateBmp::SetHandle(HBITMAP pooled) {
  m_pBitmap = std::make_unique<CBitmapEx>();
  m_pBitmap->Attach(pooled);
}

BOOL CStateBmp::HasImage() const { return m_pBitmap && m_pBitmap->GetSafeHandle(); }

void CTreeItem::Inscape::SetImage(const CString& path, int width, int height) {
  // The text bits must be cleared because IsImage is false while they are set. If the load fails,
  // the slot still takes up its width but draws nothing.
  m_uKind = (m_uKind & ~kInscapeText) | kInscapeImage;
  m_bmp.SetImage(path);
  m_nImageWidth = width;
  m_nImageHeight = height;
}

// ---- CTreeItem ----------------------------------------------------------------------------

CTreeItem::~CTreeItem() {
  if (m_hExpandBmp) ::DeleteObject(m_hExpandBmp);
}

void CTreeItem::Expand(UINT code) {
  switch (code) {
    case 1:
      m_uState &= ~TIS_EXPANDED;
      break;
    case 2:
      m_uState |= TIS_EXPANDED;
      break;
    case 3:
      m_uState ^= TIS_EXPANDED;
      break;
    default:
      break;
  }
}

void CTreeItem::SetSelected(BOOL selected) {
  if (selected)
    m_uState |= TIS_SELECTED;
  else
    m_uState &= ~TIS_SELECTED;
}

void CTreeItem::SetText(const CString& text) {
  // Slot 1 is the name: an item without it grows the five standard slots.
  if (m_vecInscape.size() < 2) m_vecInscape.resize(2);
  // Two slots fit in the item's inline storage. Slot 0 stays without a kind, so it draws nothing
  // and takes no width.
  m_vecInscape[1].SetText(text);
}

CString CTreeItem::GetText() const { return GetTextRef(); }

const CString& CTreeItem::GetTextRef() const {
  // The caller gets a reference, so the case with no name needs a string that outlives the call.
  static const CString kNone;
  return m_vecInscape.size() > 1 ? m_vecInscape[1].m_strText : kNone;
}

void CTreeItem::InsertInscape(Inscape&& slot) {
  if (m_vecInscape.size() <= 5) m_vecInscape.resize(6);
  m_vecInscape.insert(m_vecInscape.begin() + 5, std::move(slot));
}

BOOL CTreeItem::SetExpandSign(const CString& path) {
  HBITMAP pooled = nullptr;
  if (!BitmapPool::Instance()->GetBitmap(ResolveSkinPath(path), &pooled) || !pooled) return FALSE;
  const QImage* pixels = platform::ImageOfBitmap(pooled);
  if (!pixels) return FALSE;
  // The old sign is deleted only after the new pixels are found, so a failed lookup leaves it in
  // place.
  if (m_hExpandBmp) ::DeleteObject(m_hExpandBmp);
  // A handle of the item's own; the pixels are shared until one side writes.
  m_hExpandBmp = platform::BitmapFromImage(*pixels);
  return m_hExpandBmp != nullptr;
}

void CTreeItem::HitTest(UINT* flags, int x, int y) {
  if (!flags) return;
  // Bits are ORed in, so the caller clears flags first. A hit in slot 1 of an item with children
  // adds 0x10001.
  if (HasChildrenMark()) *flags |= kHitHasChildren;
  const POINT p{x, y};
  for (size_t i = 0; i < m_vecInscape.size(); ++i)
    if (::PtInRect(&m_vecInscape[i].m_rc, p)) {
      *flags |= static_cast<UINT>(i);
      return;
    }
  *flags |= kHitNoSlot;
}

void CTreeItem::Draw(CDC* dc, int left, int top, int right, int bottom, ParentStatus* status) {
  RECT rc{left, top, right, bottom};
  const BOOL dropHot = status && (status->m_uFlags & ParentStatus::kDragging) && ::PtInRect(&rc, status->m_ptCursor);
  if (IsSelected() || dropHot) DrawSelection(dc, left, top, right, bottom, status);
  if (HasChildrenMark()) {
    DrawExpandSign(dc, &rc);
    // The sign's cell is as wide as the row is high, and it is reserved even when no sign image is
    // set.
    rc.left += rc.bottom - rc.top;
  }
  for (Inscape& slot : m_vecInscape) rc.left += DrawSlot(dc, &rc, &slot, dropHot);
}

int CTreeItem::DrawSlot(CDC* dc, RECT* rect, Inscape* slot, BOOL dropHot) {
  if (slot->IsImage()) {
    const int left = rect->left + 2;
    if (slot->m_bmp.HasImage())
      slot->m_bmp.Get()->DrawTransparent(dc, left, rect->top, slot->m_nImageWidth, rect->bottom - rect->top, 0);
    slot->m_rc = RECT{left, rect->top, left + slot->m_nImageWidth, rect->bottom};
    return slot->m_nImageWidth;
  }
  if (slot->IsText() && !slot->m_strText.IsEmpty()) {
    RECT measure{0, 0, 0, 0};
    dc->DrawText(slot->m_strText, &measure, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    RECT placed{rect->left + 5, rect->top, rect->left + 5 + (measure.right - measure.left), rect->bottom};
    // Text that would pass the row's edge is cut so that DrawText adds an ellipsis. With
    // rect->left 60, text 100 wide and a row ending at 140, 65..165 becomes 65..140 and 75 is
    // returned.
    if (placed.right > m_rcItem.right) placed.right = m_rcItem.right;
    const COLORREF chosen = (dropHot || IsSelected()) ? slot->m_crSelText : slot->m_crText;
    const COLORREF colour = chosen == static_cast<COLORREF>(-1) ? ::GetSysColor(COLOR_WINDOWTEXT) : chosen;
    const COLORREF old = dc->SetTextColor(colour);
    dc->DrawText(slot->m_strText, &placed, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    dc->SetTextColor(old);
    slot->m_rc = placed;
    return placed.right - placed.left;
  }
  // Clears the rectangle of an earlier drawing, so HitTest cannot match a slot that is now empty.
  slot->m_rc = RECT{0, 0, 0, 0};
  return 0;
}

void CTreeItem::DrawSelection(CDC* dc, int left, int, int, int bottom, ParentStatus* status) {
  (void)bottom;
  // DrawRowBackground receives only the flags, so the tree's style bits reach it through m_uStyle.
  if (status) m_uStyle |= status->m_uStyle;
  RECT hl = m_rcItem;
  if (!(m_uStyle & TVS_FULLROWSELECT)) {
    int x = left;
    if (HasChildrenMark()) x += m_rcItem.bottom - m_rcItem.top;
    // The highlight starts after the leading images. With left 36, a 20 high row with a sign and
    // one 16 wide image, it starts at 72.
    for (const Inscape& slot : m_vecInscape) {
      if (!slot.IsImage()) break;
      x += slot.m_nImageWidth;
    }
    hl.left = x;
  }
  DrawRowBackground(dc, &hl, status ? status->m_uFlags : 0);
}

void CTreeItem::DrawRowBackground(CDC* dc, RECT* rect, UINT statusFlags) {
  const bool focus = (statusFlags & ParentStatus::kFocus) != 0;
  if (!focus && !(m_uStyle & TVS_SHOWSELALWAYS)) return;
  const int w = rect->right - rect->left, h = rect->bottom - rect->top;
  if (w <= 0 || h <= 0) return;
  const COLORREF colour = focus ? m_crSel : m_crSelInactive;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap fill;
  fill.CreateCompatibleBitmap(dc, w, h);
  CBitmap* old = mem.SelectObject(&fill);
  mem.FillSolidRect(0, 0, w, h, colour);
  // One alpha applies to the whole fill: 255 is opaque, and only the low byte of m_nAlpha counts.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(m_nAlpha), 0};
  dc->AlphaBlend(rect->left, rect->top, w, h, &mem, 0, 0, w, h, blend);
  // fill is destroyed before mem, and GDI cannot delete a bitmap that is still selected into a DC.
  mem.SelectObject(old);
  if (focus) dc->Draw3dRect(rect, m_crBorder, m_crBorder);
}

void CTreeItem::DrawExpandSign(CDC* dc, RECT* rect) {
  if (!m_hExpandBmp) return;
  BITMAP bm{};
  if (!::GetObjectW(m_hExpandBmp, sizeof bm, &bm)) return;
  // A 32 wide image gives two 16 wide signs, with the collapsed one read from x 0 and the expanded
  // one from x 16.
  const int half = bm.bmWidth / 2;
  int y = rect->top;
  if (bm.bmHeight < rect->bottom - rect->top) y += (rect->bottom - rect->top - bm.bmHeight) / 2;
  // Lent to a bitmap object for the drawing and taken back: it stays ours.
  CBitmapEx lent;
  lent.Attach(m_hExpandBmp);
  lent.DrawTransparent(dc, rect->left, y, half, bm.bmHeight, IsExpanded() ? half : 0);
  lent.Detach();
}
