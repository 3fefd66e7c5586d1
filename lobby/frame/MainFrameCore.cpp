/*
 * Runs the inside of the main window: one content window, the lobby or an open frame, is shown
 * below a strip of tabs, and m_hShown tracks which. HandleMessage takes posted messages and hands
 * them to room entry, the frame registry or ShowAppFrame. Closing goes through the registry, whose
 * two callbacks drop the frame's tab and bring the lobby back. Commands from hosted frames arrive
 * through the router and are mostly posted on, to the lobby or to the main window. The strip
 * exists only after CreateTabStrip, so code that touches it tests its handle first.
 */
#include "frame/MainFrameCore.h"

#include <set>
#include <string>

#include "RoomPwdDlg.h"
#include "UMessageBox.h"
#include "core/AppConfig.h"
#include "uiskin/Logger.h"
#include "util/HttpFetch.h"

using namespace framemsg;

namespace {

// The set is shared by all callers and lasts for the process, so each distinct text is logged
// once, even when several objects report it. insert().second is true only for a text not seen
// before.
void LogOnce(const char* what) {
  static std::set<std::string> logged;
  if (logged.insert(what).second) LOGGER_WRITE(LOG_LEVEL_WARN, "main frame: %s is not available yet", what);
}

// One box per notice: a box built with its text shows itself at once, so the
// box is built bare and shown here.
void Box(CWnd* owner, const wchar_t* text, UINT type) {
  UMessageBox box(owner);
  box.Show(text, L"提示", type);
}

}  // namespace

// ---- defaults -----------------------------------------------------------------------------

bool NullRoomEntryLobby::IsLoginConnected() {
  LogOnce("the lobby's login session");
  return false;
}

CString NullRoomEntryLobby::PasswordDigest() { return g_pAppConfig ? g_pAppConfig->GetValue(L"Password") : CString(); }

void NullRoomEntryLobby::ShowFailure(const CString& text) { Box(nullptr, text.GetString(), 0); }
void NullRoomEntryLobby::PromptVisitorReg() { LogOnce("the lobby's registration page"); }
void NullRoomEntryLobby::ShowRegistrationPrompt() { LogOnce("the lobby's registration prompt"); }
void NullRoomEntryLobby::PromptUserAuth() { LogOnce("the lobby's verification page"); }

// Any result but IDOK gives nullopt, which the caller can tell apart from an empty password.
std::optional<CString> RoomPwdPrompt::Ask(HWND owner) {
  CRoomPwdDlg dialog(CWnd::FromHandle(owner));
  if (dialog.DoModal() != IDOK) return std::nullopt;
  return dialog.GetPassword();
}

// ---- core ---------------------------------------------------------------------------------

MainFrameCore::MainFrameCore(CWnd* frame, HWND lobby, IRoomEntryLobby& lobbyLink, IRoomPasswordPrompt& prompt,
                             AppModuleTable::Resolver resolver)
    : m_pFrame(frame),
      m_hLobby(lobby),
      m_hShown(lobby),
      m_lobbyLink(lobbyLink),
      m_registry(FrameRegistry::Callbacks{[this](HWND hwnd) {
                                            if (m_tabs.m_hWnd) m_tabs.RemoveItem(hwnd);
                                          },
                                          [this] {
                                            // The lobby is shown before the hook runs, so the hook
                                            // already finds it as the current window.
                                            ShowAppFrame(m_hLobby);
                                            if (onShownFrameClosed) onShownFrameClosed();
                                          }}),
      m_modules(resolver ? AppModuleTable(std::move(resolver)) : AppModuleTable()),
      m_entry(lobbyLink, *this, m_modules, prompt),
      m_router(*this) {
  // SetActive is static and keeps one router, so a core constructed later takes over the host
  // commands from this one.
  m_entry.SetHostCallback(&HostCommandRouter::Callback);
  HostCommandRouter::SetActive(&m_router);
}

