// The panels of one room layout: the factory that makes them for the
// layout's room style and the store that keeps them by slot number, hands
// them the room, deletes them and routes chat lines between the panes.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "RoomOwner.h"
#include "RoomPanels.h"

#include <platform/window.h>

class IMemberPanel;

// Where a chat line goes after the chat view (which takes every line).
enum class RouteTarget { None, PublicView, SecondaryPane, WebPage };
// The routing table: by line type and the two-window mode; type 14 goes to
// the web page only in the H2 layout (webPageForType14).
RouteTarget RouteChatLineTarget(int type, bool twoWindowMode, bool webPageForType14);

class UIFactory {
 public:
  // style: the room style 0..5 whose factory this is.
  UIFactory(int style, CWnd* layoutWnd);
  virtual ~UIFactory() = default;

  int GetVideoWndCount() const;
  // Layout kind written into the panels (0 for the game room).
  int GetLayoutKind() const;
  int GetStyle() const { return m_style; }
  // Whether this factory makes the panel of a slot.
  bool Creates(int slot) const;
  // Makes the panel of a slot (its creator or a placeholder) and its window
  // as a child of the layout window; null when the factory does not make it.
  // The panel is returned even when its window could not be made.
  CWnd* CreatePanel(int slot);

  int m_panelCounter = 0;

 private:
  int m_style;
  CWnd* m_layoutWnd;
};

class UIStore : public IRoomOwner {
 public:
  explicit UIStore(std::unique_ptr<UIFactory> factory);
  ~UIStore() override;
  UIStore(const UIStore&) = delete;
  UIStore& operator=(const UIStore&) = delete;

  // Creates and wires every panel; once, from the layout's WM_CREATE.
  void CreatePanels();
  // The panel of a slot (5..22); null when the factory made none.
  CWnd* GetPanel(int slot) const;
  // A panel that exists and has a window, else null.
  CWnd* GetLivePanel(int slot) const;
  CWnd* GetVideoWnd(int index) const;
  int GetVideoCount() const { return static_cast<int>(m_videos.size()); }
  UIFactory* GetFactory() const { return m_factory.get(); }
  IMemberPanel* GetMemberPanel() const;

  // One chat line to its panes: the chat view always, then the target of
  // the routing table.
  void RouteChatLine(const CString& html, int type, BOOL hidden);

 private:
  std::unique_ptr<UIFactory> m_factory;
  std::array<std::unique_ptr<CWnd>, kSlotCount> m_panels;
  std::vector<std::unique_ptr<CWnd>> m_videos;
};
