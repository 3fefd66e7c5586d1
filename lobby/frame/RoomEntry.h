// Entering a room: the address request (258) and its answer (259), which
// binds the room module by name, creates or reuses the room's frame, hands
// it its data in a fixed order and adds its tab; then the game information
// (340/341). Also the three ways a request is repeated or dropped: a refused
// password (with the password prompt), a new address, a closed room.
//
// Plain logic behind three small interfaces, so tests drive it headless with
// a recording frame module and a fake lobby.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/cstring.h>
#include <platform/types.h>

#include "IAppFrame.h"
#include "proto/RoomLoginRecord.h"
#include "proto/UserData.h"
#include "records/Elements.h"

struct RvComEnvelope;
namespace records {
class MsgRecord;
}

// What the lobby remembers about a room whose address it asked for.
struct PendingRoom {
  int requery = 0;  // 1 after the room asked for a new address
  int roomId = 0;
  int roomPassword = 0;  // roompwd=
  int type = 0;          // type=
  int rtype = 0;         // rtype=
  int visible = 0;       // 1 when visable=1
  CString passwordText;  // typed in the password prompt
  std::uint8_t flags[3] = {0, 0, 0};
  std::wstring spare;
  ServerAddr address;  // of the last answer
  CString sessionKey;  // the lobby's session whose keys the room's login carries
};

// What room entry needs of the lobby window and its login session.
class IRoomEntryLobby {
 public:
  virtual ~IRoomEntryLobby() = default;
  virtual bool IsLoginConnected() = 0;
  // Sends one request; the cookie is a request number, never an address.
  virtual int SendLoginRequest(std::uint32_t type, const records::MsgRecord* record, void* cookie) = 0;
  // The signed-in user (owned by the lobby, handed to rooms as "INIT_USERDATA").
  virtual TUserData* OwnUser() = 0;
  virtual CString SessionKeyText() = 0;
  // The lobby's server-given values and settings (handed to rooms as "sysconfig").
  virtual SysConfig* Settings() = 0;
  virtual int Ipclass() = 0;
  // The keyword index handed to rooms as "keyword_filter"; null while none.
  virtual void* KeywordFilter() = 0;
  // The password digest of the signed-in user (32 hex digits).
  virtual CString PasswordDigest() = 0;
  // A failure text of an answer (caption "提示").
  virtual void ShowFailure(const CString& text) = 0;
  // The lobby's prompts a frame's host command asks for: the registration
  // page with the lobby as parent, the timed registration prompt over the
  // overlay, the member's phone verification.
  virtual void PromptVisitorReg() = 0;
  virtual void ShowRegistrationPrompt() = 0;
  virtual void PromptUserAuth() = 0;
  // The lobby window (handed to rooms as "LOBBY_HWND": the pages a room asks
  // the lobby to open are posted there); null when there is none.
  virtual HWND LobbyWindow() = 0;
};

// What room entry needs of the main frame.
class IFrameHost {
 public:
  virtual ~IFrameHost() = default;
  virtual HWND MainWindow() = 0;
  virtual IAppFrame* FindFrameByRoomId(int roomId) = 0;
  // Closes the room's frame and its tab, when it has one.
  virtual void CloseFrameByRoomId(int roomId) = 0;
  virtual void CloseFramesByType(int style) = 0;
  virtual void AddAppFrame(HWND hwnd, IAppFrame* frame) = 0;
  virtual void AddAppTab(HWND hwnd, const CString& title, int hasClose, int hasFavourite, int mode) = 0;
  virtual void RegisterRoomFrame(int roomId, HWND hwnd) = 0;
  virtual void ShowAppFrame(HWND hwnd) = 0;
  virtual void BringToTop(HWND hwnd) = 0;
  // The "当前软件可能遭到破坏" box when the room module is missing.
  virtual void ShowModuleMissing() = 0;
};

// The password prompt: the typed text on OK, nothing on Cancel.
class IRoomPasswordPrompt {
 public:
  virtual ~IRoomPasswordPrompt() = default;
  virtual std::optional<CString> Ask(HWND owner) = 0;
};

// The lobby's table of room modules by name. The resolver finds an entry
// point of the module by name (the default loads "orvexa.dll" and asks its
// GetAppFrameProc); a missing module stores nothing, so the next lookup asks
// again.
class AppModuleTable {
 public:
  using Resolver = std::function<void*(const char* name)>;
  static constexpr const wchar_t* kRoomModule = L"orvexa.dll";

