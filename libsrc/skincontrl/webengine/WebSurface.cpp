// The QtWebEngine surface of CHtmlCtrl.
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebChannel>
#include <cmath>
#include <QStandardPaths>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <platform/kernel_widget.h>
#include <platform/onscreen.h>
#include <platform/owner.h>
#include <platform/window.h>

#include "UMessageBox.h"
#include "browser/BrowserFirstUse.h"
#include "uiskin/Logger.h"
#include "web/HtmlSurface.h"
#include "web/PageOrigin.h"
#include "web/PageTemplate.h"
#include "web/WebSchemes.h"

namespace skin::web {
namespace {

const QUrl& ChatDocumentUrl() {
  static const QUrl url(QStringLiteral("qnv://view/chat"));
  return url;
}

bool IsViewUrl(const QUrl& url) { return url.scheme() == QLatin1String(kViewScheme); }

// Calls from the engine into the client under way on this thread: a
// navigation asked about, a load or a script message reported, a page's
// own message box, a script's answer. The client may close a window from
// any of them; a page is deleted at once only when none is under way (the
// engine returns into the page that called), else once the event loop is
// back.
int g_engineCalls = 0;

class EngineCall {
 public:
  EngineCall() { ++g_engineCalls; }
  ~EngineCall() { --g_engineCalls; }
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;
};

// Serves the chat document, each time with a fresh nonce.
class ViewSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String("view") || url.path() != QLatin1String("/chat")) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(BuildPageTemplate(NewPageNonce(), TrustedSitesFromConfig()));
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html", buffer);
  }
};

// Command addresses are never loaded; the handler is there so that the
// engine lets pages navigate to them (and the bridge sees them).
class CommandSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

constexpr qint64 kDownloadQuota = 20 * 1024 * 1024;
// What one page may start in all: requests (asked or not, answered or not)
// and bytes.
constexpr int kPageDownloads = 5;
constexpr qint64 kPageDownloadBytes = 40 * 1024 * 1024;

QString DownloadFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/Downloads");
  return folder;
}

// The file's own name without any folder, never a hidden file (".bashrc"
// becomes "bashrc") and never one that is there already ("a (1).txt").
QString SafeDownloadName(const QString& folder, const QString& asked) {
  QString name = QFileInfo(asked).fileName().trimmed();
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  if (name.isEmpty()) name = QStringLiteral("download");
  const QFileInfo plain(name);
  const QString stem = plain.completeBaseName().isEmpty() ? name : plain.completeBaseName();
  const QString suffix = plain.completeBaseName().isEmpty() || plain.suffix().isEmpty()
                             ? QString()
                             : QLatin1Char('.') + plain.completeSuffix();
  for (int n = 1; QFileInfo::exists(folder + QLatin1Char('/') + name) && n < 1000; ++n)
    name = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
  return name;
}

// What the pages of one view have started.
struct PageDownloads {
  int requests = 0;
  qint64 bytes = 0;
};

std::map<const QObject*, PageDownloads>& DownloadTallies() {
  static std::map<const QObject*, PageDownloads> tallies;
  return tallies;
}

PageDownloads& DownloadTally(QWebEnginePage* page) {
  auto [it, fresh] = DownloadTallies().try_emplace(page);
  if (fresh && page) QObject::connect(page, &QObject::destroyed, [page] { DownloadTallies().erase(page); });
  return it->second;
}

// A download from one of the site's own pages; a blob's address also names
// the document that made it, which must be ours too (a frame of another
// site inside a page of ours is not ours).
bool OwnDownload(const QWebEngineDownloadRequest& item) {
  const TrustedSites sites = TrustedSitesFromConfig();
  if (!item.page() || !IsOwnPage(item.page()->url(), sites)) return false;
  if (item.url().scheme() == QLatin1String("blob")) return IsOwnPage(QUrl(item.url().path()), sites);
  return true;
}

bool g_askingForDownload = false;

// The user's answer to a download a page of another site asks for.
bool UserAllowsDownload(const QUrl& page, const QString& name) {
  const QString from = page.host().isEmpty() ? page.toDisplayString() : page.host();
  const QString text = QStringLiteral("网页 %1 要把文件“%2”保存到下载文件夹。\n是否允许？").arg(from, name);
  UMessageBox box;
  return box.Show(text.toStdWString().c_str(), L"下载文件", MB_YESNO) == IDYES;
}

