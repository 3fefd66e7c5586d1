// The yardstick of the sign-in memory figure: a bare Qt program of the main
// window's size showing one web page, as the client shows its start page
// behind the sign-in dialog. Same first-window probe as the client.
//
//   bench_empty_webview [url]   (default: a small page of its own)
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include "StartupProbe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  InstallStartupProbe(app);
  QWebEngineView view;
  view.resize(1024, 740);
  if (argc > 1)
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
  else
    view.setHtml(QStringLiteral("<!doctype html><html><body><h1>start page</h1><p>one page of text</p></body></html>"));
  view.show();
  return app.exec();
}
