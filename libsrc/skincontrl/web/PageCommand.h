// Page commands: how a web view turns the address of a navigation into a
// command for its owner window.
//
// Pages of the service talk to the client by navigating to special
// addresses: "qnp://<anything>", or an address whose query holds a key such
// as "?userid=7&". The command text of an address is the part after its
// first '?' up to and including its last '&'; the key it begins with picks
// the command code. This file is the pure decision; the view posts it.
#pragma once

#include <optional>

#include <QString>

class QUrl;

namespace skin::web {

// Command codes (wParam of WM_HTML_COMMAND). 12 to 19 are not used.
enum PageCommandCode : int {
  kPageRoomId = 0,
  kPageVideo = 1,
  kPageOpen = 2,
  kPagePhoto = 3,
  kPageUserId = 4,
  kPageClose = 5,  // also "gameurl=", which carries the whole address
  kPageUrl = 6,
  kPageLink = 7,
  kPageMoney = 8,
  kPageName = 9,
  kPageWorldChat = 10,
  kPageBRoomId = 11,
  kPageSendSpeaker = 20,
  kPageLuckGift = 21,
  kPageWorldSound = 22,
  kPageNoticeCtx = 23,
  kPageCloseWnd = 24,
  kPagePlayNext = 25,
  kPageSendStamp = 26,
  kPageCleanStamp = 27,
  kPageAskVChat = 28,
  kPageFetchAward = 29,
  kPageSendBackGift = 30,
  kPageWhatCharm = 31,
  kPageOpenPreciousBox = 32,
  kPageCloseCharmTip = 33,
  kPageAutoReply = 34,
  kPageMajorHelpWeb = 35,
  kPageGameId = 36,
  kPageQnGame = 37,
  kPageGUrl = 38,
  kPageClientUin = 39,
  kPageRedPack = 40,
  kPageQnReg = 41,
  kPageScheme = 42,  // "qnp://" addresses
  kPageBindResult = 43,
};

// The command text of an address: after the first '?' up to and including
// the last '&'. Empty when the last '&' lies before the first '?'; no value
// (the previous command text stays) when the address has no '?' or no '&'.
std::optional<QString> ExtractCommandText(const QString& address);

// What a navigation to `address` means for the bridge.
struct PageCommandRoute {
  bool post = false;             // a command is due
  int code = 0;                  // its code
  bool hasText = false;          // the command carries `text` (else lParam 0)
  QString text;                  // the text the owner receives
  bool cancel = false;           // the navigation is stopped
  bool setsCommandText = false;  // the view's command text becomes `commandText`
  QString commandText;
};

PageCommandRoute RoutePageCommand(const QString& address);

// The address of a navigation as its commands read it. Escaped bytes that
// spell UTF-8 text come out as that text; when they do not (a name the page
// escaped in code page 936, which the command's reader decodes itself),
// every escape stays as the page wrote it, so that no name is half decoded.
QString CommandAddress(const QUrl& url);

// For the link menu: 0 for a "userid=" command text, 1 for "broomid=",
// -1 for anything else.
int LinkMenuKind(const QString& commandText);

}  // namespace skin::web
