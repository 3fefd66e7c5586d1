// The chat document every web view starts from.
//
// Look and behaviour are data: a style sheet and one script, assembled into
// a page whose Content-Security-Policy lets only that script run (by a nonce
// fresh for each page). The script sanitizes every piece of markup the
// program appends (an allow-list of elements and attributes, URLs limited to
// safe schemes, pictures from our own folders and servers only, styles
// without positioning, layers, transforms or negative margins), keeps the
// optional line and row limits and scrolls, and spends the once-only links
// of our templates ("qnv-once") after their click.
//
// The host talks to it through one global object:
//   qnvHost.apply([[op, arg], ...])  ops: "reset" {maxRows, maxLines,
//       background, hideScrollBar, styleSheet (the owner's own rules)}, "write" html, "row" html, "bottom",
//       "byheight", "noscroll", "bg" "#rrggbb"
//   qnvHost.body() -> the document's markup
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include "web/PageOrigin.h"

namespace skin::web {

// The page with the given nonce (letters and digits only); its pictures
// may come from `sites` only.
QByteArray BuildPageTemplate(const QByteArray& nonce, const TrustedSites& sites);
// A fresh random nonce.
QByteArray NewPageNonce();
// `ops` as a script literal: JSON with the two line separators escaped, so
// the text is a valid expression whatever the markup holds.
QString ScriptLiteral(const QJsonArray& ops);

}  // namespace skin::web
