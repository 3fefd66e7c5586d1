/*
 * Reads values out of a link's text and opens web addresses and folders outside the program. Two
 * replaceable functions, each held in a function-local static, stand beside this: the opener takes
 * the place of the browser and file manager, and the observer hears of link asks. Both open
 * functions check their argument before they look at the opener, so a replacement receives only
 * what passed.
 */
#include "ChatLinkCommands.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <WebPageWnd.h>
#include <uiskin/Logger.h>

#include <cwchar>

#include "LinkDialog.h"

namespace chat {
namespace {

std::function<void(const CString&, bool)>& LinkOpener() {
  static std::function<void(const CString&, bool)> opener;
  return opener;
}

std::function<void(UINT, int, const CString&)>& LinkAskObserver() {
  static std::function<void(UINT, int, const CString&)> observer;
  return observer;
}

}  // namespace

void NoteLinkAsk(UINT message, int code, const CString& link) {
  if (LinkAskObserver()) LinkAskObserver()(message, code, link);
}

void SetLinkAskObserver(std::function<void(UINT message, int code, const CString& link)> observer) {
  LinkAskObserver() = std::move(observer);
}

namespace {
// Where the key's value ends (its "&"), -1 when the key or the "&" is missing.
int LinkKeyEnd(const CString& link, const wchar_t* key, CString* value) {
  const CString mark = CString(key) + L"=";
  int at = link.Find(mark);
  // Only a key that starts the link or follows a separator counts.
  while (at > 0 && link.GetAt(at - 1) != L'&' && link.GetAt(at - 1) != L'?') at = link.Find(mark, at + 1);
  if (at < 0) return -1;
  const int start = at + mark.GetLength();
  const int end = link.Find(L'&', start);
  if (end < 0) return -1;
  // An empty value, as in "key=&", still counts as found.
  if (value) *value = link.Mid(start, end - start);
  return end;
}
}  // namespace

bool LinkKeyValue(const CString& link, const wchar_t* key, CString* value) { return LinkKeyEnd(link, key, value) >= 0; }

bool WatchAnswerLink(const CString& link, bool* agree, std::int64_t* userId) {
  CString video, user;
  // For "x?video=1&userid=25&" the value "1" ends at position 9, so the search for the user starts
  // at "userid=25&" and finds 25. A "userid=" placed before "video=" is not seen.
  const int end = LinkKeyEnd(link, L"video", &video);
  if (end < 0 || !LinkKeyValue(link.Mid(end + 1), L"userid", &user)) return false;
  // Text that is no number reads as 0 and so refuses.
  if (agree) *agree = std::wcstol(video.GetString(), nullptr, 10) != 0;
  if (userId) *userId = std::wcstoll(user.GetString(), nullptr, 10);
  return true;
}

bool IsWebAddress(const CString& address) { return !address.IsEmpty() && IsAcceptableLink(address); }

bool OpenLinkAddress(const CString& address) {
  if (!IsWebAddress(address)) {
    LOGGER_WARN(L"chat link: refused to open \"%ls\" (not an http or https address)", address.GetString());
    return false;
  }
  if (LinkOpener()) {
    LinkOpener()(address, false);
    return true;
  }
  OpenWebPage(address);
  return true;
}

bool OpenSnapshotFolder(const CString& folder) {
  // Cleaned first, so the check, the opener and the file manager all use the same path.
  const QString path = QDir::cleanPath(folder.ToQString());
  if (!QDir(path).exists()) {
    LOGGER_WARN(L"chat link: the snapshot folder %ls does not exist", folder.GetString());
    return false;
  }
  if (LinkOpener()) {
    LinkOpener()(CString(path), true);
    return true;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  return true;
}

void SetLinkOpener(std::function<void(const CString& address, bool folder)> opener) {
  // An empty function brings back the default behaviour, because both openers test for one before
  // calling it.
  LinkOpener() = std::move(opener);
}

}  // namespace chat
