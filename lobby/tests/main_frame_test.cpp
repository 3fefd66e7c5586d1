// The main frame as the window manager and the user meet it: an application
// window (not a dialog) without the window system's caption and with the
// program's icon, sized to fit the screen at any scale and centred, and a program that
// ends when it is closed. Runs the lobby module through its entry points,
// with the skin rendered by the build, in a home of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <platform/dc.h>
#include <platform/module.h>
#include <platform/outside.h>
#include <platform/registry.h>
#include <platform/tray.h>
#include <platform/system.h>
#include <platform/window.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BitmapPool.h"
#include "core/AppConfig.h"
#include "core/RegisterKey.h"

namespace {

using CreateFn = HWND (*)();
using DestroyFn = void (*)();

class MainFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
    ASSERT_FALSE(out.isEmpty()) << "MORVIA_OUT_DIR must point at the build's output";
    m_config.m_strSkinFolder = CString(out + "/resources/skin/skin_blue/");
    // The member pictures' tables, as installed: the header shows the
    // signed-out avatar and level badge from them.
    m_config.m_strKtvResFolder = CString(out + "/resources/ktvres/");
    m_config.m_strSiteId = L"local";
    g_pAppConfig = &m_config;
    m_module = LoadLibraryW(CString(out + "/liblobby.so"));
    ASSERT_NE(m_module, nullptr) << platform::LastModuleError();
    m_create = reinterpret_cast<CreateFn>(GetProcAddress(m_module, "CreateMainFrame"));
    m_destroy = reinterpret_cast<DestroyFn>(GetProcAddress(m_module, "DestroyMainFrame"));
    ASSERT_TRUE(m_create && m_destroy);
  }
  void TearDown() override {
    if (m_destroy) m_destroy();
    g_pAppConfig = nullptr;
  }

  // Lets the frame paint and handles what its first paint posts, the
  // program's icon among it.
  static void LetItPaint(HWND frame) {
    QWidget* w = platform::WidgetFromHandle(frame);
    QElapsedTimer waited;
    waited.start();
    while (w && w->windowIcon().isNull() && waited.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      platform::DeliverPostedMessages();
    }
  }

  CAppConfig m_config;
  HMODULE m_module = nullptr;
  CreateFn m_create = nullptr;
  DestroyFn m_destroy = nullptr;
};

TEST_F(MainFrame, IsAnApplicationWindowWithItsIcon) {
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  QWidget* w = platform::WidgetFromHandle(frame);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isWindow());
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowType(), Qt::Window) << "a dialog or tool window to the window manager";
  // No title bar of the window manager: the frame draws its own caption
  // and caption buttons.
  EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
  // Not tied to another window.
  ASSERT_NE(w->windowHandle(), nullptr);
  EXPECT_EQ(w->windowHandle()->transientParent(), nullptr);
  EXPECT_EQ(w->parentWidget(), nullptr);
  // Our own icon, at both sizes the skin draws it, once the frame has painted.
  LetItPaint(frame);
  const QIcon icon = w->windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_TRUE(icon.availableSizes().contains(QSize(48, 48)));
  EXPECT_TRUE(icon.availableSizes().contains(QSize(96, 96)));
  const QImage picture = icon.pixmap(QSize(48, 48)).toImage();
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "the icon's corners are transparent";
  EXPECT_GT(qAlpha(picture.pixel(24, 24)), 200);

  // The real window, for review: build/shots/main-window.png.
  const QString shots = QFileInfo(qEnvironmentVariable("MORVIA_OUT_DIR")).absolutePath() + "/shots";
  QDir().mkpath(shots);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->grab().save(shots + "/main-window.png", "PNG"));
}

TEST_F(MainFrame, FitsTheScreensAvailableAreaAndIsCentred) {
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  QWidget* w = platform::WidgetFromHandle(frame);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect placed(w->pos(), w->size());  // the frame's position and the client size
  const int caption = 0;                    // frameless: no caption of the window system above it
  EXPECT_TRUE(area.contains(QRect(placed.topLeft(), QSize(placed.width(), placed.height() + caption))))
      << "placed " << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height() << " in "
      << area.width() << "x" << area.height();
  const int wantedW = m_config.m_nWndWidth, wantedH = m_config.m_nWndHeight;
  EXPECT_EQ(placed.width(), std::min(wantedW, area.width()));
  EXPECT_EQ(placed.height(), std::min(wantedH, area.height() - caption));
  EXPECT_LE(std::abs((placed.left() - area.left()) - (area.right() - placed.right())), 1);
}

TEST_F(MainFrame, ClosingItEndsTheProgram) {
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  // The window manager's close button: the window goes and the loop ends.
  QTimer::singleShot(0, [frame] { platform::WidgetFromHandle(frame)->close(); });
  bool timedOut = false;
  QTimer::singleShot(10000, [&] {
    timedOut = true;
    QCoreApplication::exit(2);
  });
  const int code = QCoreApplication::exec();
  EXPECT_FALSE(timedOut) << "closing the main window left the program running";
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(::IsWindow(frame));
}

