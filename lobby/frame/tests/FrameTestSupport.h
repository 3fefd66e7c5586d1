// Fakes shared by the frame side's tests: a recording room frame module, a
// lobby that records what it sends, a scripted password prompt.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/window.h>

#include "core/AppConfig.h"
#include "frame/RoomEntry.h"
#include "QnComSession/RvComSession.h"
#include "records/Records.h"
#include "tests/common/QtTestApp.h"

namespace frametest {

// Can be called at the start of every test: the config is a static, so the global pointer stays
// valid between tests.
inline void EnsureApp() {
  testsupport::EnsureQtApp("test_lobby_frame");
  static CAppConfig config;
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  // A config that is already installed is kept as it is. Without MORVIA_OUT_DIR the skin folder
  // keeps its default value.
  if (!g_pAppConfig) {
    if (!out.isEmpty()) config.m_strSkinFolder = CString(out + "/resources/skin/skin_blue/");
    config.m_strSiteId = L"local";
    config.m_strSiteName = L"墨维娅";
    g_pAppConfig = &config;
  }
}

// Every call a frame gets, in order: "SetHostCallback", "Connect" or the key.
struct FrameLog {
  std::vector<std::wstring> calls;
  std::map<std::wstring, int> ints;
  std::map<std::wstring, std::wstring> texts;
  // Stays empty until SET_LOGIN arrives with a value, so a test can tell a missing record from a
  // blank one. The address below works the same way with SET_IP.
  std::optional<RoomLoginRecord> login;
  std::optional<ServerAddr> address;
  std::vector<std::wstring> gameNames;
  int destroyed = 0;
};

class RecordingFrame : public CWnd, public IAppFrame {
 public:
  // The log is held by reference and must outlive the frame. The window is created without
  // WS_VISIBLE, so nothing appears on screen.
  RecordingFrame(HWND parent, int style, FrameLog& log, const AppModuleEntry* entry, bool dialog)
      : m_log(log), m_entry(entry), m_dialog(dialog), m_style(style) {
    CreateEx(0, nullptr, L"room", WS_CHILD, 0, 0, 10, 10, parent, 2001);
  }
  ~RecordingFrame() override {
    if (m_hWnd) DestroyWindow();
  }
  void SetData(CString key, void* value) override {
    const std::wstring k = key.GetString();
    // The key is logged before the value is looked at, so a call with a null value still counts in
    // the order.
    m_log.calls.push_back(k);
    // These two keys carry a number in the pointer itself, not an address: room 5 arrives as the
    // pointer value 5 and must not be dereferenced.
    if (k == L"ROOM_ID" || k == L"ROOM_TYPE") m_log.ints[k] = static_cast<int>(reinterpret_cast<std::intptr_t>(value));
    if (k == L"ROOM_TYPE") m_roomType = m_log.ints[k];
    // Records are copied, so the test can read them after the caller's own are gone.
    if (k == L"SET_LOGIN" && value) m_log.login = *static_cast<RoomLoginRecord*>(value);
    if (k == L"SET_IP" && value) m_log.address = *static_cast<ServerAddr*>(value);
    if (k == L"GAME_INFO" && value)
      for (const auto& [name, game] : *static_cast<std::map<CString, IE_GAMEINFO>*>(value))
        m_log.gameNames.push_back(name.GetString());
    if ((k == L"Session_ID" || k == L"VOTESCORE_URL" || k == L"uploadroompic" || k == L"room_title" ||
         k == L"inroom_msg") &&
        value)
      m_log.texts[k] = static_cast<const wchar_t*>(value);
  }
  HWND GetHwnd() override { return m_hWnd; }
  void Connect() override { m_log.calls.push_back(L"Connect"); }
  void SetHostCallback(AppCommandCallback callback) override {
    m_log.calls.push_back(L"SetHostCallback");
    host = callback;
  }
  // Returns 0 until ROOM_TYPE has been set.
  int GetRoomType() override { return m_roomType; }
  const AppModuleEntry* GetEntryTable() override { return m_entry; }
  int IsFrameDialog() override { return m_dialog ? 1 : 0; }

  // Kept public so that a test can call back into the host as a real frame would.
  AppCommandCallback host = nullptr;

 private:
  FrameLog& m_log;
  const AppModuleEntry* m_entry;
  bool m_dialog;
  int m_style;
  int m_roomType = 0;
};

// A module whose frames record their calls, one log per created frame.
struct RecordingModule {
  // Each log is allocated on its own, because frames keep references to them and the vector may
  // move its elements as it grows. A log also remains readable after its frame is destroyed.
  std::vector<std::unique_ptr<FrameLog>> logs;
  std::vector<int> styles;
  // Read when a frame is created, so a change affects only later frames.
  bool dialogs = false;
  bool missing = false;
  int lookups = 0;

