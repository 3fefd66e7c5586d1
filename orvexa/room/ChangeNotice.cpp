// Change notices (296): a key and a value of ";"-separated name=text items.
// Every item is outside text: numbers that do not parse read as 0, texts are
// escaped before they reach a pane.
#include <ctime>
#include <cwchar>

#include <uiskin/Logger.h>

#include "core/AppConfig.h"

#include "room/RoomCore.h"
#include "room/RoomText.h"
#include "room/Rights.h"
#include "util/TextUtil.h"

namespace room {

namespace {

// Takes seconds since the epoch and gives local month, day and time with a leading space, such as
// " (03.07 21:05)" without that space. A time that cannot be converted gives an empty text, which
// callers can append as it is.
std::wstring FormatNoticeTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  wchar_t text[32] = {};
  std::wcsftime(text, 32, L"(%m.%d %H:%M)", &local);
  return text;
}

}  // namespace

// Works as a dispatcher: both fields are widened once, then the key alone picks the branch. Most
// handlers check the "name" item again, so a known key with a foreign name does nothing. Whatever
// is passed to the features from here goes with live = true, since the notice has just arrived.
void RoomCore::OnChangeNotify(const MSG_KTV_CHANGE_NOTIFY& notice) {
  const std::wstring key = Wide(notice.key);
  const std::wstring value = Wide(notice.value);
  if (key == L"uown") {
    // Coins and points are two kinds of the same notice, so both passes run and each picks out its
    // own item. They come before the features are told, because a window redrawing the balance
    // must find the new numbers in the state.
    if (m_state.IsOwn(notice.userId)) {
      ApplyOwnValueNotice(notice.userId, 1, value);
      ApplyOwnValueNotice(notice.userId, 2, value);
      // The windows that show the balance (the gift panel) redraw it.
      m_ports.features->OnChangeNotice(key, value, true);
    }
  } else if (key == L"packet") {
    // The key "packet" is shared: only the name "chest" is answered by the core, and other packets
    // go on to the features.
    if (NoticeItems(value).Text(L"name") == L"chest")
      OnChestNotice(value);
    else
      m_ports.features->OnChangeNotice(key, value, true);
  } else if (key == L"force_downmic") {
    OnForceDownMicNotice(value);
  } else if (key == L"magr") {
    OnManagerNotice(value);
  } else if (key == L"mjor" || key == L"majorActivity" || key == L"kpar") {
    // The three keys end in one handler, which chooses by the "name" item and not by the key.
    LOGGER_DEBUG("MSG_KTV_CHANGE_NOTIFY,the value=%ls", value.c_str());
    OnMajorNotice(value, true);
  } else if (key == L"rmfg") {
    OnRoomFlagNotice(value);
  } else if (key == L"ignore_gift") {
    // Stored before the features hear of it, so that a feature looking at the state already finds
    // the new list.
    m_state.ignoredGifts = value;
    m_ports.features->OnChangeNotice(key, value, true);
  } else if (key == L"luck" || key == L"disp" || key == L"award") {
    m_ports.features->OnChangeNotice(key, value, true);
  } else if (key == L"notify") {
    OnNotifyNotice(value);
  } else if (key == L"redpack") {
    OnRedPackNotice(value);
  }
  // "task" and any other key: nothing.
}

// Kind 1 takes the coins from "value", kind 2 the points from "score". With "value=500", kind 1
// sets the coins to 500 and kind 2 changes nothing. An empty value or another user's id is
// ignored.
void RoomCore::ApplyOwnValueNotice(std::int64_t userId, int kind, const std::wstring& value) {
  if (value.empty() || !m_state.IsOwn(userId)) return;
  const NoticeItems items(value);
  if (kind == 1 && items.Has(L"value")) {
    m_state.own->coins = items.Int64(L"value");
    // The user table has a record of the same user, so the number is written there too; otherwise
    // the two would disagree.
    m_users.Update(userId, [&](TUserData& u) { u.coins = m_state.own->coins; });
    LOGGER_TRACE("receive changenotify value=%lld", static_cast<long long>(m_state.own->coins));
  } else if (kind == 2 && !items.Has(L"monscore") && items.Has(L"score")) {
    // Reached only when there is no "monscore" item: "monscore=5;score=9" leaves the points as
    // they were.
    m_state.own->points = items.Int64(L"score");
    m_users.Update(userId, [&](TUserData& u) { u.points = m_state.own->points; });
    LOGGER_TRACE("receive changenotify score=%lld", static_cast<long long>(m_state.own->points));
  }
}