// The login dialog: the visible top-level window titled "登录...". It is
// made once the frame has painted, so the events are run until it is there.
QWidget* LoginDialog() {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 10000) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle().startsWith(QStringLiteral("登录")) && w->isVisible()) return w;
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
  return nullptr;
}

// The frame comes on the screen first: the login dialog, and before it the
// login addresses' query and the lobby's publication to outside programs,
// come once the frame has painted, not while it is being made.
TEST_F(MainFrame, TheLoginDialogFollowsTheFramesFirstPaint) {
  // Published names of its own: other programs under test publish theirs.
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  qputenv("MORVIA_RUNTIME_DIR", runtime.path().toUtf8());
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  const HWND lobby = ::GetParent(::GetDlgItem(frame, 3002));
  ASSERT_NE(lobby, nullptr);
  EXPECT_NE(platform::FindPublishedWindow(L"lobby"), lobby) << "published with the frame";
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->windowTitle().startsWith(QStringLiteral("登录"))) << "made with the frame";
  QWidget* dialog = LoginDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(platform::FindPublishedWindow(L"lobby"), lobby);
}

TEST_F(MainFrame, RestoredWhileSignedOutItBringsTheLoginDialogBack) {
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  QWidget* dialog = LoginDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->hide();  // its minimise button hides it
  QWidget* w = platform::WidgetFromHandle(frame);
  w->showMinimized();
  QCoreApplication::processEvents();
  platform::DeliverPostedMessages();
  w->showNormal();
  for (int i = 0; i < 20 && !dialog->isVisible(); ++i) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(MainFrame, EnterAndEscapeLeaveItOpen) {
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  ::SendMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  ::SendMessageW(frame, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
  EXPECT_TRUE(::IsWindow(frame));
  EXPECT_TRUE(platform::WidgetFromHandle(frame)->isVisible());
}

// A first start of a new version: the what's-new prompt waits for the first
// sign-in, and its window (a layered picture drawn in full) is not made with
// the main frame, so that the first window does not wait for it.
TEST_F(MainFrame, MakesNoWhatsNewWindowBeforeTheSignIn) {
  QTemporaryDir home;
  qputenv("MORVIA_HOME", home.path().toUtf8());
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  QCoreApplication::processEvents();
  platform::DeliverPostedMessages();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    wchar_t name[64] = {};
    ::GetClassNameW(platform::HandleFromWidget(w), name, 64);
    EXPECT_NE(std::wstring(name), L"AlphaWnd")
        << "a layered pop-up of " << w->width() << "x" << w->height() << " was made with the main frame";
  }
}

// The skin's list of its first window's pictures is what the window loads:
// each listed picture is taken from the read-ahead by the frame, and no
// picture of the frame (the skin's, or the member pictures of the signed-out
// header) is read past it. A picture added to the frame and not to the list
// (or a stale line) fails here, not only the start-up figure.
TEST_F(MainFrame, TheSkinsStartupListIsThePicturesOfTheFirstWindow) {
  const std::vector<std::wstring> listed = ReadStartupPicturesAhead();
  ASSERT_FALSE(listed.empty()) << "the skin names no pictures of its first window";
  for (const std::wstring& file : listed)
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdWString(file)))
        << "listed but not built: " << QString::fromStdWString(file).toStdString();
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  // What the frame read past the list while it was made; its first paint
  // then sets the program's icon (listed last) and opens other windows,
  // which read pictures of their own.
  const std::vector<std::wstring> readWithout = platform::PicturesReadWithoutReadAhead();
  LetItPaint(frame);
  for (const std::wstring& file : platform::PicturesReadAheadNotTaken())
    ADD_FAILURE() << "listed, but the first window does not load it: " << QString::fromStdWString(file).toStdString();
  QStringList listedFiles;
  for (const std::wstring& file : listed)
    listedFiles << QDir::cleanPath(QFileInfo(QString::fromStdWString(file)).absoluteFilePath());
  // (A listed picture the frame loads a second time is read again: only the
  // first load is read ahead.)
  for (const std::wstring& file : readWithout)
    if (!listedFiles.contains(QString::fromStdWString(file)))
      ADD_FAILURE() << "loaded by the first window, but not listed: " << QString::fromStdWString(file).toStdString();
}

// The program's icons (the list's "after-paint" lines) are not read beside
// the frame's making, where their reading and their format's plugin would
// only slow the first window: they are read ahead once it has painted, and
// the frame takes them from there.
TEST_F(MainFrame, TheProgramsIconsAreReadAheadOnceTheFrameHasPainted) {
  ReadStartupPicturesAhead();
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  const auto clean = [](const CString& file) {
    return QDir::cleanPath(QFileInfo(file.ToQString()).absoluteFilePath()).toStdWString();
  };
  const std::vector<std::wstring> icons = {clean(GetSkinFolder() + L"Common/AppIcon.png"),
                                           clean(GetSkinFolder() + L"local/logo.ico")};
  for (const std::wstring& file : platform::PicturesReadAheadNotTaken())
    for (const std::wstring& icon : icons) EXPECT_NE(file, icon) << "read ahead beside the frame's making";
  LetItPaint(frame);
  EXPECT_FALSE(platform::WidgetFromHandle(frame)->windowIcon().isNull());
  // (The site's logo is also the login dialog's icon, and only the first
  // load of a picture is read ahead: the program's icon is the frame's own.)
  for (const std::wstring& file : platform::PicturesReadWithoutReadAhead())
    EXPECT_NE(file, icons[0]) << "read by the frame itself instead of ahead";
}

