// The game browser (Quillet) as our own small program: what a small-app
// node of the room tree starts once the app downloader has installed it.
// It reads the lobby's parameters on its standard input
// ("GAMEURL=..;GAMENAME=..;HWND=..;UIN=..;ROOMID=..") and writes them down
// beside itself (launched.txt), opens its game window, and once the window
// is up tells the lobby (the HWND parameter) to watch it, so that the lobby
// knows when the game is gone. The lobby's message to its game window
// (2230, sent when the lobby goes), or the window's 退出游戏 button or
// Escape, ends it.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <platform/codepage.h>
#include <platform/outside.h>
#include <platform/window.h>

namespace {

// The lobby's messages: watch this game window (wParam the window), and
// its message to the watched window that the game is to end.
constexpr UINT kWatchGameWindow = WM_USER + 1205;
constexpr UINT kEndGame = WM_USER + 1206;

// The value of `name` in the parameter line; empty when missing.
std::string Parameter(const std::string& line, const std::string& name) {
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(';', at);
    if (end == std::string::npos) end = line.size();
    if (line.compare(at, name.size() + 1, name + "=") == 0)
      return line.substr(at + name.size() + 1, end - at - name.size() - 1);
    at = end + 1;
  }
  return {};
}

class GameWindow : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kEndGame) {
      std::fprintf(stderr, "quillet: the lobby ends the game\n");
      DestroyWindow();
      return 0;
    }
    if (message == WM_NCDESTROY) QTimer::singleShot(0, [] { QApplication::quit(); });
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string line;
  std::getline(std::cin, line);
  const std::filesystem::path folder = std::filesystem::absolute(argv[0]).parent_path();
  std::ofstream(folder / "launched.txt") << line << "\n";

  QApplication app(argc, argv);
  const std::string name = Parameter(line, "GAMENAME");
  const std::string url = Parameter(line, "GAMEURL");
  GameWindow game;
  const std::wstring title = L"Quillet - " + platform::FromUtf8(name);
  // In the middle of the screen: not over the lobby's room tree, where the
  // second press of the double click that started the game lands.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const int width = 480, height = 300;
  if (!game.CreateEx(0, nullptr, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                     screen.x() + (screen.width() - width) / 2, screen.y() + (screen.height() - height) / 2, width,
                     height, nullptr, 0)) {
    std::fprintf(stderr, "quillet: the game window could not be made\n");
    return 1;
  }
  QWidget* window = platform::WidgetFromHandle(game.m_hWnd);
  auto* layout = new QVBoxLayout(window);
  // The address without its query: that carries the session key, which is
  // not for the screen.
  const std::string page = url.substr(0, std::min(url.find('&'), url.find('?')));
  auto* text = new QLabel(QString::fromStdString("游戏：" + name + "\n" + page), window);
  text->setWordWrap(true);
  layout->addWidget(text, 1);
  auto* quit = new QPushButton(QStringLiteral("退出游戏"), window);
  layout->addWidget(quit);
  QObject::connect(quit, &QPushButton::clicked, [&game] { game.DestroyWindow(); });
  // Escape leaves the game as the button does.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  QObject::connect(escape, &QShortcut::activated, [&game] { game.DestroyWindow(); });
  window->show();
  platform::AcceptOutsideMessage(game.m_hWnd, kEndGame);

  // Once the window is up the lobby watches it.
  QTimer::singleShot(0, [&game, &line] {
    const std::string lobby = Parameter(line, "HWND");
    const std::uint64_t number = lobby.empty() ? 0 : std::strtoull(lobby.c_str(), nullptr, 10);
    const std::uint64_t own = platform::OutsideHandle(game.m_hWnd);
    if (number && own &&
        ::PostMessageW(platform::OutsideHandleFromNumber(number), kWatchGameWindow, static_cast<WPARAM>(own), 0))
      std::fprintf(stderr, "quillet: the lobby watches the game window %llx\n", static_cast<unsigned long long>(own));
    else
      std::fprintf(stderr, "quillet: the lobby could not be told of the game window\n");
  });
  return app.exec();
}