// Builds a chat line with a link that opens the chests won. The count passes through a number and
// back, so text in "propnum" cannot reach the markup.
void RoomCore::OnChestNotice(const std::wstring& value) {
  if (value.empty()) return;
  const NoticeItems items(value);
  if (items.Text(L"name") != L"chest") return;
  // Only a number may stand in the link.
  const std::wstring n = std::to_wstring(items.Int64(L"propnum"));
  // The low 31 bits of the clock make a class name that differs from line to line and has no minus
  // sign: a reading of 1700000000000 gives "chou1340434432".
  const std::wstring cls = std::to_wstring(m_ports.clock->NowMs() & 0x7FFFFFFF);
  std::wstring line = FormatWString(
      L"<dt><font style=\"font-size:13px\">[系统提示] 恭喜您，您共获得%ls次开宝箱机会，</font></dt>", n.c_str());
  // Lines carry no script: the page spends a "qnv-once" link after its
  // command went out, and "qnv-chest" makes it read 已开宝箱.
  line += L"<a href=\"?openpreciousbox=yes&amp;boxnum=" + n + L"&amp;\" id=\"yes&amp;boxnum=" + n +
          L"&amp;\" class=\"chou" + cls + L" qnv-once qnv-chest\">立即开启</a>";
  ShowBottomLine(line, kLineSystem);
}

void RoomCore::OnForceDownMicNotice(const std::wstring& value) {
  if (value.empty()) return;
  const NoticeItems items(value);
  if (items.Text(L"name") != L"force_downmic") return;
  const std::int64_t target = items.Int64(L"dstuid");
  // The bare id stands in when the user is not in the table; a record found there replaces it with
  // a name link. That link is already markup, so it goes into the line unescaped, while the reason
  // is escaped.
  std::wstring targetText = std::to_wstring(target);
  if (const std::optional<TUserData> user = m_users.Get(target))
    targetText = m_ports.chat->FormatUserLink(*user, L"#0090FF");
  std::wstring reason = items.Escaped(L"desc");
  if (reason.empty()) reason = L"因违规表演，被系统管理员强制下麦";
  ShowBottomLine(FormatWString(L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] </font><font "
                               L"style=\"font-size:13px\">%ls%ls</font></dt>",
                               targetText.c_str(), reason.c_str()),
                 kLineSystem);
}

// Announces a manager's entry in the public pane. The user name, id and site name are escaped, as
// they are set into markup.
void RoomCore::OnManagerNotice(const std::wstring& value) {
  if (value.empty()) return;
  const NoticeItems items(value);
  if (items.Text(L"name") != L"manager") return;
  const std::wstring useridx = items.Text(L"useridx");
  // Compared as text, so the id must be written just as in the own record. One's own entry prints
  // no line.
  if (m_state.own && m_state.own->idText.str() == useridx) return;
  const int levelIndex = GetLevelIndex(items.Int64(L"level"));
  // The second argument is true outside ordinary rooms and picks the other titles: level index 19
  // then reads 副代 instead of 副室.
  const std::wstring title = LevelTitle(levelIndex, !m_state.IsOrdinaryRoom());
  const std::wstring site = GetAppString(10012).str();
  ShowPublicLine(FormatWString(L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示]&nbsp;&nbsp; %ls "
                               L"%ls(%ls) 进入%ls</font></dt>",
                               title.c_str(), items.Escaped(L"username").c_str(), HtmlEscape(useridx).c_str(),
                               HtmlEscape(site).c_str()),
                 kLineEnter);
}

// Changing the table does not redraw the member list, so this follows an update and reads the
// record afresh. A hidden user is left out, as a new mark must not bring them into the list; the
// own user is shown even when hidden.
void RoomCore::ReshowMarked(std::int64_t id) {
  const std::optional<TUserData> user = m_users.Get(id);
  if (user && (user->visible || m_state.IsOwn(id))) m_ports.members->AddOrUpdateUser(MarkedCopy(*user));
}