// Downloads a page starts go into the user's download folder only, under
// the file's own name (never a path the page chose, never a hidden file),
// and no larger than kDownloadQuota: a larger one is refused at the start
// when its size is announced, else cancelled once it grows past the quota.
// A page of another site than ours gets a download only when the user says
// yes (one question at a time: a download asked for meanwhile is refused),
// and no page gets more than kPageDownloads of them or kPageDownloadBytes
// in all.
void WatchDownloads(QWebEngineProfile* profile) {
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* item) {
    const EngineCall call;  // the question below may close windows
    QPointer<QWebEnginePage> page = item->page();
    PageDownloads& tally = DownloadTally(page);
    if (++tally.requests > kPageDownloads) {
      LOGGER_WARN("web view: download refused: the page has asked for %d already", kPageDownloads);
      item->cancel();
      return;
    }
    if (item->totalBytes() > kDownloadQuota ||
        tally.bytes + std::max<qint64>(0, item->totalBytes()) > kPageDownloadBytes) {
      LOGGER_WARN("web view: download of %lld bytes refused (over the quota)",
                  static_cast<long long>(item->totalBytes()));
      item->cancel();
      return;
    }
    const QString folder = DownloadFolder();
    QString name = SafeDownloadName(folder, item->downloadFileName());
    if (!OwnDownload(*item)) {
      if (g_askingForDownload) {
        LOGGER_WARN("web view: download refused: another one is being asked about");
        item->cancel();
        return;
      }
      const QUrl from = page ? page->url() : item->url();
      QPointer<QWebEngineDownloadRequest> asked(item);
      g_askingForDownload = true;
      const bool allowed = UserAllowsDownload(from, name);
      g_askingForDownload = false;
      if (!asked) return;
      if (!allowed) {
        LOGGER_INFO("web view: download from another site refused by the user");
        item->cancel();
        return;
      }
      name = SafeDownloadName(folder, item->downloadFileName());  // the folder may have changed meanwhile
    }
    QDir().mkpath(folder);
    item->setDownloadDirectory(folder);
    item->setDownloadFileName(name);
    auto counted = std::make_shared<qint64>(0);
    QObject::connect(item, &QWebEngineDownloadRequest::receivedBytesChanged, item, [item, page, counted] {
      const qint64 received = item->receivedBytes();
      qint64 pageBytes = 0;
      if (const auto it = DownloadTallies().find(page.data()); page && it != DownloadTallies().end()) {
        it->second.bytes += received - *counted;
        pageBytes = it->second.bytes;
      }
      *counted = received;
      if (received > kDownloadQuota || pageBytes > kPageDownloadBytes) {
        LOGGER_WARN("web view: download cancelled past the quota");
        item->cancel();
      }
    });
    item->accept();
  });
}

QWebEngineProfile* ViewProfile() {
  // The engine starts with the first page, on the profile the start-up set up.
  QWebEngineProfile* profile = qobject_cast<QWebEngineProfile*>(EnsureBrowserStarted());
  if (!profile) profile = QWebEngineProfile::defaultProfile();
  if (!profile->property("morviaDownloads").toBool()) {
    profile->setProperty("morviaDownloads", true);
    WatchDownloads(profile);
  }
  if (!profile->urlSchemeHandler(kViewScheme))
    profile->installUrlSchemeHandler(kViewScheme, new ViewSchemeHandler(profile));
  if (!profile->urlSchemeHandler(kCommandScheme))
    profile->installUrlSchemeHandler(kCommandScheme, new CommandSchemeHandler(profile));
  return profile;
}

// What a page reports to its surface; cleared when the surface goes first.
struct SurfaceSink {
  SurfaceEvents events;
};

// The script bridge's native side, reached from the page through the web
// channel as `tiny`. Only a page of ours is answered (the same rule the
// page commands follow); messages from any other page are dropped here, so
// such a page gets no native function whatever its script does.
class ScriptBridge final : public QObject {
  Q_OBJECT

 public:
  ScriptBridge(std::function<bool()> ownPage, std::weak_ptr<SurfaceSink> sink, QObject* parent)
      : QObject(parent), m_ownPage(std::move(ownPage)), m_sink(std::move(sink)) {}

  // The page's tiny.sendMessage(name, args): args was checked and made a
  // list of booleans, numbers, strings, nulls and lists by the page script.
  Q_INVOKABLE void sendMessage(const QString& name, const QVariantList& args) {
    if (!m_ownPage()) {
      LOGGER_WARN("web view: a script message from a page not of ours is ignored");
      return;
    }
    if (name.isEmpty() || args.isEmpty()) return;  // the owner hears only messages with arguments
    const EngineCall call;
    QStringList argv{name};
    for (const QVariant& arg : args) argv << ArgumentText(arg);
    auto sink = m_sink.lock();
    if (sink && sink->events.scriptMessage) sink->events.scriptMessage(name, argv);
  }

