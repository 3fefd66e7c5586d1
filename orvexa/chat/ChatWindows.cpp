/*
 * Allocates the bars and sets their kind before a window exists; the caller gets the raw pointer,
 * and slot and room type change nothing.
 */
#include "ChatWindows.h"

#include "ChatInputBar.h"
#include "FontBar.h"
#include "ToolBar.h"

namespace chat {

CWnd* MakeToolBar(int, int layoutKind, int) {
  auto* bar = new CToolBarWnd;
  bar->SetLayoutKind(layoutKind);
  return bar;
}

CWnd* MakeChatInputBar(int, int layoutKind, int) {
  auto* bar = new CChatWnd;
  bar->SetLayoutKind(layoutKind);
  return bar;
}

CWnd* MakeFontBar(int, int, int) {
  auto* bar = new CFontWnd;
  bar->SetKind(0);
  return bar;
}

}  // namespace chat