void RoomCore::OnMajorNotice(const std::wstring& value, bool live) {
  if (value.empty()) return;
  const NoticeItems items(value);
  const std::wstring name = items.Text(L"name");
  if (name == L"bigavatar" || name == L"checkavatar") {
    m_ports.features->OnChangeNotice(L"mjor", value, live);
  } else if (name == L"major") {
    // The old ids are kept before the state is overwritten, since their marks still have to be
    // cleared.
    const std::int64_t oldMayor = m_state.mayorId;
    const std::int64_t oldMadam = m_state.madamId;
    m_state.mayorId = items.Int64(L"majoruid");
    m_state.madamId = items.Int64(L"madamuid");
    auto setMark = [&](std::int64_t id, int mark) {
      // Id 0 means nobody holds the title. A holder missing from the table is skipped without a
      // redraw.
      if (id != 0 && m_users.Update(id, [&](TUserData& u) { u.titleMark = mark; })) ReshowMarked(id);
    };
    // Both old marks go before the new ones are set. If users 5 and 8 swap titles, both drop to 0,
    // then 8 gets 2 and 5 gets 4; clearing last would wipe the new marks. The member order reads
    // the same values 2 and 4.
    setMark(oldMayor, 0);
    setMark(oldMadam, 0);
    setMark(m_state.mayorId, 2);
    setMark(m_state.madamId, 4);
  } else if (name == L"vip") {
    m_state.vipId = items.Int64(L"vipuid");
    // The former holder is found by the mark, not by a remembered id, and the search stops at the
    // first one. A new id of 0 then leaves the title empty.
    for (const TUserData& u : m_users.List())
      if (u.roomVipMark == 1) {
        m_users.Update(u.userId, [](TUserData& r) { r.roomVipMark = 0; });
        ReshowMarked(u.userId);
        break;
      }
    if (m_state.vipId != 0 && m_users.Update(m_state.vipId, [](TUserData& r) { r.roomVipMark = 1; }))
      ReshowMarked(m_state.vipId);
  } else if (name == L"majorActivity") {
    const std::wstring text = items.Escaped(L"text");
    // Without text neither the chat line nor the tab item appears.
    if (text.empty()) return;
    const std::wstring time = FormatNoticeTime(items.Int64(L"time"));
    ShowPublicLine(FormatWString(L"<dt><font style=\"font-size:13px\" color=\"#ff5500\">[系统提示] %ls "
                                 L"%ls<td>&nbsp</td><a href=?majorhelpweb=yes&>[什么是市长夫人]</a></font></dt>",
                                 text.c_str(), time.c_str()),
                   kLineEnter);
    m_ports.host->AddTabItem(items.Text(L"text") + L" " + time);
  }
  // "worldavatar" and any other name: nothing.
}

void RoomCore::OnRoomFlagNotice(const std::wstring& value) {
  if (value.empty()) return;
  const NoticeItems items(value);
  if (items.Text(L"name") != L"roomflag") return;
  const std::int64_t flag = items.Int64(L"flag");
  // Both fields start from false on each notice, so a bit no longer sent clears its field. A flag
  // of 1536 (0x600) sets both, 1024 (0x400) only the second.
  m_state.privateMicBlocked = false;
  m_state.flag400 = false;
  if (flag & 0x200) {
    m_state.performanceMic = true;
    m_state.privateMicBlocked = true;
  }
  m_ports.panes->ShowPerformanceMic(m_state.performanceMic);
  if (flag & 0x400) m_state.flag400 = true;
}

// The html goes out as given, so callers must pass finished markup. A place other than 1, 2 or 3
// drops the line, including the 0 that an unreadable number gives.
void RoomCore::DeliverByPlace(int place, const std::wstring& html) {
  switch (place) {
    case 1:
      ShowPublicLine(html, kLineEnter);
      break;
    case 2:
      ShowBottomLine(html, kLineSystem);
      break;
    case 3:
      m_ports.panes->AddChatLine(html, kLineStrip, 0);
      break;
    default:
      break;
  }
}

void RoomCore::OnNotifyNotice(const std::wstring& value) {
  if (value.empty()) return;
  const NoticeItems items(value);
  if (items.Text(L"name") != L"notify") return;
  // The message is the service's own markup with its links: it goes to the
  // pane as it is, where the page's sanitiser keeps what a line may hold
  // (links, pictures of our sites, no script, nothing placed over the view).
  std::wstring msg = items.Text(L"msg");
  const std::wstring sid = L"sessionId=sid";
  if (msg.find(sid) != std::wstring::npos) {
    const std::wstring own = m_state.own ? m_state.own->idText.str() : std::wstring();
    // Fills the placeholder in links: with own id 42 and session S, "?sessionId=sid&x=1" becomes
    // "?user=42&sessionId=S&x=1". The id is empty while there is no own record.
    const std::wstring with = L"user=" + own + L"&sessionId=" + m_state.sessionId;
    // The search goes on behind the inserted text. Starting again at the same place could find the
    // placeholder inside a session id beginning with "sid" and never end.
    for (std::size_t at = msg.find(sid); at != std::wstring::npos; at = msg.find(sid, at + with.size()))
      msg.replace(at, sid.size(), with);
  }
  DeliverByPlace(items.Int(L"place"), msg);
}

// Unlike "notify", this checks no name and fills in no session: the message goes straight to its
// place.
void RoomCore::OnRedPackNotice(const std::wstring& value) {
  if (value.empty()) return;
  const NoticeItems items(value);
  // Markup with its links, as the "notify" message.
  DeliverByPlace(items.Int(L"place"), items.Text(L"msg"));
}

}  // namespace room
