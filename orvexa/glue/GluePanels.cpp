/*
 * Builds the chat, media and other part windows the panel store asks for by slot number.
 * RegisterPanelCreators must run before the store is asked for these slots; it ties one shared
 * function, MakePartPanel, to fifteen slots and leaves the gift panel to its own registration. The
 * switch and the registration list have to name the same slots.
 */
#include "GluePanels.h"

#include "BottomWnd.h"
#include "GlueGifts.h"

#include "chat/BroadWnd.h"
#include "chat/ChatWindows.h"
#include "admin/LuckyPickWnd.h"

namespace glue {

// Creates the C++ object and passes on the layout kind or room type it depends on. No pointer is
// kept here, so the caller must take charge of the returned panel.
CWnd* MakePartPanel(int slot, int layoutKind, int roomType) {
  switch (slot) {
    case kSlotPublicView: {
      auto* panel = new PublicViewPanel();
      panel->SetLayoutKind(layoutKind);
      return panel;
    }
    case kSlotSecondaryPane: {
      auto* panel = new SecondaryPanePanel();
      panel->SetLayoutKind(layoutKind);
      return panel;
    }
    case kSlotChatView: {
      auto* panel = new ChatViewPanel();
      panel->SetLayoutKind(layoutKind);
      return panel;
    }
    case kSlotHornStrip:
      // The horn strip and the tool bar come from the chat part's own makers, which also receive
      // the slot and the room type.
      return chat::MakeHornStrip(slot, layoutKind, roomType);
    case kSlotToolBar:
      return chat::MakeToolBar(slot, layoutKind, roomType);
    case kSlotChatInput: {
      auto* panel = new chat::CChatWnd();
      panel->SetLayoutKind(layoutKind);
      return panel;
    }
    case kSlotFontBar: {
      auto* panel = new chat::CFontWnd();
      panel->SetKind(0);  // the room's own bar
      return panel;
    }
    case kSlotVideo0:
    case kSlotVideo1:
    case kSlotVideo2:
      // Video windows are told the room style itself.
      return new VideoPanel(roomType);
    case kSlotLocalPreview:
      return new media::CMyLocalVideoWnd();
    case kSlotOptionBar: {
      auto* panel = new media::COptionWnd();
      panel->SetKind(layoutKind);
      return panel;
    }
    case kSlotLuckyPick:
      return new admin::CCheckWnd();
    case kSlotWebPage:
      return new WebPagePanel();
    case kSlotBottomBar: {
      auto* panel = new CBottomWnd();
      panel->SetLayoutKind(layoutKind);
      return panel;
    }
    default:
      // A slot registered below without a case above would end here and give the store no panel.
      return nullptr;
  }
}

void RegisterPanelCreators() {
  // A case in MakePartPanel has no effect through the store until its slot is in this list.
  for (int slot : {kSlotHornStrip, kSlotPublicView, kSlotSecondaryPane, kSlotChatView, kSlotToolBar, kSlotChatInput,
                   kSlotFontBar, kSlotVideo0, kSlotVideo1, kSlotVideo2, kSlotLocalPreview, kSlotOptionBar,
                   kSlotLuckyPick, kSlotWebPage, kSlotBottomBar})
    RegisterPanelCreator(slot, &MakePartPanel);
  RegisterGiftPanel();
}

}  // namespace glue
