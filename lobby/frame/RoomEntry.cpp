/*
 * Takes a room from a link to a connected frame through numbered requests and their later answers.
 * Each request leaves a context in m_requests, which its answer uses up, while m_pending keeps
 * what is known of the room itself across answers, so that a password retry or an address renewal
 * can build a fresh login from it. The address answer builds that login, finds or creates the
 * frame, hands over the data, connects and then asks for the game information, whose answer goes
 * to the same frame. The frames come from a module whose entry points are looked up by name at
 * first use.
 */
#include "frame/RoomEntry.h"

#include <cstring>

#include <platform/codepage.h>
#include <platform/module.h>
#include <platform/unicode.h>
#include <platform/window.h>

#include "QnComSession/RvComSession.h"
#include "proto/GameInfoMap.h"
#include "proto/LeadingInt.h"
#include "proto/ResultCode.h"
#include "records/Records.h"
#include "uiskin/Logger.h"
#include "util/TextUtil.h"

namespace {
// The login server no longer knows the session the request was made with.
constexpr int kSessionGone = static_cast<int>(0x80010016);

// The room module's own lookup of its entry points by name.
using GetAppFrameProcFn = void* (*)(const char* name);

// The module handle is kept for later calls, but a failed load leaves it null, so the next call
// tries again. When the module exports GetAppFrameProc, its reply is final, even a null one;
// GetProcAddress serves just the modules without that export.
void* ResolveFromRoomModule(const char* name) {
  static HMODULE module = nullptr;
  if (!module) module = LoadLibraryW(AppModuleTable::kRoomModule);
  if (!module) {
    LOGGER_WRITE(LOG_LEVEL_ERROR, "room module not loaded: %s", platform::LastModuleError().c_str());
    return nullptr;
  }
  if (auto lookup = platform::GetProc<GetAppFrameProcFn>(module, "GetAppFrameProc")) return lookup(name);
  return reinterpret_cast<void*>(::GetProcAddress(module, name));
}

CString TextFromU16(const std::u16string& text) { return CString(platform::FromU16(text).c_str()); }

// The range check comes before the narrowing: U+0141 cut to one byte would be 0x41, the letter A,
// and pass for a hex digit.
int HexOf(wchar_t c) { return c > 0 && c < 0x80 ? platform::HexValue(static_cast<char>(c)) : -1; }

void* IntValue(std::intptr_t v) { return reinterpret_cast<void*>(v); }

CString Value(SysConfig* settings, const wchar_t* key) {
  return settings ? CString(settings->GetValue(key)) : CString();
}

}  // namespace

// ---- module table -------------------------------------------------------------------------

AppModuleTable::AppModuleTable() : m_resolver(&ResolveFromRoomModule) {}

// The result is stored once both entry points are found; otherwise the shared empty entry is
// returned and callers must test create. The returned reference stays valid when other entries are
// added, because a std::map does not move its elements.
const AppModuleEntry& AppModuleTable::LookupAppModule() {
  static const AppModuleEntry kEmpty{};
  const std::wstring name = kRoomModule;
  if (auto it = m_modules.find(name); it != m_modules.end()) return it->second;
  if (!m_resolver) return kEmpty;
  auto create = reinterpret_cast<CreateAppFrameFn>(m_resolver("CreateAppFrame"));
  auto destroy = reinterpret_cast<DestroyAppFrameFn>(m_resolver("DestroyAppFrame"));
  if (!create || !destroy) return kEmpty;
  return m_modules[name] = AppModuleEntry{create, destroy};
}

// ---- helpers ------------------------------------------------------------------------------

