// The gift panel (layout slot 12): group tabs, the grid of gift pictures
// with its floating tip, the recipient and quantity combos, the own coin
// balance and the history button. It shows the room's catalogue; a click on
// a gift sends WM_ROOM_SENDGIFT to the room, which sends it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BMPButton.h"
#include "ComBoxEx.h"
#include "HyperlinkStatic.h"
#include "GiftRoom.h"
#include "GiftTypes.h"
#include "RoomOwner.h"
#include "RoomPanels.h"

#include <platform/image.h>
#include <platform/window.h>

namespace gifts {

class GiftCatalog;

inline constexpr UINT kWmRoomSendGift = WM_USER + 103;  // wParam recipient or 0, lParam GiftInfo*
inline constexpr UINT kWmRoomGiftHistory = WM_USER + 146;
inline constexpr UINT kWmGiftClicked = WM_USER + 103;        // grid -> panel, lParam GiftInfo*
inline constexpr UINT kWmRoomExchangeScore = WM_USER + 152;  // wParam 0: open the point exchange
inline constexpr UINT kWmRoomOpenUrl = WM_USER + 150;        // wParam the room id, lParam the page kind
inline constexpr UINT kRoomOwnerCommand = 32828;             // WM_COMMAND: the owner's functions
inline constexpr UINT kIdPointsButton = 1130, kIdOwnerButton = 1131, kIdShellLabel = 1129;

// What decides the count of a click: the quantity text, the last price
// sent from the panel and whether the user chose a quantity since.
struct GiftPanelChoice {
  std::wstring quantityText = L"1";
  int lastSentValue = 0;
  bool quantityTouched = true;
};
// The count the click sends; 0 sends nothing. After a send at another
// price the quantity falls back to 1 unless the user chose one since.
int PanelSendCount(const GiftPanelChoice& choice, int giftValue);

// The price line of a gift's tip, in the unit the gift is paid in: shells
// for a shell gift (kind 5, the song doll among them), coins otherwise.
// Empty for a gift whose tip only repeats its name and has no price.
std::wstring GiftValueText(const GiftInfo& gift);

// A recipient combo and the user ids of its entries ("nickname(id)"): the
// selected id (-1 when none), and adding, selecting or removing a user.
std::int64_t SelectedRecipient(const CComBoxEx& combo, const std::vector<std::int64_t>& ids);
void UpdateRecipientCombo(CComBoxEx& combo, std::vector<std::int64_t>& ids, const TUserData& user, bool add,
                          bool select);

// The group tabs along the panel's top: the full arrangement has room for
// ten 33-pixel tabs from x 5 every 33 pixels, the compact one for five from
// x 3 every 35. When the panel is too narrow for its tabs, two arrows at the
// strip's right end scroll it a tab at a time, so every tab can be reached.
struct TabStrip {
  int first = 0;        // the first tab shown
  int shown = 0;        // how many tabs from it are shown
  bool arrows = false;  // the strip scrolls: its arrows show
  int x0 = 5, pitch = 33, y = 5;
  int prevX = 0, nextX = 0;  // the arrows' left edges
};
inline constexpr int kTabWidth = 33, kTabHeight = 25, kTabArrowWidth = 12;
// The strip for that many tabs in a panel that wide, scrolled to `first`
// (kept within what can be scrolled).
TabStrip LayTabStrip(int tabs, int first, int width, bool compact);

// The quantity of a gift window: a combo of preset counts with a text box
// over it but its arrow (the user may type a count), and what decides the
// count of a click.
class GiftQuantityBox {
 public:
  void Create(CWnd* parent, UINT comboId, UINT editId, const wchar_t* const* entries, int count);
  void Move(int x, int y, int width);
  // The combo's choice or the typing in the box; false for other commands.
  bool OnCommand(UINT id, UINT code);
  // The count a click on the gift sends (0: nothing); back to the first
  // entry when the click falls back to 1, and the price remembered.
  int TakeCount(int giftValue);
  // Back to the first entry.
  void ResetToFirst();
  // The click was sent: the next price change falls back to 1 again.
  void Sent() { m_choice.quantityTouched = false; }
  CComBoxEx& Combo() { return m_combo; }
  CEdit& Edit() { return m_edit; }
  const GiftPanelChoice& Choice() const { return m_choice; }

 private:
  void SetText(const std::wstring& text);
  CComBoxEx m_combo;
  CEdit m_edit;
  UINT m_comboId = 0, m_editId = 0;
  bool m_setting = false;  // the window writes the text box itself
  GiftPanelChoice m_choice;
};

// The tip beside the grid: name, value, tip text and the gift's picture.
class CGiftInfoTipWnd : public CWnd {
 public:
  // The animation's timer: every 200 ms the picture's next frame.
  static constexpr UINT_PTR kFrameTimer = 1;
  void Show(const GiftInfo& gift, const std::wstring& picturePath, const RECT& gridScreen, bool onRight);
  void Hide();
  std::wstring NameText() const { return m_name; }
  // The frame of the picture shown (0 for a still one or none).
  UINT Frame() const { return m_picture ? m_picture->GetActiveFrame() : 0; }

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;

