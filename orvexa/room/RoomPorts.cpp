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

void IRoomPanes::AppendPublic(const std::wstring&, int) { Missing("IRoomPanes::AppendPublic"); }
void IRoomPanes::AppendBottom(const std::wstring&, int) { Missing("IRoomPanes::AppendBottom"); }
void IRoomPanes::AddChatLine(const std::wstring&, int, int) { Missing("IRoomPanes::AddChatLine"); }
void IRoomPanes::AddSystemMessage(const std::wstring&) { Missing("IRoomPanes::AddSystemMessage"); }
void IRoomPanes::AddSystemTip(const std::wstring&, const std::wstring&) { Missing("IRoomPanes::AddSystemTip"); }
void IRoomPanes::AddRoomNoticeList(const std::vector<std::wstring>&, int) { Missing("IRoomPanes::AddRoomNoticeList"); }
void IRoomPanes::SetChatPlaceholder(const std::wstring&) { Missing("IRoomPanes::SetChatPlaceholder"); }
void IRoomPanes::ShowPerformanceMic(bool) { Missing("IRoomPanes::ShowPerformanceMic"); }
void IRoomPanes::HideLuckyStrip() { Missing("IRoomPanes::HideLuckyStrip"); }
void IRoomPanes::SetLayoutTip(int, const std::wstring&) { Missing("IRoomPanes::SetLayoutTip"); }

void IMemberPanel::SetUsers(const std::vector<TUserData>&) { Missing("IMemberPanel::SetUsers"); }
void IMemberPanel::SetUserList(const std::vector<const TUserData*>& users) {
  std::vector<TUserData> copies;
  copies.reserve(users.size());
  for (const TUserData* u : users) copies.push_back(*u);
  SetUsers(copies);
}
void IMemberPanel::AddUsers(const std::vector<TUserData>&) { Missing("IMemberPanel::AddUsers"); }
void IMemberPanel::AddUser(const TUserData&) { Missing("IMemberPanel::AddUser"); }
void IMemberPanel::AddOrUpdateUser(const TUserData&) { Missing("IMemberPanel::AddOrUpdateUser"); }
void IMemberPanel::RemoveUser(std::int64_t) { Missing("IMemberPanel::RemoveUser"); }
void IMemberPanel::ClearUsers() { Missing("IMemberPanel::ClearUsers"); }
void IMemberPanel::SetTitlePicture(std::int64_t, const std::wstring&, const std::wstring&) {
  Missing("IMemberPanel::SetTitlePicture");
}
void IMemberPanel::RemoveTitlePicture(std::int64_t) { Missing("IMemberPanel::RemoveTitlePicture"); }

void IRoomHost::Command(const wchar_t*, std::intptr_t) { Missing("IRoomHost::Command"); }
void IRoomHost::NotifyMainWindow(int) { Missing("IRoomHost::NotifyMainWindow"); }
void IRoomHost::ShowPromptBox(const std::wstring&, const std::wstring&, const std::wstring&) {
  Missing("IRoomHost::ShowPromptBox");
}
void IRoomHost::Reconnect() { Missing("IRoomHost::Reconnect"); }
void IRoomHost::AddTabItem(const std::wstring&) { Missing("IRoomHost::AddTabItem"); }
void IRoomHost::PostCommand(unsigned) { Missing("IRoomHost::PostCommand"); }

bool IRoomTransport::HasTransport() const { return false; }
int IRoomTransport::Send(std::uint32_t, const records::MsgRecord&, bool) {
  Missing("IRoomTransport::Send");
  return -1;
}
void IRoomTransport::Close() { Missing("IRoomTransport::Close"); }
bool IRoomTransport::IsCurrent(const RvComEnvelope&) const { return true; }

void IRoomTimers::SetTimer(unsigned, unsigned) { Missing("IRoomTimers::SetTimer"); }
void IRoomTimers::KillTimer(unsigned) { Missing("IRoomTimers::KillTimer"); }

bool IRoomPoster::Post(unsigned, std::uintptr_t, std::intptr_t) {
  Missing("IRoomPoster::Post");
  return false;
}

std::uint64_t IClock::NowMs() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::int64_t IClock::WallSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool IRoomSettingsView::ChatComeInBlocked() const { return false; }
bool IRoomSettingsView::TwoWindowMode() const {
  LogMissingOnce("IRoomSettingsView::TwoWindowMode");
  return true;
}

bool INetworkProbe::IsNetworkAlive() const { return true; }

// ---- Handler defaults: log once per type or timer ----

namespace {
void MissingType(const char* group, std::uint32_t type) {
  LogMissingOnce((std::string(group) + " message " + std::to_string(type)).c_str());
}
void MissingTimer(const char* group, unsigned id) {
  LogMissingOnce((std::string(group) + " timer " + std::to_string(id)).c_str());
}
}  // namespace

void IChatHandler::OnServerMessage(std::uint32_t type, const RvComEnvelope&) { MissingType("chat", type); }
std::wstring IChatHandler::FormatUserLink(const TUserData& user, const std::wstring&) {
  return HtmlEscape(user.nickname.str());
}
std::wstring IChatHandler::BuildEnterLine(const TUserData&, int, bool, const std::wstring&, const std::wstring&) {
  return {};
}
std::wstring IChatHandler::BuildAlreadyHereLine(const TUserData&, int) { return {}; }
std::wstring IChatHandler::TitlePicture(int) { return {}; }
void IChatHandler::SendWelcomeText(std::int64_t) { Missing("IChatHandler::SendWelcomeText"); }
void IChatHandler::OnUserLeft(std::int64_t) { Missing("IChatHandler::OnUserLeft"); }

void IMediaHandler::OnServerMessage(std::uint32_t type, const RvComEnvelope&) { MissingType("media", type); }
void IMediaHandler::OnTimer(unsigned id) { MissingTimer("media", id); }
void IMediaHandler::OnConnectionClosed() { Missing("IMediaHandler::OnConnectionClosed"); }
void IMediaHandler::OnUserLeft(std::int64_t) { Missing("IMediaHandler::OnUserLeft"); }

void IFeatureHandler::OnServerMessage(std::uint32_t type, const RvComEnvelope&) { MissingType("feature", type); }
void IFeatureHandler::OnTimer(unsigned id) { MissingTimer("feature", id); }
void IFeatureHandler::ApplyStampInfo(const IE_USER&) { Missing("IFeatureHandler::ApplyStampInfo"); }
void IFeatureHandler::RemoveUserStamp(std::int64_t) { Missing("IFeatureHandler::RemoveUserStamp"); }
void IFeatureHandler::OnUserLeft(std::int64_t) { Missing("IFeatureHandler::OnUserLeft"); }
void IFeatureHandler::OnChangeNotice(const std::wstring& key, const std::wstring&, bool) {
  LogMissingOnce(("feature change notice " + std::string(key.begin(), key.end())).c_str());
}

}  // namespace room