int DecodeHexKey(std::uint8_t* out16, const wchar_t* text) {
  if (!out16 || !text) return -1;
  for (int i = 0; i < 16; ++i) {
    const int hi = HexOf(text[2 * i]);
    // The terminating null also gives -1, so a text that is too short stops here before anything
    // past its end is read. Characters after the 32nd are not looked at.
    if (hi < 0) return -1;
    const int lo = HexOf(text[2 * i + 1]);
    if (lo < 0) return -1;
    // The first digit is the high half: "4F" gives 4 and 15, hence 4 << 4 | 15 = 0x4F.
    out16[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return 0;
}

// The parts are joined without separators, so their order and widths are part of the result: 16 +
// 16 + 32 bytes, then the room password if there is one, then the id. Room 1234 without a password
// makes a block of 68 bytes.
std::vector<std::uint8_t> RoomLoginDigest(const std::uint8_t roomKey[16], const std::uint8_t sessionKey[16],
                                          const CString& passwordDigest, const CString& roomPassword, int roomId) {
  // The block is grown as needed: a long room password must not run past a
  // fixed buffer (the digest is the same for every text that fits one).
  std::string block(reinterpret_cast<const char*>(roomKey), 16);
  // The length is given explicitly because the keys are binary and a zero byte in them must not
  // end the text.
  block.append(reinterpret_cast<const char*>(sessionKey), 16);
  // Encoding comes before the cut, so the limit of 32 counts bytes and not characters; the padding
  // below then keeps whatever follows at offset 64.
  std::string password = platform::Encode(936, passwordDigest.GetString()).substr(0, 32);
  password.resize(32, '\0');
  block += password;
  if (!roomPassword.IsEmpty()) block += platform::Encode(936, roomPassword.GetString());
  block += std::to_string(roomId);
  std::vector<std::uint8_t> digest(16);
  char hex[33];
  Md5String(block.data(), block.size(), hex, digest.data());
  return digest;
}

// With the text "roomid=57&roompwd=8&" and the key "roompwd=", the match is at 10, the value
// starts at 18 and its '&' is at 19, which gives "8". The key must include its '='. The found flag
// tells a value that is present but empty from one that is absent, since both return an empty
// string.
CString ReadLinkParam(const CString& text, const CString& key, bool* found) {
  if (found) *found = false;
  const int at = text.Find(key.GetString());
  if (at < 0) return CString();
  const int start = at + key.GetLength();
  const int end = text.Find(L'&', start);
  if (end < 0) return CString();
  if (found) *found = true;
  return text.Mid(start, end - start);
}

// ---- controller ---------------------------------------------------------------------------

RoomEntryController::RoomEntryController(IRoomEntryLobby& lobby, IFrameHost& host, AppModuleTable& modules,
                                         IRoomPasswordPrompt& prompt)
    : m_lobby(lobby), m_host(host), m_modules(modules), m_prompt(prompt) {}

bool RoomEntryController::SendAddressRequest(int roomId, std::uint32_t mode, HWND forward) {
  if (!m_lobby.IsLoginConnected()) return false;
  MSG_KTV_QUERYROOMADDR_REQ req;
  req.roomId = roomId;
  const std::uint64_t number = m_nextRequest++;
  // The context is stored before the send, so it is already in place whenever the answer comes,
  // and a failed send takes it out again. The number travels as the cookie and is the sole key
  // back to this context.
  m_requests[number] = RequestContext{forward, roomId, mode, kQueryRoomAddrReq};
  if (m_lobby.SendLoginRequest(kQueryRoomAddrReq, &req, reinterpret_cast<void*>(number)) < 0) {
    m_requests.erase(number);
    return false;
  }
  return true;
}

void RoomEntryController::SendGameInfoRequest(int roomId) {
  if (!m_lobby.IsLoginConnected()) return;
  MSG_KTV_QUERY_GAMEINFO_REQ req;
  const std::uint64_t number = m_nextRequest++;
  // The room id is not written into the request record, so this context is what later ties the
  // answer to its room.
  m_requests[number] = RequestContext{nullptr, roomId, 0, kQueryGameInfoReq};
  if (m_lobby.SendLoginRequest(kQueryGameInfoReq, &req, reinterpret_cast<void*>(number)) < 0) m_requests.erase(number);
}

// Hands out a context once: the entry is erased here, so a second answer with the same number
// finds nothing. A number whose type differs is refused and its entry stays. Numbers start at 1,
// so a null cookie matches no request.
std::optional<RoomEntryController::RequestContext> RoomEntryController::TakeRequest(void* cookie, std::uint32_t type) {
  const auto number = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cookie));
  const auto it = m_requests.find(number);
  if (it == m_requests.end() || it->second.type != type) return std::nullopt;
  RequestContext ctx = it->second;
  m_requests.erase(it);
  return ctx;
}

