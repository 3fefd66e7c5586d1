/*
 * Decides whether a page is one of the program's own by matching its URL against three lists:
 * domains with their subdomains, exact host:port servers and folder prefixes.
 * TrustedSitesFromConfig fills them through the Add methods, which bring entries into the form
 * IsOwnPage compares with: lower-case hosts, an explicit port, folders ending in a slash.
 * IsOwnPage does not normalise the lists, so entries must come in that form. OpenInUserBrowser
 * stands apart and picks an opener by scheme.
 */
#include "web/PageOrigin.h"

#include <QDesktopServices>
#include <QDir>

#include "WebPageWnd.h"
#include "core/AppConfig.h"

namespace skin::web {
namespace {

int DefaultPort(const QString& scheme) {
  if (scheme == QLatin1String("https")) return 443;
  return 80;
}

QString ServerKey(const QString& host, int port) { return host.toLower() + QLatin1Char(':') + QString::number(port); }

bool IsAddress(const QString& domain) {
  if (domain.contains(QLatin1Char(':')) || domain == QLatin1String("localhost")) return true;
  for (QChar c : domain)
    if (!c.isDigit() && c != QLatin1Char('.')) return false;
  return !domain.isEmpty();
}

}  // namespace

void TrustedSites::AddDomain(const QString& raw) {
  const QString domain = raw.trimmed().toLower();
  if (domain.isEmpty()) return;
  if (IsAddress(domain)) {
    // "host" or "host:port": one server, the default web port when none.
    const QUrl url(QLatin1String("http://") + domain);
    if (url.isValid() && !url.host().isEmpty()) servers << ServerKey(url.host(), url.port(80));
    return;
  }
  domains << domain;
}

void TrustedSites::AddServerOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) return;
  // An https address without a port is stored with 443 and an http one with 80, so an https entry
  // does not match the same host on port 80.
  const QString key = ServerKey(url.host(), url.port(DefaultPort(scheme)));
  if (!servers.contains(key)) servers << key;
}

void TrustedSites::AddFolder(const QString& folder) {
  if (folder.trimmed().isEmpty()) return;
  QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
  // The closing slash stops "/opt/app" from matching "/opt/application". The bare root is refused
  // below because it would be a prefix of every absolute path.
  if (!clean.endsWith(QLatin1Char('/'))) clean += QLatin1Char('/');
  if (clean != QLatin1String("/") && !folders.contains(clean)) folders << clean;
}

TrustedSites TrustedSitesFromConfig() {
  TrustedSites sites;
  const CAppConfig* config = g_pAppConfig;
  // Without a configuration the lists stay empty, and IsOwnPage then accepts qnv pages alone.
  if (!config) return sites;
  sites.AddDomain(config->m_strDomain.ToQString());
  for (const auto& [key, value] : config->m_urlMap) sites.AddServerOf(QUrl(value.ToQString()));
  for (const CString* folder :
       {&config->m_strInstallRoot, &config->m_strSiteFolder, &config->m_strSkinFolder, &config->m_strKtvResFolder,
        &config->m_strUpdateFolder, &config->m_strUpdateFolder2, &config->m_strResourceFolder})
    sites.AddFolder(folder->ToQString());
  return sites;
}

bool IsOwnPage(const QUrl& page, const TrustedSites& sites) {
  if (!page.isValid()) return false;
  const QString scheme = page.scheme().toLower();
  if (scheme == QLatin1String(kViewScheme)) return true;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    const QString host = page.host().toLower();
    if (host.isEmpty()) return false;
    if (sites.servers.contains(ServerKey(host, page.port(DefaultPort(scheme))))) return true;
    // A registered domain covers its hosts on the default ports only.
    if (page.port(DefaultPort(scheme)) != DefaultPort(scheme)) return false;
    // The added dot makes "a.site.example" match "site.example" while "mysite.example" does not.
    for (const QString& domain : sites.domains)
      if (host == domain || host.endsWith(QLatin1Char('.') + domain)) return true;
    return false;
  }
  if (scheme == QLatin1String("file")) {
    // Cleaning resolves ".." before the prefix test: "/opt/app/../x" is compared as "/opt/x".
    const QString path = QDir::cleanPath(page.toLocalFile());
    for (const QString& folder : sites.folders)
      if (path.startsWith(folder)) return true;
  }
  return false;
}

void OpenInUserBrowser(const QUrl& url) {
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    // The system's browser, or a window of ours when the desktop has none.
    const QString text = url.toString();
    OpenWebPage(CString(text.toStdWString().c_str()));
  } else if (scheme == QLatin1String("mailto")) {
    QDesktopServices::openUrl(url);
  }
}

}  // namespace skin::web
