/*
 * Turns a navigation address into a decision: whether to post a command, which text it carries and
 * whether the navigation stops. RoutePageCommand tests for a qnp address, then cuts out the
 * command text with ExtractCommandText, tries "qnreg=" and last the key table, where the first
 * match ends the search. CommandAddress gives the readable form of a URL, and LinkMenuKind looks
 * at a command text alone. No state is kept between calls.
 */
#include "web/PageCommand.h"

#include <iterator>

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>

namespace skin::web {
namespace {

// Text sends just the command text. The two WholeAddress kinds put the full address into both the
// sent text and commandText, and the Navigate one also lets the page load. Nothing posts a code
// without text.
enum class Carry { Text, WholeAddress, WholeAddressNavigate, Nothing };

struct KeyEntry {
  const char* key;
  int code;
  Carry carry;
};

// Tested in this order; no key is a prefix of another.
constexpr KeyEntry kKeys[] = {
    {"gurl=", kPageGUrl, Carry::Text},
    {"qngame=", kPageQnGame, Carry::Text},
    {"majorhelpweb=", kPageMajorHelpWeb, Carry::Text},
    {"AutoReply=", kPageAutoReply, Carry::Text},
    {"closecharmtip=", kPageCloseCharmTip, Carry::Text},
    {"openpreciousbox=", kPageOpenPreciousBox, Carry::Text},
    {"whatcharm=", kPageWhatCharm, Carry::Text},
    {"sendbackgiftid=", kPageSendBackGift, Carry::Text},
    {"fetchaward=", kPageFetchAward, Carry::Text},
    {"sendstamp=", kPageSendStamp, Carry::Text},
    {"cleanstamp=", kPageCleanStamp, Carry::Text},
    {"playnext=", kPagePlayNext, Carry::Text},
    {"closewnd=", kPageCloseWnd, Carry::Text},
    {"worldsound=", kPageWorldSound, Carry::Text},
    {"Noticectx=", kPageNoticeCtx, Carry::Text},
    {"roomid=", kPageRoomId, Carry::WholeAddress},
    {"gameurl=", kPageClose, Carry::WholeAddress},
    {"video=", kPageVideo, Carry::Text},
    {"open=", kPageOpen, Carry::Text},
    {"photo=", kPagePhoto, Carry::Text},
    {"userid=", kPageUserId, Carry::Text},
    {"close=", kPageClose, Carry::Text},
    {"url=", kPageUrl, Carry::Text},
    {"link=", kPageLink, Carry::Text},
    {"money=", kPageMoney, Carry::Text},
    {"name=", kPageName, Carry::Text},
    {"worldchat=", kPageWorldChat, Carry::Text},
    {"broomid=", kPageBRoomId, Carry::Text},
    {"SendSpeaker=", kPageSendSpeaker, Carry::Nothing},
    {"luckgift=", kPageLuckGift, Carry::Text},
    {"AskVChat_Agree=", kPageAskVChat, Carry::Text},
    {"AskVChat_Refuse=", kPageAskVChat, Carry::Text},
    {"gameid=", kPageGameId, Carry::Text},
    {"clientuin=", kPageClientUin, Carry::WholeAddressNavigate},
    {"which=ConfirmPage", kPageClientUin, Carry::WholeAddressNavigate},
    {"which=Login", kPageClientUin, Carry::WholeAddressNavigate},
    {"bindresult=", kPageBindResult, Carry::Text},
    {"redpack=", kPageRedPack, Carry::Text},
};

bool StartsWithNoCase(const QString& text, const char* key) {
  return text.startsWith(QLatin1String(key), Qt::CaseInsensitive);
}

}  // namespace

std::optional<QString> ExtractCommandText(const QString& address) {
  const qsizetype question = address.indexOf(QLatin1Char('?'));
  const qsizetype amp = address.lastIndexOf(QLatin1Char('&'));
  if (question < 0 || amp < 0) return std::nullopt;
  if (amp < question) return QString();
  // For "h/p?userid=7&x=1" the '?' is at 3 and the '&' at 12, so 9 characters from 4 on give
  // "userid=7&"; what follows the last '&' is lost.
  return address.mid(question + 1, amp - question);
}

PageCommandRoute RoutePageCommand(const QString& address) {
  PageCommandRoute r;
  // The six characters of the prefix are matched in any case and cut off. setsCommandText stays
  // false here, so the view keeps its previous command text.
  if (address.left(6).compare(QLatin1String("qnp://"), Qt::CaseInsensitive) == 0) {
    r.post = true;
    r.code = kPageScheme;
    r.hasText = true;
    r.text = address.mid(6);
    r.cancel = true;
    return r;
  }
  const std::optional<QString> text = ExtractCommandText(address);
  if (!text) return r;
  r.setsCommandText = true;
  r.commandText = *text;
  // An empty text posts nothing but has already been set as commandText, so it replaces the
  // previous one.
  if (text->isEmpty()) return r;
  // Unlike the table keys, this one is case-sensitive, and its early return skips the "nstop=true"
  // test below.
  if (text->startsWith(QLatin1String("qnreg="))) {
    r.post = true;
    r.code = kPageQnReg;
    r.hasText = true;
    r.text = *text;
    r.cancel = true;
    return r;
  }
  for (const KeyEntry& k : kKeys) {
    if (!StartsWithNoCase(*text, k.key)) continue;
    r.post = true;
    r.code = k.code;
    r.cancel = true;
    switch (k.carry) {
      case Carry::Text:
        r.hasText = true;
        r.text = *text;
        break;
      case Carry::WholeAddress:
        r.commandText = address;
        r.hasText = true;
        r.text = address;
        break;
      case Carry::WholeAddressNavigate:
        r.commandText = address;
        r.hasText = true;
        r.text = address;
        r.cancel = false;
        break;
      case Carry::Nothing:
        break;
    }
    break;
  }
  // Looked for in the whole address, not just the command text. A matched command is still posted;
  // the page simply loads as well.
  if (address.contains(QLatin1String("nstop=true"))) r.cancel = false;
  return r;
}

QString CommandAddress(const QUrl& url) {
  const QString encoded = url.toString(QUrl::FullyEncoded);
  QStringDecoder utf8(QStringDecoder::Utf8);
  // A trial decode: the result is dropped and just its error state counts. The bytes %C4%E3 are
  // not UTF-8, so that address comes back fully escaped.
  const QString decoded = utf8(QByteArray::fromPercentEncoding(encoded.toLatin1()));
  if (utf8.hasError()) return encoded;
  return url.toString();
}

int LinkMenuKind(const QString& commandText) {
  if (StartsWithNoCase(commandText, "userid=")) return 0;
  if (StartsWithNoCase(commandText, "broomid=")) return 1;
  return -1;
}

}  // namespace skin::web
