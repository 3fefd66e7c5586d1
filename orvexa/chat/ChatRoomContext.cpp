#include "ChatRoomContext.h"

#include <atomic>

#include <uiskin/Logger.h>

namespace chat {
namespace {

void LogOnce(const char* what) {
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) LOGGER_WARN(L"chat: the room does not offer %hs yet; the chat goes on without it", what);
}

class SystemClock : public IChatClock {
 public:
  DWORD Now() const override { return GetTickCount(); }
};

}  // namespace

void LogUnavailableOnce(std::atomic<bool>& flag, const char* what) {
  if (!flag.exchange(true)) LOGGER_WARN(L"chat: %hs is not available yet", what);
}

IChatClock& SystemChatClock() {
  static SystemClock clock;
  return clock;
}

const TUserData* IChatRoom::OwnUser() const { return LogOnce("OwnUser"), nullptr; }
const TUserData* IChatRoom::FindUser(std::int64_t) const { return LogOnce("FindUser"), nullptr; }
bool IChatRoom::IsChatBlocked(std::int64_t) const { return false; }
void IChatRoom::RemoveUser(std::int64_t) { LogOnce("RemoveUser"); }
std::int64_t IChatRoom::RoomId() const { return 0; }
CString IChatRoom::MayorId() const { return CString(); }
CString IChatRoom::MadamId() const { return CString(); }
ChatSettings IChatRoom::Settings() const { return ChatSettings(); }
RoomSpeakRules IChatRoom::SpeakRules() const { return RoomSpeakRules(); }
const KeywordData* IChatRoom::Keywords() const { return nullptr; }
CString IChatRoom::SiteValue(const CString&) const { return CString(); }
bool IChatRoom::IsShown() const { return true; }
void IChatRoom::FlashFrameWindow() {}
CString IChatRoom::MemberIconPath(std::int64_t) const { return CString(); }
CString IChatRoom::LevelPicture(std::int64_t, CString*) const { return CString(); }
CString IChatRoom::HeadResource(const CString& name) const { return name; }
CString IChatRoom::UserStampHtml(std::int64_t) const { return CString(); }
int IChatRoom::Send(UINT, const void*, std::uint64_t) { return LogOnce("Send"), -1; }
bool IChatRoom::CanSend() const { return false; }
void IChatRoom::PostToRoom(UINT, WPARAM, LPARAM) { LogOnce("PostToRoom"); }
void IChatRoom::PlayHornSound() {}
bool IChatRoom::HasToolBar() const { return false; }
bool IChatRoom::WhisperFlag() const { return false; }
std::int64_t IChatRoom::ChatTarget() const { return -1; }
void IChatRoom::RemoveFromRecipientLists(std::int64_t) { LogOnce("RemoveFromRecipientLists"); }
CString IChatRoom::AutoReplyText() const { return CString(); }
CString IChatRoom::WelcomeText() const { return CString(); }
void IChatRoom::ChatFont(LOGFONTW* font, COLORREF* colour) const {
  if (font) *font = LOGFONTW{};
  if (colour) *colour = 0;
}

}  // namespace chat
