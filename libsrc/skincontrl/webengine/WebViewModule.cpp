// The web view module: everything that needs the web engine, loaded by name
// (kWebViewModule) when the client makes its first web view. Its entry
// points are the C symbols named in browser/BrowserFirstUse.h.
#include <QCoreApplication>
#include <QByteArray>
#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>
#include <QWebEngineProfile>

#include <platform/path.h>

#include "browser/BrowserFirstUse.h"
#include "browser/BrowserHostSettings.h"
#include "uiskin/Logger.h"
#include "web/HtmlSurface.h"
#include "web/WebSchemes.h"

// The engine's own start-up step: makes the graphics context that its views
// share with the engine (and marks the application as sharing contexts). The
// engine's library does it when it is loaded before the application object;
// loaded later, as here, it is called before the first view instead. It
// does nothing when the context is already there.
namespace QtWebEngineCore {
void initialize();
}

namespace skin::web {
std::unique_ptr<IHtmlSurface> MakeEngineSurface();
}

namespace {

// Whether the engine was told to draw its pages without the graphics card
// (the start-up passes the client's setting as the engine's switch).
bool EngineDrawsWithoutGpu() {
  return qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains(QByteArrayLiteral("--disable-gpu"));
}

// Once, before the engine is used: the view's URL schemes (the engine takes
// schemes only until it has started) and the shared graphics context.
//
// A page the engine draws without the graphics card arrives as a picture in
// memory; shown through a graphics context, the view would make the whole
// window that holds it go through that context at every repaint (any
// caret blink or animated picture elsewhere in the window), which on a
// machine without a graphics card is a software renderer's work over the
// whole window. The views then put the picture on the screen as any other
// window content is, and the window's repaints stay where they changed.
void PrepareEngine() {
  static bool done = false;
  if (done) return;
  done = true;
  skin::web::RegisterWebSchemes();
  if (EngineDrawsWithoutGpu()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QtWebEngineCore::initialize();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) skin::web::IHtmlSurface* morvia_webview_make_surface() {
  PrepareEngine();
  return skin::web::MakeEngineSurface().release();
}

// The engine comes up with a profile kept on disk (the engine's default
// profile keeps nothing: no cache, no cookies) in the folders the start-up
// asked for.
extern "C" __attribute__((visibility("default"))) QObject* morvia_webview_make_profile(
    const BrowserHostSettings* settings) {
  PrepareEngine();
  auto* profile = new QWebEngineProfile(QStringLiteral("morvia"), QCoreApplication::instance());
  if (profile->isOffTheRecord()) {
    LOGGER_WRITE(LOG_LEVEL_ERROR, "the web engine could not keep a profile on disk");
  }
  if (!settings->cookieStoragePath.empty()) {
    const QString storage = platform::NativeQPath(settings->cookieStoragePath);
    QDir().mkpath(storage);
    profile->setPersistentStoragePath(storage);
  }
  if (!settings->cachePath.empty()) {
    const QString cache = platform::NativeQPath(settings->cachePath);
    QDir().mkpath(cache);
    profile->setCachePath(cache);
  }
  profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  if (!settings->locale.empty()) profile->setHttpAcceptLanguage(QString::fromStdWString(settings->locale));
  return profile;
}
