/*
 * Stands in for a browser by keeping appended markup in two string lists and the shown address as
 * a plain value. OpenDocument starts a fresh chat document that Append then fills; Load leaves it,
 * so appends are ignored until the next OpenDocument. Navigate and Click ask the navigation
 * callback first and go on to Load only when it agrees or is unset. Callbacks and query answers
 * run before the call returns.
 */
#include <QWidget>

#include <platform/kernel_widget.h>

#include "web/HtmlSurface.h"
#include "web/PageOrigin.h"

namespace skin::web {

QWidget* HeadlessHtmlSurface::CreateWidget(QWidget* parent) { return new platform::KernelWidget<QWidget>(parent); }

void HeadlessHtmlSurface::Navigate(const QUrl& url) {
  NavigationRequest request;
  request.url = url;
  request.initiator = m_url;
  request.byHost = true;
  if (m_events.navigation && !m_events.navigation(request)) return;
  Load(url);
}

void HeadlessHtmlSurface::Load(const QUrl& url) {
  m_url = url;
  m_document = false;
  m_lines.clear();
  m_rows.clear();
  if (m_events.loaded) m_events.loaded(url, true);
}

void HeadlessHtmlSurface::OpenDocument(const DocumentOptions& options) {
  m_options = options;
  m_url = QUrl(QStringLiteral("qnv://view/chat"));
  m_document = true;
  m_lines.clear();
  m_rows.clear();
  m_background = options.background;
  m_scrollBarHidden = options.hideScrollBar;
}

void HeadlessHtmlSurface::Append(const QString& html, bool asRow) {
  if (!m_document) return;
  QStringList& list = asRow && m_options.maxRows > 0 ? m_rows : m_lines;
  // With maxRows 0 a row is stored as a line and counts against maxLines. The oldest entries go
  // first: with a limit of 2, adding c to a, b leaves b, c.
  const int limit = &list == &m_rows ? m_options.maxRows : m_options.maxLines;
  list << html;
  while (limit > 0 && list.size() > limit) list.removeFirst();
}

void HeadlessHtmlSurface::QueryBodyHtml(std::function<void(const QString&)> done) {
  if (done) done(m_rows.join(QString()) + m_lines.join(QString()));
}

void HeadlessHtmlSurface::QueryPageSource(std::function<void(const QString&)> done) {
  QueryBodyHtml([done = std::move(done)](const QString& body) {
    if (done) done(QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>"));
  });
}

bool HeadlessHtmlSurface::Click(const QUrl& link) {
  NavigationRequest request;
  request.url = m_url.resolved(link);
  request.initiator = m_url;
  request.linkClicked = true;
  const bool proceed = !m_events.navigation || m_events.navigation(request);
  // An approved link to a qnv address leaves the shown document in place, yet Click still returns
  // true.
  if (proceed && request.url.scheme() != QLatin1String(kViewScheme)) Load(request.url);
  return proceed;
}

void HeadlessHtmlSurface::RightClick(const QUrl& link) {
  if (m_events.linkMenu) m_events.linkMenu(m_url.resolved(link), m_url, {});
}

}  // namespace skin::web
