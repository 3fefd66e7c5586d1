#include "ContactLogic.h"

#include <cwchar>
#include <string>

#include <core/AppConfig.h>

#include "members/MemberBmpMgr.h"
#include "util/TextUtil.h"

MemberInfo& ContactRecords::Add(const MemberInfo& record) {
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
  for (HBITMAP& b : copy.bitmaps) b = nullptr;
  for (CGifImage*& g : copy.animations) g = nullptr;
  m_records.push_back(copy);
  return m_records.back();
}

bool ContactRecords::Remove(std::int64_t userId, CMemberBmpMgr* pictures) {
  for (auto it = m_records.begin(); it != m_records.end(); ++it) {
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

MemberInfo* ContactRecords::FindById(std::int64_t userId) {
  for (MemberInfo& r : m_records) {
    // The id text's value as a 32-bit number, widened with its sign.
    const std::int64_t value = static_cast<std::int32_t>(std::wcstoll(r.idText.GetString(), nullptr, 10));
    if (value == userId) return &r;
  }
  return nullptr;
}

MemberInfo* ContactRecords::AtRow(int row) {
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
  if (std::wcsftime(buffer, 128, format, &local) == 0) return CString();
  return CString(buffer);
}

}  // namespace

CString ImLineHeader(bool fromFriend, const CString& picture, const CString& nickname, const CString& idText,
                     std::time_t when) {
  CString header;
  if (fromFriend) {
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
  if (sendKey == kSendKeyCtrlEnter) return ctrlHeld;
  return sendKey == kSendKeyEnter && !ctrlHeld;
}

CString ContactIdText(std::int64_t userId) {
  CString text;
  text.Format(L"%d", static_cast<int>(userId));
  return text;
}
