// The personal settings window: a page list (profile, password, privacy),
// the page at the right, OK, Cancel, Apply and a button to the system
// settings. The pages edit a copy of the own user; Apply and OK hand the
// copy to the lobby, which sends the password (22) and profile (24)
// changes.
#pragma once

#include "settings/HeaderDlg.h"

#include "BMPButton.h"
#include "ComBoxEx.h"
#include "HyperlinkStatic.h"
#include "LobbyBaseDlg.h"
#include "lobby/LobbySignIn.h"
#include "settings/OptionList.h"

class CUserSettingDlg;

// Profile: account, nickname, gender, birthday, province and city.
class CProfilePage : public CSettingsPage {
 public:
  enum : UINT { kAccountId = 3201, kNicknameId, kGenderId, kYearId, kMonthId, kDayId, kProvinceId, kCityId };
  explicit CProfilePage(CUserSettingDlg& dialog) : m_dialog(dialog) {}
  void Load();
  void Save();
  CEdit& Nickname() { return m_nickname; }
  CComBoxEx& Combo(UINT id);
  // Visits the site's page of the user ("%s?idx=%s" with the copy's id
  // text) in the background; nothing is shown. Nothing for an empty address.
  void OpenProfileUrl(const CString& address);
  const CString& ProfileUrl() const { return m_profileUrl; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void DrawPage(CDC& dc) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void FillDays(int year, int month, int day);
  void FillCities(int province, const CString& city);
  static int Number(CComBoxEx& box);

  CUserSettingDlg& m_dialog;
  CEdit m_account, m_nickname;
  CComBoxEx m_gender, m_year, m_month, m_day, m_province, m_city;
  CString m_profileUrl;
};

// Password: a switch, the old password, the new one twice, a note.
class CPwdsafePage : public CSettingsPage {
 public:
  enum : UINT { kOldId = 3301, kNewId, kConfirmId };
  static constexpr const wchar_t* kMismatch = L"注：两次输入的密码不一致，请重新输入。";
  static constexpr const wchar_t* kWrongOld = L"注：输入的旧密码不正确。";
  explicit CPwdsafePage(CUserSettingDlg& dialog) : m_dialog(dialog) {}
  void Load();
  // True when the copy is fine to send (nothing asked, or a new password
  // taken); false with a note otherwise.
  bool Save();
  void SetSwitch(bool on);
  bool SwitchOn() const { return m_on; }
  const CString& Note() const { return m_note; }
  CEdit& Box(UINT id) { return id == kOldId ? m_old : id == kNewId ? m_new : m_confirm; }
  // The red link "申请及修改密码保护" and the page it opens in the browser.
  static constexpr UINT kProtectionLinkId = 3304;
  void SetProtectionPage(const CString& address);
  CHyperlinkStatic& ProtectionLink() { return m_protection; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void DrawPage(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CUserSettingDlg& m_dialog;
  CEdit m_old, m_new, m_confirm;
  CHyperlinkStatic m_protection;
  CString m_protectionPage;
  CBitmapEx m_check;
  bool m_on = false;
  CString m_note;
};

// Privacy: the friend-request policy.
class CPrivatePage : public CSettingsPage {
 public:
  static constexpr const wchar_t* kOptions[3] = {L"允许添加", L"自动允许", L"自动拒绝"};
  explicit CPrivatePage(CUserSettingDlg& dialog) : m_dialog(dialog) {}
  void Load();
  int selection = 0;
  static CRect OptionRect(int i) { return CRect(CPoint(160, 30 + 22 * i), CSize(120, 22)); }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void DrawPage(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

 private:
  CUserSettingDlg& m_dialog;
  CBitmapEx m_check;
};

class CUserSettingDlg : public CLobbyBaseDlg {
 public:
  static constexpr UINT kOkId = 1124;
  static constexpr UINT kCancelId = 1125;
  static constexpr UINT kApplyId = 1126;
  static constexpr UINT kSysSettingsId = 1128;
  static constexpr UINT kAvatarId = 1127;

  CUserSettingDlg();
  ~CUserSettingDlg() override;

  // Set by the lobby before each showing: where the edit goes, the
  // friend-request policy of userconfig.dat, the lobby window.
  void SetLobby(HWND lobby, PersonalSettingsEdit* edit, int friendPolicy);
  void ShowFirstPage();
  // Shows the page of type 1 (profile), 2 (password) or 4 (privacy).
  void ShowPage(int type);
  int CurrentPage() const;

  TUserData& User() { return m_user; }
  CProfilePage& Profile() { return m_profile; }
  CPwdsafePage& Password() { return m_password; }
  CPrivatePage& Privacy() { return m_privacy; }
  CHeaderDlg& AvatarPicker() { return m_picker; }
  COptionList& OptionList() { return m_list; }
  // The new password the password page took; empty when unchanged.
  const CString& NewPassword() const { return m_newPassword; }
  void SetNewPassword(const CString& text) { m_newPassword = text; }

  void DrawContent(CDC* dc) override;

 protected:
  CSize InitialSize() const override { return CSize(474, 380); }
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  void Apply();
  void PlaceControls();

  CBMPButton m_ok, m_cancel, m_apply, m_sysSettings, m_changeAvatar;
  CHeaderDlg m_picker;
  CBitmapEx m_avatar;
  void LoadAvatar();
  COptionList m_list;
  CProfilePage m_profile{*this};
  CPwdsafePage m_password{*this};
  CPrivatePage m_privacy{*this};
  CBitmapEx m_flag;
  TUserData m_user;
  CString m_newPassword;
  PersonalSettingsEdit* m_edit = nullptr;
  HWND m_lobby = nullptr;
};
