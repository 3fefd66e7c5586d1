/*
 * Holds a contact list as a vector of member records and builds the texts shown for contacts and
 * chat lines. Adding, removing and refreshing search the vector from the front and act on the
 * first match, while AtRow turns a display row into an index. The references and pointers handed
 * out lead into the vector, so they hold only until a record is next added or removed. The free
 * functions keep no state and format captions, headers, tips and addresses from their arguments.
 */
#include "ContactLogic.h"

#include <cwchar>
#include <string>

#include <core/AppConfig.h>

#include "members/MemberBmpMgr.h"
#include "util/TextUtil.h"

MemberInfo& ContactRecords::Add(const MemberInfo& record) {
  // Add keeps at most one holder for each of these two marks: with A holding 2, adding B with 2
  // leaves A at 0. Other marks may repeat.
  if (record.titleMark == 2 || record.titleMark == 4) {
    for (MemberInfo& held : m_records)
      if (held.titleMark == record.titleMark) {
        held.titleMark = 0;
        break;
      }
  }
  MemberInfo copy = record;
  for (auto it = m_records.begin(); it != m_records.end(); ++it)
    if (it->idText == copy.idText) {
      m_records.erase(it);
      break;
    }
  // Remove and Refresh give back each handle a record holds, so the copy must not keep handles
  // taken over from the caller's record.
  for (HBITMAP& b : copy.bitmaps) b = nullptr;
  for (CGifImage*& g : copy.animations) g = nullptr;
  m_records.push_back(copy);
  return m_records.back();
}

bool ContactRecords::Remove(std::int64_t userId, CMemberBmpMgr* pictures) {
  for (auto it = m_records.begin(); it != m_records.end(); ++it) {
    // The match is on the numeric user id here, whereas Add compares the id texts.
    if (it->userId != userId) continue;
    if (pictures) {
      for (HBITMAP b : it->bitmaps)
        if (b) pictures->ReleaseBitmap(b);
      for (CGifImage* g : it->animations)
        if (g) pictures->ReleaseGifImage(g);
    }
    m_records.erase(it);
    return true;
  }
  return false;
}

bool ContactRecords::Refresh(const MemberInfo& info, CMemberBmpMgr* pictures) {
  for (MemberInfo& r : m_records) {
    if (r.userId != info.userId) continue;
    if (pictures) {
      // The old handles go back before they are nulled below; afterwards nothing here would know
      // them.
      for (HBITMAP b : r.bitmaps)
        if (b) pictures->ReleaseBitmap(b);
      for (CGifImage* g : r.animations)
        if (g) pictures->ReleaseGifImage(g);
    }
    for (HBITMAP& b : r.bitmaps) b = nullptr;
    for (CGifImage*& g : r.animations) g = nullptr;
    // An empty nickname keeps the old one; the fields below are taken as they come, empty or not.
    if (!info.nickname.IsEmpty()) r.nickname = info.nickname;
    r.levelImage = info.levelImage;
    r.iconImage = info.iconImage;
    r.tip1 = info.tip1;
    r.tip2 = info.tip2;
    r.avatarImage = info.avatarImage;
    r.levelAnimation = info.levelAnimation;
    r.specialAnimation = info.specialAnimation;
    r.specialTip = info.specialTip;
    r.overlayImage = info.overlayImage;
    r.gender = info.gender;
    r.memberKind = info.memberKind;
    r.avatarIndex = info.avatarIndex;
    r.birthYear = info.birthYear;
    r.birthMonth = info.birthMonth;
    r.birthDay = info.birthDay;
    r.province = info.province;
    r.city = info.city;
    r.levelCode = info.levelCode;
    r.notFriend = info.notFriend;
    return true;
  }
  return false;
}

// An id text of "4294967295" narrows to -1, so it answers to user id -1. A text that does not
// start with a number reads as 0.
MemberInfo* ContactRecords::FindById(std::int64_t userId) {
  for (MemberInfo& r : m_records) {
    // The id text's value as a 32-bit number, widened with its sign.
    const std::int64_t value = static_cast<std::int32_t>(std::wcstoll(r.idText.GetString(), nullptr, 10));
    if (value == userId) return &r;
  }
  return nullptr;
}