// The hall list's search box, whose making loads the first font engine, is
// made once the list has painted, not with the first window; it is there,
// shown and placed, as soon as the frame has painted.
TEST_F(MainFrame, TheSearchBoxComesOnceTheHallListHasPainted) {
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  HWND hallList = ::GetDlgItem(frame, 3002);
  ASSERT_NE(hallList, nullptr);
  EXPECT_EQ(::GetDlgItem(hallList, 400), nullptr) << "made with the first window";
  LetItPaint(frame);
  HWND box = ::GetDlgItem(hallList, 400);
  ASSERT_NE(box, nullptr) << "not made after the first paint";
  EXPECT_TRUE(::IsWindowVisible(box));
  RECT place{};
  ::GetWindowRect(box, &place);
  EXPECT_EQ(place.right - place.left, 189);
  EXPECT_EQ(place.bottom - place.top, 20);
}

// A first start of a new version writes the version down once the frame
// has painted, not while the first window is being made (the write of the
// registry's file waits for the disk).
TEST_F(MainFrame, WritesANewVersionDownAfterItsFirstPaint) {
  QTemporaryDir home;
  qputenv("MORVIA_HOME", home.path().toUtf8());
  platform::ReloadRegistry();
  auto stored = [] {
    CRegisterKey key;
    CString version;
    return key.Create(GetAppString(10021)) == 0 && key.ReadString(L"version", version) == 0 && !version.IsEmpty();
  };
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(stored()) << "written while the frame was made";
  QElapsedTimer waited;
  waited.start();
  while (!stored() && waited.elapsed() < 10000) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
  EXPECT_TRUE(stored()) << "not written after the frame painted";
}

// Opening and closing the main frame leaves no icon behind: the
// notification icon's picture goes with the frame.
TEST_F(MainFrame, OpenAndCloseLeavesNoIconBehind) {
  // A first round loads what lives for the process.
  ASSERT_NE(m_create(), nullptr);
  m_destroy();
  const size_t before = platform::IconCount();
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(m_create(), nullptr);
    QCoreApplication::processEvents();
    m_destroy();
  }
  EXPECT_EQ(platform::IconCount(), before);
  EXPECT_EQ(platform::TrayIconCount(), 0);
}

// The frame's settings button reaches the lobby's command 32795, which
// shows the system settings dialog; the dialog's own button asks for the
// personal settings (32794) and the dialog stays.
TEST_F(MainFrame, SettingsButtonOpensTheSystemSettings) {
  QTemporaryDir home;
  qputenv("MORVIA_HOME", home.path().toUtf8());
  HWND frame = m_create();
  ASSERT_NE(frame, nullptr);
  const auto settings = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == QStringLiteral("系统设置") && w->isVisible()) return w;
    return static_cast<QWidget*>(nullptr);
  };
  EXPECT_EQ(settings(), nullptr);
  ::SendMessageW(frame, WM_COMMAND, MAKEWPARAM(1127, 0), 0);
  for (int i = 0; i < 20 && !settings(); ++i) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
  QWidget* dialog = settings();
  ASSERT_NE(dialog, nullptr);
  ::SendMessageW(platform::HandleFromWidget(dialog), WM_COMMAND, MAKEWPARAM(1124, 0), 0);
  EXPECT_EQ(settings(), nullptr) << "OK left the dialog up";
}

// The plain placement function, at the sizes that matter.
TEST(FitWindowInArea, CutsToTheAreaAndCentres) {
  struct Case {
    SIZE wanted;
    RECT area;
    int caption;
    RECT expected;
  } cases[] = {
      // Fits: centred, the caption above the client area counted in.
      {{1024, 740}, {0, 0, 1920, 1080}, 30, {448, 155, 1472, 895}},
      // 1280 x 800 at scale 2: 640 x 400 units, minus a 27-unit panel.
      {{1024, 740}, {0, 27, 640, 400}, 24, {0, 27, 640, 376}},
      // Wider only.
      {{1024, 300}, {100, 0, 900, 600}, 0, {100, 150, 900, 450}},
      // Nothing to place in.
      {{200, 100}, {0, 0, 0, 0}, 20, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const RECT r = platform::FitWindowInArea(c.wanted, c.area, c.caption);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  qputenv("MORVIA_HOME", home.path().toLocal8Bit());
  qputenv("HOME", home.path().toLocal8Bit());
  // A screen at scale 2 (the offscreen screen is 800 x 600 pixels, so 400 x
  // 300 units): the main window's wanted size does not fit.
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
