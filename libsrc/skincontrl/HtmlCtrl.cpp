#include "HtmlCtrl.h"

#include <QCoreApplication>
#include <QUrl>

#include "uiskin/Logger.h"
#include "web/PageCommand.h"
#include "web/PageOrigin.h"

using skin::web::NavigationRequest;

namespace {

skin::web::SurfaceFactory& Factory() {
  static skin::web::SurfaceFactory factory = [] { return skin::web::MakeWebSurface(); };
  return factory;
}

QUrl UrlOfText(const QString& text) {
  const QUrl url(text);
  // A bare file path ("/srv/page.html", "C:/page.html") is a local file.
  if (url.scheme().size() > 1) return url;
  return QUrl::fromLocalFile(text);
}

bool IsBlank(const CString& url) {
  return url.ToQString().compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0;
}

}  // namespace

UINT GetHtmlLoadFailedMessage() {
  static const UINT message = RegisterWindowMessageW(L"MorviaHtmlLoadFailed");
  return message;
}

void RegisterHtmlSchemes() {
  // The step keeps its place before the application object, but the web
  // engine is no longer touched here: its schemes and the graphics context
  // it shares are set up by the web view module when the first web view
  // loads it (sharing contexts from the start would load the whole graphics
  // stack into every client, web page or not).
}

CHtmlCtrl::CHtmlCtrl() = default;

CHtmlCtrl::~CHtmlCtrl() {
  // The window goes first, while the surface that its widget reports to is
  // still there.
  DestroyWindow();
  m_surface.reset();
}

void CHtmlCtrl::SetSurfaceFactory(skin::web::SurfaceFactory factory) {
  Factory() = factory ? std::move(factory) : [] { return skin::web::MakeWebSurface(); };
}

BOOL CHtmlCtrl::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                       void*) {
  return CWnd::CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

QWidget* CHtmlCtrl::CreateWidget(QWidget* parent) {
  m_surface = Factory()();
  skin::web::SurfaceEvents events;
  events.navigation = [this](const NavigationRequest& r) { return OnNavigation(r); };
  events.loaded = [this](const QUrl& url, bool ok) { OnLoaded(url, ok); };
  events.linkMenu = [this](const QUrl& link, const QUrl& page, const QList<QUrl>& frames) {
    OnLinkMenu(link, page, frames);
  };
  events.suppressMenu = [this] { return m_bSuppressMenu != FALSE; };
  events.noMenu = [this] { return m_bNoMenu != FALSE; };
  events.ownPage = [this](const QUrl& page, const QList<QUrl>& frames) { return IsOwnPageWithFrames(page, frames); };
  events.scriptMessage = [this](const QString& name, const QStringList& argv) {
    if (m_scriptMessage) m_scriptMessage(name, argv);
  };
  m_surface->SetEvents(std::move(events));
  QWidget* widget = m_surface->CreateWidget(parent);
  DWORD flags = 0;
  if (OnGetHostInfo(&flags) == S_OK && (flags & DOCHOSTUIFLAG_SCROLL_NO)) m_surface->HideScrollBar();
  return widget;
}

HRESULT CHtmlCtrl::OnGetHostInfo(DWORD* flags) {
  if (!m_bHideScrollBar || !flags) return E_NOTIMPL;
  *flags |= DOCHOSTUIFLAG_SCROLL_NO;
  return S_OK;
}

LRESULT CHtmlCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == ID_EDIT_COPY) {
        if (m_surface) m_surface->CopySelection();
        return 0;
      }
      break;
    case WM_DESTROY: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      m_surface.reset();
      m_bRowScriptReady = FALSE;
      return result;
    }
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

HWND CHtmlCtrl::CommandReceiver() const {
  if (m_hOwner && ::IsWindow(m_hOwner)) return m_hOwner;
  return m_hWnd ? ::GetParent(m_hWnd) : nullptr;
}

bool CHtmlCtrl::IsOwnPage(const QUrl& page) const {
  return skin::web::IsOwnPage(page, skin::web::TrustedSitesFromConfig());
}

bool CHtmlCtrl::IsOwnPageWithFrames(const QUrl& page, const QList<QUrl>& frames) const {
  if (!IsOwnPage(page)) return false;
  for (const QUrl& frame : frames)
    if (!IsOwnPage(frame)) return false;
  return true;
}

void CHtmlCtrl::OnNamedCommand(const wchar_t* name) {
  if (!m_pCommandTable || !name || !m_hWnd) return;
  const HWND parent = ::GetParent(m_hWnd);
  const QString wanted = QString::fromWCharArray(name);
  for (const HtmlCommandEntry* e = m_pCommandTable; e->name; ++e)
    if (wanted.compare(QString::fromWCharArray(e->name), Qt::CaseInsensitive) == 0)
      ::PostMessageW(parent, WM_COMMAND, static_cast<WPARAM>(e->id), 0);
}

