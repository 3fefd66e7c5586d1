/*
 * Answers the gift notices' questions about the room from the live room state, member list,
 * settings and panels, and carries out their window actions. Panels are looked up by slot on each
 * call and cast to the expected type, so a missing or different panel comes back as null. The
 * history dialog is the one thing tracked here between calls, so that it can be ended from outside
 * its modal loop.
 */
#include "RoomNoticesGlue.h"

#include "RoomLogic.h"

#include "RoomConfig.h"
#include "RoomWnd.h"
#include "UIStore.h"
#include "core/AppConfig.h"
#include "gifts/BigGiftWnd.h"
#include "gifts/GiftHistoryDlg.h"
#include "gifts/LuckyRewardWnd.h"
#include "members/MemberBmpMgr.h"

namespace glue {

gifts::IGiftCatalogueView* RoomNoticesPort::Catalogue() {
  if (auto* panel = dynamic_cast<gifts::IGiftCatalogueView*>(m_parts.Panel(kSlotGiftPanel))) return panel;
  return m_catalogue;
}

std::int64_t RoomNoticesPort::OwnId() { return m_parts.core->State().OwnId(); }

std::wstring RoomNoticesPort::OwnIdText() {
  // No own record yields an empty text.
  const TUserData* own = m_parts.core->State().own;
  return own ? std::wstring(own->idText.GetString()) : std::wstring();
}

std::int32_t RoomNoticesPort::LoginRoomId() { return m_parts.core->State().roomId; }

std::optional<gifts::MemberFacts> RoomNoticesPort::FindMember(std::int64_t userId) {
  const std::optional<TUserData> user = m_parts.core->Users().Get(userId);
  if (!user) return std::nullopt;
  return gifts::MemberFacts{user->nickname.GetString(), user->userId};
}

std::wstring RoomNoticesPort::LuckBadges(int sourceLevel, std::int64_t userId) {
  std::wstring badges;
  // Badges come in a fixed order: level picture, madam, mayor. A sender at level 14 with a picture
  // who holds both posts gets three; at level 13 only the two posts' marks remain.
  if (sourceLevel >= 14)
    if (const HeadInfo* head = CMemberBmpMgr::Instance()->GetHeadByLevel(sourceLevel); head && !head->picture.IsEmpty())
      badges += L"<span style=\"height:20px;\"><img style=\"dispaly:block-inline\" src=\"file:///" +
                std::wstring(head->picture.GetString()) + L"\"/></span>";
  const room::RoomState& state = m_parts.core->State();
  auto mark = [&](const wchar_t* picture) {
    if (!g_pAppConfig) return;
    badges += L"<span style=\"height:20px;\"><img style=\"dispaly:block-inline\" src=\"" +
              std::wstring(g_pAppConfig->GetHeadResource(picture, true).GetString()) + L"\"/></span>";
  };
  // Id 0 is excluded so that it cannot match a post whose stored id is 0.
  if (userId != 0 && userId == state.madamId) mark(L"MrsMayor.gif");
  if (userId != 0 && userId == state.mayorId) mark(L"Mayor.gif");
  return badges;
}

// A nonzero setting means off, here and in the next method.
bool RoomNoticesPort::LuckyGiftTipsOff() { return CRoomConfig::Instance()->bLuckyGiftTip != 0; }
bool RoomNoticesPort::GiftEffectsOff() { return CRoomConfig::Instance()->bToolEffect != 0; }

void RoomNoticesPort::FlashFrame() {
  if (CChatRoomWnd* room = m_parts.RoomWnd()) room->FlashFrameWindow();
}

gifts::CLuckyRewardWnd* RoomNoticesPort::LuckyStrip() {
  return dynamic_cast<gifts::CLuckyRewardWnd*>(m_parts.Panel(kSlotLuckyStrip));
}

gifts::CBigGiftWnd* RoomNoticesPort::Banner() { return dynamic_cast<gifts::CBigGiftWnd*>(m_parts.Panel(kSlotBigGift)); }

void RoomNoticesPort::ShowLuckyStrip() {
  if (CChatRoomWnd* room = m_parts.RoomWnd())
    if (ILayoutBase* layout = room->GetLayout()) layout->ShowLuckyReward(TRUE);
  // Noted even when there was no window or layout to show the strip in.
  m_parts.core->NoteLuckyStripShown();
}

void RoomNoticesPort::RunHistoryDialog(const std::vector<gifts::GiftDetailItem>& records) {
  CChatRoomWnd* room = m_parts.RoomWnd();
  if (!room) return;
  gifts::CGiftDetailDlg dialog(room);
  for (const gifts::GiftDetailItem& record : records) dialog.AddRecord(record);
  // The dialog lives on this stack frame. Saving the previous pointer lets a nested run restore
  // the outer dialog instead of leaving a dangling one.
  gifts::CGiftDetailDlg* const outer = m_openDialog;
  m_openDialog = &dialog;
  if (m_runDialog)
    m_runDialog(dialog);
  else
    dialog.DoModal();
  m_openDialog = outer;
}

void RoomNoticesPort::EndOpenDialog() {
  // A dialog that a custom runner created modeless is left alone.
  if (m_openDialog && m_openDialog->IsModal()) m_openDialog->EndDialog(IDCANCEL);
}

namespace {

CWnd* MakeGiftShowPanel(int slot, int, int) {
  if (slot == kSlotLuckyStrip) return new gifts::CLuckyRewardWnd();
  if (slot == kSlotBigGift) return new gifts::CBigGiftWnd();
  return nullptr;
}

}  // namespace

void RegisterGiftShowPanels() {
  RegisterPanelCreator(kSlotLuckyStrip, &MakeGiftShowPanel);
  RegisterPanelCreator(kSlotBigGift, &MakeGiftShowPanel);
}

}  // namespace glue
