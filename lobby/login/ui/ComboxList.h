// The login dialog's account box: an edit with the prompt "请输入帐号", a
// drop button, and a pop-up list of the saved accounts (48-pixel rows with
// the head picture; the row under the mouse shows the nickname, the account
// and a delete mark). Changes, picks and delete requests go to the parent
// as WM_LOGIN_ACCOUNT (login/LoginDlgLogic.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <platform/image.h>
#include <platform/window.h>

#include "BMPButton.h"
#include "BitmapEx.h"
#include "PromptEdit.h"
#include "SkinList.h"
#include "login/ui/ContainerWnd.h"

struct AccountListItem {
  std::wstring displayName;
  std::wstring account;
  std::wstring password;
  std::wstring headPath;
  std::unique_ptr<platform::Picture> image;  // loaded on the row's first paint
};

class CComListPage : public CSkinList {
 public:
  CComListPage();
  ~CComListPage() override;

  // Adds a row at the end, after removing an older row of the same account.
  void AddAccount(AccountListItem item);
  // Removes the first row with this account; re-lays out in any case.
  void DeleteAccount(const std::wstring& account);
  const std::vector<std::unique_ptr<AccountListItem>>& Rows() const { return m_rows; }
  int HoverRow() const { return m_nHover; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void DrawItem(CDC* dc, int index, RECT* itemRect) override;
  void DrawBackground(CDC* dc) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnDestroy() override;

 private:
  int m_nHover = 0;
  std::vector<std::unique_ptr<AccountListItem>> m_rows;
  CBitmapEx m_bmpFocus;
  CBitmapEx m_bmpClose;
};

class CComListDlg : public CDialog {
 public:
  CComListDlg();
  HWND m_hOwner = nullptr;
  CComListPage& List() { return m_list; }

 protected:
  DWORD DialogStyle() const override { return WS_POPUP; }
  CSize InitialSize() const override { return CSize(199, 100); }
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnOK() override {}
  void OnCancel() override { ShowWindow(SW_HIDE); }

 private:
  CComListPage m_list;
};

class CComboxList : public CContainerWnd {
 public:
  static constexpr UINT kDropButtonId = 10001;
  static constexpr UINT kEditId = 10002;

  CString GetAccountText() const;
  void SetAccountText(const CString& text);
  // Posts WM_LOGIN_ACCOUNT 2 without rows, else shows the first row's account.
  void SelectFirstAccount();
  CComListPage& List() { return m_drop.List(); }
  CPromptEdit& Edit() { return m_edit; }
  CBMPButton& DropButton() { return m_btnDrop; }
  CComListDlg& DropDown() { return m_drop; }
  void EnableInput(BOOL enable);
  // The drop button's action: open under the box, or shrink to zero height
  // when open.
  void ToggleDropDown();

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;

 private:
  // Code 2 goes without an account; the others with a copy of it.
  void PostToParent(WPARAM code, const std::wstring* account);

  CBMPButton m_btnDrop;
  CPromptEdit m_edit;
  CComListDlg m_drop;
};
