// Which pages the page-command bridge answers.
//
// A command can open rooms, send gifts or spend money, so only pages of our
// own may issue one: the view's own document (the "qnv" scheme), the
// service's web domain and the hosts of its URL map from the site
// configuration, and local files inside the installation's folders. A
// navigation requested by any other page is an ordinary navigation.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace skin::web {

// The scheme of the view's own documents, and the scheme pages use to send
// commands.
inline constexpr char kViewScheme[] = "qnv";
inline constexpr char kCommandScheme[] = "qnp";

struct TrustedSites {
  // Registered domains: the host itself and every host below it.
  QStringList domains;
  // Exact "host:port" servers (a domain that is an address, URL map hosts).
  QStringList servers;
  // Local folders (cleaned, ending in '/').
  QStringList folders;

  void AddDomain(const QString& domain);
  void AddServerOf(const QUrl& url);
  void AddFolder(const QString& folder);
};

// From the process's site configuration (empty when there is none).
TrustedSites TrustedSitesFromConfig();

bool IsOwnPage(const QUrl& page, const TrustedSites& sites);

// Opens web and mail addresses with the user's browser; nothing for others.
void OpenInUserBrowser(const QUrl& url);

}  // namespace skin::web