  void Post(const QString& name, const QVariantList& args) {
    if (!m_ownPage()) return;
    emit message(name, args);
  }

  static QString ArgumentText(const QVariant& arg) {
    switch (arg.typeId()) {
      case QMetaType::Bool:
        return arg.toBool() ? QStringLiteral("1") : QStringLiteral("0");
      case QMetaType::Int:
      case QMetaType::LongLong:
        return QString::number(arg.toLongLong());
      case QMetaType::Double: {
        // Script numbers all arrive as doubles: a whole one in the int
        // range is an integer.
        const double d = arg.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 2147483647.0)
          return QString::number(static_cast<long long>(d));
        return QString::number(d, 'g', 17);
      }
      case QMetaType::QString:
        return arg.toString();
      default:
        return QString();  // null, lists, anything else
    }
  }

 signals:
  // To the page's callback registered for `name`.
  void message(const QString& name, const QVariantList& args);

 private:
  std::function<bool()> m_ownPage;
  std::weak_ptr<SurfaceSink> m_sink;
};

// The page side of the bridge, run in every top document before its own
// scripts: `tiny` with sendMessage, setMessageCallback and
// removeMessageCallback. Values without a counterpart (objects, undefined,
// functions) travel as null.
QString BridgeScript() {
  static const QString script = [] {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString channel;
    if (file.open(QIODevice::ReadOnly))
      channel = QString::fromUtf8(file.readAll());
    else
      LOGGER_ERROR("web view: the web channel script is missing; pages get no script bridge");
    return channel + QStringLiteral(R"JS(
;(function() {
  if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) return;
  var native = null, waiting = [], callbacks = Object.create(null);
  new QWebChannel(qt.webChannelTransport, function(channel) {
    native = channel.objects.tiny;
    native.message.connect(function(name, args) {
      var f = callbacks[name];
      if (f) f(name, args);
    });
    var w = waiting; waiting = null;
    w.forEach(function(f) { f(); });
  });
  function later(f) { if (native) f(); else waiting.push(f); }
  function bad() { throw new Error('Invalid method arguments'); }
  function list(a) {
    return Array.prototype.map.call(a, function(v) {
      if (Array.isArray(v)) return list(v);
      var t = typeof v;
      return (t === 'string' || t === 'boolean' || t === 'number') ? v : null;
    });
  }
  var tiny = window.tiny || {};
  tiny.sendMessage = function(name, args) {
    if (arguments.length < 1 || arguments.length > 2 || typeof name !== 'string' || name === '') bad();
    var values = Array.isArray(args) ? list(args) : [];
    later(function() { native.sendMessage(name, values); });
  };
  tiny.setMessageCallback = function(name, callback) {
    if (arguments.length !== 2 || typeof name !== 'string' || typeof callback !== 'function') bad();
    if (!(name in callbacks)) callbacks[name] = callback;
  };
  tiny.removeMessageCallback = function(name) {
    if (arguments.length !== 1 || typeof name !== 'string') bad();
    if (!(name in callbacks)) return false;
    delete callbacks[name];
    return true;
  };
  window.tiny = tiny;
})();
)JS");
  }();
  return script;
}

// A page that asks for a window of its own gets this one: it reports the
// first navigation as a new-window request and never loads anything.
class NewWindowPage final : public QWebEnginePage {
 public:
  NewWindowPage(QWebEngineProfile* profile, std::weak_ptr<SurfaceSink> sink, QUrl opener, QList<QUrl> openerFrames,
                QObject* parent)
      : QWebEnginePage(profile, parent),
        m_sink(std::move(sink)),
        m_opener(std::move(opener)),
        m_openerFrames(std::move(openerFrames)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (m_done) return false;
    const EngineCall call;
    m_done = true;
    NavigationRequest request;
    request.url = url;
    request.initiator = m_opener;
    request.frames = m_openerFrames;
    request.newWindow = true;
    request.linkClicked = true;
    auto sink = m_sink.lock();
    const bool proceed = !sink || !sink->events.navigation || sink->events.navigation(request);
    if (proceed) OpenInUserBrowser(url);
    deleteLater();
    return false;
  }

 private:
  std::weak_ptr<SurfaceSink> m_sink;
  QUrl m_opener;
  QList<QUrl> m_openerFrames;
  bool m_done = false;
};

