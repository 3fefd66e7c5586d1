// Panel creators of the chat windows, in the form the room's panel store
// takes (`CWnd* (*)(int slot, int layoutKind, int roomType)`): each makes
// the panel object with its layout kind set, not its window; the store
// creates the window and the room then hands the panel its chat
// (CChatWnd::SetChat, CToolBarWnd::SetRoom, CFontWnd::SetOwner).
#pragma once

#include <platform/window.h>

namespace chat {

CWnd* MakeToolBar(int slot, int layoutKind, int roomType);       // slot 8: CToolBarWnd
CWnd* MakeChatInputBar(int slot, int layoutKind, int roomType);  // slot 9: CChatWnd
CWnd* MakeFontBar(int slot, int layoutKind, int roomType);       // slot 11: CFontWnd (kind 0)

}  // namespace chat
