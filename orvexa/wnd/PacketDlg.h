// The bag's windows: the bag dialog (one tab per item category over a grid
// page of twelve items, and the own coins), the use-item dialog (on whom a
// stamp from the bag is put) and the prize-pool dialog (the service's page
// for treasure boxes). The room owns at most one of each.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "BMPButton.h"
#include "BaseDlg.h"
#include "BottomWnd.h"
#include "ComBoxEx.h"
#include "PPToolTip.h"
#include "PromptEdit.h"
#include "RoomOwner.h"
#include "TabRow.h"
#include "props/PacketMgr.h"

#include <platform/window.h>

// The grid: cells of 97 x 97 on 388 x 320 (four by three).
class CPacketPage : public CWnd {
 public:
  void SetItems(const std::vector<props::BagItem>* items, int category);
  int Category() const { return m_category; }
  int HitTest(POINT point) const;
  void SetCellSize(int size) { m_cell = size; }
  // The tip of an item ("名称: %s(%s)\n数量: %d\n鼠标双击使用" for stamps).
  static CString TipText(const props::BagItem& item);
  // A double click on an item (also for tests): posts the use to the parent.
  void UseItem(int index);
  // The cell under the pointer (-1 none) and the tip (tests).
  int HoverIndex() const { return m_hover; }
  CPPToolTip& Tip() { return m_tooltip; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;

 private:
  const std::vector<props::BagItem>* m_items = nullptr;
  int m_category = 0;
  int m_cell = 75;
  int m_hover = -1;
  bool m_trackingLeave = false;
  CPPToolTip m_tooltip;
};

class CPacketDlg : public CBaseDlg, public IRoomOwner {
 public:
  static constexpr UINT kPrevious = 1800;
  static constexpr UINT kNext = 1801;
  static constexpr UINT kRecharge = 1802;
  static constexpr UINT kFirstTab = 1810;
  static constexpr int kPerPage = 12;

  CPacketDlg();
  ~CPacketDlg() override;
  void SetCoins(std::int64_t coins) { m_coins = coins; }
  std::int64_t Coins() const { return m_coins; }

  void RebuildTabs();
  void AddTab(int category);
  void ShowCategory(int category);
  void SelectTab(int index);
  void PreviousPage();
  void NextPage();

  int CurrentCategory() const { return m_category; }
  int CurrentPage() const { return m_page; }
  int PageCount() const { return m_pageCount; }
  int TabCount() const { return m_tabs.Count(); }
  const std::vector<int>& Categories() const { return m_categories; }
  const std::vector<props::BagItem>& PageItems() const { return m_pageItems; }
  bool PreviousEnabled() const;
  bool NextEnabled() const;
  CPacketPage& Grid() { return m_grid; }

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawBody(CDC* dc, RECT* rect) override;

 private:
  void FillPage();

  std::int64_t m_coins = 0;
  int m_page = 1;
  int m_pageCount = 1;
  std::vector<int> m_categories;
  int m_category = 0;
  std::vector<props::BagItem> m_pageItems;
  CTabRow m_tabs;
  CPacketPage m_grid;
  CBMPButton m_previous;
  CBMPButton m_next;
  CBMPButton m_recharge;
};

class CPacketSendDlg : public CBaseDlg, public IRoomOwner {
 public:
  static constexpr UINT kOk = 1900;
  static constexpr UINT kCancel = 1901;
  static constexpr UINT kTargetEdit = 1902;
  static constexpr UINT kCountBox = 1903;

  CPacketSendDlg(const props::BagItem& item, const CString& name);
  ~CPacketSendDlg() override;
  const props::BagItem& Item() const { return m_item; }
  const CString& ItemName() const { return m_name; }
  void SetTarget(std::int64_t userId);
  std::int64_t GetTarget() const;
  void Confirm();
  CPromptEdit& TargetEdit() { return m_target; }

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void DrawBody(CDC* dc, RECT* rect) override;
  void OnEnterKey() override { Confirm(); }

 private:
  props::BagItem m_item;
  CString m_name;
  std::int64_t m_targetId = 0;
  CBMPButton m_ok;
  CBMPButton m_cancel;
  CPromptEdit m_target;
  CComBoxEx m_count;
};

// The prize pool: the service's page in a view without scroll bars.
class COpenBoxDlg : public CPropsWebDlg {
 public:
  COpenBoxDlg();
  void SetPageUrl(const CString& url) { m_url = url; }
  const CString& PageUrl() const { return m_url; }
  void Navigate();

 private:
  CString m_url;
};