// The page of a view. Besides asking the view about every navigation it
// keeps the documents its frames have loaded, so that the view can judge a
// navigation by every document that may have made it: Qt's web engine tells
// whether a navigation happens in the top frame, not which frame started it.
class BridgePage final : public QWebEnginePage {
 public:
  BridgePage(QWebEngineProfile* profile, std::weak_ptr<SurfaceSink> sink, QObject* parent)
      : QWebEnginePage(profile, parent), m_sink(std::move(sink)) {
    // A page with a bad certificate is refused, never shown.
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
      QWebEngineCertificateError e = error;
      LOGGER_ERROR("web view: certificate error for %s: %s, page refused",
                   e.url().toDisplayString().toUtf8().constData(), e.description().toUtf8().constData());
      e.rejectCertificate();
    });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) { OnTopLoaded(ok); });
    // The script bridge lives in the page's own world and top document.
    m_bridge = new ScriptBridge([this] { return IsOwn(); }, m_sink, this);
    auto* channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("tiny"), m_bridge);
    setWebChannel(channel, QWebEngineScript::MainWorld);
    QWebEngineScript script;
    script.setName(QStringLiteral("morvia-bridge"));
    script.setSourceCode(BridgeScript());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    scripts().insert(script);
  }

  ScriptBridge* Bridge() const { return m_bridge; }

  // Whether the page shown, with every document its frames loaded, is one
  // of ours by the owner's rule; no rule, not ours.
  bool IsOwn() const {
    auto sink = m_sink.lock();
    return sink && sink->events.ownPage && sink->events.ownPage(url(), FrameDocuments());
  }

  // The frames of the page shown and, while the next page loads, of the
  // page being left (its frames can still navigate until it is replaced).
  QList<QUrl> FrameDocuments() const { return m_frames + m_leaving; }

  // Whether the load that ended without success at `url` is a navigation
  // of the top frame that the view refused (a page command, a link sent to
  // the user's browser): the engine reports it as a load that did not
  // finish, yet the page shown stays and nothing failed.
  bool TakeRefused(const QUrl& url) {
    const qsizetype at = m_refused.indexOf(url);
    if (at < 0) return false;
    m_refused.remove(0, at + 1);  // and any older ones the engine never reported
    return true;
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    const EngineCall call;
    NavigationRequest request;
    request.url = url;
    request.byHost = type == NavigationTypeTyped;
    request.mainFrame = isMainFrame;
    request.linkClicked = type == NavigationTypeLinkClicked;
    // A redirect comes from the address being loaded, not from the page shown.
    request.initiator = type == NavigationTypeRedirect && !m_pending.isEmpty() ? m_pending : this->url();
    request.frames = FrameDocuments();
    bool proceed = true;
    if (auto sink = m_sink.lock(); sink && sink->events.navigation) proceed = sink->events.navigation(request);
    if (!proceed) {
      constexpr int kMaxRefused = 16;
      if (isMainFrame) {
        if (m_refused.size() >= kMaxRefused) m_refused.removeFirst();
        m_refused << url;
      }
      return false;
    }
    if (isMainFrame) {
      if (type != NavigationTypeRedirect) {
        m_leaving += m_frames;
        m_frames.clear();
      }
      m_pending = url;
    } else {
      // Every hop of a frame's redirects is a document that could answer.
      NoteFrameDocument(url);
    }
    return true;
  }

  QWebEnginePage* createWindow(WebWindowType) override {
    return new NewWindowPage(profile(), m_sink, url(), FrameDocuments(), this);
  }

  // A page's alert and confirm come as the client's own message box.
  void javaScriptAlert(const QUrl&, const QString& text) override {
    const EngineCall call;
    UMessageBox box;
    box.Show(text.toStdWString().c_str(), L"提示", MB_OK);
  }
  bool javaScriptConfirm(const QUrl&, const QString& text) override {
    const EngineCall call;
    UMessageBox box;
    return box.Show(text.toStdWString().c_str(), L"提示", MB_OKCANCEL) == IDOK;
  }

 private:
  void NoteFrameDocument(const QUrl& url) {
    // about:blank and about:srcdoc documents belong to the frame that made them.
    if (url.scheme() == QLatin1String("about")) return;
    constexpr int kMaxFrames = 64;
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    // One entry per web server, per local path otherwise.
    const QUrl key = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                                  (web ? QUrl::RemovePath : QUrl::UrlFormattingOption(0)));
    if (m_frames.contains(key)) return;
    if (m_frames.size() < kMaxFrames) {
      m_frames << key;
    } else if (!m_frames.contains(QUrl())) {
      m_frames << QUrl();  // stands for the rest: no page owns it
    }
  }

  void OnTopLoaded(bool ok) {
    // The page being left is gone once the next one has loaded; when the
    // navigation ended without replacing it, its frames stay.
    if (!ok || url() != m_pending)
      for (const QUrl& frame : m_leaving)
        if (!m_frames.contains(frame)) m_frames << frame;
    m_leaving.clear();
  }

  std::weak_ptr<SurfaceSink> m_sink;
  ScriptBridge* m_bridge = nullptr;
  QUrl m_pending;
  QList<QUrl> m_frames;
  QList<QUrl> m_leaving;
  QList<QUrl> m_refused;  // refused top-frame navigations not yet reported
};

