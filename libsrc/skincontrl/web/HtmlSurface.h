// The surface a CHtmlCtrl draws its document on.
//
// The control keeps the logic (page commands, owner messages, settings); a
// surface shows the document. The web surface is a QtWebEngine view with our
// own page template; the headless surface keeps the document as a list of
// lines, so the HTML a window builds can be checked without a web engine.
#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

class QWidget;

namespace skin::web {

// The message that sets an element's attribute (see PostScriptMessage).
inline constexpr char kDomAccessMessage[] = "DomAccess.Message";

struct NavigationRequest {
  QUrl url;
  // The top document of the page that asked (for a redirect, the address
  // redirected); empty when unknown.
  QUrl initiator;
  // The documents that frames inside that page have loaded. The web engine
  // does not say which frame starts a navigation (a frame can navigate
  // itself, its siblings or the top page), so a navigation counts as made
  // by any of them.
  QList<QUrl> frames;
  bool byHost = false;  // the program's own Navigate call
  bool mainFrame = true;
  bool newWindow = false;  // a link that asked for a window of its own
  bool linkClicked = false;
};

// What the surface reports to its control. Every callback is optional.
struct SurfaceEvents {
  // True lets the navigation proceed.
  std::function<bool(const NavigationRequest&)> navigation;
  // A document (not our own chat document) finished loading.
  std::function<void(const QUrl& url, bool ok)> loaded;
  // Right click on a link of the page at `page`, whose frames hold `frames`
  // (as in NavigationRequest).
  std::function<void(const QUrl& link, const QUrl& page, const QList<QUrl>& frames)> linkMenu;
  // Whether the browser menu is kept away where no selection or edit field is.
  std::function<bool()> suppressMenu;
  // Whether no browser menu is shown at all, not even over a selection.
  std::function<bool()> noMenu;
  // Whether the page at `page`, whose frames hold `frames`, is one of ours:
  // only such a page reaches the script bridge (tiny.sendMessage and the
  // messages and attribute changes the program sends to the page). Unset,
  // no page does.
  std::function<bool(const QUrl& page, const QList<QUrl>& frames)> ownPage;
  // A page of ours sent a message with at least one argument: argv[0] is
  // the name, then each argument as text (a boolean as 0 or 1, a number in
  // decimal, a string itself, anything else empty).
  std::function<void(const QString& name, const QStringList& argv)> scriptMessage;
};

// Settings of a fresh chat document.
struct DocumentOptions {
  int maxRows = 0;     // > 0: the row table keeps at most this many rows
  int maxLines = 0;    // > 0: at most this many written lines are kept
  QString background;  // "#rrggbb", empty for the template's own
  bool hideScrollBar = false;
  // Style rules of the view's owner for its own templates (never outside
  // text): the page puts them into a style element of its head, apart from
  // the appended markup, whose style elements the sanitizer still drops.
  QString styleSheet;
};

class IHtmlSurface {
 public:
  virtual ~IHtmlSurface() = default;

  // The widget of the control's window: a kernel widget, so the window's
  // messages reach the control's window procedure.
  virtual QWidget* CreateWidget(QWidget* parent) = 0;
  virtual void SetEvents(SurfaceEvents events) = 0;

  virtual void Navigate(const QUrl& url) = 0;
  // Empties the document: a fresh chat document with these settings.
  virtual void OpenDocument(const DocumentOptions& options) = 0;
  // Whether the chat document is the one shown (appends go nowhere else).
  virtual bool HasDocument() const = 0;
  virtual QUrl Url() const = 0;

  // Adds markup to the end of the document, as a written line or as a row
  // of the row table. The markup never runs script.
  virtual void Append(const QString& html, bool asRow) = 0;
  virtual void ScrollToBottom() = 0;
  virtual void ScrollByHeight() = 0;
  virtual void HideScrollBar() = 0;
  virtual void SetBackground(const QString& colour) = 0;
  virtual void CopySelection() = 0;
  // The body's markup; the callback may run later (the web engine answers
  // asynchronously).
  virtual void QueryBodyHtml(std::function<void(const QString&)> done) = 0;
  // The whole document of the top frame as markup, of any page (the
  // program reads it; nothing is given to the page). Asynchronous too.
  virtual void QueryPageSource(std::function<void(const QString&)> done) = 0;

  // Script bridge, for a page of ours only (SurfaceEvents::ownPage); with
  // any other page these do nothing.
  // Calls the page's callback set with tiny.setMessageCallback(name, f) as
  // f(name, args); args holds booleans, numbers, strings and lists. The
  // message kDomAccessMessage with three strings (element id, attribute,
  // value) is SetElementAttribute instead.
  virtual void PostScriptMessage(const QString& name, const QVariantList& args) = 0;
  // Sets one attribute of the element with this id, when there is one.
  virtual void SetElementAttribute(const QString& id, const QString& attribute, const QString& value) = 0;
};

using SurfaceFactory = std::function<std::unique_ptr<IHtmlSurface>()>;

// The QtWebEngine surface.
std::unique_ptr<IHtmlSurface> MakeWebSurface();

// A surface without web engine: keeps written lines and rows in memory and
// answers synchronously. Click() simulates a click on a link of the shown
// page.
class HeadlessHtmlSurface : public IHtmlSurface {
 public:
  QWidget* CreateWidget(QWidget* parent) override;
  void SetEvents(SurfaceEvents events) override { m_events = std::move(events); }
  void Navigate(const QUrl& url) override;
  void OpenDocument(const DocumentOptions& options) override;
  bool HasDocument() const override { return m_document; }
  QUrl Url() const override { return m_url; }
  void Append(const QString& html, bool asRow) override;
  void ScrollToBottom() override { ++m_scrolls; }
  void ScrollByHeight() override { ++m_scrolls; }
  void HideScrollBar() override { m_scrollBarHidden = true; }
  void SetBackground(const QString& colour) override { m_background = colour; }
  void CopySelection() override {}
  void QueryBodyHtml(std::function<void(const QString&)> done) override;
  void QueryPageSource(std::function<void(const QString&)> done) override;
  // Its lines run no script: nothing to send to.
  void PostScriptMessage(const QString&, const QVariantList&) override {}
  void SetElementAttribute(const QString&, const QString&, const QString&) override {}

  // Returns whether the navigation proceeded.
  bool Click(const QUrl& link);
  void RightClick(const QUrl& link);

  const QStringList& Lines() const { return m_lines; }
  const QStringList& Rows() const { return m_rows; }
  const QString& Background() const { return m_background; }
  const DocumentOptions& Options() const { return m_options; }
  bool ScrollBarHidden() const { return m_scrollBarHidden; }
  int Scrolls() const { return m_scrolls; }

 private:
  void Load(const QUrl& url);

  SurfaceEvents m_events;
  DocumentOptions m_options;
  QUrl m_url;
  bool m_document = false;
  QStringList m_lines;
  QStringList m_rows;
  QString m_background;
  bool m_scrollBarHidden = false;
  int m_scrolls = 0;
};

}  // namespace skin::web
