// The gift dialogs that hand a send to the room: the group gift (one gift
// to many chosen members through the paced group queue), the cheque (an
// amount of coins to one member through the common send) and the world
// gift (a gift with words to any user of the site, sent to the room window
// as WM_ROOM_SENDWORLDGIFT).
#pragma once

#include <memory>
#include <vector>

#include "BMPButton.h"
#include "BaseDlg.h"
#include "ComBoxEx.h"
#include "GdiPlusCheckBox.h"
#include "GiftDialogs.h"
#include "GiftPanel.h"
#include "MemberPages.h"
#include "SkinList.h"

namespace gifts {

// WM_ROOM_SENDWORLDGIFT: wParam the recipient id, lParam the GiftInfo
// (sent, not posted: valid during the call).
inline constexpr UINT kWmRoomSendWorldGift = WM_USER + 387;

// The room's mayor and mayoress as its notices last named them (0: none).
struct RoomMayors {
  std::int64_t mayorId = 0;
  std::int64_t madamId = 0;
};

// What the dialogs need of their room. The room's glue fills every method.
class IGiftDialogRoom {
 public:
  virtual ~IGiftDialogRoom() = default;
  // Who wears the mayor's and the mayoress's marks in the group gift's rows.
  virtual RoomMayors Mayors() const = 0;
  // The room's common gift send (coins, presence and self checks).
  virtual void SendGiftFromDialog(std::int64_t recipient, const GiftInfo& gift, int amount) = 0;
  // The paced group queue.
  virtual void QueueGroupGifts(const std::vector<std::int64_t>& ids, int giftId, std::int64_t total, int count) = 0;
  // A system line in the chat view and the second pane.
  virtual void DialogSystemLine(const std::wstring& html) = 0;
};

// A list box with typed numbers: the drop-down offers, an edit over its text.
struct QuantityBox {
  CComBoxEx list;
  CEdit edit;
  void Create(CWnd* parent, UINT listId, UINT editId, const std::vector<std::wstring>& offers);
  void Move(int x, int y, int width, int height);
  void Show(bool show);
  std::wstring Text() const;
  // The list's choice written into the edit.
  void TakeChoice();
  void Reset();
};

// ---------------------------------------------------------- group gift --

inline constexpr UINT kWmGroupSelectionChanged = WM_USER + 320;

class CGroupSendGiftMemberPage : public CSkinList {
 public:
  static constexpr UINT_PTR kAnimationTimer = 300;
  static constexpr UINT kAnimationMs = 600;
  CGroupSendGiftMemberPage() : CSkinList(TRUE) {}
  // The rows of the selection's members, in its order: their pictures as
  // the member list finds them, the mayors' marks from `mayors`.
  void SetMembers(GroupGiftSelection* selection, const RoomMayors& mayors);
  // A row's record with the pictures it holds; null past the rows.
  const MemberInfo* Row(int index) const { return m_rows.RowRecord(index); }
  // A click at a point of the page, as the mouse does.
  void ClickAt(CPoint point);
  // Timer 300's work: the animated level pictures of the visible rows
  // advance a frame and those rows are redrawn; true when one did.
  bool AdvanceAnimations();

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnDestroy() override;
  void OnTimer(UINT_PTR id) override;
  void DrawItem(CDC* dc, int index, RECT* itemRect) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

 private:
  // The row's picture, loaded on first draw; the one the column shows.
  void DrawPicture(CDC* dc, MemberInfo& r, const CRect& row);

  GroupGiftSelection* m_selection = nullptr;
  MemberPageModel m_rows{false};
  int m_hover = -1;
};

class CGroupSendGiftDlg : public CBaseDlg {
 public:
  static constexpr UINT kPageId = 305, kTypeId = 306, kGiftId = 307, kQuantityId = 308, kQuantityEditId = 311,
                        kSendId = 309, kCancelId = 310;
  CGroupSendGiftDlg(CWnd* parent, IGiftDialogRoom& room, const std::map<std::wstring, std::vector<GiftInfo>>& groups,
                    const GiftInfo* fixedGift, std::vector<TUserData> members);