  AppModuleTable();
  explicit AppModuleTable(Resolver resolver) : m_resolver(std::move(resolver)) {}

  const AppModuleEntry& LookupAppModule();

 private:
  Resolver m_resolver;
  std::map<std::wstring, AppModuleEntry> m_modules;
};

// 32 hexadecimal digits to 16 bytes; -1 for a missing text or output, or at the
// first character that is not a digit (the output may then hold part of it).
int DecodeHexKey(std::uint8_t* out16, const wchar_t* text);

// The room login digest over room key, session key, the first 32 bytes of
// the password digest (zero-padded), the room password (code page 936) and
// the room id in decimal.
std::vector<std::uint8_t> RoomLoginDigest(const std::uint8_t roomKey[16], const std::uint8_t sessionKey[16],
                                          const CString& passwordDigest, const CString& roomPassword, int roomId);

// Parameters of an enter-room link: key=value&... (a value needs its '&').
// The value of "key=" up to its '&'; empty (and found false) without the '&'.
CString ReadLinkParam(const CString& text, const CString& key, bool* found = nullptr);

class RoomEntryController {
 public:
  static constexpr UINT kQueryRoomAddrReq = 258;
  static constexpr UINT kQueryGameInfoReq = 340;

  RoomEntryController(IRoomEntryLobby& lobby, IFrameHost& host, AppModuleTable& modules, IRoomPasswordPrompt& prompt);

  // The host callback every frame is given (set by the owner of the
  // controller: the frame side's host-command router).
  void SetHostCallback(AppCommandCallback callback) { m_hostCallback = callback; }

  // roomid=..&roompwd=..&visable=..&type=..&rtype=..& (page commands, ENTER_ROOM, timer 706).
  void EnterRoomByLink(const CString& link);
  // A game's web page in a frame of the room module (style 3): one game
  // frame at a time; the same game again only comes forward. False when the
  // room module is missing.
  bool OpenGameFrame(int gameId, const CString& url, const CString& name);
  // 1336: the room refused its password. ask 0 gives up; ask 1 prompts:
  // OK stores the typed text and asks again; Cancel forgets the entry and
  // sends nothing.
  void OnPasswordRefused(int ask, int roomId);
  // 1374: the room asks for a new address (mode from the sender).
  void OnNewAddress(std::uint32_t mode, int roomId);
  // A room's game panel asks for its game room's addresses: the answer
  // (259) goes to that window as it came.
  void AskGameRoomAddress(HWND panel, int gameRoomId) { SendAddressRequest(gameRoomId, 0, panel); }
  // The lobby signed in anew (its connection was lost, the servers may have
  // restarted): every open room whose login carries another session's keys
  // asks for its address again, and the answer hands it a login with the
  // new session's keys for its next re-login.
  void RenewOpenRooms();
  // ROOM_CLOSE.
  void ForgetPendingRoom(int roomId);
  // A game window's own request: the answer is posted on to that window.
  bool RequestForWindow(HWND forward, int roomId);

  // 259 and 341; the envelope's cookie is the request number of our request.
  void OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope> envelope);
  void OnGameInfoAnswer(std::unique_ptr<RvComEnvelope> envelope);

  const std::map<int, PendingRoom>& Pending() const { return m_pending; }
  size_t OutstandingRequests() const { return m_requests.size(); }

 private:
  struct RequestContext {
    HWND forward = nullptr;  // a window the answer is posted on to
    int roomId = 0;
    std::uint32_t mode = 0;
    std::uint32_t type = 0;  // the request's type (258 or 340)
  };

  bool SendAddressRequest(int roomId, std::uint32_t mode, HWND forward);
  void SendGameInfoRequest(int roomId);
  std::optional<RequestContext> TakeRequest(void* cookie, std::uint32_t type);
  RoomLoginRecord BuildLoginRecord(const PendingRoom& entry, const std::uint8_t roomKey[16]);
  void HandData(IAppFrame* frame, int roomId, ServerAddr* address, RoomLoginRecord* login, int style);

  IRoomEntryLobby& m_lobby;
  IFrameHost& m_host;
  AppModuleTable& m_modules;
  IRoomPasswordPrompt& m_prompt;
  AppCommandCallback m_hostCallback = nullptr;
  std::map<int, PendingRoom> m_pending;
  std::map<std::uint64_t, RequestContext> m_requests;
  std::uint64_t m_nextRequest = 1;
};