bool RoomEntryController::OpenGameFrame(int gameId, const CString& url, const CString& name) {
  IAppFrame* frame = m_host.FindFrameByRoomId(gameId);
  const bool isNew = frame == nullptr;
  if (isNew) {
    // Other frames of style 3 are closed before the new one is made, which keeps a single game
    // frame open.
    m_host.CloseFramesByType(3);
    const AppModuleEntry& module = m_modules.LookupAppModule();
    if (!module.create) {
      m_host.ShowModuleMissing();
      return false;
    }
    frame = module.create(m_host.MainWindow(), 3);
    // False is reserved for the missing module, so a module that declines to create a frame still
    // counts as true here.
    if (!frame) return true;
  }
  frame->SetHostCallback(m_hostCallback);
  frame->SetData(L"ROOM_ID", IntValue(gameId));
  frame->SetData(L"INIT_USERDATA", m_lobby.OwnUser());
  const CString session = m_lobby.SessionKeyText();
  frame->SetData(L"Session_ID", const_cast<wchar_t*>(session.GetString()));
  frame->SetData(L"GAME_URL", const_cast<wchar_t*>(url.GetString()));
  frame->SetData(L"ROOM_TYPE", IntValue(3));
  const HWND hwnd = frame->GetHwnd();
  // A dialog frame gets its title through SetData and no tab, while other frames get a tab and are
  // shown through the host. Both kinds are registered under the game id, which is the id the
  // search at the top uses to find the same game again.
  if (frame->IsFrameDialog()) {
    if (!isNew) {
      m_host.BringToTop(hwnd);
    } else {
      frame->SetData(L"room_title", const_cast<wchar_t*>(name.GetString()));
      m_host.RegisterRoomFrame(gameId, hwnd);
      m_host.AddAppFrame(hwnd, frame);
    }
  } else if (!isNew) {
    m_host.ShowAppFrame(hwnd);
  } else {
    m_host.AddAppFrame(hwnd, frame);
    m_host.AddAppTab(hwnd, url, 1, 0, 0);
    m_host.RegisterRoomFrame(gameId, hwnd);
    m_host.ShowAppFrame(hwnd);
  }
  return true;
}

void RoomEntryController::EnterRoomByLink(const CString& link) {
  const int roomId = LeadingInt(ReadLinkParam(link, L"roomid=").GetString());
  if (roomId <= 0) return;
  // A room that already has a frame is brought forward without a new request, and its pending
  // entry stays as it is.
  if (IAppFrame* frame = m_host.FindFrameByRoomId(roomId)) {
    if (frame->IsFrameDialog())
      m_host.BringToTop(frame->GetHwnd());
    else
      m_host.ShowAppFrame(frame->GetHwnd());
    return;
  }
  PendingRoom entry;
  entry.roomId = roomId;
  entry.roomPassword = LeadingInt(ReadLinkParam(link, L"roompwd=").GetString());
  entry.visible = LeadingInt(ReadLinkParam(link, L"visable=").GetString()) == 1 ? 1 : 0;
  entry.type = LeadingInt(ReadLinkParam(link, L"type=").GetString());
  entry.rtype = LeadingInt(ReadLinkParam(link, L"rtype=").GetString());
  // When the request cannot be sent no entry is made, so a failed attempt leaves nothing behind in
  // m_pending.
  if (!SendAddressRequest(roomId, 0, nullptr)) return;
  m_pending.emplace(roomId, std::move(entry));  // an existing entry keeps its values
}

bool RoomEntryController::RequestForWindow(HWND forward, int roomId) { return SendAddressRequest(roomId, 0, forward); }

