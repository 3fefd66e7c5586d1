// CHtmlCtrl: the client's web view, a child control that shows either a page
// of the service or a chat document the program writes line by line.
//
// Page commands: a page of our own (our chat document, the service's web
// domain, local files of the installation) talks to the client by navigating
// to special addresses ("qnp://...", or a query such as "?userid=7&"). The
// view turns them into WM_HTML_COMMAND posted to its owner window (its
// parent when no owner is set). Every command that carries text carries its
// own copy, a CString the receiver takes with
//   std::unique_ptr<CString> text = platform::TakePayload<CString>(lParam);
// (untaken or undelivered copies are freed by the message queue). Pages of
// any other origin get no commands: their navigations are ordinary ones. A
// page that has loaded a frame of any other origin gets none either, until
// it is left: the web engine does not tell which frame starts a navigation
// (a frame may navigate itself, a sibling or the top page, or be redirected
// by its server), so every navigation of such a page counts as possibly the
// foreign frame's. Links inside a chat
// document never replace it: web links open in the user's browser.
//
// Chat documents: ClearDocument starts a fresh one from our own page
// template; AppendHtml adds markup (never script, no box placed outside its
// line, and pictures only from the installation's folders and the site's
// servers: it is sanitized by the template), as a written line or, in row
// mode, as a row of a table bounded to m_nMaxRowCount rows. Appends of one
// event-loop turn reach the page together.
//
// Call RegisterHtmlSchemes() in main() before the application object exists.
#pragma once

#include <functional>
#include <memory>

#include <platform/window.h>

#include "web/HtmlSurface.h"

// Messages to the owner window.
constexpr UINT WM_HTML_COMMAND = WM_USER + 30;   // wParam: page command code; lParam: owned CString* or 0
constexpr UINT WM_HTML_LINKMENU = WM_USER + 31;  // wParam: 0 "userid=", 1 "broomid="; lParam: owned CString*
constexpr UINT WM_HTML_LOADED = WM_USER + 32;    // wParam: the CHtmlCtrl*; lParam: its user value
// A page failed to load (registered message "MorviaHtmlLoadFailed"); wParam
// the CHtmlCtrl*, lParam its user value. The failure is logged too.
UINT GetHtmlLoadFailedMessage();

// Host flags a view reports for its pages.
constexpr DWORD DOCHOSTUIFLAG_NO3DBORDER = 0x4;
constexpr DWORD DOCHOSTUIFLAG_SCROLL_NO = 0x8;

#ifndef ID_EDIT_COPY
constexpr UINT ID_EDIT_COPY = 0xE122;
#endif

// The start-up step for the view's URL schemes ("qnv" for our own documents,
// "qnp" for commands), called before the application object is created. The
// schemes themselves are registered by the web view module when the first
// web view loads it, before the engine starts; the step leaves the engine
// unloaded.
void RegisterHtmlSchemes();

struct HtmlCommandEntry {
  const wchar_t* name;  // null ends the table
  int id;
};

class CHtmlCtrl : public CWnd {
 public:
  CHtmlCtrl();
  ~CHtmlCtrl() override;

