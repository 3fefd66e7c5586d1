// The balloon tooltip of the room's input toolbar: hover tips over
// registered tools (shown after the pointer rests 500 ms, gone after 5 s or
// at the next relayed move, click, wheel or key) and notices shown at once
// at a point until something takes them down. Texts are always shown as
// plain text: nothing in them is read as markup, so a text from outside
// cannot run script, load a picture or reach the network. The rules live in
// tips::ToolTipRules, the placement in tips::PlaceBalloon.
#pragma once

#include <functional>

#include <platform/window.h>

#include "TipLogic.h"

class QLabel;

class CPPToolTip : public CWnd {
 public:
  using Clock = std::function<long long()>;

  CPPToolTip();
  ~CPPToolTip() override;

  BOOL Create(CWnd* parent);
  void AddTool(CWnd* window, const CString& text, const RECT* rect = nullptr, UINT id = 0);
  void SetToolRect(CWnd* window, UINT id, const RECT& rect);
  void RelayEvent(MSG* msg);
  void ShowNotice(POINT screen, const CString& text);
  void HideTooltip();
  // Lets the rules see the time now (the tip's timer does it every 50 ms).
  void Poll();

  // Milliseconds; tests hand in their own clock.
  void SetClock(Clock clock) { m_clock = std::move(clock); }
  const tips::ToolTipRules& Rules() const { return m_rules; }
  bool IsTipVisible() const;
  // The text label of the balloon (plain text only).
  QLabel* TextLabel() const { return m_pLabel; }
  const tips::PpPlacement& Placement() const { return m_placement; }

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  // Gone with its owner (the bag closed, the room's tab left): the tip on
  // screen is over and does not come back with the owner.
  void OnShowWindow(BOOL show, UINT status) override;

 private:
  void Sync();
  long long Now() const;
  // The pointer is over the area of the tool whose tip waits.
  bool PointerOnPendingTool() const;

  tips::ToolTipRules m_rules;
  tips::PpPlacement m_placement{};
  POINT m_origin{0, 0};  // where the window was put, in screen coordinates
  Clock m_clock;
  QLabel* m_pLabel = nullptr;
  bool m_bTimer = false;
  bool m_heldUnderPopup = false;  // the waiting tip was held by an open pop-up
};
