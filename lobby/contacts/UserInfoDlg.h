// The user card ("用户信息"): a user's page of the site in a small skinned
// pop-up, with "加为好友" for a user who is neither the signed-in one nor a
// contact (the button then asks for the friendship), "确定" otherwise. The
// lobby makes it once and shows it for any user id it is asked about.
#pragma once

#include <cstdint>

#include <platform/window.h>

#include "BMPButton.h"
#include "HtmlCtrl.h"
#include "LobbyBaseDlg.h"

// What the card asks of the lobby.
class IUserCardHost {
 public:
  virtual ~IUserCardHost() = default;
  virtual std::int64_t OwnUserId() = 0;
  // The session key of the sign-in as 32 hex digits; empty without one.
  virtual CString SessionKeyText() = 0;
  virtual bool IsInContactList(std::int64_t userId) = 0;
  // The contact request (768) on the lobby's session; nothing without one.
  virtual void SendContactAddRequest(std::int64_t userId, const CString& text) = 0;
  // A site address the sign-in handed over; empty when absent.
  virtual CString SiteValue(const wchar_t* key) = 0;
};

class CUserInfoDlg : public CLobbyBaseDlg {
 public:
  static constexpr UINT kTemplateId = 2011;
  static constexpr UINT kViewId = 302;
  static constexpr UINT kFriendButton = 301;
  static constexpr COLORREF kBodyColor = RGB(202, 221, 235);

  explicit CUserInfoDlg(IUserCardHost& host) : m_host(host) {}
  ~CUserInfoDlg() override;

  // Shows the user's page (nothing when that user is shown already).
  void ShowUser(std::int64_t userId);
  std::int64_t ShownUser() const { return m_userId; }
  bool IsFriend() const { return m_friend; }
  CBMPButton& Button() { return m_button; }
  CHtmlCtrl& View() { return m_view; }
  // The address the view was last sent to ("about:blank" at first).
  const CString& Url() const { return m_url; }

  // The part of the client area inside the skin's frame.
  static CRect ContentArea(int cx, int cy);

 protected:
  CSize InitialSize() const override { return CSize(280, 280); }
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnClose() override { ShowWindow(SW_HIDE); }
  void DrawContent(CDC* dc) override;

 private:
  IUserCardHost& m_host;
  CHtmlCtrl m_view;
  CBMPButton m_button;
  CString m_url = L"about:blank";
  std::int64_t m_userId = 0;
  bool m_friend = false;
};
