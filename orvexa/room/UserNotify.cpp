// User notifications (276): members entering, changing, leaving, pushed out,
// going invisible; the own account signed in elsewhere or the room closed.
#include <uiskin/Logger.h>

#include "core/AppConfig.h"
#include "room/RoomCore.h"
#include "room/RoomText.h"
#include "room/StampIds.h"
#include "util/TextUtil.h"

namespace room {

namespace {

// Values of the notification's flag. kTitlesDropped has no case in the switch below: its work is
// the picture and stamp removal done before it.
enum NotifyKind : int {
  kEntered = 0,
  kChanged = 1,
  kLeft = 2,
  kSignedInElsewhere = 3,
  kTitlesDropped = 4,
  kClosedByForce = 5,
  kPushedOut = 6,
  kWentInvisible = 7,
};

}  // namespace

// Applies one notification in three steps: title pictures and stamps first, then the change
// selected by the flag, and last the plain enter or leave line, if one was built. Only the first
// record of the first group is read.
void RoomCore::OnUserNotify(const MSG_KTV_USER_NOTIFY& notify) {
  const int kind = notify.flag;
  const IE_USER* member = !notify.users.empty() && !notify.users[0].empty() ? &notify.users[0][0] : nullptr;
  if (!member && kind != kWentInvisible) return;  // an empty first group: only freed

  if (member) {
    if (kind == kEntered || kind == kChanged) {
      RecordTitlePictures(*member);
      m_ports.features->ApplyStampInfo(*member);
    } else if ((kind == kLeft || kind == kTitlesDropped || kind == kClosedByForce) && !member->titles.empty()) {
      m_titlePictures.erase(member->userId);
      m_ports.members->RemoveTitlePicture(member->userId);
      m_ports.features->RemoveUserStamp(member->userId);
    }
  }
  const std::int64_t userId = member ? member->userId : 0;
  LOGGER_INFO("OnUserNotify,flag=%d,uid=%lld", kind, static_cast<long long>(userId));

  std::wstring enterLeaveLine;
  switch (kind) {
    case kEntered: {
      const TUserData user = FillUser(*member);
      // Add marks the mayor or mayoress only on a record new to the table, so a member who is
      // still listed is removed first. Otherwise a repeated enter would overwrite the record and
      // its mark without setting it again.
      m_users.Remove(user.userId);
      m_users.Add(user, m_state.mayorId, m_state.madamId);
      // The user's own entry builds no lines, but the steps after this block still run for it.
      if (m_state.own && !m_state.IsOwn(user.userId)) {
        enterLeaveLine = FormatWString(
            L"<dt><font style=\"font-size:13px\" color =\"#000000\">[系统提示]&nbsp;&nbsp; %ls 进入%ls</font></dt>",
            m_ports.chat->FormatUserLink(user, L"#0090FF").c_str(), L"房间");
        const int displayLevel = DisplayLevel(user, true);
        // Lines kept back until the other titles have been shown. The level line goes in first, so
        // it leads this second group.
        std::vector<std::wstring> held;
        const std::wstring levelLine =
            m_ports.chat->BuildEnterLine(user, 0, displayLevel, true, L"#ff0000", L"#0b66c2");
        if (!levelLine.empty()) held.push_back(levelLine);
        for (const IE_TEXTITEM& title : member->titles) {
          if (title.id != user.userId) continue;
          int titleId = static_cast<int>(title.val32);
          // This title is known by its text, and the id set here replaces the one received. It has
          // to happen before the stamp test, which then looks at 100143 and lets it through.
          if (title.text == u"龙尊") titleId = 100143;
          if (IsStampId(titleId)) continue;
          const std::wstring line =
              m_ports.chat->BuildEnterLine(user, titleId, displayLevel, true, L"#ff0000", L"#0b66c2");
          // Titles whose line is held back: 100042 at display level 23, 100043 for anyone, 100054
          // for the mayor and 100055 for the mayoress. For a mayor with titles 100054 and 100060
          // the order is 100060, the level line, then 100054.
          const bool excepted = (displayLevel == 23 && titleId == 100042) || titleId == 100043 ||
                                (user.userId == m_state.mayorId && titleId == 100054) ||
                                (user.userId == m_state.madamId && titleId == 100055);
          if (excepted)
            held.push_back(line);
          else
            ShowPublicLine(line, kLineEnter);
        }
        for (const std::wstring& line : held) ShowPublicLine(line, kLineEnter);
      }
      m_ports.members->AddUser(MarkedCopy(user));
      m_ports.chat->OnUserEntered(user);
      if (m_state.own && m_state.own->IsStarHost()) m_ports.chat->SendWelcomeText(user.userId);
      break;
    }
    case kChanged: {
      // A change for someone not in the table is dropped; it never adds a member.
      if (!m_users.Contains(member->userId)) break;
      TUserData fresh = FillUser(*member);
      TUserData stored;
      // The change runs under the table's lock, which is not recursive, so it must not call
      // m_users. The copy in stored lets the member panel be updated after the lock is released.
      m_users.Update(fresh.userId, [&](TUserData& u) {
        fresh.micState = u.micState;  // the microphone state is the room's own knowledge
        u = fresh;
        stored = u;
      });
      if (m_state.IsOwn(fresh.userId)) {
        // The own record belongs to the lobby, so just these fields are taken over and the rest
        // keeps its values.
        TUserData& own = *m_state.own;
        own.roomLevelIndex = fresh.roomLevelIndex;
        own.lobbyLevelIndex = fresh.lobbyLevelIndex;
        own.roomRole = fresh.roomRole;
        own.gender = fresh.gender;
        own.camera = fresh.camera;
      }
      m_ports.members->AddOrUpdateUser(MarkedCopy(stored));
      break;
    }
    case kLeft: {
      // Works on a copy, which stays valid after the table drops the record at the end of this
      // case. A second leave for the same user finds nothing and stops here.
      const std::optional<TUserData> user = m_users.Get(member->userId);
      if (!user) break;
      m_ports.features->OnUserLeft(user->userId);
      m_ports.chat->OnUserLeft(user->userId);
      enterLeaveLine = FormatWString(L"<dt><font style=\"font-size:13px\" color =\"#C0C0C0\">%ls 离开%ls</font></dt>",
                                     HtmlEscape(user->nickname.str()).c_str(), L"房间");
      m_ports.members->RemoveUser(user->userId);
      m_ports.media->OnUserLeft(user->userId);
      m_users.Remove(user->userId);
      break;
    }
    case kSignedInElsewhere:
    case kClosedByForce:
      // Cleared before the main window is told, so the flag already forbids a new login when the
      // notice goes out.
      m_state.reloginOnClose = false;
      m_ports.host->NotifyMainWindow(kind == kSignedInElsewhere ? 1 : 3);
      break;
    case kPushedOut:
      // Being pushed out matters here only for the own account; for another member nothing more is
      // done.
      if (m_state.IsOwn(userId)) {
        m_state.reloginOnClose = false;
        m_ports.host->NotifyMainWindow(6);
      }
      break;
    case kWentInvisible:
      ShowPublicLine(
          L"<dt><font style=\"font-size:20px\" color "
          L"=\"#ff0000\"><b>[系统提示]&nbsp;大家注意了,有人潜水了!</b></font></dt>",
          kLineEnter);
      break;
    default:
      break;
  }
  // The room's setting or the user's own can suppress this line. The title and level lines went
  // out through ShowPublicLine above and do not pass this test.
  if (!enterLeaveLine.empty() && !m_state.settings.enterMessagesHidden && !m_ports.settings->ChatComeInBlocked())
    m_ports.panes->AddChatLine(enterLeaveLine, kLineEnterLeave, 0);
}

}  // namespace room