  // A child control: no class, no name.
  virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      void* context = nullptr);
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return Create(nullptr, nullptr, style, rect, parent, id);
  }

  // ---- settings (plain members, set by owners) ----
  BOOL m_bEnableCommands = TRUE;  // FALSE: every navigation proceeds, nothing is posted
  BOOL m_bSuppressMenu = TRUE;    // no browser menu except over selections and edit fields
  BOOL m_bNoMenu = FALSE;         // no browser menu anywhere, selections and edit fields too
  BOOL m_bHideScrollBar = FALSE;  // set before creation
  BOOL m_bAutoScroll = FALSE;     // scroll to the end after appends and loads
  const HtmlCommandEntry* m_pCommandTable = nullptr;
  CString m_strCommandText;  // the last command text taken from an address
  LPARAM m_lUserValue = 0;   // passed back with WM_HTML_LOADED
  // Owners that hook the browser window set this to FALSE; the web engine
  // has no such window to hook, so the next append or load just sets it
  // back to TRUE.
  BOOL m_bHookInstalled = TRUE;
  BOOL m_bRowScriptReady = FALSE;
  int m_nMaxRowCount = 0;  // > 0: row mode with at most this many rows
  int m_nMaxLines = 0;     // > 0: keep only the last this many written lines
  // The owner's style rules for its own line templates, applied by the next
  // ClearDocument (or "about:blank"). Only the program's own text: appended
  // markup can never bring style elements.
  CString m_strStyleSheet;

  // The receiver of the view's messages; the parent when none is set.
  void SetOwner(CWnd* owner) { m_hOwner = owner ? owner->GetSafeHwnd() : nullptr; }
  void SetOwner(HWND owner) { m_hOwner = owner; }
  HWND GetOwnerHwnd() const { return m_hOwner; }

  // Posts WM_COMMAND (id, 0) to the parent for every table entry whose name
  // equals `name` (ignoring case), in table order.
  virtual void OnNamedCommand(const wchar_t* name);

  // ---- content ----
  // "about:blank" opens an empty chat document.
  void Navigate(LPCWSTR url);
  void WriteHtml(const CString& html);
  void AppendHtml(const CString& html, BOOL noScroll = FALSE, BOOL useRowScript = FALSE);
  void AppendRow(const CString& html);
  void WriteRowScript();
  void ClearDocument();
  void ScrollToBottom();
  void ScrollByHeight();
  void HideScrollBar();
  void SetBkColor(COLORREF colour);
  // The body's markup, handed to `done` once the web engine answers
  // (possibly before this returns). It includes every append made before
  // the call; empty when there is no document. `done` is not called when
  // the view goes first.
  void GetBodyHtml(std::function<void(const CString&)> done);
  // ---- script bridge: pages of our own only (IsOwnPageWithFrames) ----
  // Called for every message with at least one argument that such a page
  // sends with tiny.sendMessage(name, args): argv[0] is the name, then the
  // arguments as text. Runs on the user-interface thread.
  void SetScriptMessageHandler(std::function<void(const QString& name, const QStringList& argv)> handler);
  // Set: a link or script that asks for a window of its own is only handed
  // to `handler` (the address it asked for), never opened anywhere. Unset:
  // such a page opens in the user's browser.
  void SetNewWindowHandler(std::function<void(const QUrl& url)> handler);
  // To the page's callback set with tiny.setMessageCallback(name, f).
  void PostScriptMessage(const QString& name, const QVariantList& args);
  // Sets one attribute of the page's element with this id, when there is one.
  void SetElementAttribute(const QString& id, const QString& attribute, const QString& value);
  // The whole document of the page shown (any page), handed to `done` once
  // the web engine answers; not called when the view goes first.
  void GetPageSource(std::function<void(const CString&)> done);
  // There is no inner browser window to hook here: always null.
  CWnd* GetBrowserServerWnd() { return nullptr; }

  // The address shown (empty before the first load).
  CString GetLocationURL() const;

  // Which surface new views use (the web engine by default). Tests and
  // tools without a web engine use skin::web::HeadlessHtmlSurface.
  static void SetSurfaceFactory(skin::web::SurfaceFactory factory);
  skin::web::IHtmlSurface* GetSurface() const { return m_surface.get(); }

 protected:
  // Host flags (DOCHOSTUIFLAG_*) for the view's pages; S_OK when set.
  // Derived views answer NO3DBORDER | SCROLL_NO.
  virtual HRESULT OnGetHostInfo(DWORD* flags);

  QWidget* CreateWidget(QWidget* parent) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Whether page commands of a page at `page` are answered.
  virtual bool IsOwnPage(const QUrl& page) const;
  // The same for a navigation of that page whose frames hold `frames`: all
  // of them must be our own.
  bool IsOwnPageWithFrames(const QUrl& page, const QList<QUrl>& frames) const;

 private:
  bool OnNavigation(const skin::web::NavigationRequest& request);
  void OnLoaded(const QUrl& url, bool ok);
  // Our own page in place of a web page that failed to load.
  void ShowLoadError(const QUrl& url);
  void OnLinkMenu(const QUrl& link, const QUrl& page, const QList<QUrl>& frames);
  HWND CommandReceiver() const;
  void AfterWrite(BOOL noScroll);
  skin::web::DocumentOptions DocumentSettings() const;

  HWND m_hOwner = nullptr;
  COLORREF m_clrBk = CLR_INVALID;
  std::unique_ptr<skin::web::IHtmlSurface> m_surface;
  std::function<void(const QString&, const QStringList&)> m_scriptMessage;
  std::function<void(const QUrl&)> m_newWindow;
  QUrl m_failedUrl;  // the page our error page retries
  QUrl m_loadedUrl;  // the last page that loaded
  BOOL m_bErrorDocument = FALSE;
};
