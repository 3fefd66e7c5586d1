#include "room/RoomPorts.h"

#include <chrono>
#include <mutex>
#include <set>
#include <string>

#include <uiskin/Logger.h>

#include "room/RoomHandlers.h"
#include "room/RoomText.h"
#include "util/TextUtil.h"

namespace room {

// Remembers each text for the life of the process; a repeat makes insert report false and returns
// early. The set stores its own copy, so callers may pass the buffer of a temporary string, as
// MissingType does. The text must not be null.
void LogMissingOnce(const char* what) {
  static std::mutex lock;
  static std::set<std::string> seen;
  {
    std::lock_guard guard(lock);
    if (!seen.insert(what).second) return;
  }
  LOGGER_WARN("room: %s has no implementation yet; ignored", what);
}

namespace {
void Missing(const char* what) { LogMissingOnce(what); }
}  // namespace

void NoRoomPanes::AppendPublic(const std::wstring&, int) { Missing("IRoomPanes::AppendPublic"); }
void NoRoomPanes::AppendBottom(const std::wstring&, int) { Missing("IRoomPanes::AppendBottom"); }
void NoRoomPanes::AddChatLine(const std::wstring&, int, int) { Missing("IRoomPanes::AddChatLine"); }
void NoRoomPanes::AddSystemMessage(const std::wstring&) { Missing("IRoomPanes::AddSystemMessage"); }
void NoRoomPanes::AddSystemTip(const std::wstring&, const std::wstring&) { Missing("IRoomPanes::AddSystemTip"); }
void NoRoomPanes::AddRoomNoticeList(const std::vector<std::wstring>&, int) { Missing("IRoomPanes::AddRoomNoticeList"); }
void NoRoomPanes::SetChatPlaceholder(const std::wstring&) { Missing("IRoomPanes::SetChatPlaceholder"); }
void NoRoomPanes::ShowPerformanceMic(bool) { Missing("IRoomPanes::ShowPerformanceMic"); }
void NoRoomPanes::HideLuckyStrip() { Missing("IRoomPanes::HideLuckyStrip"); }
void NoRoomPanes::SetLayoutTip(int, const std::wstring&) { Missing("IRoomPanes::SetLayoutTip"); }

void NoMemberPanel::SetUsers(const std::vector<TUserData>&) { Missing("IMemberPanel::SetUsers"); }
// Copies the records, because the pointers are valid only during the call, and goes through the
// virtual SetUsers. A subclass that overrides only SetUsers therefore still receives the whole
// list, in the same order.
void NoMemberPanel::SetUserList(const std::vector<const TUserData*>& users) {
  std::vector<TUserData> copies;
  copies.reserve(users.size());
  for (const TUserData* u : users) copies.push_back(*u);
  SetUsers(copies);
}
void NoMemberPanel::AddUsers(const std::vector<TUserData>&) { Missing("IMemberPanel::AddUsers"); }
void NoMemberPanel::AddUser(const TUserData&) { Missing("IMemberPanel::AddUser"); }
void NoMemberPanel::AddOrUpdateUser(const TUserData&) { Missing("IMemberPanel::AddOrUpdateUser"); }
void NoMemberPanel::RemoveUser(std::int64_t) { Missing("IMemberPanel::RemoveUser"); }
void NoMemberPanel::ClearUsers() { Missing("IMemberPanel::ClearUsers"); }
void NoMemberPanel::SetTitlePicture(std::int64_t, const std::wstring&, const std::wstring&) {
  Missing("NoMemberPanel::SetTitlePicture");
}
void NoMemberPanel::RemoveTitlePicture(std::int64_t) { Missing("IMemberPanel::RemoveTitlePicture"); }

void NoRoomHost::Command(const wchar_t*, std::intptr_t) { Missing("IRoomHost::Command"); }
void NoRoomHost::NotifyMainWindow(int) { Missing("IRoomHost::NotifyMainWindow"); }
void NoRoomHost::ShowPromptBox(const std::wstring&, const std::wstring&, const std::wstring&) {
  Missing("NoRoomHost::ShowPromptBox");
}
void NoRoomHost::Reconnect() { Missing("IRoomHost::Reconnect"); }
void NoRoomHost::AddTabItem(const std::wstring&) { Missing("IRoomHost::AddTabItem"); }
void NoRoomHost::PostCommand(unsigned) { Missing("IRoomHost::PostCommand"); }

// Answering false makes callers such as RoomCore::OnConnectEvent leave before they build or send a
// request.
bool NoRoomTransport::HasTransport() const { return false; }
// Reached only by callers that do not ask HasTransport first; -1 is the result the interface
// defines for a missing transport.
int NoRoomTransport::Send(std::uint32_t, const records::MsgRecord&, bool) {
  Missing("NoRoomTransport::Send");
  return -1;
}
void NoRoomTransport::Close() { Missing("IRoomTransport::Close"); }
// With no session to compare against, no envelope is treated as stale.
bool NoRoomTransport::IsCurrent(const RvComEnvelope&) const { return true; }

void NoRoomTimers::SetTimer(unsigned, unsigned) { Missing("IRoomTimers::SetTimer"); }
void NoRoomTimers::KillTimer(unsigned) { Missing("IRoomTimers::KillTimer"); }

// False tells the caller that the message was not delivered, as when the window is gone.
bool NoRoomPoster::Post(unsigned, std::uintptr_t, std::intptr_t) {
  Missing("NoRoomPoster::Post");
  return false;
}

// Based on the steady clock, so setting the system time does not disturb it. Its starting point is
// arbitrary: only differences between two values mean anything, not a value alone.
std::uint64_t IClock::NowMs() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Follows the system clock and can jump when that is set, so it suits the server-time offset but
// not the measuring of intervals. Fractions are cut off: 12.9 seconds gives 12.
std::int64_t IClock::WallSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool NoRoomSettingsView::ChatComeInBlocked() const { return false; }
// True makes RoomCore::ApplyRoomRecord leave out the line break between the whisper's heading and
// its text.
bool NoRoomSettingsView::TwoWindowMode() const {
  LogMissingOnce("NoRoomSettingsView::TwoWindowMode");
  return true;
}

// Reports a working network, so a missing probe is never taken for a lost connection.
bool NoNetworkProbe::IsNetworkAlive() const { return true; }

// ---- Handler defaults: log once per type or timer ----

namespace {
// The type is part of the text, so chat message 5 and chat message 6 are each logged once instead
// of the first hiding the second.
void MissingType(const char* group, std::uint32_t type) {
  LogMissingOnce((std::string(group) + " message " + std::to_string(type)).c_str());
}
void MissingTimer(const char* group, unsigned id) {
  LogMissingOnce((std::string(group) + " timer " + std::to_string(id)).c_str());
}
}  // namespace

void NoChatHandler::OnServerMessage(std::uint32_t type, const RvComEnvelope&) { MissingType("chat", type); }
// Gives the bare nickname with no link or colour. It is still escaped, because callers insert the
// result into HTML as it is.
std::wstring NoChatHandler::FormatUserLink(const TUserData& user, const std::wstring&) {
  return HtmlEscape(user.nickname.str());
}
// An empty line means there is nothing to show. OnLoginRes then tries the already-here line, which
// is empty here too, so nothing is collected.
std::wstring NoChatHandler::BuildEnterLine(const TUserData&, int, int, bool, const std::wstring&, const std::wstring&) {
  return {};
}
std::wstring NoChatHandler::BuildAlreadyHereLine(const TUserData&, int, int) { return {}; }
// An empty path makes RecordTitlePictures skip the title.
std::wstring NoChatHandler::TitlePicture(int) { return {}; }
void NoChatHandler::SendWelcomeText(std::int64_t) { Missing("IChatHandler::SendWelcomeText"); }
void NoChatHandler::OnUserLeft(std::int64_t) { Missing("IChatHandler::OnUserLeft"); }
void NoChatHandler::OnUserEntered(const TUserData&) { Missing("IChatHandler::OnUserEntered"); }

void NoMediaHandler::OnServerMessage(std::uint32_t type, const RvComEnvelope&) { MissingType("media", type); }
void NoMediaHandler::OnTimer(unsigned id) { MissingTimer("media", id); }
void NoMediaHandler::OnConnectionClosed() { Missing("IMediaHandler::OnConnectionClosed"); }
void NoMediaHandler::OnUserLeft(std::int64_t) { Missing("IMediaHandler::OnUserLeft"); }

// These defaults belong to the interface itself, so a feature handler that does not override one
// of them ends up here and logs.
void IFeatureHandler::OnServerMessage(std::uint32_t type, const RvComEnvelope&) { MissingType("feature", type); }
void IFeatureHandler::OnTimer(unsigned id) { MissingTimer("feature", id); }
void IFeatureHandler::ApplyStampInfo(const IE_USER&) { Missing("IFeatureHandler::ApplyStampInfo"); }
void IFeatureHandler::RemoveUserStamp(std::int64_t) { Missing("IFeatureHandler::RemoveUserStamp"); }
void IFeatureHandler::OnUserLeft(std::int64_t) { Missing("IFeatureHandler::OnUserLeft"); }
// The key is narrowed character by character, which suits plain ASCII keys such as ignore_gift;
// each distinct key is logged once.
void IFeatureHandler::OnChangeNotice(const std::wstring& key, const std::wstring&, bool) {
  LogMissingOnce(("feature change notice " + std::string(key.begin(), key.end())).c_str());
}

}  // namespace room