void RoomEntryController::OnPasswordRefused(int ask, int roomId) {
  const auto it = m_pending.find(roomId);
  if (it == m_pending.end()) return;
  if (ask == 0) {
    m_pending.erase(it);
    return;
  }
  const std::optional<CString> typed = m_prompt.Ask(m_host.MainWindow());
  // The prompt ran a modal loop: the entry may be gone meanwhile.
  const auto again = m_pending.find(roomId);
  if (again == m_pending.end()) return;
  if (!typed) {
    // Cancel: nothing is sent, the entry is forgotten and the room's frame,
    // which cannot enter without the password, goes with its tab.
    m_pending.erase(again);
    m_host.CloseFrameByRoomId(roomId);
    return;
  }
  // BuildLoginRecord reads this text when the answer arrives. The requery flag is not set here,
  // because the retry needs the full path of OnRoomAddressAnswer, which ends in Connect, and not
  // the mere refresh of an open frame.
  again->second.passwordText = *typed;
  SendAddressRequest(roomId, 0, nullptr);
}

void RoomEntryController::OnNewAddress(std::uint32_t mode, int roomId) {
  // The flag makes the answer refresh the data of the open frame without connecting it;
  // OnRoomAddressAnswer clears it again.
  if (auto it = m_pending.find(roomId); it != m_pending.end()) it->second.requery = 1;
  SendAddressRequest(roomId, mode, nullptr);
}

// The ids are collected first, so the walk over m_pending is finished before any request goes out.
// A room without a frame is skipped: it has no login to replace.
void RoomEntryController::RenewOpenRooms() {
  const CString key = m_lobby.SessionKeyText();
  std::vector<int> stale;
  for (const auto& [roomId, entry] : m_pending)
    if (entry.sessionKey != key && m_host.FindFrameByRoomId(roomId)) stale.push_back(roomId);
  for (const int roomId : stale) OnNewAddress(0, roomId);
}

void RoomEntryController::ForgetPendingRoom(int roomId) { m_pending.erase(roomId); }

RoomLoginRecord RoomEntryController::BuildLoginRecord(const PendingRoom& entry, const std::uint8_t roomKey[16]) {
  RoomLoginRecord record;
  IE_LOGINEX& l = record.login;
  TUserData* user = m_lobby.OwnUser();
  l.login.userId = user ? UserIdFromText(user->idText.GetString()) : 0;
  l.login.roomId = entry.roomId;
  std::uint8_t sessionKey[16] = {};
  DecodeHexKey(sessionKey, m_lobby.SessionKeyText().GetString());
  l.login.sessionKey.assign(sessionKey, sessionKey + 16);
  l.login.bytes28.assign(roomKey, roomKey + 16);
  // The digest must be made from the same two keys that the record carries above. The password in
  // it is the text typed in the prompt; the number from the link's roompwd does not enter.
  l.login.bytes40 = RoomLoginDigest(roomKey, sessionKey, m_lobby.PasswordDigest(), entry.passwordText, entry.roomId);
  // Bit 0 is the visibility and bit 1 says that a password was typed: visible with a password
  // gives 3, hidden with one gives 2, hidden without gives 0.
  l.login.visible = static_cast<std::uint8_t>((entry.visible ? 1 : 0) | (entry.passwordText.IsEmpty() ? 0 : 2));
  l.login.hasCamera = 0;  // with the next byte, the u16 0
  l.login.hasMicrophone = 0;
  l.clientVersion = user ? static_cast<std::uint32_t>(user->roomLevelIndex) : 0;
  l.ipclass = static_cast<std::uint8_t>(m_lobby.Ipclass());
  return record;
}

