// The panes' logic: page heads, line counters and resets of the public view
// (public, gift and second pane), the secondary pane (full and private view)
// and the chat view (all messages, my messages). The widgets hold one model
// each and forward their commands; tests drive the models with recording
// panes.
#pragma once

#include "ChatPanels.h"

namespace chat {

// The colours of the skin's chat pages ("#rrggbb").
struct PaneColours {
  CString back = L"#fdf5ed";    // HTML_BACKCOLOR
  CString scroll = L"#f8f8f8";  // HTML_SCROLLBARCOLOR
};
PaneColours SkinPaneColours();

// Pieces of a pane's page head, written after every clear.
CString PaneHeadStyle(const PaneColours& colours);      // 1: the chat style head
CString PaneHeadScrollBar(const PaneColours& colours);  // 2: the scroll-bar head
CString PaneHeadNoticeBox();                            // 3: the notice-box head
// The style rules of every template of ours, for the page's own style
// element (CHtmlCtrl::m_strStyleSheet): our lines carry classes only (and
// the page's sanitizer strips any style block a line might hold); these
// rules are their look.
CString ChatPageStyleSheet(const CString& skinFolder);

class PublicViewModel : public IPublicView {
 public:
  PublicViewModel(IHtmlPane& publicPane, IHtmlPane& giftPane, IHtmlPane& secondPane, PaneColours colours = {});
  void SetOwner(OwnerPost post) { m_post = std::move(post); }

  void AppendPublic(const CString& html, int type, bool hidden) override;
  void AppendGift(const CString& html) override;
  void ClearPanes(int flags);  // bit 2 public; bit 1 gift and second
  void ResetPanes(int flags);
  void SetAutoScroll(bool on);

  // Commands.
  void ToggleScroll();           // 7305; returns via ScrollOn()
  bool ToggleSplit(bool clear);  // 7312 (clear TRUE) and menu 1130 (FALSE)
  void Zoom();                   // 7303
  void SplitterMoved(int delta);
  void InitGiftZoom(int minimum, int maximum);

  bool ScrollOn() const { return m_scroll; }
  bool Split() const { return m_split; }
  int GiftHeight() const { return m_giftHeight; }
  bool AtMinimum() const { return m_atMinimum; }
  int PublicCount() const { return m_publicCount; }
  int SecondCount() const { return m_secondCount; }
  static int& GiftCounter();  // one for the process

 private:
  void WriteHead(IHtmlPane& pane);
  void Post(UINT message, WPARAM wParam, LPARAM lParam);

  IHtmlPane& m_public;
  IHtmlPane& m_gift;
  IHtmlPane& m_second;
  PaneColours m_colours;
  OwnerPost m_post;
  int m_publicCount = 0;
  int m_secondCount = 0;
  bool m_split = false;
  bool m_scroll = true;
  bool m_atMinimum = true;
  int m_giftHeight = 90;
  int m_giftMin = 90;
  int m_giftMax = 230;
};

class SecondaryPaneModel : public ISecondaryPane {
 public:
  SecondaryPaneModel(IHtmlPane& fullView, IHtmlPane& privateView, PaneColours colours = {});
  void SetOwner(OwnerPost post) { m_post = std::move(post); }

  void AppendHtml(const CString& html, int type, bool hidden) override;
  void ResetViews(int flags);  // bit 1 full view, bit 2 private view
  void ClearViews(int flags);
  void ClearAllViews();
  bool TogglePrivateView();
  bool ToggleAboutMe();
  void ToggleScroll();
  // Command 7301 with the room's mode and the layout kind.
  void ClearPublic(bool twoWindowMode, int layoutKind);

  bool PrivateShown() const { return m_privateShown; }
  bool AboutMe() const { return m_aboutMe; }
  bool ScrollOn() const { return m_scroll; }
  int Count() const { return m_count; }

 private:
  void WriteHead(IHtmlPane& pane);

  IHtmlPane& m_full;
  IHtmlPane& m_private;
  PaneColours m_colours;
  OwnerPost m_post;
  int m_count = 0;
  bool m_privateShown = true;
  bool m_aboutMe = false;
  bool m_scroll = true;
};

class ChatViewModel : public IChatView {
 public:
  ChatViewModel(IHtmlPane& allView, IHtmlPane& myView, PaneColours colours = {});
  void AppendHtml(const CString& html, int type, bool hidden) override;
  void ResetViews(int flags);
  void ClearViews(int flags);
  static int& Counter();  // one for the process

 private:
  IHtmlPane& m_all;
  IHtmlPane& m_mine;
  PaneColours m_colours;
};

}  // namespace chat