bool CHtmlCtrl::OnNavigation(const NavigationRequest& request) {
  if (request.newWindow && m_newWindow) {
    m_newWindow(request.url);
    return false;
  }
  const QString address = skin::web::CommandAddress(request.url);
  bool proceed = true;
  const HWND receiver = m_bEnableCommands ? CommandReceiver() : nullptr;
  if (receiver) {
    if (request.byHost || IsOwnPageWithFrames(request.initiator, request.frames)) {
      const skin::web::PageCommandRoute route = skin::web::RoutePageCommand(address);
      if (route.setsCommandText) m_strCommandText = CString(route.commandText);
      if (route.post) {
        if (route.hasText)
          platform::PostMessageOwned(receiver, WM_HTML_COMMAND, static_cast<WPARAM>(route.code),
                                     std::make_unique<CString>(route.text));
        else
          ::PostMessageW(receiver, WM_HTML_COMMAND, static_cast<WPARAM>(route.code), 0);
      }
      proceed = !route.cancel;
    } else if (request.url.scheme().compare(QLatin1String(skin::web::kCommandScheme), Qt::CaseInsensitive) == 0) {
      LOGGER_WARN("web view: command address from a foreign page or frame of %s refused",
                  request.initiator.toDisplayString().toUtf8().constData());
      proceed = false;
    }
  }
  // A link that asks for a window of its own opens in the user's browser
  // when it proceeds (the surface does that).
  if (!proceed || request.byHost || request.newWindow) return proceed;
  // Our chat document is never replaced by a link inside it: web links open
  // in the user's browser instead. The one exception is the retry of our
  // error page: the failed page loads again here.
  if (request.initiator.scheme() == QLatin1String(skin::web::kViewScheme)) {
    if (!m_failedUrl.isEmpty() && request.url == m_failedUrl) {
      m_failedUrl.clear();
      return true;
    }
    skin::web::OpenInUserBrowser(request.url);
    return false;
  }
  return true;
}

void CHtmlCtrl::OnLoaded(const QUrl& url, bool ok) {
  const HWND receiver = CommandReceiver();
  if (!ok) {
    LOGGER_ERROR("web view: page %s failed to load", url.toDisplayString().toUtf8().constData());
    ShowLoadError(url);
    if (receiver) ::PostMessageW(receiver, GetHtmlLoadFailedMessage(), reinterpret_cast<WPARAM>(this), m_lUserValue);
    return;
  }
  m_bHookInstalled = TRUE;
  m_loadedUrl = url;
  // Our error page is no page the owner asked for.
  if (m_bErrorDocument) {
    m_bErrorDocument = FALSE;
    return;
  }
  if (m_bHideScrollBar) HideScrollBar();
  if (m_bAutoScroll) ScrollToBottom();
  if (receiver && url.toString() != QLatin1String("about:blank"))
    ::PostMessageW(receiver, WM_HTML_LOADED, reinterpret_cast<WPARAM>(this), m_lUserValue);
}

void CHtmlCtrl::ShowLoadError(const QUrl& url) {
  // Only web pages: the engine's own error page (in English, with its own
  // reload button) never shows; ours says what happened and offers a retry
  // of the same address in this view.
  if (!m_surface || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) return;
  // A page that is shown already and only had a navigation stopped (a
  // command refused, a link cancelled) stays.
  if (url == m_loadedUrl) return;
  m_failedUrl = url;
  m_bErrorDocument = TRUE;
  ClearDocument();
  const QString retry = url.toString(QUrl::FullyEncoded).toHtmlEscaped();
  m_surface->Append(
      QStringLiteral("<div class=\"load-error\" style=\"margin:60px auto;max-width:420px;text-align:center;"
                     "font-size:14px;color:#4f5b69\"><p style=\"font-size:18px;color:#33414f\">页面暂时无法打开</p>"
                     "<p>网络连接异常或服务器暂时没有响应，请检查网络后重试。</p>"
                     "<p><a href=\"%1\" style=\"color:#1e88e5\">重试</a></p></div>")
          .arg(retry),
      false);
}

void CHtmlCtrl::OnLinkMenu(const QUrl& link, const QUrl& page, const QList<QUrl>& frames) {
  if (!IsOwnPageWithFrames(page, frames)) return;
  const std::optional<QString> text = skin::web::ExtractCommandText(link.toString());
  if (!text) return;
  m_strCommandText = CString(*text);
  const int kind = skin::web::LinkMenuKind(*text);
  const HWND receiver = CommandReceiver();
  if (kind < 0 || !receiver) return;
  platform::PostMessageOwned(receiver, WM_HTML_LINKMENU, static_cast<WPARAM>(kind), std::make_unique<CString>(*text));
}

