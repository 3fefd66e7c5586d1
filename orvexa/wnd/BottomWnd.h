// The room's bottom bar (layout slot 22): shop, daily sign-in and bag
// buttons opening the site's pages in a web dialog; and the point exchange
// dialog that turns points into coins.
#pragma once

#include <memory>

#include "BMPButton.h"
#include "BaseDlg.h"
#include "RoomOwner.h"
#include "RoomPanels.h"

#include <platform/window.h>

class CHtmlCtrl;

// A site page in a room dialog (caption, size and address given by its
// opener): a web view inside the dialog's frame, `top` pixels below its top.
// The prize pool's boxes use it; the bottom bar's pages are the store
// dialog below.
class CPropsWebDlg : public CBaseDlg {
 public:
  explicit CPropsWebDlg(CWnd* parent, int top = 33, bool hideScrollBars = false);
  ~CPropsWebDlg() override;
  void Navigate(const CString& url);
  const CString& Url() const { return m_url; }
  CHtmlCtrl* View() const { return m_view.get(); }

 protected:
  CPropsWebDlg(CWnd* parent, int width, int height, int top, bool hideScrollBars);
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  // Where the view lies in a client area of cx x cy.
  virtual CRect ViewRect(int cx, int cy) const { return CRect(3, m_top, cx - 3, cy - 3); }

 private:
  std::unique_ptr<CHtmlCtrl> m_view;
  CString m_url;
  int m_top;
  bool m_hideScrollBars;
};

// The shop and the daily sign-in (600 x 400 until the bottom bar sizes it
// to its site value): the page without scroll bars, 2 pixels in from the
// sides and the bottom, below the caption.
class CStoreDlg : public CPropsWebDlg {
 public:
  explicit CStoreDlg(CWnd* parent) : CPropsWebDlg(parent, 600, 400, 33, true) {}

 protected:
  CRect ViewRect(int cx, int cy) const override { return CRect(2, 33, cx - 2, cy - 2); }
};

class CBottomWnd : public CWnd, public IRoomOwner, public ILayoutKindAware {
 public:
  static constexpr UINT kShop = 2500;
  static constexpr UINT kSignIn = 2501;
  static constexpr UINT kBag = 2502;

  CBottomWnd();
  ~CBottomWnd() override;
  void SetLayoutKind(int kind) override { m_kind = kind; }
  int GetLayoutKind() const override { return m_kind; }

  // Replaces the current web dialog by a new one.
  CStoreDlg* OpenWebDialog();
  CStoreDlg* WebDialog() const { return m_dialog.get(); }
  // A button's command (also for tests).
  void Command(UINT id);
  // The page address of a command from a site value, empty when the value
  // has fewer than three parts; width and height out.
  static CString PageUrl(UINT id, const CString& siteValue, const CString& sessionId, unsigned roomId, int* width,
                         int* height);

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  int m_kind = 0;
  std::unique_ptr<CStoreDlg> m_dialog;
  CBMPButton m_shop;
  CBMPButton m_sign;
  CBMPButton m_bag;
};

// The point exchange: an amount of points of at least 1000, digits only.
class CChargeDlg : public CBaseDlg {
 public:
  static constexpr UINT kAmountEdit = 2401;
  static constexpr UINT kExchange = 2402;
  static constexpr UINT kCancel = 2403;

  CChargeDlg();
  ~CChargeDlg() override;
  void SetPoints(std::int64_t points, HWND notify);
  const CString& Note() const { return m_note; }
  // The exchange button: sends a valid amount, else shows why not.
  void Exchange();
  void SetAmountText(const CString& text);
  // The check of an amount: 0 valid, 10374 below 1000, 10375 not digits.
  static int CheckAmount(const CString& text);

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void DrawBody(CDC* dc, RECT* rect) override;
  void OnEnterKey() override { Exchange(); }

 private:
  std::int64_t m_points = 0;
  HWND m_notify = nullptr;
  CEdit m_amount;
  CBMPButton m_exchange;
  CBMPButton m_cancel;
  CString m_rate = L"兑换率为10%";
  CString m_note;
};