  GroupGiftSelection& Selection() { return m_selection; }
  // A filter box clicked (0 everybody .. 3 VIP and above).
  void FlipBox(int box);
  const GiftInfo* ChosenGift() const;
  int Quantity() const;
  std::int64_t Total() const { return m_total; }
  void Recompute();
  void Send();
  CGroupSendGiftMemberPage& Page() { return m_page; }
  QuantityBox& QuantityControl() { return m_quantity; }
  CComBoxEx& TypeList() { return m_type; }
  CComBoxEx& GiftList() { return m_gift; }

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawBody(CDC* dc, RECT* content) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnEnterKey() override { Send(); }

 private:
  void Layout();
  void FillGifts();

  IGiftDialogRoom& m_room;
  std::map<std::wstring, std::vector<GiftInfo>> m_groups;
  std::unique_ptr<GiftInfo> m_fixed;
  GroupGiftSelection m_selection;
  std::vector<GiftInfo> m_listed;  // the gifts of combo 307
  std::int64_t m_total = 0;
  CGroupSendGiftMemberPage m_page;
  CGdiPlusCheckBox m_boxes[kBoxCount];
  CComBoxEx m_type, m_gift;
  QuantityBox m_quantity;
  CBMPButton m_send, m_cancel;
};

// -------------------------------------------------------------- cheque --

class CMoneyGiftDlg : public CBaseDlg {
 public:
  static constexpr UINT kRecipientId = 301, kAmountId = 302, kAdd10Id = 303, kAdd50Id = 304, kAdd100Id = 305,
                        kAdd500Id = 306, kSendId = 307, kCancelId = 308;
  CMoneyGiftDlg(CWnd* parent, IGiftDialogRoom& room, const GiftInfo& gift);

  void SetRecipients(const std::vector<TUserData>& members, std::int64_t id);
  const ChequeAmount& Amount() const { return m_amount; }
  std::wstring AmountText() const;
  std::int64_t SelectedRecipient() const;
  CComBoxEx& Recipients() { return m_recipients; }

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void DrawBody(CDC* dc, RECT* content) override;

 private:
  void Layout();
  void Send();

  IGiftDialogRoom& m_room;
  GiftInfo m_gift;
  ChequeAmount m_amount;
  std::vector<std::int64_t> m_ids;
  CComBoxEx m_recipients;
  CEdit m_amountEdit;
  CBMPButton m_add[4];
  CBMPButton m_send, m_cancel;
};

// ---------------------------------------------------------- world gift --

class CToolTextDlg : public CBaseDlg {
 public:
  static constexpr UINT kGridId = 3501, kQuantityId = 3502, kWordsId = 3503, kSendId = 3504, kCancelId = 3505,
                        kPlatformId = 3506, kRecipientId = 3507, kQuantityEditId = 3508;
  CToolTextDlg(IGiftDialogRoom& room, const std::wstring& siteName, HWND roomWindow);

  // Once: later lists are ignored.
  void SetGifts(const std::vector<GiftInfo>& gifts);
  void SetRecipient(const std::wstring& idText, const std::wstring& nickname);
  void SelectGift(const GiftInfo& gift);
  const GiftInfo& Chosen() const { return m_chosen; }
  std::size_t GiftCount() const { return m_gifts.size(); }
  std::wstring CostLine() const;
  void OnSend();
  CGiftPage& Grid() { return m_grid; }
  QuantityBox& QuantityControl() { return m_quantity; }
  CEdit& Words() { return m_words; }
  CEdit& RecipientEdit() { return m_recipient; }

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawBody(CDC* dc, RECT* content) override;

 private:
  void Layout();

  IGiftDialogRoom& m_room;
  std::wstring m_siteName;
  HWND m_roomWindow;
  std::vector<GiftInfo> m_gifts;
  std::wstring m_recipientId, m_recipientName;
  GiftInfo m_chosen;
  CGiftPage m_grid;
  QuantityBox m_quantity;
  CComBoxEx m_platform;
  CEdit m_recipient, m_words;
  CBMPButton m_send, m_cancel;
};

}  // namespace gifts
