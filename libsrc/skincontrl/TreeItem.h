// The node of the drawn tree (CTreeCtrl_Plus): its links and counts, its
// state, its row height and colours, and a row of slots (images or texts)
// drawn left to right after an optional expand sign. A subclass may draw
// itself differently (the lobby's room tree does); the tree hands every
// drawing call a snapshot of itself (ParentStatus).
//
// Links, counts, levels and the expanded state are changed by the tree
// only (skin::TreeModel); owners fill the slots and the colours.
#pragma once

#include <memory>
#include <vector>

#include <boost/container/small_vector.hpp>

#include <platform/cstring.h>
#include <platform/dc.h>

class CBitmapEx;

// State bits.
constexpr UINT TIS_SELECTED = 0x1;
constexpr UINT TIS_EXPANDED = 0x10;
// The item counts as having children (expand sign, toggling, drops) even
// while it has none.
constexpr UINT TIS_HASCHILDREN = 0x100;
// Style bit: the tree keeps the item's children sorted.
constexpr UINT TIS_SORTCHILDREN = 0x400;

// Tree-view style bits the default selection drawing reads from the
// tree's window style.
constexpr UINT TVS_SHOWSELALWAYS = 0x20;
constexpr UINT TVS_FULLROWSELECT = 0x1000;

// Slot kinds.
constexpr UINT kInscapeText = 0xF0000000;
constexpr UINT kInscapeImageMask = 0xF000;
constexpr UINT kInscapeImage = 0x1000;

// Hit-test flags of an item.
constexpr UINT kHitNoSlot = 0xFFFF;
constexpr UINT kHitHasChildren = 0x10000;

// One image of the image cache, held through a bitmap object of its own;
// the handle stays the cache's (detached, never deleted, when it goes).
class CStateBmp {
 public:
  CStateBmp();
  ~CStateBmp();
  CStateBmp(const CStateBmp&) = delete;
  CStateBmp& operator=(const CStateBmp&) = delete;
  CStateBmp(CStateBmp&& other) noexcept;
  CStateBmp& operator=(CStateBmp&& other) noexcept;

  // The pooled image of a skin path (relative to the skin folder or
  // complete); FALSE and nothing held when it cannot be loaded.
  BOOL SetImage(const CString& path);
  // A pooled handle the caller got from the image cache.
  void SetHandle(HBITMAP pooled);
  CBitmapEx* Get() const { return m_pBitmap.get(); }
  BOOL HasImage() const;

 private:
  std::unique_ptr<CBitmapEx> m_pBitmap;
};

class CTreeItem {
 public:
  struct Inscape {
    Inscape() = default;
    Inscape(Inscape&&) noexcept = default;
    Inscape& operator=(Inscape&&) noexcept = default;

    void SetText(const CString& text) {
      m_uKind |= kInscapeText;
      m_strText = text;
    }
    void SetText(CString&& text) {
      m_uKind |= kInscapeText;
      m_strText = std::move(text);
    }
    // An image slot showing the pooled image of the path, w x h.
    void SetImage(const CString& path, int width, int height);
    BOOL IsText() const { return (m_uKind & kInscapeText) == kInscapeText; }
    BOOL IsImage() const { return !IsText() && (m_uKind & kInscapeImageMask) != 0; }

    UINT m_uKind = 0;
    RECT m_rc{0, 0, 0, 0};
    COLORREF m_crText = static_cast<COLORREF>(-1);  // -1: COLOR_WINDOWTEXT
    COLORREF m_crSelText = 0;
    CStateBmp m_bmp;
    int m_bVisible = 1;           // kept for owners
    COLORREF m_crKey = 0xFF00FF;  // kept for owners
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    CString m_strText;
    int m_nUserValue = 0;
  };

  // What the tree tells an item it draws.
  struct ParentStatus {
    static constexpr UINT kFocus = 0x1000;
    static constexpr UINT kDragging = 0x2000;
    UINT m_uFlags = 0;
    UINT m_uStyle = 0;
    POINT m_ptCursor{-1, -1};
  };

  CTreeItem() = default;
  virtual ~CTreeItem();
  CTreeItem(const CTreeItem&) = delete;
  CTreeItem& operator=(const CTreeItem&) = delete;

  virtual void Toggle() { Expand(3); }
  // 1 clears TIS_EXPANDED, 2 sets it, 3 inverts it (the tree fixes the counts).
  virtual void Expand(UINT code);
  virtual void SetSelected(BOOL selected);
  virtual void Draw(CDC* dc, int left, int top, int right, int bottom, ParentStatus* status);
  // The text of slot 1, the item's name (the tree compares it when sorting).
  virtual void SetText(const CString& text);
  virtual BOOL WantsHoverRedraw() { return FALSE; }
  virtual void HitTest(UINT* flags, int x, int y);
  virtual void DrawExpandSign(CDC* dc, RECT* rect);
  virtual int DrawSlot(CDC* dc, RECT* rect, Inscape* slot, BOOL dropHot);
  virtual void DrawSelection(CDC* dc, int left, int top, int right, int bottom, ParentStatus* status);
  virtual void DrawRowBackground(CDC* dc, RECT* rect, UINT statusFlags);

  // Grows to six slots when it has five or fewer, then puts the slot at
  // index 5 (after the five standard ones, before earlier insertions).
  void InsertInscape(Inscape&& slot);
  // The name (slot 1); empty when the item has no such slot.
  CString GetText() const;
  // The same without a copy (comparisons while sorting); valid while the
  // item and its slot 1 are.
  const CString& GetTextRef() const;
  // The expand sign (two halves: collapsed, expanded), the item's own copy
  // of a pooled skin image. FALSE when the image cannot be loaded.
  BOOL SetExpandSign(const CString& path);

  BOOL IsExpanded() const { return (m_uState & TIS_EXPANDED) != 0; }
  BOOL IsSelected() const { return (m_uState & TIS_SELECTED) != 0; }
  // Real children, or the has-children flag.
  BOOL HasChildrenMark() const { return m_pChild != nullptr || (m_uState & TIS_HASCHILDREN) != 0; }

  CTreeItem* m_pParent = nullptr;
  CTreeItem* m_pChild = nullptr;
  CTreeItem* m_pPrev = nullptr;
  CTreeItem* m_pNext = nullptr;
  int m_nLevel = 0;
  int m_nCount = 1;         // the item and all its descendants
  int m_nVisibleCount = 1;  // the item and its children's visible counts while expanded
  UINT m_uState = 0;
  UINT m_uStyle = 0;
  RECT m_rcItem{0, 0, 0, 0};
  // Most items have only the standard name slots (two): those live inside
  // the item, so naming an item allocates nothing for its slots.
  using Inscapes = boost::container::small_vector<Inscape, 2>;
  Inscapes m_vecInscape;
  int m_nHeight = 20;
  HBITMAP m_hExpandBmp = nullptr;  // owned
  COLORREF m_crSel = 0xFFF0D5;
  COLORREF m_crBorder = 0xD19F46;
  COLORREF m_crSelInactive = 0xFFDDB8;
  int m_nAlpha = 255;

  // Kept by the tree: the last child (so appending is not a walk along the
  // siblings) and the item's place among the visible rows of the layout
  // whose stamp it carries.
  CTreeItem* m_pLastChild = nullptr;
  int m_nRowIndex = -1;
  unsigned m_uRowStamp = 0;
};
