/*
 * Runs a game from a plug-in library inside a panel window. OpenGame loads the library once per
 * process, has it create the game in the panel and posts the main window a request for the room's
 * server addresses. The answer returns through WindowProc to OnGameRoomAddr, which stores the
 * connection strings and only then tells the game to connect, since the game is given the panel
 * itself as the object to read them from. The library outlives every panel, while a game ends with
 * its panel or when the next one opens.
 */
#include "GameHost.h"

#include <cwchar>
#include <mutex>

#include "QnComSession/RvComSession.h"
#include "UIStore.h"
#include "core/AppConfig.h"
#include "uiskin/Logger.h"

#include <platform/dc.h>
#include <platform/module.h>
#include <platform/path.h>
#include <platform/shell.h>
#include <platform/unicode.h>

namespace games {

namespace {

// A non-null module means create and destroy are set as well; connect and hwnd are optional entry
// points and may stay null, so callers test them first.
struct Plugin {
  std::mutex lock;
  HMODULE module = nullptr;
  CreateGameWindowFn create = nullptr;
  ConnectGameWindowFn connect = nullptr;
  GetGameWindowHWNDFn hwnd = nullptr;
  DestroyGameWindowFn destroy = nullptr;
};

Plugin& ThePlugin() {
  static Plugin plugin;
  return plugin;
}

// One wide character per UTF-16 unit is always room enough; the second resize cuts the text to the
// length really written.
std::wstring WideOf(const std::u16string& text) {
  std::wstring out(text.size(), L'\0');
  out.resize(platform::FromU16(text, out.data()));
  return out;
}

CWnd* MakeGamePanel(int, int, int) { return new CWndGame(); }

}  // namespace

CWndGame::CWndGame() = default;

// The game goes before the window it was created in. OnDestroy then calls DestroyGame again and
// finds nothing left to do.
CWndGame::~CWndGame() {
  DestroyGame();
  if (m_hWnd) DestroyWindow();
}

std::wstring CWndGame::PluginPath() {
  return platform::JoinPath(platform::InstallFolder(), platform::ModuleFileName(L"Drovel.dll"));
}

int CWndGame::LoadPlugin() {
  Plugin& p = ThePlugin();
  std::lock_guard<std::mutex> guard(p.lock);
  // After a failed load the module is still null, so the next OpenGame tries again.
  if (p.module) return 0;
  // By its full path in the installation's folder only: a library of the
  // same name elsewhere on the loader's search path is never taken.
  HMODULE module = ::LoadLibraryW(PluginPath().c_str());
  if (!module) {
    LOGGER_WARN("game plug-in not loaded: %s", platform::LastModuleError().c_str());
    return -1;
  }
  auto create = platform::GetProc<CreateGameWindowFn>(module, "CreateGameWindow");
  auto destroy = platform::GetProc<DestroyGameWindowFn>(module, "DestroyGameWindow");
  if (!create || !destroy) {
    LOGGER_WARN("game plug-in lacks CreateGameWindow or DestroyGameWindow");
    ::FreeLibrary(module);
    return -2;
  }
  p.module = module;
  p.create = create;
  p.destroy = destroy;
  p.connect = platform::GetProc<ConnectGameWindowFn>(module, "ConnectGameWindow");
  p.hwnd = platform::GetProc<GetGameWindowHWNDFn>(module, "GetGameWindowHWND");
  return 0;
}

void CWndGame::OpenGame(std::int64_t roomId) {
  m_roomId = roomId;
  if (LoadPlugin() != 0 || !ThePlugin().create) return;
  // A game already running in this panel is ended first, so the panel holds one at most.
  DestroyGame();
  m_game = ThePlugin().create(m_hWnd, this, 0);
  LOGGER_INFO("game room %lld opened in the game panel", static_cast<long long>(roomId));
  CRect rc;
  GetClientRect(&rc);
  // Creating the game does not resize the panel, so the size step is run by hand to fit the game's
  // window to it.
  OnSize(0, rc.Width(), rc.Height());
  // The application's main window (the lobby's frame); a room in a window
  // of its own still asks there.
  HWND main = g_pAppConfig && g_pAppConfig->m_hMainWnd ? g_pAppConfig->m_hMainWnd : ::GetAncestorTopLevel(m_hWnd);
  // Only the low 32 bits of the room id travel: 4294967301 arrives as 5. The request is posted, so
  // OpenGame returns before any answer exists.
  if (main)
    ::PostMessageW(main, kWmLobbyGetNewIp, reinterpret_cast<WPARAM>(m_hWnd),
                   static_cast<LPARAM>(static_cast<std::int32_t>(roomId & 0xFFFFFFFF)));
}

int CWndGame::OnGameRoomAddr(int result, const MSG_KTV_QUERYROOMADDR_RES* answer) {
  if (result < 0 || !answer || answer->result < 0 || answer->servers.empty()) return -1;
  std::wstring list;
  for (const ServerAddr& s : answer->servers) {
    wchar_t item[256];
    // Host "h1", port 8000, class 1 and state 0 give "h1:8000:1:0;". Every entry ends in a
    // semicolon, the last one too.
    swprintf(item, 256, L"%ls:%hu:%d:%d;", WideOf(s.host).c_str(), s.port, static_cast<int>(s.ipclass),
             static_cast<int>(s.state));
    list += item;
  }
  m_serverList = list;
  // The connection text: the first text of the answer's first list (here
  // the units of the room key's text).
  m_connectText = std::wstring(answer->values.begin(), answer->values.end());
  // Both strings must be in place before this call. Without a game they are merely kept.
  if (m_game && ThePlugin().connect) ThePlugin().connect(m_game);
  return 0;
}

std::int64_t CWndGame::GetUserIdx() {
  return static_cast<std::int64_t>(
      static_cast<std::int32_t>(std::wcstol(GetAppString(10000).GetString(), nullptr, 10)));
}

// The member keeps the text alive, so the returned pointer holds until the next call or the
// panel's end.
const wchar_t* CWndGame::GetSessionId() {
  m_sessionId = g_pAppConfig ? std::wstring(g_pAppConfig->GetValue(L"SessionID").GetString()) : std::wstring();
  return m_sessionId.c_str();
}

const wchar_t* CWndGame::GetPassword() {
  m_password = g_pAppConfig ? std::wstring(g_pAppConfig->GetValue(L"Password").GetString()) : std::wstring();
  return m_password.c_str();
}

HWND CWndGame::GameHwnd() const { return m_game && ThePlugin().hwnd ? ThePlugin().hwnd(m_game) : nullptr; }

// Clearing m_game makes repeated calls harmless.
void CWndGame::DestroyGame() {
  if (!m_game || !ThePlugin().destroy) return;
  ThePlugin().destroy(m_game, 0, 0);
  m_game = nullptr;
}

LRESULT CWndGame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_RVCOM_MSG && message <= WM_RVCOM_MSG + 0x1FFFF) {
    // The envelope is taken for every message of the range, so it is released even when its type
    // is not the awaited one.
    std::unique_ptr<RvComEnvelope> envelope = TakeRvComEnvelope(wParam);
    if (envelope && envelope->type == E_MSG_KTV_QUERYROOMADDR_RES)
      OnGameRoomAddr(envelope->result, envelope->Record<MSG_KTV_QUERYROOMADDR_RES>());
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CWndGame::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (HWND game = GameHwnd()) ::MoveWindow(game, 0, 0, cx, cy, TRUE);
}

void CWndGame::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
}

void CWndGame::OnDestroy() {
  DestroyGame();
  CWnd::OnDestroy();
}

void RegisterGamePanels() { RegisterPanelCreator(kSlotGameHost, &MakeGamePanel); }

}  // namespace games
