// The chat panels as the line delivery sees them, and the panes inside them.
//
// A pane is one web view holding a chat document; the panel models below
// (public view, secondary pane, chat view) keep the counters, resets and
// heads and write through `IHtmlPane`, which the widgets implement over a
// CHtmlCtrl and tests over a recording pane.
#pragma once

#include <functional>

#include <platform/cstring.h>
#include <platform/types.h>

namespace chat {

class IHtmlPane {
 public:
  virtual ~IHtmlPane() = default;
  virtual bool HasWindow() const = 0;
  virtual bool IsVisible() const = 0;
  virtual void Show(bool show) = 0;
  virtual void Write(const CString& html) = 0;
  virtual void Clear() = 0;
  virtual void Enable(bool enable) = 0;
  virtual void ScrollToBottom() = 0;
  virtual bool AutoScroll() const = 0;
  virtual void SetAutoScroll(bool on) = 0;
  // What WM_ROOM_REENABLE carries for this pane.
  virtual WPARAM Handle() const = 0;
};

// Writes one line: the write, then the scroll to the end when the pane
// scrolls and the room is on screen.
void WriteLine(IHtmlPane& pane, const CString& html, bool hidden);

// Posts a message to the panel's owner (the room window); empty: no owner.
using OwnerPost = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;

class IPublicView {
 public:
  virtual ~IPublicView() = default;
  virtual void AppendPublic(const CString& html, int type, bool hidden) = 0;
  virtual void AppendGift(const CString& html) = 0;
};

class ISecondaryPane {
 public:
  virtual ~ISecondaryPane() = default;
  virtual void AppendHtml(const CString& html, int type, bool hidden) = 0;
};

class IChatView {
 public:
  virtual ~IChatView() = default;
  virtual void AppendHtml(const CString& html, int type, bool hidden) = 0;
};

// The horn strip (its own Part belongs to the horn work); the delivery uses
// only these.
class IHornStrip {
 public:
  virtual ~IHornStrip() = default;
  // Disable the view, clear it and write the strip's page head.
  virtual void ResetPage() = 0;
  // Write the line, scroll when the strip scrolls, hide the scroll bar when
  // the strip has none.
  virtual void WriteLine(const CString& html) = 0;
  virtual WPARAM Handle() const = 0;
};

// The panels of a room (the panel store's slots 7, 16, 17, 18); null for a
// panel the layout did not create or whose window is gone.
class IChatPanels {
 public:
  virtual ~IChatPanels() = default;
  virtual IPublicView* PublicView() = 0;
  virtual ISecondaryPane* SecondaryPane() = 0;
  virtual IChatView* ChatView() = 0;
  virtual IHornStrip* HornStrip() = 0;
  // The panel store's routing; the default is RouteChatLineDefault.
  virtual void RouteChatLine(const CString& html, int type, bool hidden, bool twoWindowMode);
  // Type 14 in the H2 layout goes to the room's web page (slot 20) when it
  // has one: return true when the line was taken.
  virtual bool AppendToWebPage(const CString& html, bool hidden) = 0;
};

// Where a routed line goes by type and mode.
enum class RouteTarget { Dropped, PublicView, SecondaryPane, WebPageOrSecondary };
RouteTarget RouteOf(int type, bool twoWindowMode);
void RouteChatLineDefault(IChatPanels& panels, const CString& html, int type, bool hidden, bool twoWindowMode);

}  // namespace chat