// Every web view of the client. Its page is told it is on the screen only
// while something of it can be seen: Qt tells a view hidden or minimised
// with its window, and the display tells when the window is wholly under
// other windows. A page nobody sees then draws nothing (its animated
// pictures, carets and the engine's compositor stop, its timers slow down);
// shown again, it draws at once.
class WebView final : public platform::KernelWidget<QWebEngineView> {
 public:
  WebView(QWidget* parent, std::weak_ptr<SurfaceSink> sink)
      : platform::KernelWidget<QWebEngineView>(parent), m_sink(std::move(sink)) {
    platform::WatchOnScreen(this, [this](QWidget* window) {
      if (window == this->window()) ShowPageIfSeen();
    });
    // The keyboard given to the view by anything but a click (the dialog
    // shown, Tab) goes on to the page's first box.
    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (now && (now == this || isAncestorOf(now)) && QGuiApplication::mouseButtons() == Qt::NoButton) FocusFirstBox();
    });
  }

  // A page that is what a dialog shows takes the keys in its first box, as
  // the dialog itself would (its first box, else its first stop): typed at
  // once, the text lands there and not nowhere. Not a box the user chose
  // already, nor in the main window (the lobby's pages have boxes of their
  // own the user goes to).
  void FocusFirstBox() {
    QWidget* top = window();
    if (!page() || !top || top->windowType() != Qt::Dialog || top == platform::WidgetFromHandle(platform::MainWindow()))
      return;
    if (!hasFocus() && !(focusProxy() && focusProxy()->hasFocus())) return;
    page()->runJavaScript(
        QStringLiteral("(function(){var a=document.activeElement;"
                       "if(a&&a!==document.body&&a!==document.documentElement)return;"
                       "var skip=['hidden','button','submit','reset','checkbox','radio','image','file','range',"
                       "'color'];var f=document.querySelectorAll('input,textarea');"
                       "for(var i=0;i<f.length;i++){var e=f[i];"
                       "if(e.disabled||e.readOnly||skip.indexOf((e.type||'').toLowerCase())>=0)continue;"
                       "if(!e.getClientRects().length)continue;e.focus();if(e.select)e.select();return;}})()"),
        QWebEngineScript::ApplicationWorld);
  }

  bool FromThisView(const QObject* source) const {
    for (; source; source = source->parent())
      if (source == this) return true;
    return false;
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    const EngineCall call;
    QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    auto sink = m_sink.lock();
    if (!request || !sink) return;
    if (sink->events.noMenu && sink->events.noMenu()) return;
    if (!request->linkUrl().isEmpty()) {
      // Links never get the browser's menu; the owner may show its own.
      if (sink->events.linkMenu) {
        auto* bridge = dynamic_cast<BridgePage*>(page());
        sink->events.linkMenu(request->linkUrl(), page()->url(), bridge ? bridge->FrameDocuments() : QList<QUrl>());
      }
      return;
    }
    const bool editOrSelection = !request->selectedText().isEmpty() || request->isContentEditable();
    const bool suppress = sink->events.suppressMenu && sink->events.suppressMenu();
    if (!editOrSelection && suppress) return;
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
  }

  // Files and text dragged in from outside are refused: a page never takes
  // them (a dropped file would replace the page with the file). Drags that
  // start inside the page itself stay the page's.
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (!FromThisView(event->source())) {
      event->ignore();
      return;
    }
    platform::KernelWidget<QWebEngineView>::dragEnterEvent(event);
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (!FromThisView(event->source())) {
      event->ignore();
      return;
    }
    platform::KernelWidget<QWebEngineView>::dragMoveEvent(event);
  }
  void dropEvent(QDropEvent* event) override {
    if (!FromThisView(event->source())) {
      event->ignore();
      return;
    }
    platform::KernelWidget<QWebEngineView>::dropEvent(event);
  }

  void showEvent(QShowEvent* event) override {
    platform::KernelWidget<QWebEngineView>::showEvent(event);  // the page is told it shows
    ShowPageIfSeen();
  }

 private:
  void ShowPageIfSeen() {
    QWebEnginePage* shown = page();
    if (!shown) return;
    const bool seen = platform::IsOnScreen(this);
    if (shown->isVisible() != seen) shown->setVisible(seen);
  }

  std::weak_ptr<SurfaceSink> m_sink;
};