// Passes the frame bare pointers. The address and login belong to the caller and the strings are
// locals, so each string is held in a named variable to outlive its SetData call; the user and the
// settings belong to the lobby.
void RoomEntryController::HandData(IAppFrame* frame, int roomId, ServerAddr* address, RoomLoginRecord* login,
                                   int style) {
  SysConfig* settings = m_lobby.Settings();
  const CString key = m_lobby.SessionKeyText();
  frame->SetHostCallback(m_hostCallback);
  frame->SetData(L"ROOM_ID", IntValue(roomId));
  frame->SetData(L"SET_IP", address);
  frame->SetData(L"SET_LOGIN", login);
  frame->SetData(L"INIT_USERDATA", m_lobby.OwnUser());
  frame->SetData(L"Session_ID", const_cast<wchar_t*>(key.GetString()));
  frame->SetData(L"ROOM_TYPE", IntValue(style));
  const CString vote = Value(settings, L"CustSerUrl") + L"?sessionid=" + key;
  frame->SetData(L"VOTESCORE_URL", const_cast<wchar_t*>(vote.GetString()));
  const CString inroom = Value(settings, L"inroom_msg");
  frame->SetData(L"inroom_msg", const_cast<wchar_t*>(inroom.GetString()));
  const CString roompic = Value(settings, L"roompic");
  frame->SetData(L"roompic", const_cast<wchar_t*>(roompic.GetString()));
  CString upload;
  // The room id is appended directly to the configured value, which must therefore end where a
  // number can follow: "p?room=" with room 57 and key AB gives "p?room=57&sessionId=AB".
  upload.Format(L"%s%d&sessionId=%s", Value(settings, L"uploadroompic").GetString(), roomId, key.GetString());
  frame->SetData(L"uploadroompic", const_cast<wchar_t*>(upload.GetString()));
  const CString grade = Value(settings, L"gradeInfoCard");
  frame->SetData(L"grade_Info", const_cast<wchar_t*>(grade.GetString()));
  frame->SetData(L"sysconfig", settings);
  frame->SetData(L"keyword_filter", m_lobby.KeywordFilter());
  const CString auth = Value(settings, L"MsgAuthURL");
  frame->SetData(L"msgauthurl", const_cast<wchar_t*>(auth.GetString()));
  // The lobby window, which opens the pages a room asks it for.
  frame->SetData(L"LOBBY_HWND", m_lobby.LobbyWindow());
}

