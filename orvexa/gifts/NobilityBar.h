// The nobility gift bar: a small pop-up dialog with the noble gifts of
// gift.xml, a recipient combo and a quantity combo. The room creates it once
// with its window; the public view's button shows it under the view, and it
// hides itself when it loses activation (or by Escape, as a dialog does). A
// click on a gift sends WM_ROOM_SENDGIFT to the room like the gift panel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ComBoxEx.h"
#include "GiftPanel.h"
#include "GiftTypes.h"
#include "RoomOwner.h"

#include <platform/image.h>
#include <platform/window.h>

struct TUserData;

namespace gifts {

class CNobilityToolWnd : public CDialog, public IRoomOwner {
 public:
  static constexpr int kWidth = 272, kHeight = 176;
  enum : UINT { kIdGrid = 1, kIdQuantity = 2, kIdRecipients = 3, kIdQuantityEdit = 4 };

  CNobilityToolWnd();
  ~CNobilityToolWnd() override;
  // Creates the hidden pop-up owned by the room window, centred on it.
  BOOL CreateBar(CWnd* owner, bool specialRoom);
  // Reads gift.xml again into the grid (once, when the bar is created).
  void LoadGifts();
  // The gift panel's rules on the bar's recipient combo.
  void UpdateRecipient(const TUserData& user, bool add, bool select);
  std::int64_t GetSelectedRecipient() const;
  // Shows the bar with its top-right corner at a screen point and brings it
  // to the front.
  void ShowAt(POINT topRight);
  // A gift of the grid was clicked.
  void OnGiftClicked(const GiftInfo& gift);

  CGiftPage& Grid() { return m_grid; }
  CComBoxEx& Recipients() { return m_recipients; }
  CComBoxEx& Quantity() { return m_quantity.Combo(); }
  CEdit& QuantityEdit() { return m_quantity.Edit(); }
  const GiftPanelChoice& Choice() const { return m_quantity.Choice(); }

 protected:
  CSize InitialSize() const override { return CSize(kWidth, kHeight); }
  DWORD DialogStyle() const override { return WS_POPUP; }
  BOOL OnInitDialog() override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Layout();

  bool m_specialRoom = false;
  bool m_regionDue = true;  // the region follows the picture after a resize
  CGiftPage m_grid;
  CComBoxEx m_recipients;
  GiftQuantityBox m_quantity;
  std::vector<std::int64_t> m_recipientIds;
  std::unique_ptr<platform::Picture> m_background, m_bottom;
};

}  // namespace gifts
