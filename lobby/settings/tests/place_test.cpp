// The two settings dialogs replace each other in one place on the screen.
#include <gtest/gtest.h>

#include "settings/SettingsPlace.h"
#include "settings/SysSettingDlg.h"
#include "settings/UserSettingDlg.h"
#include "settings/tests/SettingsTestSupport.h"

namespace {

using settingstest::Pump;

class SettingsPlaceTest : public settingstest::SettingsFixture {};

TEST_F(SettingsPlaceTest, TheOpenedDialogTakesTheOthersPlaceAndTheOtherCloses) {
  CSysSettingDlg system;
  CUserSettingDlg personal;
  ASSERT_TRUE(system.Create(nullptr));
  ASSERT_TRUE(personal.Create(nullptr));
  personal.MoveWindow(140, 90, 400, 300);
  personal.ShowWindow(SW_SHOW);
  system.ShowWindow(SW_SHOW);
  Pump();
  CRect before;
  system.GetWindowRect(&before);

  TakeSettingsPlace(system, &personal);
  Pump();
  CRect after;
  system.GetWindowRect(&after);
  EXPECT_EQ(after.TopLeft(), CPoint(140, 90));
  EXPECT_EQ(after.Size(), before.Size()) << "the opened dialog keeps its own size";
  EXPECT_FALSE(personal.IsWindowVisible());

  // A hidden other dialog leaves the opened one where it is.
  system.MoveWindow(300, 200, before.Width(), before.Height());
  TakeSettingsPlace(personal, &system);
  personal.ShowWindow(SW_SHOW);
  system.ShowWindow(SW_HIDE);
  TakeSettingsPlace(system, &personal);
  CRect mine;
  personal.GetWindowRect(&mine);
  EXPECT_EQ(mine.TopLeft(), CPoint(300, 200));
  TakeSettingsPlace(personal, &system);  // system hidden: nothing moves
  personal.GetWindowRect(&mine);
  EXPECT_EQ(mine.TopLeft(), CPoint(300, 200));

  system.DestroyWindow();
  personal.DestroyWindow();
}

}  // namespace
