// The module's entry points, the frame counter and the room's own frame
// dialog (room style 3).
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "AutoReplyConfig.h"
#include "BMPButton.h"
#include "WndText.h"
#include "RoomConfig.h"
#include "RoomWnd.h"
#include "SearchWnd.h"
#include "core/AppConfig.h"
#include "members/MemberBmpMgr.h"
#include "uiskin/Logger.h"

#include <platform/dc.h>
#include <platform/owner.h>
#include <platform/system.h>

namespace {

int g_frameCount = 0;
void DestroyFrameLater(IAppFrame* frame, UINT delayMs = 0);
const AppModuleEntry kEntry{&RoomCreateAppFrame, &RoomDestroyAppFrame};

// Room messages the frame dialog passes on to its room unchanged.
bool IsForwardedRoomMessage(UINT message) {
  static const UINT kSingles[] = {1054, 1055, 1126, 1127, 1129, 1142, 1143, 1151, 1155, 1170, 1174, 1176, 1177,
                                  1179, 1182, 1184, 1185, 1192, 1205, 1214, 1219, 1220, 1247, 1324, 1326, 1329,
                                  1338, 1339, 1358, 1372, 1373, 1379, 1385, 1387, 1390, 1392, 1395, 1411};
  static const UINT kRanges[][2] = {{1145, 1148}, {1158, 1160}, {1164, 1167}, {1350, 1355}, {1365, 1367}, {1375, 1377}};
  for (UINT m : kSingles)
    if (m == message) return true;
  for (const auto& r : kRanges)
    if (message >= r[0] && message <= r[1]) return true;
  return false;
}

// The room window of a frame: the frame itself, or the one in the room's
// own frame dialog.
CChatRoomWnd* RoomOfFrame(IAppFrame* frame) {
  if (auto* dialog = dynamic_cast<CChatRoomDlg*>(frame)) return dialog->GetRoom();
  return dynamic_cast<CChatRoomWnd*>(frame);
}

// Whether one of the frame's own handlers runs (the frame dialog's close
// button asks the host, which ends the frame at once; a room handler may
// have a dialog of the room up): its windows must outlive them.
bool FrameInHandler(IAppFrame* frame) {
  if (auto* dialog = dynamic_cast<CChatRoomDlg*>(frame); dialog && dialog->InHandler()) return true;
  const CChatRoomWnd* room = RoomOfFrame(frame);
  return room && room->InHandler();
}

// Frames whose close is under way, from the request until the frame object
// is gone: a second request for one of them is not carried out again.
std::vector<IAppFrame*>& ClosingFrames() {
  static std::vector<IAppFrame*> frames;
  return frames;
}
bool IsClosing(IAppFrame* frame) {
  const std::vector<IAppFrame*>& closing = ClosingFrames();
  return std::find(closing.begin(), closing.end(), frame) != closing.end();
}
void ForgetClosing(IAppFrame* frame) {
  std::vector<IAppFrame*>& closing = ClosingFrames();
  closing.erase(std::remove(closing.begin(), closing.end(), frame), closing.end());
}

// Frames asked to close while another room's gift history was up: each
// waits, hidden, and shows its own history once that one is dismissed.
std::deque<IAppFrame*>& WaitingFrames() {
  static std::deque<IAppFrame*> frames;
  return frames;
}
bool g_historyUp = false;

// The room's gift history before its frame goes, while every window of the
// frame exists: never from inside a window's destruction (the main window
// going takes its rooms along, and nobody waits for a dialog then), nor
// from inside one of the room's own handlers (a dialog of the room may be up
// there already).
void ShowHistoryBeforeClose(IAppFrame* frame) {
  CChatRoomWnd* room = RoomOfFrame(frame);
  if (!room || !room->GetSafeHwnd() || room->InHandler() || platform::WindowDestructionUnderWay()) return;
  g_historyUp = true;
  room->BeforeFrameCloses();
  g_historyUp = false;
}

// Frames whose destruction waits for their handlers to return.
std::vector<IAppFrame*>& DyingFrames() {
  static std::vector<IAppFrame*> frames;
  return frames;
}

void FinishDyingFrames(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  std::vector<IAppFrame*> dying;
  dying.swap(DyingFrames());
  for (IAppFrame* frame : dying) {
    if (FrameInHandler(frame)) {
      // Still running (with a dialog up, say): looked at again shortly.
      DestroyFrameLater(frame, 50);
      continue;
    }
    if (HWND hwnd = frame->GetHwnd(); hwnd && ::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    ForgetClosing(frame);
    delete frame;
  }
}

void DestroyFrameLater(IAppFrame* frame, UINT delayMs) {
  DyingFrames().push_back(frame);
  ::SetTimer(nullptr, 0, delayMs, &FinishDyingFrames);
}

// Ends a frame: destroyed now, or hidden now and destroyed once its own
// handlers have returned.
void EndFrame(IAppFrame* frame) {
  const HWND hwnd = frame->GetHwnd();
  if (FrameInHandler(frame)) {
    if (hwnd && ::IsWindow(hwnd)) ::ShowWindow(hwnd, SW_HIDE);
    DestroyFrameLater(frame);
  } else {
    ForgetClosing(frame);
    if (hwnd && ::IsWindow(hwnd)) {
      ::DestroyWindow(hwnd);
      delete frame;
    }
  }
  --g_frameCount;
}

}  // namespace

const AppModuleEntry* RoomModuleEntry() { return &kEntry; }
int RoomFrameCount() { return g_frameCount; }

IAppFrame* RoomCreateAppFrame(HWND parent, int style) {
  if (g_frameCount == 0) {
    CMemberBmpMgr::Instance();
    // A part that did not register leaves a room without it: said loudly.
    for (const std::string& name : MissingRoomRegistrations())
      LOGGER_ERROR("room module: %s not registered", name.c_str());
  }
  constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (style == 3) {
    // A frame of its own over the desktop, owned by nobody: the lobby's
    // frame comes above it when activated, and each is minimised alone.
    auto dialog = std::make_unique<CChatRoomDlg>();
    if (!dialog->Create(2007, platform::DesktopWindow()) || !dialog->GetSafeHwnd()) return nullptr;
    ++g_frameCount;
    auto room = std::make_unique<CChatRoomWnd>(style);
    room->SetFrameDialog(1);
    if (room->CreateEx(0, nullptr, nullptr, kChildStyle, CRect(0, 0, 0, 0), dialog.get(), 2001)) {
      dialog->SetRoom(room.release());
      dialog->SetParent(platform::DesktopWindow());
      dialog->ShowWindow(SW_MAXIMIZE);
      dialog->PostMessage(WM_COMMAND, 1002, 0);
    }
    return dialog.release();
  }
  auto room = std::make_unique<CChatRoomWnd>(style);
  if (!room->CreateEx(0, nullptr, nullptr, kChildStyle, 0, 0, 0, 0, parent, 2001)) return nullptr;
  ++g_frameCount;
  return room.release();
}

void RoomDestroyAppFrame(IAppFrame* frame) {
  if (frame) {
    // Asked again while its close runs (its history is up, it waits, or its
    // handlers still run): the first request ends it.
    if (IsClosing(frame)) return;
    ClosingFrames().push_back(frame);
    if (g_historyUp && !platform::WindowDestructionUnderWay()) {
      if (HWND hwnd = frame->GetHwnd(); hwnd && ::IsWindow(hwnd)) ::ShowWindow(hwnd, SW_HIDE);
      WaitingFrames().push_back(frame);
      return;
    }
    // The user sees the room's gift history first; the frame goes once it
    // is dismissed. Then the frames that were asked to close meanwhile, in
    // turn.
    ShowHistoryBeforeClose(frame);
    EndFrame(frame);
    while (!g_historyUp && !WaitingFrames().empty()) {
      IAppFrame* next = WaitingFrames().front();
      WaitingFrames().pop_front();
      ShowHistoryBeforeClose(next);
      EndFrame(next);
    }
  }
  if (g_frameCount <= 0) {
    g_frameCount = 0;
    RunLastFrameHooks();
    CRoomConfig::Destroy();
    CAutoReplyConfig::Destroy();
  }
}

// ------------------------------------------------------------ frame dialog --

namespace {
CSize FrameDialogSize() {
  int w = 1024, h = 740;
  if (g_pAppConfig) {
    if (int v = TextToInt(g_pAppConfig->GetValue(L"wndwidth")); v > 0) w = v;
    if (int v = TextToInt(g_pAppConfig->GetValue(L"wndheight")); v > 0) h = v;
  }
  return CSize(w, h);
}
}  // namespace

CChatRoomDlg::CChatRoomDlg() : CBaseDlg(nullptr, FrameDialogSize().cx, FrameDialogSize().cy) {}
CChatRoomDlg::~CChatRoomDlg() {
  if (m_hWnd) DestroyWindow();
  m_room.reset();
}

void CChatRoomDlg::SetData(CString key, void* value) {
  if (key == L"room_title") {
    m_title = value ? static_cast<const wchar_t*>(value) : L"";
    SetCaption(m_title);
    SetWindowText(m_title);
    if (m_hWnd) Invalidate(FALSE);
    return;
  }
  if (m_room) m_room->SetData(key, value);
}

void CChatRoomDlg::Connect() {
  if (m_room) m_room->Connect();
}

void CChatRoomDlg::SetHostCallback(AppCommandCallback callback) {
  m_host = callback;
  if (m_room) m_room->SetHostCallback(callback);
}

int CChatRoomDlg::GetRoomType() { return m_room ? m_room->GetRoomType() : 0; }
const AppModuleEntry* CChatRoomDlg::GetEntryTable() { return &kEntry; }
int CChatRoomDlg::IsFrameDialog() { return m_room ? m_room->IsFrameDialog() : 1; }

BOOL CChatRoomDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  m_minButton = std::make_unique<CBMPButton>();
  m_minButton->Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 1001);
  m_minButton->SetBitmap(L"common/SysMin.bmp", 4);
  m_minButton->SetToolTipText(L"最小化");
  m_maxButton = std::make_unique<CBMPButton>();
  m_maxButton->Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 1002);
  m_maxButton->SetBitmap(L"Common/SysMaxReStore.bmp", 4);
  m_maxButton->SetToolTipText(L"还原");
  return TRUE;
}

void CChatRoomDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  if (type == SIZE_MAXIMIZED) {
    // Maximised: the work area of the frame's monitor.
    const CRect work = CMonitor(m_hWnd).GetWorkArea();
    CRect now;
    GetWindowRect(&now);
    if (!work.IsRectEmpty() && now != work) {
      MoveWindow(work.left, work.top, work.Width(), work.Height(), TRUE);
      // Laid out for the size it has now: the move's own report, handled
      // inside it, placed the buttons already, and the size this report
      // began with would put them back where the frame's edge was.
      CRect client;
      GetClientRect(&client);
      cx = client.Width();
      cy = client.Height();
    }
  }
  if (type == SIZE_MAXIMIZED && m_maxButton) {
    m_maxButton->SetBitmap(L"Common/SysMaxReStore.bmp", 4);
    m_maxButton->SetToolTipText(L"还原");
  } else if (type == SIZE_RESTORED && m_maxButton) {
    m_maxButton->SetBitmap(L"Common/SysMax.bmp", 4);
    m_maxButton->SetToolTipText(L"最大化");
  }
  const FrameDialogPlacement p = ComputeFrameDialog(cx, cy);
  if (m_maxButton && m_maxButton->GetSafeHwnd()) m_maxButton->MoveWindow(p.maximizeButton.x, 2, 30, 30, TRUE);
  if (m_minButton && m_minButton->GetSafeHwnd()) m_minButton->MoveWindow(p.minimizeButton.x, 2, 30, 30, TRUE);
  if (m_room && m_room->GetSafeHwnd()) m_room->MoveWindow(p.room.x, p.room.y, p.room.cx, p.room.cy, TRUE);
}