MemberInfo* ContactRecords::AtRow(int row) {
  // With five records shown newest first, row 0 gives index 5 - 1 - 0 = 4 and row 4 gives index 0.
  if (row < 0 || row >= Count()) return nullptr;
  return &m_records[static_cast<std::size_t>(m_newestFirst ? Count() - 1 - row : row)];
}

CString FriendsCaption(int friends) {
  if (friends <= 0) return L"我的好友";
  CString text;
  text.Format(L"我的好友 （%d）", friends);
  return text;
}

namespace {

CString Escaped(const CString& text) { return CString(HtmlEscape(std::wstring(text.GetString())).c_str()); }

CString TimeText(const wchar_t* format, std::time_t when) {
  wchar_t buffer[128] = {};
  std::tm local{};
  if (!localtime_r(&when, &local)) return CString();
  // A result of 0 also means that the text did not fit the buffer, whose content is then
  // unspecified.
  if (std::wcsftime(buffer, 128, format, &local) == 0) return CString();
  return CString(buffer);
}

}  // namespace

CString ImLineHeader(bool fromFriend, const CString& picture, const CString& nickname, const CString& idText,
                     std::time_t when) {
  CString header;
  if (fromFriend) {
    // The escaped strings are temporaries that live until the whole Format call ends, so the
    // pointers passed stay valid.
    header.Format(L"<img src =\"file:///%s\" /><font style=\"font-size:15px\" color=\"blue\"> %s(%s) %s</font></br>",
                  Escaped(picture).GetString(), Escaped(nickname).GetString(), Escaped(idText).GetString(),
                  TimeText(L"%H:%M:%S", when).GetString());
  } else {
    header.Format(L"<img src =\"file:///%s\" /><font style=\"font-size:15px\" color=\"green\"> 您 %s</font></br>",
                  Escaped(picture).GetString(), TimeText(L"<font style=\"font-size:15px\">%H:%M:%S", when).GetString());
  }
  return header;
}

CString ChatWindowTitle(const MemberInfo& friendRecord) {
  CString title;
  title.Format(L"聊天-%s(%d)", friendRecord.nickname.GetString(), static_cast<int>(friendRecord.userId));
  return title;
}

bool IsSendKeystroke(int sendKey, bool ctrlHeld) {
  // A send key that is neither of the two values sends with no keystroke.
  if (sendKey == kSendKeyCtrlEnter) return ctrlHeld;
  return sendKey == kSendKeyEnter && !ctrlHeld;
}

// The bands leave gaps: x = 24, 47 or 70 gives no tip.
CString ContactTipText(const MemberInfo& record, int x, int width) {
  if (x >= 3 && x <= 23) return record.tip1;
  if (x >= 26 && x <= 46) return record.tip2;
  if (x >= 72 && x <= width) {
    CString text;
    text.Format(L"%s(%s)", record.nickname.GetString(), record.idText.GetString());
    return text;
  }
  if (x >= 49 && x <= 69) {
    if (!record.specialTip.IsEmpty()) return record.specialTip;
    return record.gender == 1 ? L"帅哥" : record.gender == 2 ? L"美女" : L"保密";
  }
  return CString();
}

bool NeedsUserInfo(const MemberInfo& record) { return record.avatarImage.IsEmpty() && record.levelAnimation.IsEmpty(); }

CString UserInfoAddress(const CString& base, std::int64_t userId, std::int64_t ownId) {
  if (base.IsEmpty()) return CString();
  CString url;
  // Ids above 2^31 - 1 print as negative numbers, 4294967295 as -1. The base must come without a
  // query, since the "?" is added here.
  url.Format(L"%s?idx=%d&myidx=%d", base.GetString(), static_cast<int>(userId), static_cast<int>(ownId));
  return url;
}

CString ContactIdText(std::int64_t userId) {
  CString text;
  text.Format(L"%d", static_cast<int>(userId));
  return text;
}