MainFrameCore::~MainFrameCore() {
  // The order matters. The router is detached first, so that no host command reaches a core being
  // torn down. The frames close next, while the strip and the module table, both members, still
  // exist: the registry's callbacks use the strip.
  HostCommandRouter::SetActive(nullptr);
  m_registry.CloseAllFrames();
  m_tabs.RemoveAll();
}

void MainFrameCore::SetLobbyWindow(HWND lobby) {
  // An open frame stays current; the new lobby becomes the shown window only if the old one was,
  // or if none was. The test needs the old m_hLobby, so that is replaced last. Only the handles
  // change here: nothing is moved or made visible.
  if (m_hShown == m_hLobby || !m_hShown) m_hShown = lobby;
  m_hLobby = lobby;
}

void MainFrameCore::CreateTabStrip() {
  m_tabs.m_bClicksToParent = 0;
  m_tabs.m_hMainFrame = m_pFrame->m_hWnd;
  // No transparent style: on this platform it passes the mouse through to
  // the caption underneath, and the tabs and their buttons could not be clicked.
  m_tabs.CreateEx(0, nullptr, L"appTabWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                  CRect(2, 2, 602, 32), m_pFrame, static_cast<UINT>(::GetTickCount()));
}

HWND MainFrameCore::MainWindow() { return m_pFrame ? m_pFrame->m_hWnd : nullptr; }

void MainFrameCore::PlaceContent(int cx, int cy) {
  m_client = CSize(cx, cy);
  // The content starts under the strip and leaves 2 pixels at the left, right and bottom: a client
  // of 800 x 600 gives a window at (2, 32) of 796 x 566. A handle whose window is gone is skipped.
  if (m_hShown && ::IsWindow(m_hShown))
    ::SetWindowPos(m_hShown, nullptr, 2, 32, cx - 4, cy - 34, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainFrameCore::ShowAppFrame(HWND hwnd) {
  if (!hwnd || hwnd == m_hShown) return;
  if (m_hShown && ::IsWindow(m_hShown)) {
    ::PostMessageW(m_hShown, WM_APPFRAME_SHOW, 0, 0);
    ::SetWindowPos(m_hShown, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
  }
  ::PostMessageW(hwnd, WM_APPFRAME_SHOW, 5, 0);
  // The size is read afresh because PlaceContent resizes only the shown window; one that was
  // hidden during a resize still has its old size.
  CRect client;
  m_pFrame->GetClientRect(&client);
  ::SetWindowPos(hwnd, nullptr, 2, 32, client.Width() - 4, client.Height() - 34,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
  // Set before the tab is selected, so that a request to show this same window again ends at the
  // first check above.
  m_hShown = hwnd;
  if (m_tabs.m_hWnd) m_tabs.SelectItem(hwnd);
}

void MainFrameCore::BringToTop(HWND hwnd) {
  // Leaves m_hShown and the selected tab as they are; only the stacking order and visibility
  // change.
  if (hwnd && ::IsWindow(hwnd)) ::SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void MainFrameCore::ShowModuleMissing() { Notify(L"当前软件可能遭到破坏，请到首页重新下载安装", 0x40); }

void MainFrameCore::Notify(const CString& text, UINT type) {
  if (showBox)
    showBox(text, type);
  else
    Box(m_pFrame, text.GetString(), type);
}

void MainFrameCore::AddAppTab(HWND hwnd, const CString& title, int hasClose, int hasFavourite, int mode) {
  if (::IsWindow(hwnd) && m_tabs.m_hWnd) m_tabs.AddItem(hwnd, title, hasClose, hasFavourite, mode);
}

void MainFrameCore::CloseFramesByType(int style) {
  // m_hShown is read once, before the first close; closing the shown frame makes the lobby
  // current, so later values would differ.
  for (HWND hwnd : m_registry.FramesToCloseByType(style, m_hShown, m_hLobby)) CloseFrame(hwnd);
}

// Starts from begin() again on each pass, because closing changes the map and would spoil a kept
// iterator. The loop ends only because CloseFrame takes the room's entry out of Rooms().
void MainFrameCore::CloseRoomFrames() {
  while (!m_registry.Rooms().empty()) CloseFrame(m_registry.Rooms().begin()->second);
}

bool MainFrameCore::TakeEscape(const MSG& msg) {
  const HWND main = MainWindow();
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_ESCAPE || !msg.hwnd || !main) return false;
  // IsChild is false for the window itself, so the main window is compared separately.
  if (msg.hwnd != main && !::IsChild(main, msg.hwnd)) return false;
  if (m_registry.Rooms().empty()) return false;
  CloseRoomFrames();
  return true;
}

void MainFrameCore::CloseAllFrames() { m_registry.CloseAllFrames(); }

bool MainFrameCore::FrameShown() const { return m_hShown != m_hLobby && !m_registry.Frames().empty(); }

ExitChoice MainFrameCore::CarryOutExitChoice(int result) {
  const ExitChoice choice = ExitChoiceOf(result);
  switch (choice) {
    case ExitChoice::Quit:
      // Without a hook the close command is posted, not sent, so it is handled after this call has
      // returned.
      if (onQuit)
        onQuit();
      else
        ::PostMessageW(MainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case ExitChoice::ChangeUser:
      if (onChangeUser)
        onChangeUser();
      else if (m_hLobby)
        ::PostMessageW(m_hLobby, WM_COMMAND, 32783, 0);
      break;
    case ExitChoice::ExitRoom:
      CloseFramesByType(-2);
      break;
    case ExitChoice::None:
      break;
  }
  return choice;
}

// ---- host command targets -----------------------------------------------------------------

void MainFrameCore::PostLobby(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_hLobby) ::PostMessageW(m_hLobby, message, wParam, lParam);
}

void MainFrameCore::PostLobbyText(UINT message, WPARAM wParam, std::wstring text) {
  // The text must outlive this call, so it travels as an owned heap object that the receiver takes
  // back with TakePayload. With no lobby it is simply dropped.
  if (m_hLobby) platform::PostMessageOwned(m_hLobby, message, wParam, std::make_unique<std::wstring>(std::move(text)));
}

void MainFrameCore::PostRoomEntry(UINT message, WPARAM wParam, LPARAM lParam) {
  ::PostMessageW(MainWindow(), message, wParam, lParam);
}

void MainFrameCore::PostRoomEntryText(UINT message, WPARAM wParam, std::wstring text) {
  platform::PostMessageOwned(MainWindow(), message, wParam, std::make_unique<std::wstring>(std::move(text)));
}

void MainFrameCore::CollectRoom(int roomId, bool add) {
  // Settings and user may both be null: the address base is then empty and the user id 0.
  SysConfig* settings = m_lobbyLink.Settings();
  TUserData* user = m_lobbyLink.OwnUser();
  const CString base = settings ? CString(settings->GetValue(add ? L"collectroom" : L"del_collectroom")) : CString();
  const CString url = CollectRoomUrl(base, roomId, add, m_lobbyLink.SessionKeyText(),
                                     user ? UserIdFromText(user->idText.GetString()) : 0);
  if (url.IsEmpty()) {
    LogOnce("the favourite-room service address");
    return;
  }
  // Fetched on a thread of its own; the answer comes back as a message and
  // goes to the room that asked.
  auto* task = new HttpGetTask(url.GetString(), MainWindow(), WM_MAINFRAME_COLLECTDONE);
  // The room number and the add flag ride in the task, since the finished message brings back
  // nothing else. m_context holds the plain value 1 or 0, not an address to follow.
  task->m_contextValue = roomId;
  task->m_context = reinterpret_cast<void*>(static_cast<std::intptr_t>(add ? 1 : 0));
  // Once started, the task belongs to its completion message, whose handler frees it; deleting it
  // here is right only when Start fails.
  if (!task->Start()) delete task;
}

bool MainFrameCore::IsVisitor() {
  // A visitor's first level index is 0, a member's 1 or more. The second
  // (lobby) level is not asked: an open room writes its member list's value
  // into the shared own record, and that is 0 for ordinary members too.
  TUserData* user = m_lobbyLink.OwnUser();
  // No user record counts as a visitor, as does a level of 0 or below; level 1 is the first
  // member.
  return !user || user->roomLevelIndex <= 0;
}

void MainFrameCore::PromptVisitorReg() { m_lobbyLink.PromptVisitorReg(); }
void MainFrameCore::ShowRegistrationPrompt() { m_lobbyLink.ShowRegistrationPrompt(); }
void MainFrameCore::PromptUserAuth() { m_lobbyLink.PromptUserAuth(); }

// ---- messages -----------------------------------------------------------------------------

bool MainFrameCore::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_APPTAB_SHOW:
      // A null wParam asks for the lobby.
      ShowAppFrame(wParam ? reinterpret_cast<HWND>(wParam) : m_hLobby);
      *result = 1;
      return true;
    case WM_APPTAB_CLOSE:
      CloseFrame(reinterpret_cast<HWND>(wParam));
      *result = 1;
      return true;
    case WM_LOBBY_ROOMPASSWORDERR:
      m_entry.OnPasswordRefused(static_cast<int>(wParam), static_cast<int>(lParam));
      return true;
    case WM_LOBBY_GETNEWIP:
      // wParam is a mode, or the window of a game panel that asks.
      if (HWND panel = reinterpret_cast<HWND>(wParam); panel && ::IsWindow(panel))
        m_entry.AskGameRoomAddress(panel, static_cast<int>(lParam));
      else
        m_entry.OnNewAddress(static_cast<std::uint32_t>(wParam), static_cast<int>(lParam));
      return true;
    case WM_LOBBY_CONTACTINFO:
      // A room's member menu asks the application's main window for a user
      // card; the lobby window owns the card.
      if (m_hLobby && ::IsWindow(m_hLobby)) ::PostMessageW(m_hLobby, message, wParam, lParam);
      return true;
    case WM_LOBBY_PAGECOMMAND:
      // The payload is taken before wParam is tested, so the text is freed even when the command
      // is ignored.
      if (std::unique_ptr<std::wstring> text = platform::TakePayload<std::wstring>(lParam); text && wParam == 0)
        m_entry.EnterRoomByLink(CString(text->c_str()));
      return true;
    case WM_MAINFRAME_COLLECTDONE:
      if (std::unique_ptr<HttpGetTask> task = platform::TakePayload<HttpGetTask>(static_cast<std::uintptr_t>(wParam))) {
        // Any status but 200 counts as answer 0, and the room is still told.
        const int number = task->m_status == 200 ? CollectRoomAnswer(task->m_body.get(), task->m_bodyLength) : 0;
        const LPARAM added = reinterpret_cast<std::intptr_t>(task->m_context) != 0 ? 1 : 0;
        // The room may have closed while the fetch ran, so its window is looked up now by number;
        // without one the answer is dropped.
        if (HWND room = m_registry.RoomWindow(task->m_contextValue))
          ::PostMessageW(room, WM_ROOM_COLLECTRESULT, static_cast<WPARAM>(number), added);
      }
      return true;
    case WM_MAINFRAME_NOTICE: {
      switch (lParam) {
        case 1:
          CloseRoomFrames();
          Notify(L"您的帐号在其它地方登录了，请注意安全！", 0);
          break;
        case 3:
          CloseRoomFrames();
          Notify(GetAppString(10214), 0);
          // Catches a room registered while the notice was up; with none open the loop ends at
          // once.
          CloseRoomFrames();
          break;
        case 4:
        case 5:
          CloseRoomFrames();
          break;
        case 6:
          CloseRoomFrames();
          Notify(L"当前房间人数过多，你被挤出了房间", 0);
          break;
        default:
          break;
      }
      return false;  // the default handling follows
    }
    default:
      return false;
  }
}