// The entries the engine's menu over selections and edit fields can hold,
// in the client's language (the engine names them in English).
void NameMenuActions(QWebEnginePage* page) {
  static const struct {
    QWebEnginePage::WebAction action;
    const char* text;
  } kNames[] = {
      {QWebEnginePage::Back, "后退"},
      {QWebEnginePage::Forward, "前进"},
      {QWebEnginePage::Reload, "刷新"},
      {QWebEnginePage::Stop, "停止"},
      {QWebEnginePage::Undo, "撤销"},
      {QWebEnginePage::Redo, "重做"},
      {QWebEnginePage::Cut, "剪切"},
      {QWebEnginePage::Copy, "复制"},
      {QWebEnginePage::Paste, "粘贴"},
      {QWebEnginePage::PasteAndMatchStyle, "粘贴为纯文本"},
      {QWebEnginePage::SelectAll, "全选"},
      {QWebEnginePage::Unselect, "取消选择"},
      {QWebEnginePage::CopyLinkToClipboard, "复制链接地址"},
      {QWebEnginePage::CopyImageToClipboard, "复制图片"},
      {QWebEnginePage::CopyImageUrlToClipboard, "复制图片地址"},
      {QWebEnginePage::SavePage, "保存网页"},
      {QWebEnginePage::ViewSource, "查看源文件"},
  };
  for (const auto& name : kNames)
    if (QAction* action = page->action(name.action)) action->setText(QString::fromUtf8(name.text));
}

class WebSurface final : public IHtmlSurface {
 public:
  WebSurface() : m_sink(std::make_shared<SurfaceSink>()) {
    m_flush.setSingleShot(true);
    m_flush.setInterval(0);
    QObject::connect(&m_flush, &QTimer::timeout, [this] { Flush(); });
  }

  ~WebSurface() override {
    m_sink.reset();  // a page left for the event loop reports to nobody
    QObject::disconnect(m_loadFinished);
    QObject::disconnect(m_renderGone);
    if (!m_page) return;
    m_page->triggerAction(QWebEnginePage::Stop);
    // The page goes with its window, before its view (a widget, which goes
    // in the event loop) and before anything can end the profile it was
    // made on; the view lets go of it as it goes.
    if (g_engineCalls > 0)
      m_page->deleteLater();
    else
      delete m_page.data();
  }