void CChatRoomDlg::OnPaint() { CBaseDlg::OnPaint(); }

void CChatRoomDlg::OnMove(int x, int y) {
  CBaseDlg::OnMove(x, y);
  if (m_room && m_room->GetSafeHwnd()) m_room->PostMessage(WM_MOVE, x, y);
}

void CChatRoomDlg::OnClose() {
  // The host ends the frame; closing only asks it to.
  if (m_host && m_room) m_host(L"ROOM_CLOSE_EX", 0, m_room->GetRoomId());
}

void CChatRoomDlg::OnDestroy() {
  if (m_room && m_room->GetSafeHwnd()) m_room->DestroyWindow();
  CBaseDlg::OnDestroy();
}

void CChatRoomDlg::OnLButtonDblClk(UINT flags, CPoint point) {
  if (point.y < 25) {
    ::SendMessageW(m_hWnd, WM_SYSCOMMAND, ::IsZoomed(m_hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
    return;
  }
  CBaseDlg::OnLButtonDblClk(flags, point);
}

BOOL CChatRoomDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case 1001:
      ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return TRUE;
    case 1002:
      ::SendMessageW(m_hWnd, WM_SYSCOMMAND, ::IsZoomed(m_hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
      return TRUE;
    case CChatRoomWnd::kCollectRoomCommand:
      if (m_room && m_host) m_host(L"Collect_ROOM", lParam, m_room->GetRoomId());
      break;
    default:
      break;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

BOOL CChatRoomDlg::PreTranslateMessage(MSG* msg) {
  // The game room's page takes Enter itself (its forms submit on it).
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_room && m_room->GetStyle() == 3 &&
      m_room->IsInWebPage(msg->hwnd))
    return FALSE;
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
  return CBaseDlg::PreTranslateMessage(msg);
}

LRESULT CChatRoomDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == ResourceUpdateMessage()) {
    RunResourceUpdateHooks();
    return 1;
  }
  if (m_room && m_room->GetSafeHwnd() && IsForwardedRoomMessage(message)) m_room->PostMessage(message, wParam, lParam);
  ++m_depth;
  const LRESULT result = CBaseDlg::WindowProc(message, wParam, lParam);
  --m_depth;
  return result;
}
