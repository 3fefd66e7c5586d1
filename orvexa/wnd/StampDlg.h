// The stamp picker (tabs of stamp groups over a grid of stamp pictures) and
// the clear confirmation. The room owns one of each and sends what they ask.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "BMPButton.h"
#include "BaseDlg.h"
#include "BitmapEx.h"
#include "PPToolTip.h"
#include "RoomOwner.h"
#include "TabRow.h"
#include "props/StampMgr.h"

#include <platform/window.h>

// The grid of one stamp group: cells of 75 x 48, the catalogue picture
// centred 8 pixels below a cell's top.
class CStampPage : public CWnd {
 public:
  static constexpr int kCellWidth = 75;
  static constexpr int kCellHeight = 48;
  static constexpr UINT kClickMessage = WM_USER + 329;

  void SetStamps(std::vector<props::StampInfo> stamps);
  const std::vector<props::StampInfo>& Stamps() const { return m_stamps; }
  // The cell under a client point, -1 outside any stamp.
  int HitTest(POINT point) const;
  // "%s(%s)，价格：%d%s，%s" of a stamp.
  static CString TipText(const props::StampInfo& stamp);
  // The stamp clicked last (read by the picker while handling the post).
  const props::StampInfo* Clicked() const;

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

 private:
  std::vector<props::StampInfo> m_stamps;
  int m_hover = -1;
  int m_clicked = -1;
  CString m_tip;
  CPPToolTip m_tooltip;
};

class CStampDlg : public CBaseDlg, public IRoomOwner {
 public:
  static constexpr UINT kFirstTab = 7400;
  static constexpr UINT kPageId = 7410;
  static constexpr UINT kStayOpenButton = 1224;

  CStampDlg();
  ~CStampDlg() override;
  void SetTarget(std::int64_t userId) { m_target = userId; }
  std::int64_t Target() const { return m_target; }
  int TabCount() const { return m_tabs.Count(); }
  const CString& ShownGroup() const { return m_group; }
  bool StaysOpen() const { return m_stayOpen != 0; }
  CStampPage& Page() { return m_page; }
  // Tab i pressed (the group key "i+1").
  void SelectTab(int index);
  // The page reported a click on a stamp.
  void StampClicked(const props::StampInfo& stamp);

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawBody(CDC* dc, RECT* rect) override;

 private:
  void ToggleStayOpen();

  CTabRow m_tabs;
  CStampPage m_page;
  CBMPButton m_stayOpenButton;
  int m_stayOpen = 1;
  std::int64_t m_target = 0;
  CString m_group = L"-1";
  CBitmapEx m_tabBand;  // pooled: the gift history draws it too
  CPPToolTip m_tip;
};

class CCleanStampDlg : public CBaseDlg, public IRoomOwner {
 public:
  static constexpr UINT kOk = 7501;
  static constexpr UINT kCancel = 7502;
  CCleanStampDlg();
  void SetPrice(int price) { m_price = price; }
  int Price() const { return m_price; }
  void Confirm();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void DrawBody(CDC* dc, RECT* rect) override;
  void OnEnterKey() override { Confirm(); }

 private:
  int m_price = 0;
  CBMPButton m_ok;
  CBMPButton m_cancel;
};