  QWidget* CreateWidget(QWidget* parent) override {
    auto* view = new WebView(parent, m_sink);
    m_view = view;
    m_page = new BridgePage(ViewProfile(), m_sink, view);
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, !m_scrollBarsHidden);
    view->setPage(m_page);
    NameMenuActions(m_page);
    view->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_loadFinished = QObject::connect(m_page, &QWebEnginePage::loadingChanged,
                                      [this](const QWebEngineLoadingInfo& info) { OnLoadingChanged(info); });
    m_renderGone = QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated,
                                    [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                                      OnRenderGone(static_cast<int>(status), code);
                                    });
    return view;
  }

  void SetEvents(SurfaceEvents events) override { m_sink->events = std::move(events); }

  void Navigate(const QUrl& url) override {
    if (!m_page) return;
    AnswerBodyQueries();  // about the chat document being left
    m_wantDocument = false;
    m_documentReady = false;
    m_inFlight = false;
    m_ops = QJsonArray();
    m_startUrl = url;
    m_page->load(url);
  }

  void OpenDocument(const DocumentOptions& options) override {
    if (!m_page) return;
    if (options.hideScrollBar) HideEngineScrollBars();
    QJsonObject o;
    o.insert(QStringLiteral("maxRows"), options.maxRows);
    o.insert(QStringLiteral("maxLines"), options.maxLines);
    o.insert(QStringLiteral("background"), options.background);
    o.insert(QStringLiteral("hideScrollBar"), options.hideScrollBar);
    o.insert(QStringLiteral("styleSheet"), options.styleSheet);
    m_ops = QJsonArray();  // a fresh document drops what was waiting for the old one
    m_documentOptions = o;
    Queue(QJsonArray{QStringLiteral("reset"), o});
    if (!m_wantDocument || !IsViewUrl(m_page->url())) {
      m_wantDocument = true;
      m_documentReady = false;
      m_inFlight = false;
      m_page->setUrl(ChatDocumentUrl());
    }
  }

  bool HasDocument() const override { return m_wantDocument; }
  QUrl Url() const override { return m_page ? m_page->url() : QUrl(); }

  void Append(const QString& html, bool asRow) override {
    if (!m_wantDocument) {
      LOGGER_DEBUG("web view: markup appended while a page of the service is shown is dropped");
      return;
    }
    Queue(QJsonArray{asRow ? QStringLiteral("row") : QStringLiteral("write"), html});
  }

  void ScrollToBottom() override {
    if (m_wantDocument) return Queue(QJsonArray{QStringLiteral("bottom")});
    RunInPage(
        QStringLiteral("(function(){var e=document.scrollingElement||document.body;"
                       "if(e)e.scrollTop=e.scrollHeight;window.scrollBy(0,200000);})()"));
  }

  void ScrollByHeight() override {
    if (m_wantDocument) return Queue(QJsonArray{QStringLiteral("byheight")});
    RunInPage(QStringLiteral("document.body&&window.scrollBy(0,document.body.scrollHeight)"));
  }

  void HideScrollBar() override {
    HideEngineScrollBars();
    if (m_wantDocument) return Queue(QJsonArray{QStringLiteral("noscroll")});
    RunInPage(
        QStringLiteral("document.body&&(document.documentElement.style.overflow="
                       "document.body.style.overflow='hidden')"));
  }

  void SetBackground(const QString& colour) override {
    if (m_page) m_page->setBackgroundColor(QColor(colour));
    if (m_wantDocument) return Queue(QJsonArray{QStringLiteral("bg"), colour});
    RunInPage(QStringLiteral("document.body&&(document.body.style.backgroundColor=%1[0])")
                  .arg(ScriptLiteral(QJsonArray{colour})));
  }

  void CopySelection() override {
    if (m_page) m_page->triggerAction(QWebEnginePage::Copy);
  }

  void QueryBodyHtml(std::function<void(const QString&)> done) override {
    if (!m_page) {
      if (done) done(QString());
      return;
    }
    // The chat document still loading holds what was appended so far only
    // in the queue: the answer waits for it.
    if (m_wantDocument && !m_documentReady) {
      m_bodyQueries.push_back(std::move(done));
      return;
    }
    Flush(true);
    std::weak_ptr<SurfaceSink> alive = m_sink;
    auto reply = [alive, done](const QVariant& value) {
      const EngineCall call;
      if (!alive.expired() && done) done(value.toString());
    };
    if (m_wantDocument)
      m_page->runJavaScript(QStringLiteral("qnvHost.body()"), QWebEngineScript::MainWorld, reply);
    else
      m_page->runJavaScript(QStringLiteral("document.body?document.body.innerHTML:''"),
                            QWebEngineScript::ApplicationWorld, reply);
  }

  void PostScriptMessage(const QString& name, const QVariantList& args) override {
    if (!m_page) return;
    // The DOM message (element id, attribute, value; all strings) is the
    // view's own; in any other form it goes to the page's callbacks.
    if (name == QLatin1String(kDomAccessMessage) && args.size() >= 3 &&
        std::all_of(args.begin(), args.begin() + 3,
                    [](const QVariant& v) { return v.typeId() == QMetaType::QString; })) {
      SetElementAttribute(args[0].toString(), args[1].toString(), args[2].toString());
      return;
    }
    m_page->Bridge()->Post(name, args);
  }

  void SetElementAttribute(const QString& id, const QString& attribute, const QString& value) override {
    if (!m_page || !m_page->IsOwn()) return;
    // The values go in as one JSON literal, never spliced into the script's
    // text; the page's own world is not used, so its script cannot step in.
    RunInPage(QStringLiteral("(function(a){var e=document.getElementById(a[0]);if(e)e.setAttribute(a[1],a[2]);})(%1)")
                  .arg(ScriptLiteral(QJsonArray{id, attribute, value})));
  }

  void QueryPageSource(std::function<void(const QString&)> done) override {
    if (!m_page) {
      if (done) done(QString());
      return;
    }
    std::weak_ptr<SurfaceSink> alive = m_sink;
    m_page->toHtml([alive, done = std::move(done)](const QString& html) {
      const EngineCall call;
      if (!alive.expired() && done) done(html);
    });
  }

 private:
  void HideEngineScrollBars() {
    m_scrollBarsHidden = true;
    if (m_page) m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  }

  // Operations go to the page in at most one script call a frame: the
  // first after a quiet spell at once, later ones together once a frame's
  // time has passed since the last call; while the page is still busy with
  // the last call, later operations wait and go together in the next one.
  // So a page flooded with lines lays out and draws once for many of them
  // instead of once an event-loop turn.
  void Queue(QJsonArray op) {
    m_ops.append(op);
    if (m_documentReady && !m_inFlight && !m_flush.isActive()) StartFlush();
  }

  void StartFlush() {
    const qint64 since = m_sent.isValid() ? m_sent.elapsed() : kFrameMs;
    m_flush.start(static_cast<int>(std::max<qint64>(0, kFrameMs - since)));
  }

  // `now`: send even while a call is in flight (a question about the body
  // must find every line appended before it; calls run in order).
  void Flush(bool now = false) {
    m_flush.stop();
    if (!m_page || !m_documentReady || m_ops.isEmpty()) return;
    if (m_inFlight && !now) return;
    const QString script = QStringLiteral("qnvHost.apply(%1)").arg(ScriptLiteral(m_ops));
    m_ops = QJsonArray();
    m_inFlight = true;
    m_sent.start();
    const quint64 call = ++m_calls;
    std::weak_ptr<SurfaceSink> alive = m_sink;
    m_page->runJavaScript(script, QWebEngineScript::MainWorld, [this, alive, call](const QVariant&) {
      if (alive.expired() || call != m_calls) return;  // gone, or a later call is the one awaited
      m_inFlight = false;
      if (!m_ops.isEmpty() && !m_flush.isActive()) StartFlush();
    });
  }

  // Questions about the body asked while the chat document was loading: on
  // the ready document, else (it did not come) answered empty.
  void AnswerBodyQueries() {
    std::vector<std::function<void(const QString&)>> waiting;
    waiting.swap(m_bodyQueries);
    for (auto& done : waiting) {
      if (m_wantDocument && m_documentReady)
        QueryBodyHtml(std::move(done));
      else if (done)
        done(QString());
    }
  }

  void RunInPage(const QString& script) {
    if (m_page) m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld);
  }

  void OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    const EngineCall call;
    const bool ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
    // A refused navigation ends as a load that did not finish: the page
    // shown is still there, loaded; nothing to report.
    if (!ok && m_page->TakeRefused(info.url())) return;
    OnLoadFinished(ok);
  }

  void OnLoadFinished(bool ok) {
    const QUrl url = m_page->url();
    if (m_wantDocument && IsViewUrl(url)) {
      if (!ok) {
        LOGGER_ERROR("web view: the chat document did not load");
        AnswerBodyQueries();
        return;
      }
      m_documentReady = true;
      Flush();
      AnswerBodyQueries();
      return;
    }
    if (ok && m_view) m_view->FocusFirstBox();  // the page came while the view had the keyboard
    if (auto sink = m_sink; sink->events.loaded) sink->events.loaded(url, ok);
  }

  // The page's process ended: its chat document starts again, empty;
  // a page of the service is reported as failed.
  void OnRenderGone(int status, int code) {
    const EngineCall call;
    LOGGER_ERROR("web view: the page's process ended (status %d, code %d)", status, code);
    if (!m_page) return;
    if (m_wantDocument) {
      m_documentReady = false;
      m_inFlight = false;
      m_ops = QJsonArray{QJsonArray{QStringLiteral("reset"), m_documentOptions}};
      m_page->setUrl(ChatDocumentUrl());
      return;
    }
    // A page of the service: the address the owner asked for comes again,
    // unless the page that died was already under it.
    if (m_startUrl.isValid() && !m_page->url().toString().toLower().startsWith(m_startUrl.toString())) {
      m_page->load(m_startUrl);
      return;
    }
    if (auto sink = m_sink; sink->events.loaded) sink->events.loaded(m_page->url(), false);
  }

  std::shared_ptr<SurfaceSink> m_sink;
  QUrl m_startUrl;  // the address of the last Navigate
  QPointer<BridgePage> m_page;
  QPointer<WebView> m_view;
  QMetaObject::Connection m_loadFinished;
  QMetaObject::Connection m_renderGone;
  QJsonObject m_documentOptions;
  static constexpr qint64 kFrameMs = 16;  // a frame of a 60 Hz screen
  QTimer m_flush;
  QElapsedTimer m_sent;  // since the last apply call
  QJsonArray m_ops;
  std::vector<std::function<void(const QString&)>> m_bodyQueries;
  bool m_wantDocument = false;
  bool m_documentReady = false;
  bool m_inFlight = false;  // an apply call has not answered yet
  quint64 m_calls = 0;      // apply calls sent; only the last one's answer clears m_inFlight
  bool m_scrollBarsHidden = false;
};

}  // namespace

std::unique_ptr<IHtmlSurface> MakeEngineSurface() { return std::make_unique<WebSurface>(); }

void RegisterWebSchemes() {
  static bool done = false;
  if (done) return;
  done = true;
  QWebEngineUrlScheme view(kViewScheme);
  view.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  view.setFlags(QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(view);
  // Command addresses keep their text exactly as written: no host to
  // lower-case, nothing served.
  QWebEngineUrlScheme command(kCommandScheme);
  command.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  QWebEngineUrlScheme::registerScheme(command);
}

}  // namespace skin::web

#include "WebSurface.moc"