skin::web::DocumentOptions CHtmlCtrl::DocumentSettings() const {
  skin::web::DocumentOptions o;
  o.maxRows = m_nMaxRowCount;
  o.maxLines = m_nMaxLines;
  o.hideScrollBar = m_bHideScrollBar != FALSE;
  o.styleSheet = m_strStyleSheet.ToQString();
  if (m_clrBk != CLR_INVALID)
    o.background = QString::asprintf("#%02x%02x%02x", GetRValue(m_clrBk), GetGValue(m_clrBk), GetBValue(m_clrBk));
  return o;
}

void CHtmlCtrl::Navigate(LPCWSTR url) {
  if (!m_surface || !url) return;
  const CString text(url);
  if (IsBlank(text)) {
    ClearDocument();
    return;
  }
  m_bRowScriptReady = FALSE;
  m_surface->Navigate(UrlOfText(text.ToQString()));
}

void CHtmlCtrl::ClearDocument() {
  if (!m_surface) return;
  m_bRowScriptReady = FALSE;
  m_surface->OpenDocument(DocumentSettings());
  m_bRowScriptReady = m_nMaxRowCount > 0;
}

void CHtmlCtrl::WriteRowScript() {
  // The row table starts a document: without one ready, a fresh document.
  if (m_nMaxRowCount > 0 && !m_bRowScriptReady) ClearDocument();
}

void CHtmlCtrl::WriteHtml(const CString& html) {
  if (!m_surface) return;
  if (!m_surface->HasDocument()) ClearDocument();
  m_surface->Append(html.ToQString(), false);
}

void CHtmlCtrl::AppendRow(const CString& html) {
  if (!m_surface) return;
  if (!m_surface->HasDocument()) ClearDocument();
  m_surface->Append(html.ToQString(), true);
}

void CHtmlCtrl::AppendHtml(const CString& html, BOOL noScroll, BOOL useRowScript) {
  if (useRowScript && m_bRowScriptReady)
    AppendRow(html);
  else
    WriteHtml(html);
  AfterWrite(noScroll);
}

void CHtmlCtrl::AfterWrite(BOOL noScroll) {
  m_bHookInstalled = TRUE;
  if (m_bAutoScroll && !noScroll) ScrollToBottom();
  if (m_bHideScrollBar) HideScrollBar();
}

void CHtmlCtrl::ScrollToBottom() {
  if (m_surface) m_surface->ScrollToBottom();
}

void CHtmlCtrl::ScrollByHeight() {
  if (m_surface) m_surface->ScrollByHeight();
}

void CHtmlCtrl::HideScrollBar() {
  if (m_surface) m_surface->HideScrollBar();
}

void CHtmlCtrl::SetBkColor(COLORREF colour) {
  m_clrBk = colour;
  if (m_surface) m_surface->SetBackground(DocumentSettings().background);
}

// Asks the surface for markup (`query`); empty without a surface.
static void AskForMarkup(skin::web::IHtmlSurface* surface,
                         void (skin::web::IHtmlSurface::*query)(std::function<void(const QString&)>),
                         std::function<void(const CString&)> done) {
  if (!done) return;
  if (!surface) {
    done(CString());
    return;
  }
  (surface->*query)([done = std::move(done)](const QString& html) { done(CString(html)); });
}

void CHtmlCtrl::GetBodyHtml(std::function<void(const CString&)> done) {
  AskForMarkup(m_surface.get(), &skin::web::IHtmlSurface::QueryBodyHtml, std::move(done));
}

void CHtmlCtrl::SetScriptMessageHandler(std::function<void(const QString&, const QStringList&)> handler) {
  m_scriptMessage = std::move(handler);
}

void CHtmlCtrl::SetNewWindowHandler(std::function<void(const QUrl&)> handler) { m_newWindow = std::move(handler); }

void CHtmlCtrl::PostScriptMessage(const QString& name, const QVariantList& args) {
  if (m_surface) m_surface->PostScriptMessage(name, args);
}

void CHtmlCtrl::SetElementAttribute(const QString& id, const QString& attribute, const QString& value) {
  if (m_surface) m_surface->SetElementAttribute(id, attribute, value);
}

void CHtmlCtrl::GetPageSource(std::function<void(const CString&)> done) {
  AskForMarkup(m_surface.get(), &skin::web::IHtmlSurface::QueryPageSource, std::move(done));
}

CString CHtmlCtrl::GetLocationURL() const { return m_surface ? CString(m_surface->Url().toString()) : CString(); }