 private:
  std::wstring m_name, m_value, m_tip;
  std::unique_ptr<platform::Picture> m_picture;
};

// The grid of gifts, 46 x 50 cells.
class CGiftPage : public CWnd {
 public:
  void AddGift(const GiftInfo& gift);
  void Clear();
  const std::vector<GiftItem>& Items() const { return m_items; }
  void SetTipSide(bool right) { m_tipRight = right; }
  int ItemAt(CPoint point) const;
  // A click on item i: selects it and tells the panel.
  void ClickItem(int index);
  // The rows scrolled; a position is kept within the grid's rows.
  int ScrollRow() const { return m_scroll; }
  void ScrollToRow(int row);
  CGiftInfoTipWnd& Tip() { return m_tip; }

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint) override;
  void OnDestroy() override;

 private:
  std::vector<GiftItem> m_items;
  std::vector<std::unique_ptr<platform::Picture>> m_pictures;
  int m_selected = -1;
  int m_scroll = 0;  // rows scrolled
  bool m_tipRight = false;
  bool m_tracking = false;
  int m_hover = -1;
  CGiftInfoTipWnd m_tip;
};

class CToolWnd : public CWnd, public IRoomOwner, public ILayoutKindAware, public IGiftPanelView {
 public:
  CToolWnd();
  ~CToolWnd() override;

  // The room's catalogue that the panel shows (set by the room).
  void SetCatalogue(const GiftCatalog* catalogue) { m_catalogue = catalogue; }
  // The window that takes the panel's room messages when it is not the
  // room window of IRoomOwner (a host of the panel of its own).
  void SetRoomWindow(HWND hwnd) { m_roomHwnd = hwnd; }
  void SetLayoutKind(int kind) override { m_layoutCode = kind; }
  int GetLayoutKind() const override { return m_layoutCode; }
  bool Compact() const { return m_layoutCode == 3; }

  // IGiftPanelView
  std::int64_t GetSelectedRecipient() const override;
  void UpdateRecipient(const TUserData& user, bool add, bool select) override;
  void RefreshCatalogue() override;
  void Repaint() override;

  void SelectGroup(const std::wstring& group);
  const std::wstring& CurrentGroup() const { return m_currentGroup; }
  CGiftPage& Grid() { return m_grid; }
  CBMPButton* Tab(int i) { return i >= 0 && i < 10 ? m_tabs[i].get() : nullptr; }
  // The tab strip's arrows (shown only while it scrolls) and its first tab.
  CBMPButton& TabPrev() { return m_tabPrev; }
  CBMPButton& TabNext() { return m_tabNext; }
  int FirstTab() const { return m_firstTab; }
  CComBoxEx& Quantity() { return m_quantity.Combo(); }
  // The quantity's own text box over the combo (the user may type a count).
  CEdit& QuantityEdit() { return m_quantity.Edit(); }
  CComBoxEx& Recipients() { return m_recipients; }
  CBMPButton& PointsButton() { return m_points; }
  CBMPButton& OwnerButton() { return m_owner; }
  CHyperlinkStatic& ShellLabel() { return m_shellLabel; }
  // A gift of the grid was clicked (the grid's message).
  void OnGiftClicked(const GiftInfo& gift);
  const GiftPanelChoice& Choice() const { return m_quantity.Choice(); }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Layout();
  void LayoutTabs(int width);
  int TabCount() const;
  // Scrolls the strip by that many tabs (within its ends).
  void ScrollTabs(int by);

  HWND RoomWindow() const { return m_roomHwnd ? m_roomHwnd : RoomHwndOf(m_pRoom); }

  int m_layoutCode = 0;
  HWND m_roomHwnd = nullptr;
  const GiftCatalog* m_catalogue = nullptr;
  std::wstring m_currentGroup;
  std::map<std::wstring, int> m_scrollPositions;
  CGiftPage m_grid;
  std::unique_ptr<CBMPButton> m_tabs[10];
  CBMPButton m_tabPrev, m_tabNext;
  int m_firstTab = 0;
  CBMPButton m_history;
  CBMPButton m_points;  // 1130: the point exchange (or the site's page)
  CBMPButton m_owner;   // 1131: the owner's functions
  CHyperlinkStatic m_shellLabel;
  CComBoxEx m_recipients;
  std::vector<std::int64_t> m_recipientIds;
  GiftQuantityBox m_quantity;
};

}  // namespace gifts
