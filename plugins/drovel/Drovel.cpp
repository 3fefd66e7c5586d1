// The game plug-in: one game window per call of CreateGameWindow, a child of
// the host panel. It reads the room, the player and, once connected, the
// server list from the host; the session id and password it is offered are
// for a real game server's sign-in and are never shown or written anywhere.
#include <cstdint>
#include <random>
#include <string>

#include <platform/dc.h>
#include <platform/window.h>

#include "games/GameRoomSink.h"

#define DROVEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class CDrovelGameWnd : public CWnd {
 public:
  explicit CDrovelGameWnd(IGameRoomSink* sink) : m_sink(sink) {}

  bool Open(HWND host) {
    if (!CreateEx(0, nullptr, L"drovel", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 10, 10, host, 1)) return false;
    UpdateText();
    return true;
  }

  void Connect() {
    // What a real game would use to reach its servers; here it only shows
    // where it would go.
    m_servers = m_sink ? m_sink->GetServerList() : L"";
    m_connected = !m_servers.empty() && m_sink && m_sink->GetSessionId() != nullptr;
    UpdateText();
    Invalidate(FALSE);
  }

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(0x1E, 0x3A, 0x5F));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0xFF, 0xFF, 0xFF));
    const std::wstring lines[] = {
        L"掷骰子小游戏",
        L"游戏房间：" + std::to_wstring(m_sink ? m_sink->GetRoomId() : 0),
        L"玩家：" + std::to_wstring(m_sink ? m_sink->GetUserIdx() : 0),
        m_connected ? L"服务器：" + m_servers : std::wstring(L"正在连接游戏服务器…"),
        m_roll ? L"点数：" + std::to_wstring(m_roll) + L"（点击再掷）" : std::wstring(L"点击掷骰子"),
    };
    int y = 12;
    for (const std::wstring& line : lines) {
      CRect row(12, y, rc.right - 12, y + 20);
      dc.DrawText(line.c_str(), static_cast<int>(line.size()), &row, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
      y += 24;
    }
    if (m_roll) {
      CRect die(12, y + 6, 72, y + 66);
      dc.FillSolidRect(&die, RGB(0xFF, 0xFF, 0xFF));
      dc.SetTextColor(RGB(0xC0, 0x20, 0x20));
      const std::wstring face = std::to_wstring(m_roll);
      dc.DrawText(face.c_str(), static_cast<int>(face.size()), &die, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT, CPoint) override {
    static std::mt19937 engine{std::random_device{}()};
    m_roll = std::uniform_int_distribution<int>(1, 6)(engine);
    UpdateText();
    Invalidate(FALSE);
  }

 private:
  // The window's text says what the game knows (room, player, servers and
  // the roll), never the secrets.
  void UpdateText() {
    std::wstring text = L"room=" + std::to_wstring(m_sink ? m_sink->GetRoomId() : 0) + L";player=" +
                        std::to_wstring(m_sink ? m_sink->GetUserIdx() : 0) + L";connected=" +
                        (m_connected ? L"1" : L"0") + L";servers=" + m_servers + L";roll=" + std::to_wstring(m_roll);
    SetWindowText(text.c_str());
  }

  IGameRoomSink* m_sink;
  std::wstring m_servers;
  bool m_connected = false;
  int m_roll = 0;
};

}  // namespace

DROVEL_EXPORT void* CreateGameWindow(HWND host, IGameRoomSink* sink, int) {
  auto* game = new CDrovelGameWnd(sink);
  if (!game->Open(host)) {
    delete game;
    return nullptr;
  }
  return game;
}

DROVEL_EXPORT void ConnectGameWindow(void* game) {
  if (game) static_cast<CDrovelGameWnd*>(game)->Connect();
}

DROVEL_EXPORT HWND GetGameWindowHWND(void* game) {
  return game ? static_cast<CDrovelGameWnd*>(game)->GetSafeHwnd() : nullptr;
}

DROVEL_EXPORT void DestroyGameWindow(void* game, int, int) {
  auto* window = static_cast<CDrovelGameWnd*>(game);
  if (!window) return;
  if (window->GetSafeHwnd()) window->DestroyWindow();
  delete window;
}
