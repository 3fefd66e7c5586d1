// The room's small web windows: the level pop-up, the egg-smash lottery,
// the red packet, the room-picture upload and the customer rating (the
// shop is the bottom bar's own store dialog). Each holds one web view of
// the service's page; what a page asks of its window comes as a page
// command.
#pragma once

#include <memory>
#include <optional>

#include <wnd/BaseDlg.h>

class CHtmlCtrl;

namespace games {

// The level information pop-up: a bare top-most window that hides once the
// cursor has left it.
class CGradeInfoPage : public CWnd {
 public:
  static constexpr UINT_PTR kHideTimer = 1;
  CGradeInfoPage();
  ~CGradeInfoPage() override;
  BOOL Create(const RECT& rect);
  void Navigate(const CString& url);
  void StartHideTimer();
  CHtmlCtrl* View() const { return m_view.get(); }
  // One tick of the hide timer (also for tests).
  void OnHideTick();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }

 private:
  std::unique_ptr<CHtmlCtrl> m_view;
};

// A skinned dialog with one web view placed by `Place`.
class CWebViewDlg : public CBaseDlg {
 public:
  CWebViewDlg(CWnd* parent, int width, int height, const CString& caption, bool plainView);
  ~CWebViewDlg() override;
  void SetUrl(const CString& url) { m_url = url; }
  const CString& Url() const { return m_url; }
  void Navigate(const CString& url);
  CHtmlCtrl* View() const { return m_view.get(); }
  // The receiver of the view's page commands (the dialog itself by default).
  void SetCommandOwner(HWND owner) { m_commandOwner = owner; }

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnClose() override { ShowWindow(SW_HIDE); }
  // Where the view lies in the client and its control id: each dialog's own.
  virtual CRect Place(int cx, int cy) const = 0;
  virtual UINT ViewId() const = 0;

  std::unique_ptr<CHtmlCtrl> m_view;
  CString m_url;
  HWND m_commandOwner = nullptr;
  bool m_plain;
};

// The egg-smash lottery ("砸金蛋"), 550 x 250; closing destroys its window.
class CLotteryDlg : public CWebViewDlg {
 public:
  explicit CLotteryDlg(CWnd* parent) : CWebViewDlg(parent, 550, 250, L"砸金蛋", false) {}

 protected:
  CRect Place(int cx, int cy) const override { return CRect(1, 32, cx - 1, cy - 1); }
  UINT ViewId() const override { return 1; }
  void OnClose() override { DestroyWindow(); }
};

// The red packet: 350 x 400, or 300 x 200 with an owner window, which then
// takes the page's commands.
class CRedPacketDlg : public CWebViewDlg {
 public:
  explicit CRedPacketDlg(CWnd* parent) : CWebViewDlg(parent, 350, 400, L"", true) {}
  CRedPacketDlg(CWnd* parent, HWND owner) : CWebViewDlg(parent, 300, 200, L"", true) { SetCommandOwner(owner); }

 protected:
  CRect Place(int cx, int cy) const override { return CRect(2, 33, cx - 2, cy - 2); }
  UINT ViewId() const override { return 1; }
};

// The room-picture upload; its page closes it with "close=1".
class CUploadRoomPicDlg : public CWebViewDlg {
 public:
  explicit CUploadRoomPicDlg(CWnd* parent) : CWebViewDlg(parent, 410, 380, L"上传房间图片", false) {}
  void SetNotifyWnd(HWND notify) { m_notify = notify; }

 protected:
  CRect Place(int cx, int cy) const override { return CRect(5, 33, cx - 5, cy - 2); }
  UINT ViewId() const override { return 4001; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HWND m_notify = nullptr;
};

// The customer rating ("客户评价"); its page closes it with "closewnd=ok".
class CVoteScore : public CWebViewDlg {
 public:
  CVoteScore(CWnd* parent, const CString& url) : CWebViewDlg(parent, 330, 420, L"客户评价", false) { SetUrl(url); }

 protected:
  BOOL OnInitDialog() override;
  CRect Place(int, int) const override { return CRect(1, 32, 1 + 326, 32 + 384); }
  UINT ViewId() const override { return 0; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The room toolbar's web pages: a site value "url;width;height" opened in
// the red-packet or the interactive-games slot (each holds one dialog).
struct ToolPageSpec {
  CString url;
  int width = 0;
  int height = 0;
};
// Fewer than three fields: none. A width or height that is not a number is 0.
std::optional<ToolPageSpec> ParseToolPageValue(const CString& value);
// A red-packet page's place: centred over its parent's window (the toolbar,
// a band 30 pixels high), then moved into the screen's work area so that a
// page opened from a toolbar low on the screen does not run off its bottom.
CRect CentredToolPagePlace(const RECT& parent, int width, int height, const RECT& workArea);

}  // namespace games