void RoomEntryController::OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope> envelope) {
  if (!envelope) return;
  // The context is taken before the result is looked at, so a failed answer uses up its request
  // too.
  const auto ctx = TakeRequest(envelope->cookie, kQueryRoomAddrReq);
  if (!ctx) {
    LOGGER_WRITE(LOG_LEVEL_WARN, "E_MSG_KTV_QUERYROOMADDR_RES for no request of ours, dropped");
    return;
  }
  if (ctx->forward) {
    // The window that asked takes the envelope as it came.
    platform::PostMessageOwnedW(ctx->forward, WM_RVCOM_MSG, std::move(envelope), 0);
    return;
  }
  const auto* res = envelope->Record<MSG_KTV_QUERYROOMADDR_RES>();
  if (!res) return;
  if (res->result < 0) {
    LOGGER_WRITE(LOG_LEVEL_ERROR, "E_MSG_KTV_QUERYROOMADDR_RES failed,errorcode=0x%x", res->result);
    const wchar_t* text = GetResultCodeText(res->result);
    CString failure;
    if (text && *text)
      failure = text;
    else
      failure.Format(L"错误代码： %0x", res->result);
    // The server no longer knows the session: only a new sign-in brings
    // one, and the code's text alone does not say so.
    if (res->result == kSessionGone) failure += L"\n您的登录已失效，请重新登录。";
    m_lobby.ShowFailure(failure);
    return;
  }
  if (res->values.empty() || res->servers.empty()) return;

  // The key list carries the units of the room key's 32 hex digits.
  std::u16string keyText(res->values.begin(), res->values.end());
  std::uint8_t roomKey[16] = {};
  DecodeHexKey(roomKey, TextFromU16(keyText).GetString());

  // The first server of the list is the one used. It is copied because the frame is handed a
  // pointer to a changeable address.
  ServerAddr address = res->servers.front();
  LOGGER_WRITE(LOG_LEVEL_DEBUG, L"socket_addr,ip=%s,port=%d,translayer=%d,ipclass=%d",
               TextFromU16(address.host).GetString(), address.port, address.state, address.ipclass);

  const auto it = m_pending.find(ctx->roomId);
  // The room may have been forgotten between request and answer, for instance when it was closed;
  // the answer is then dropped.
  if (it == m_pending.end()) return;
  PendingRoom& entry = it->second;
  const int roomId = entry.roomId;
  RoomLoginRecord login = BuildLoginRecord(entry, roomKey);

  // The media settings go into the shared user object before HandData passes that same object to
  // the frame.
  if (TUserData* user = m_lobby.OwnUser(); user && m_lobby.Settings()) {
    user->mediaSend = m_lobby.Settings()->mediaSend;
    user->mediaRecv = m_lobby.Settings()->mediaRecv;
  }

  if (entry.requery) {
    entry.requery = 0;
    // The login always follows: after a new sign-in of the lobby the room's
    // own carries the keys of a session the servers no longer know.
    if (IAppFrame* frame = m_host.FindFrameByRoomId(roomId)) {
      // entry.address still holds the previous answer at this point. Storing the new one earlier
      // would make the hosts compare equal, and the frame would not get the changed address.
      if (address.host != entry.address.host) frame->SetData(L"SET_IP", &address);
      frame->SetData(L"SET_LOGIN", &login);
      const CString key = m_lobby.SessionKeyText();
      frame->SetData(L"Session_ID", const_cast<wchar_t*>(key.GetString()));
      // Without this, RenewOpenRooms would go on treating the room as one with another session's
      // keys.
      entry.sessionKey = key;
    }
    entry.address = address;
    return;
  }

  entry.address = address;
  entry.sessionKey = m_lobby.SessionKeyText();
  IAppFrame* frame = m_host.FindFrameByRoomId(roomId);
  const bool isNew = frame == nullptr;
  const int style = res->rooms.empty() ? 0 : res->rooms.front().val64;
  if (isNew) {
    // From here on the copies roomId, address and login are used and entry no longer is, so a
    // ForgetPendingRoom during the closing would not leave a dangling reference in use.
    m_host.CloseFramesByType(style);
    const AppModuleEntry& module = m_modules.LookupAppModule();
    if (!module.create) {
      m_host.ShowModuleMissing();
      return;
    }
    frame = module.create(m_host.MainWindow(), style);
    if (!frame) return;
  }

  HandData(frame, roomId, &address, &login, style);
  const HWND hwnd = frame->GetHwnd();
  if (!isNew) {
    if (frame->IsFrameDialog())
      m_host.BringToTop(hwnd);
    else
      m_host.ShowAppFrame(hwnd);
  } else {
    CString title;
    if (!res->rooms.empty()) {
      const IE_ROOMEX& room = res->rooms.front();
      const long long number =
          static_cast<long long>(static_cast<std::uint64_t>(room.values40[1]) << 32 | room.values40[0]);
      title.Format(L"%s(%lld)", TextFromU16(room.roomName).GetString(), number);
    } else {
      title.Format(L"房间%d", roomId);
    }
    m_host.AddAppFrame(hwnd, frame);
    if (!frame->IsFrameDialog())
      m_host.AddAppTab(hwnd, title, 0, 1, 0);
    else
      frame->SetData(L"room_title", const_cast<wchar_t*>(title.GetString()));
    m_host.RegisterRoomFrame(roomId, hwnd);
    if (!frame->IsFrameDialog()) m_host.ShowAppFrame(hwnd);
  }
  // Connecting comes after the address and login have been handed over. It also runs for a frame
  // that was already open, which is how a newly typed password gets tried.
  frame->Connect();
  SendGameInfoRequest(roomId);
}

void RoomEntryController::OnGameInfoAnswer(std::unique_ptr<RvComEnvelope> envelope) {
  if (!envelope) return;
  const auto ctx = TakeRequest(envelope->cookie, kQueryGameInfoReq);
  const auto* res = envelope->Record<MSG_KTV_QUERY_GAMEINFO_RES>();
  if (!res) return;
  if (res->result < 0) {
    LOGGER_WRITE(LOG_LEVEL_ERROR, "MSG_KTV_QUERY_GAMEINFO_RES::MSG_TYPE failed,code=%d", res->result);
    return;
  }
  // The answer goes to the room whose request it answers, and only to it.
  if (!ctx || res->games.empty()) return;
  // The frame is looked up afresh, because the room may have been closed while the request was
  // under way.
  IAppFrame* frame = m_host.FindFrameByRoomId(ctx->roomId);
  if (!frame) return;
  // Every game of the answer: the game-center page offers each of them, and
  // an invitation to a game missing here would be "游戏不存在".
  GameInfoMap games = GameInfoMapOf(res->games);
  // The map is a local object that ends with this method, so the pointer is good for the length of
  // this call.
  frame->SetData(L"GAME_INFO", &games);
}
