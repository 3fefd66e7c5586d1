// Windows that draw a picture of the process-wide skin cache leave it to
// the others when they go: a deleted shared picture draws black everywhere
// else (the login dialog's network choices turned into black squares so).
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

#include "BitmapPool.h"
#include "StampDlg.h"
#include "admin/LuckyPickWnd.h"
#include "common/QtTestApp.h"
#include "core/AppConfig.h"

namespace {

TEST(SharedSkinPictures, WindowsThatDrawThemLeaveThemToOthers) {
  testsupport::EnsureQtApp("test_room_admin");
  QTemporaryDir home;
  setenv("MORVIA_HOME", home.path().toLocal8Bit().constData(), 1);
  CAppConfig config;
  config.m_strSkinFolder = CString(qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/skin/skin_blue/");
  g_pAppConfig = &config;
  // What the other users of the two pictures hold.
  const CString tabBand = GetSkinFolder() + L"controls/tab/tabBg.bmp";
  const CString level = GetSkinFolder() + L"checkFlower.bmp";
  CBitmapEx tabOther, levelOther;
  ASSERT_TRUE(LoadPooledBitmap(tabBand, &tabOther));
  ASSERT_TRUE(LoadPooledBitmap(level, &levelOther));
  {
    CStampDlg stamps;
    ASSERT_TRUE(stamps.Create(2007, nullptr));
    stamps.DestroyWindow();
  }
  {
    admin::CCheckWnd strip;
    ASSERT_TRUE(strip.CreateEx(0, nullptr, L"pick", WS_POPUP, 0, 0, 300, 25, nullptr, 0));
    strip.SetRoom(
        nullptr, [] { return true; }, [] { return true; });
    admin::LuckyCandidate candidate;
    candidate.userId = 10001;
    candidate.idText = L"10001";
    candidate.nickname = L"alice";
    candidate.levelPicture = level.GetString();
    strip.SetCandidates({candidate}, 0);
    strip.OnStartStop();
    strip.SendMessage(WM_TIMER, admin::LuckyPick::kTimer, 0);
    ASSERT_NE(strip.Pick().Picked(), nullptr);  // its level picture shown
    strip.DestroyWindow();
  }
  EXPECT_EQ(::GetObjectType(tabOther.GetSafeHandle()), DWORD(OBJ_BITMAP));
  EXPECT_EQ(::GetObjectType(levelOther.GetSafeHandle()), DWORD(OBJ_BITMAP));
  g_pAppConfig = nullptr;
}

}  // namespace
