// The room notices feature (orvexa/gifts) joined to the room: its port over
// the room's parts, its panels (the lucky strip and the big-gift banner)
// and the history dialog.
#pragma once

#include <functional>

#include "gifts/RoomNotices.h"

namespace gifts {
class CGiftDetailDlg;
}

namespace glue {

struct RoomParts;

class RoomNoticesPort : public gifts::IRoomNoticesPort {
 public:
  RoomNoticesPort(RoomParts& parts, room::IRoomPanes& panes) : m_parts(parts), m_panes(panes) {}

  gifts::IGiftCatalogueView* Catalogue() override;
  std::int64_t OwnId() override;
  std::wstring OwnIdText() override;
  std::int32_t LoginRoomId() override;
  std::optional<gifts::MemberFacts> FindMember(std::int64_t userId) override;
  std::wstring LuckBadges(int sourceLevel, std::int64_t userId) override;
  bool LuckyGiftTipsOff() override;
  bool GiftEffectsOff() override;
  void FlashFrame() override;
  room::IRoomPanes& Panes() override { return m_panes; }
  gifts::CLuckyRewardWnd* LuckyStrip() override;
  gifts::CBigGiftWnd* Banner() override;
  void ShowLuckyStrip() override;
  void RunHistoryDialog(const std::vector<gifts::GiftDetailItem>& records) override;

  // The catalogue: the gift panel when it offers the view, else the one
  // given here (null: none).
  void SetCatalogue(gifts::IGiftCatalogueView* catalogue) { m_catalogue = catalogue; }
  // How the history dialog runs once filled: modally over the room (tests
  // look at it and close it themselves).
  void SetDialogRunner(std::function<void(gifts::CGiftDetailDlg&)> run) { m_runDialog = std::move(run); }
  // Ends the history dialog that is up over the room, if one is (the room
  // window is going): its modal loop returns once control is back there.
  void EndOpenDialog();

 private:
  RoomParts& m_parts;
  room::IRoomPanes& m_panes;
  gifts::IGiftCatalogueView* m_catalogue = nullptr;
  std::function<void(gifts::CGiftDetailDlg&)> m_runDialog;
  gifts::CGiftDetailDlg* m_openDialog = nullptr;
};

// The panel creators of the lucky strip (6) and the big-gift banner (19).
void RegisterGiftShowPanels();

}  // namespace glue
