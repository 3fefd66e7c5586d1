// The chat panels on screen: a pane (one web view holding a chat document),
// the public view with its public, gift and second pane (slot 16), the
// secondary pane with its full and private view (slot 17) and the chat view
// of the ten-room layout (slot 18). The counters, resets and heads are the
// models' (PaneModels.h); these windows create, lay out and forward.
#pragma once

#include <memory>

#include <BMPButton.h>
#include <HtmlCtrl.h>
#include <MenuXP.h>
#include <SplitterControl.h>

#include "PaneModels.h"
#include "RegistTipWnd.h"

struct TUserData;

namespace chat {

// A chat pane: a web view whose page carries our line templates' style.
// True when the cursor lies in `area` of the window's client area.
bool CursorIn(CWnd* wnd, const RECT& area);
// The hover buttons lie over the panes' pages, which were made after them:
// each is raised above its page as it shows.
void ShowOverPage(CBMPButton& b, bool show);

class CChatPane : public CHtmlCtrl, public IHtmlPane {
 public:
  CChatPane();
  // Creates the view, applies the style of our templates and opens an
  // empty chat document.
  BOOL CreatePane(CWnd* parent, UINT id, bool visible, const CString& background);

  bool HasWindow() const override { return GetSafeHwnd() != nullptr; }
  bool IsVisible() const override { return HasWindow() && IsWindowVisible(); }
  void Show(bool show) override;
  void Write(const CString& html) override;
  void Clear() override;
  void Enable(bool enable) override;
  void ScrollToBottom() override { CHtmlCtrl::ScrollToBottom(); }
  bool AutoScroll() const override { return m_bAutoScroll != FALSE; }
  void SetAutoScroll(bool on) override { m_bAutoScroll = on; }
  WPARAM Handle() const override { return reinterpret_cast<WPARAM>(GetSafeHwnd()); }
};

class CHtmlFilterlWndH : public CWnd, public IPublicView {
 public:
  CHtmlFilterlWndH();
  ~CHtmlFilterlWndH() override;
  void SetLayoutKind(int kind) { m_layoutKind = kind; }
  // The room window: owner of the page commands and of the view's posts,
  // also when it is given after the panes exist.
  void SetOwner(HWND owner);
  void SetTwoWindowMode(bool* mode) { m_twoWindowMode = mode; }

  void AppendPublic(const CString& html, int type, bool hidden) override { m_model->AppendPublic(html, type, hidden); }
  void AppendGift(const CString& html) override { m_model->AppendGift(html); }
  void ClearPanes(int flags) { m_model->ClearPanes(flags); }
  void ResetPanes(int flags) { m_model->ResetPanes(flags); }
  void SetAutoScroll(bool on) { m_model->SetAutoScroll(on); }
  void UpdateVisibilityButton(int state, int level);
  PublicViewModel& Model() { return *m_model; }
  CChatPane& PublicPane() { return m_public; }
  CChatPane& GiftPane() { return m_gift; }
  CChatPane& SecondPane() { return m_second; }
  // Shows the registration tip to a guest (lobby or room level index 0);
  // never hides it.
  void ShowRegisterTip(const TUserData* own);
  CRegistTipWnd& RegistTip() { return m_registTip; }
  // The view's tab picture (skin-relative), chosen by the room from the
  // two-window mode.
  void SetTabPicture(const CString& picture) { m_tabPicture = picture; }
  const CString& TabPicture() const { return m_tabPicture; }
  // The room's nobility gift bar, shown by the view's button 7310 with its
  // top-right corner at the given screen point; the button is offered only
  // once the room has given the bar.
  void SetNobilityBar(std::function<void(POINT topRight)> show) { m_showNobilityBar = std::move(show); }
  CBMPButton& NobilityButton() { return m_nobility; }
  // The room menu's button (7302) and the management button (1124), shown
  // over the page with the other buttons.
  CBMPButton& RoomMenuButton() { return m_roomMenu; }
  CBMPButton& ManageButton() { return m_manage; }
  // Builds and shows the room menu; returns the chosen command (tests pass
  // a chooser instead of a real menu).
  UINT UpdateRoomMenu(const std::function<UINT(CMenuXP&)>& choose = nullptr);

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnDestroy() override;

 private:
  void PostOwner(UINT message, WPARAM wParam, LPARAM lParam);
  void Relayout();

  CChatPane m_public, m_gift, m_second;
  std::unique_ptr<PublicViewModel> m_model;
  CSplitterControl m_splitter;
  CBMPButton m_clear, m_scroll, m_zoom, m_visibility, m_nobility, m_roomMenu, m_manage;
  std::function<void(POINT)> m_showNobilityBar;
  CRegistTipWnd m_registTip;
  CString m_tabPicture;
  CMenuXP m_menu;
  HWND m_owner = nullptr;
  bool* m_twoWindowMode = nullptr;
  bool m_ownTwoWindowMode = true;
  int m_layoutKind = 1;
  int m_visibilityState = 0;
  int m_level = 0;
};

class CWndChatBottom : public CWnd, public ISecondaryPane {
 public:
  CWndChatBottom();
  void SetLayoutKind(int kind) { m_layoutKind = kind; }
  void SetOwner(HWND owner);
  void SetTwoWindowMode(bool* mode) { m_twoWindowMode = mode; }
  void AppendHtml(const CString& html, int type, bool hidden) override { m_model->AppendHtml(html, type, hidden); }
  void ClearAllViews();
  // The pane's tab picture (skin-relative), chosen by the room from the
  // two-window mode; the pane lays itself out again.
  void SetTabPicture(const CString& picture);
  const CString& TabPicture() const { return m_tabPicture; }
  BOOL TogglePrivateView();
  SecondaryPaneModel& Model() { return *m_model; }
  CChatPane& FullView() { return m_full; }
  CChatPane& PrivateView() { return m_private; }
  // The show-private button 7302 (its picture and tip follow the private
  // view); the tool bar's notice of a new whisper points at it.
  CBMPButton& PrivateButton() { return m_showPrivate; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;

 private:
  bool TwoWindowMode() const { return m_twoWindowMode ? *m_twoWindowMode : true; }
  CChatPane m_full, m_private;
  std::unique_ptr<SecondaryPaneModel> m_model;
  CBMPButton m_clearPublic, m_scroll, m_aboutMe, m_showPrivate, m_clearPrivate, m_whisperStrip;
  HWND m_owner = nullptr;
  bool* m_twoWindowMode = nullptr;
  CString m_tabPicture;
  int m_layoutKind = 1;
};

class CHtmlChatWnd : public CWnd, public IChatView {
 public:
  CHtmlChatWnd();
  void SetLayoutKind(int kind) { m_layoutKind = kind; }
  void SetOwner(HWND owner);
  void AppendHtml(const CString& html, int type, bool hidden) override { m_model->AppendHtml(html, type, hidden); }
  ChatViewModel& Model() { return *m_model; }
  CChatPane& AllView() { return m_all; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;

 private:
  CChatPane m_all, m_mine;
  std::unique_ptr<ChatViewModel> m_model;
  CBMPButton m_tabAll, m_tabMine, m_clear;
  HWND m_owner = nullptr;
  int m_layoutKind = 3;
};

}  // namespace chat