  // Create and Destroy are plain function pointers with no room for an object, so they find their
  // module here. One module is active at a time: the last one whose Resolver was called.
  static RecordingModule*& Current() {
    static RecordingModule* current = nullptr;
    return current;
  }
  static IAppFrame* Create(HWND parent, int style) {
    RecordingModule* m = Current();
    // Style and log are added together, so styles[i] belongs to the frame that writes logs[i].
    m->styles.push_back(style);
    m->logs.push_back(std::make_unique<FrameLog>());
    return new RecordingFrame(parent, style, *m->logs.back(), &Entry(), m->dialogs);
  }
  static void Destroy(IAppFrame* frame) {
    // IAppFrame is the second base, so its address can differ from that of the whole object.
    // static_cast adjusts the pointer before the delete.
    auto* f = static_cast<RecordingFrame*>(frame);
    for (auto& log : Current()->logs) (void)log;
    delete f;
  }
  static const AppModuleEntry& Entry() {
    static const AppModuleEntry entry{&Create, &Destroy};
    return entry;
  }
  AppModuleTable::Resolver Resolver() {
    Current() = this;
    // The resolver captures this, so the module must stay alive and in place for as long as the
    // resolver is used.
    return [this](const char* name) -> void* {
      // Counts failed lookups too, including those made while missing is set.
      ++lookups;
      if (missing) return nullptr;
      if (std::string(name) == "CreateAppFrame") return reinterpret_cast<void*>(&Create);
      if (std::string(name) == "DestroyAppFrame") return reinterpret_cast<void*>(&Destroy);
      return nullptr;
    };
  }
};

// A lobby that records what it sends; connected unless told otherwise.
class FakeLobby : public IRoomEntryLobby {
 public:
  struct Sent {
    std::uint32_t type;
    std::int64_t roomId;
    void* cookie;
  };
  bool IsLoginConnected() override { return connected; }
  int SendLoginRequest(std::uint32_t type, const records::MsgRecord* record, void* cookie) override {
    std::int64_t room = 0;
    // Any other record, or a null one, is logged with room 0.
    if (auto* r = dynamic_cast<const MSG_KTV_QUERYROOMADDR_REQ*>(record)) room = r->roomId;
    // The request is logged before the connection is considered, so a refused one (-1) appears in
    // sent as well.
    sent.push_back({type, room, cookie});
    return connected ? 0 : -1;
  }
  TUserData* OwnUser() override { return &user; }
  CString SessionKeyText() override { return sessionKey; }
  SysConfig* Settings() override { return &settings; }
  int Ipclass() override { return 1; }
  void* KeywordFilter() override { return nullptr; }
  CString PasswordDigest() override { return passwordDigest; }
  void ShowFailure(const CString& text) override { failures.push_back(text.GetString()); }
  void PromptVisitorReg() override { prompts.push_back("register page"); }
  void ShowRegistrationPrompt() override { prompts.push_back("register prompt"); }
  void PromptUserAuth() override { prompts.push_back("verify"); }
  HWND LobbyWindow() override { return nullptr; }
  std::vector<std::string> prompts;

  bool connected = true;
  std::vector<Sent> sent;
  TUserData user;
  SysConfig settings;
  CString sessionKey = L"00112233445566778899aabbccddeeff";
  CString passwordDigest = L"0123456789abcdef0123456789abcdef";
  std::vector<std::wstring> failures;
};

class ScriptedPrompt : public IRoomPasswordPrompt {
 public:
  // An unset answer comes back as an empty optional, which is distinct from an empty password.
  std::optional<CString> Ask(HWND) override {
    ++asked;
    return answer;
  }
  std::optional<CString> answer;
  int asked = 0;
};

// An answer 259 for the room, as the service builds one.
inline std::unique_ptr<RvComEnvelope> RoomAnswer(void* cookie, int roomId, int style, const std::u16string& host,
                                                 const std::u16string& name = u"星光大道") {
  auto res = std::make_unique<MSG_KTV_QUERYROOMADDR_RES>();
  const std::u16string key = u"0123456789ABCDEF0123456789abcdef";
  // The 32 key characters are stored one by one as numbers, the first being 48 for '0'.
  res->values.assign(key.begin(), key.end());
  ServerAddr a;
  a.host = host;
  a.port = 7110;
  a.ipclass = 1;
  res->servers.push_back(a);
  IE_ROOMEX room;
  room.roomId = roomId;
  room.roomName = name;
  room.values40[0] = static_cast<std::uint32_t>(roomId);
  // The style is cut to 8 bits, so 257 would arrive as 1.
  room.val64 = static_cast<std::uint8_t>(style);
  res->rooms.push_back(room);
  auto env = std::make_unique<RvComEnvelope>();
  env->type = 259;
  // The cookie goes back unchanged. Pass the one recorded in FakeLobby::sent to answer that
  // particular request.
  env->cookie = cookie;
  // The record is moved away here, so everything in it has to be filled in before this.
  env->record = std::move(res);
  return env;
}

}  // namespace frametest
