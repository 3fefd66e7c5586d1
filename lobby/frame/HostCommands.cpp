/*
 * Routes the text commands of room and web frames to the host target, and builds the
 * favourite-room request and reads its answer. Frames hold only the static Callback, which finds
 * the router through one shared pointer; SetActive must have set it, or the command is dropped.
 */
#include "frame/HostCommands.h"

#include <string_view>

#include <platform/decimal.h>

#include "uiskin/Logger.h"

using namespace framemsg;

namespace {

HostCommandRouter* g_activeRouter = nullptr;

std::wstring TextOf(std::intptr_t value) {
  const auto* text = reinterpret_cast<const wchar_t*>(value);
  return text ? std::wstring(text) : std::wstring();
}

}  // namespace

HostCommandRouter::~HostCommandRouter() {
  // Only its own registration is cleared, so another router made active meanwhile stays in place.
  if (g_activeRouter == this) g_activeRouter = nullptr;
}

void HostCommandRouter::SetActive(HostCommandRouter* router) { g_activeRouter = router; }

void HostCommandRouter::Callback(CString command, std::intptr_t first, int roomId) {
  if (g_activeRouter) g_activeRouter->OnAppCommand(command, first, roomId);
}

// The command decides what the first value is: a number, a flag or a pointer to text. Text is
// copied by TextOf before it is passed on, so a posted message does not depend on the sender's
// buffer.
void HostCommandRouter::OnAppCommand(const CString& command, std::intptr_t first, int second) {
  if (command == L"OPEN_HTML_URL") {
    m_target.PostLobby(WM_LOBBY_OPENURL, static_cast<WPARAM>(first), second);
  } else if (command == L"PASSWORDERR") {
    m_target.PostRoomEntry(WM_LOBBY_ROOMPASSWORDERR, static_cast<WPARAM>(first), second);
  } else if (command == L"Collect_ROOM") {
    m_target.CollectRoom(second, first != 0);
  } else if (command == L"ENTER_ROOM") {
    // Shares its message number with ENTER_GAME below; the code, 0 or 5, and the receiver tell
    // them apart.
    m_target.PostRoomEntryText(WM_LOBBY_PAGECOMMAND, 0, TextOf(first));
  } else if (command == L"ENTER_GAME") {
    m_target.PostLobbyText(WM_LOBBY_PAGECOMMAND, 5, TextOf(first));
  } else if (command == L"ROOM_CLOSE") {
    m_target.ForgetPendingRoom(second);
  } else if (command == L"ROOM_CLOSE_EX") {
    m_target.CloseFrameByRoomId(second);
  } else if (command == L"GET_NEW_IP") {
    m_target.PostRoomEntry(WM_LOBBY_GETNEWIP, 0, second);
  } else if (command == L"PROMPT_VISITOR_REG") {
    m_target.PromptVisitorReg();
  } else if (command == L"ADD_APP_TAB_ITEM") {
    // The second value carries the frame's window handle.
    m_target.AddAppTab(reinterpret_cast<HWND>(static_cast<std::intptr_t>(second)), CString(TextOf(first).c_str()), 0, 0,
                       1);
  } else if (command == L"PROMPT_USER_AUTH") {
    if (m_target.IsVisitor())
      m_target.ShowRegistrationPrompt();
    else
      m_target.PromptUserAuth();
  } else if (command == L"SHOW_ROOM_GUIDE") {
    m_target.SetRoomGuideFlag();
  }
}

CString CollectRoomUrl(const CString& base, int roomId, bool add, const CString& sessionKey, std::int64_t ownUserId) {
  CString url;
  if (base.IsEmpty()) return url;
  // Adding puts the room id straight after the base, so the base must end where the number
  // belongs: room 7 gives base, "7", then "&sessionId=". Removing names the room in "delrid"
  // instead.
  if (add)
    url.Format(L"%s%d&sessionId=%s", base.GetString(), roomId, sessionKey.GetString());
  else
    // The favourite service takes the id's low 32 bits.
    url.Format(L"%s&delrid=%d&sessionId=%s&usrid=%d", base.GetString(), roomId, sessionKey.GetString(),
               static_cast<int>(static_cast<std::uint32_t>(ownUserId & 0xFFFFFFFF)));
  return url;
}

int CollectRoomAnswer(const char* body, int length) {
  if (!body || length <= 0) return 0;
  const std::string_view text(body, static_cast<size_t>(length));
  // The view is bounded by the length, so the body needs no terminating zero. "  12" gives 12.
  const auto n = platform::ReadDecimal(text.substr(platform::SkipBlanks(text)));
  // A number outside the int range also gives 0, so callers cannot tell it from a real answer of
  // 0.
  if (n.length == 0 || n.overflow || n.value > INT32_MAX || n.value < INT32_MIN) return 0;
  return static_cast<int>(n.value);
}
