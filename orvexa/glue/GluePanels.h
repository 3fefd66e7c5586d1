// The chat and media windows as the panel store knows them: each is the
// part's own window plus the small room-window interface the store and the
// layouts use (routed chat lines, the video picture size).
#pragma once

#include "RoomOwner.h"
#include "RoomPanels.h"
#include "VideoSurface.h"
#include "VideoWnd.h"
#include "OptionWnd.h"
#include "chat/ChatInputBar.h"
#include "chat/ChatPanes.h"
#include "chat/FontBar.h"
#include "gifts/LuckyRewardWnd.h"

#include <HtmlCtrl.h>

namespace glue {

// Public view (slot 16): routed lines go to its public pane. It owns the
// award strip of a lucky round, made hidden with the view; nothing in the
// client fills or shows it.
class PublicViewPanel : public chat::CHtmlFilterlWndH, public IChatLineTarget, public IScrollsToEnd {
 public:
  void AppendChatHtml(const CString& html, int lineType, BOOL hidden) override {
    AppendPublic(html, lineType, hidden != FALSE);
  }
  void ScrollViewsToEnd() override {
    for (chat::CChatPane* pane : {&PublicPane(), &GiftPane(), &SecondPane()})
      if (pane->HasWindow()) pane->ScrollToBottom();
  }
  gifts::CAwardWnd& AwardStrip() { return m_award; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override {
    if (chat::CHtmlFilterlWndH::OnCreate(cs) == -1) return -1;
    m_award.CreateEx(0, nullptr, nullptr, WS_CHILD, 0, 0, 30, 50, m_hWnd, 0);
    return 0;
  }

 private:
  gifts::CAwardWnd m_award;
};

// Secondary pane (slot 17).
class SecondaryPanePanel : public chat::CWndChatBottom, public IChatLineTarget, public IScrollsToEnd {
 public:
  void AppendChatHtml(const CString& html, int lineType, BOOL hidden) override {
    AppendHtml(html, lineType, hidden != FALSE);
  }
  void ScrollViewsToEnd() override {
    for (chat::CChatPane* pane : {&FullView(), &PrivateView()})
      if (pane->HasWindow()) pane->ScrollToBottom();
  }
};

// Chat view of the ten-room layout (slot 18).
class ChatViewPanel : public chat::CHtmlChatWnd, public IChatLineTarget {
 public:
  void AppendChatHtml(const CString& html, int lineType, BOOL hidden) override {
    AppendHtml(html, lineType, hidden != FALSE);
  }
};

// The room's web page (slot 20): the game room's page, the compere room's
// rank page, and the H2 layout's lines of type 14, which go in through the
// page's row script and never scroll it.
class WebPagePanel : public CHtmlCtrl, public IChatLineTarget {
 public:
  void AppendChatHtml(const CString& html, int, BOOL hidden) override { AppendHtml(html, TRUE, hidden); }
};

// A performer video window (slots 2-4): the vertical layout sizes its cells
// by the window's picture.
class VideoPanel : public media::CVideoWnd, public IVideoPictureSize {
 public:
  explicit VideoPanel(int roomStyle) : media::CVideoWnd(roomStyle) {}
  SIZE GetPictureSize() override {
    const CSize size = media::CVideoWnd::GetPictureSize();
    return SIZE{size.cx, size.cy};
  }
  void SetPopOutCorner(int corner) override { media::CVideoWnd::SetPopOutCorner(corner); }
};

// Makes the panel of a slot that the chat or media part provides; null for
// any other slot.
CWnd* MakePartPanel(int slot, int layoutKind, int roomType);

}  // namespace glue
