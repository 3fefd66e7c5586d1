// The personal settings dialog over its real windows: the profile page's
// lists (days of the month, provinces and cities), the password page's
// checks, the privacy choice, and what Apply, OK and Cancel hand the lobby.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTemporaryDir>

#include <functional>
#include <tuple>
#include <vector>

#include "core/AppConfig.h"
#include "core/RegionTables.h"
#include "lobby/LobbyRouter.h"
#include "lobby/LoginStart.h"
#include "members/MemberBmpMgr.h"
#include "settings/UserSettingDlg.h"
#include "settings/tests/SettingsTestSupport.h"
#include "util/Machine.h"

namespace {

using settingstest::Pump;
using testsupport::ShotsFolder;

class UserSettingTest : public settingstest::SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    m_dlg.Create(nullptr);
    TUserData& u = m_edit.user;
    u.idText = L"20001";
    u.nickname = L"爱丽丝";
    u.password = PasswordDigest(L"wonderland");
    u.gender = 2;
    u.birthYear = 2016;
    u.birthMonth = 2;
    u.birthDay = 29;
    u.province = L"广东";
    u.city = GetCityNames(13, &m_cities)[2];
    m_dlg.SetLobby(m_lobby.m_hWnd, &m_edit, 1);
    m_dlg.ShowFirstPage();
    Pump();
  }
  void TearDown() override {
    m_dlg.DestroyWindow();
    SettingsFixture::TearDown();
  }
  CString Shown(UINT id) {
    CComBoxEx& box = m_dlg.Profile().Combo(id);
    CString text;
    if (box.GetCurSel() >= 0) box.GetLBText(box.GetCurSel(), text);
    return text;
  }
  void Choose(UINT id, int index) {
    m_dlg.Profile().Combo(id).SetCurSel(index);
    m_dlg.Profile().SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), 0);
  }
  void Type(UINT id, const wchar_t* text) { m_dlg.Password().Box(id).SetWindowText(text); }
  void Command(UINT id) {
    m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    Pump();
  }

  PersonalSettingsEdit m_edit;
  CUserSettingDlg m_dlg;
  int m_cities = 0;
};

TEST_F(UserSettingTest, TheProfileLoadsItsListsAndRebuildsThemOnChoice) {
  EXPECT_EQ(m_dlg.CurrentPage(), 1);
  EXPECT_EQ(m_dlg.Profile().Nickname().GetWindowText(), CString(L"爱丽丝"));
  EXPECT_EQ(Shown(CProfilePage::kGenderId), CString(L"女"));
  EXPECT_EQ(m_dlg.Profile().Combo(CProfilePage::kDayId).GetCount(), 1 + 29) << "2016 is a leap year";
  EXPECT_EQ(Shown(CProfilePage::kDayId), CString(L"29"));
  EXPECT_EQ(Shown(CProfilePage::kProvinceId), CString(L"广东"));
  EXPECT_EQ(m_dlg.Profile().Combo(CProfilePage::kCityId).GetCount(), 1 + 21);
  EXPECT_EQ(Shown(CProfilePage::kCityId), CString(GetCityNames(13, &m_cities)[2]));

  // Another year: the day list starts again at "请选择" and counts 2015's February.
  CComBoxEx& years = m_dlg.Profile().Combo(CProfilePage::kYearId);
  for (int i = 1; i < years.GetCount(); ++i) {
    CString text;
    years.GetLBText(i, text);
    if (text == L"2015") Choose(CProfilePage::kYearId, i);
  }
  EXPECT_EQ(Shown(CProfilePage::kDayId), CString(L"请选择"));
  EXPECT_EQ(m_dlg.Profile().Combo(CProfilePage::kDayId).GetCount(), 1 + 28);
  // No month: no days.
  Choose(CProfilePage::kMonthId, 0);
  EXPECT_EQ(m_dlg.Profile().Combo(CProfilePage::kDayId).GetCount(), 1);

  // No province chosen: the city list holds "请选择" alone and it is stored as such.
  Choose(CProfilePage::kProvinceId, 0);
  EXPECT_EQ(m_dlg.Profile().Combo(CProfilePage::kCityId).GetCount(), 1);
  m_dlg.Profile().Save();
  EXPECT_EQ(m_dlg.User().province, CString(L"请选择"));
  EXPECT_EQ(m_dlg.User().birthYear, 2015);
  EXPECT_EQ(m_dlg.User().birthMonth, 0);

  // An unknown province leaves the list as it was and the cities empty.
  m_edit.user.province = L"火星";
  m_dlg.SetLobby(m_lobby.m_hWnd, &m_edit, 0);
  Choose(CProfilePage::kProvinceId, 3);
  m_dlg.ShowFirstPage();
  EXPECT_EQ(m_dlg.Profile().Combo(CProfilePage::kProvinceId).GetCurSel(), 3);
  EXPECT_EQ(m_dlg.Profile().Combo(CProfilePage::kCityId).GetCount(), 1);

  // Lengths: 10 characters of nickname, 20 of each password.
  auto* nickname = qobject_cast<QLineEdit*>(platform::WidgetFromHandle(m_dlg.Profile().Nickname().m_hWnd));
  ASSERT_NE(nickname, nullptr);
  EXPECT_EQ(nickname->maxLength(), 10);
  for (UINT id : {CPwdsafePage::kOldId, CPwdsafePage::kNewId, CPwdsafePage::kConfirmId})
    EXPECT_EQ(qobject_cast<QLineEdit*>(platform::WidgetFromHandle(m_dlg.Password().Box(id).m_hWnd))->maxLength(), 20);
}

// The profile's drop-down lists are stops of the Tab key: the one with the
// keyboard shows its choice selected, the arrow keys, Home, End and a
// letter choose without opening it (the page rebuilds what depends on the
// choice, as after a choice with the mouse), F4 and Alt+Down open it.
TEST_F(UserSettingTest, TheProfilesListsAreReachedByTabAndChosenByKeys) {
  using settingstest::PressKey;
  ASSERT_TRUE(settingstest::Activate(m_dlg));
  CComBoxEx& gender = m_dlg.Profile().Combo(CProfilePage::kGenderId);
  const QImage unmarked = gender.GetWidget()->grab().toImage();
  ASSERT_TRUE(settingstest::TabTo(gender.GetSafeHwnd())) << "Tab never reached the gender list";
  EXPECT_NE(gender.GetWidget()->grab().toImage(), unmarked) << "no mark of the keyboard";
  const int genders = gender.GetCount();
  const struct Case {
    UINT list;
    Qt::Key key;
    QString text;
    Qt::KeyboardModifiers mods;
    std::function<bool()> holds;
  } cases[] = {
      {CProfilePage::kGenderId, Qt::Key_Home, QString(), Qt::NoModifier, [&] { return gender.GetCurSel() == 0; }},
      {CProfilePage::kGenderId, Qt::Key_Down, QString(), Qt::NoModifier, [&] { return gender.GetCurSel() == 1; }},
      {CProfilePage::kGenderId, Qt::Key_End, QString(), Qt::NoModifier,
       [&] { return gender.GetCurSel() == genders - 1; }},
      {CProfilePage::kGenderId, Qt::Key_Up, QString(), Qt::NoModifier,
       [&] { return gender.GetCurSel() == genders - 2; }},
      // February of a leap year: the month's choice rebuilds the days.
      {CProfilePage::kMonthId, Qt::Key_Down, QString(), Qt::NoModifier,
       [&] {
         return Shown(CProfilePage::kMonthId) == CString(L"3") &&
                m_dlg.Profile().Combo(CProfilePage::kDayId).GetCount() == 1 + 31;
       }},
      {CProfilePage::kProvinceId, Qt::Key_F4, QString(), Qt::NoModifier,
       [&] { return m_dlg.Profile().Combo(CProfilePage::kProvinceId).GetDroppedState() != FALSE; }},
      {CProfilePage::kProvinceId, Qt::Key_Escape, QString(), Qt::NoModifier,
       [&] { return !m_dlg.Profile().Combo(CProfilePage::kProvinceId).GetDroppedState() && m_dlg.IsWindowVisible(); }},
      {CProfilePage::kProvinceId, Qt::Key_Down, QString(), Qt::AltModifier,
       [&] { return m_dlg.Profile().Combo(CProfilePage::kProvinceId).GetDroppedState() != FALSE; }},
      {CProfilePage::kProvinceId, Qt::Key_Up, QString(), Qt::AltModifier,
       [&] { return !m_dlg.Profile().Combo(CProfilePage::kProvinceId).GetDroppedState(); }},
  };
  for (const Case& c : cases) {
    const int index = static_cast<int>(&c - cases);
    ASSERT_TRUE(settingstest::TabTo(m_dlg.Profile().Combo(c.list).GetSafeHwnd())) << "case " << index;
    PressKey(c.key, c.text, c.mods);
    EXPECT_TRUE(c.holds()) << "case " << index;
  }
  EXPECT_TRUE(m_dlg.GetWidget()->grab().save(ShotsFolder() + "/usersetting-keys.png", "PNG"));
}

TEST(RegionTables, DaysInMonthAndTheProvinceTable) {
  const std::tuple<int, int, int> days[] = {{2016, 2, 29}, {2015, 2, 28},  {2000, 2, 29}, {1900, 2, 28},
                                            {2015, 4, 30}, {2015, 12, 31}, {2015, 0, 0},  {2015, 13, 0}};
  for (const auto& [year, month, count] : days) EXPECT_EQ(DaysInMonth(year, month), count) << year << "-" << month;
  ASSERT_EQ(ProvinceNames.size(), 34u);
  EXPECT_EQ(CString(ProvinceNames[12]), CString(L"广东"));
  // 山西 lists its eleven cities (太原 to 吕梁).
  const int cities[34] = {18, 18, 11, 12, 11, 19, 17, 13, 11, 17, 9,  11, 21, 14, 2, 17, 17,
                          14, 13, 9,  14, 10, 14, 5,  7,  18, 40, 21, 16, 9,  7,  1, 1,  6};
  for (int p = 1; p <= 34; ++p) {
    int count = -1;
    ASSERT_NE(GetCityNames(p, &count), nullptr);
    EXPECT_EQ(count, cities[p - 1]) << CString(ProvinceNames[p - 1]).GetString();
  }
  int untouched = 7;
  EXPECT_EQ(GetCityNames(0, &untouched), nullptr);
  EXPECT_EQ(GetCityNames(35, &untouched), nullptr);
  EXPECT_EQ(untouched, 7);
}

TEST_F(UserSettingTest, PasswordChecksAndWhatApplyOkAndCancelHandTheLobby) {
  const CString digest = m_edit.user.password;
  m_dlg.ShowPage(2);
  EXPECT_EQ(m_dlg.CurrentPage(), 2);
  EXPECT_FALSE(m_dlg.Password().Box(CPwdsafePage::kOldId).IsWindowEnabled());
  m_dlg.Password().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 20));
  ASSERT_TRUE(m_dlg.Password().SwitchOn());
  EXPECT_TRUE(m_dlg.Password().Box(CPwdsafePage::kOldId).IsWindowEnabled());

  // The right old password and both new boxes empty: nothing changes.
  Type(CPwdsafePage::kOldId, L"wonderland");
  EXPECT_TRUE(m_dlg.Password().Save());
  EXPECT_TRUE(m_dlg.Password().Note().IsEmpty());
  EXPECT_TRUE(m_dlg.NewPassword().IsEmpty());

  // A wrong old password: its note, the copy keeps its password, the
  // profile and the policy still go to the lobby.
  m_dlg.ShowPage(4);
  m_dlg.Privacy().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                              MAKELPARAM(CPrivatePage::OptionRect(2).left + 3, CPrivatePage::OptionRect(2).top + 3));
  EXPECT_EQ(m_dlg.Privacy().selection, 2);
  Type(CPwdsafePage::kOldId, L"looking-glass");
  Type(CPwdsafePage::kNewId, L"rabbit-hole");
  Type(CPwdsafePage::kConfirmId, L"rabbit-hole");
  Command(CUserSettingDlg::kApplyId);
  EXPECT_EQ(m_dlg.Password().Note(), CString(CPwdsafePage::kWrongOld));
  EXPECT_EQ(m_dlg.User().password, digest);
  EXPECT_TRUE(m_edit.newPassword.IsEmpty());
  using Msg = std::tuple<UINT, WPARAM, LPARAM>;
  EXPECT_EQ(m_lobby.posted,
            (std::vector<Msg>{{lobbymsg::WM_LOBBY_SETUSEROPTION, 3, 2}, {lobbymsg::WM_LOBBY_SAVEPROFILE, 0, 0}}));
  EXPECT_TRUE(m_dlg.IsWindowVisible()) << "Apply closed the dialog";

  // Mismatched confirmation: its note, and typing a new password empties
  // the confirmation.
  Type(CPwdsafePage::kOldId, L"wonderland");
  Type(CPwdsafePage::kNewId, L"rabbit-hole");
  Type(CPwdsafePage::kConfirmId, L"rabbit-hol");
  EXPECT_FALSE(m_dlg.Password().Save());
  EXPECT_EQ(m_dlg.Password().Note(), CString(CPwdsafePage::kMismatch));
  m_dlg.Password().SendMessage(WM_COMMAND, MAKEWPARAM(CPwdsafePage::kNewId, EN_CHANGE), 0);
  EXPECT_TRUE(m_dlg.Password().Box(CPwdsafePage::kConfirmId).GetWindowText().IsEmpty());

  // Matching: the new password goes to the lobby's edit with the profile on OK.
  m_lobby.posted.clear();
  Type(CPwdsafePage::kConfirmId, L"rabbit-hole");
  m_dlg.ShowPage(1);
  m_dlg.Profile().Nickname().SetWindowText(L"小爱");
  Command(CUserSettingDlg::kOkId);
  EXPECT_FALSE(m_dlg.IsWindowVisible());
  EXPECT_EQ(m_edit.newPassword, CString(L"rabbit-hole"));
  EXPECT_EQ(CString(m_edit.user.nickname.GetString()), CString(L"小爱"));
  EXPECT_EQ(m_edit.user.password, PasswordDigest(L"rabbit-hole"));
  EXPECT_EQ(m_lobby.posted.size(), 2u);

  // Cancel hands nothing over.
  m_edit = PersonalSettingsEdit();
  m_edit.user.idText = L"20001";
  m_dlg.SetLobby(m_lobby.m_hWnd, &m_edit, 0);
  m_dlg.ShowFirstPage();
  m_lobby.posted.clear();
  m_dlg.Profile().Nickname().SetWindowText(L"别人");
  Command(CUserSettingDlg::kCancelId);
  EXPECT_TRUE(m_lobby.posted.empty());
  EXPECT_TRUE(CString(m_edit.user.nickname.GetString()).IsEmpty());

  // The system settings button asks the lobby for 32795.
  Command(CUserSettingDlg::kSysSettingsId);
  EXPECT_EQ(m_lobby.posted, (std::vector<Msg>{{WM_COMMAND, 32795, 0}}));
}

TEST_F(UserSettingTest, PicturesOfEachPage) {
  const std::pair<int, const char*> pages[] = {
      {1, "usersettings.png"}, {2, "usersettings-password.png"}, {4, "usersettings-privacy.png"}};
  for (const auto& [type, name] : pages) {
    m_dlg.ShowPage(type);
    if (type == 2) m_dlg.Password().SetSwitch(true);
    Pump();
    EXPECT_TRUE(m_dlg.GetWidget()->grab().save(ShotsFolder() + "/" + name, "PNG"));
  }
}

}  // namespace

namespace {

// The avatar picker from the dialog's "更改头像": the first category shows,
// a category the catalogue lacks changes nothing, a click below the last
// avatar picks nothing, a click on one hides the picker and the dialog takes
// the avatar into its copy (not yet the lobby's).
TEST_F(UserSettingTest, TheAvatarPickerChangesTheCopysAvatar) {
  CMemberBmpMgr::Instance()->LoadTables({CString(qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres/")});
  m_edit.user.avatar = 3;
  m_dlg.SetLobby(m_lobby.m_hWnd, &m_edit, 1);
  Command(CUserSettingDlg::kAvatarId);
  CHeaderDlg& picker = m_dlg.AvatarPicker();
  ASSERT_TRUE(picker.IsWindowVisible());
  CRect dialog, place;
  m_dlg.GetWindowRect(&dialog);
  picker.GetWindowRect(&place);
  EXPECT_EQ(place.TopLeft(), CPoint(dialog.left, dialog.bottom));
  EXPECT_EQ(place.Size(), CSize(260, 210));
  CHeaderPage& page = picker.Page();
  ASSERT_EQ(page.Count(), 8);  // the men's avatars of the build's catalogue
  EXPECT_EQ(page.IndexText(0), L"1");
  EXPECT_TRUE(picker.Tab(0).IsSelected());
  EXPECT_FALSE(page.AddAvatar(L"1"));   // shown already
  EXPECT_FALSE(page.AddAvatar(L"77"));  // no picture
  picker.ShowCategory(9);               // no such category
  EXPECT_EQ(page.Count(), 8);
  picker.SendMessage(WM_COMMAND, CHeaderDlg::kFirstTabId + 2, 0);
  Pump();
  EXPECT_EQ(page.Count(), 12);  // the zodiac
  EXPECT_TRUE(picker.Tab(2).IsSelected());
  EXPECT_FALSE(picker.Tab(0).IsSelected());
  EXPECT_TRUE(picker.GetWidget()->grab().save(ShotsFolder() + "/avatar-picker.png", "PNG"));

  CRect client;
  page.GetClientRect(&client);
  page.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.Width() - 15, client.Height() - 5));
  Pump();
  EXPECT_TRUE(picker.IsWindowVisible()) << "a click below the last avatar picks nothing";
  EXPECT_EQ(m_dlg.User().avatar, 3);

  const CRect second = page.GetItemRect(1);
  page.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(second.CenterPoint().x, second.CenterPoint().y));
  Pump();
  EXPECT_FALSE(picker.IsWindowVisible());
  EXPECT_EQ(m_dlg.User().avatar, 18);
  EXPECT_EQ(m_edit.user.avatar, 3) << "the lobby's record waits for apply";
  Command(CUserSettingDlg::kApplyId);
  EXPECT_EQ(m_edit.user.avatar, 18);
  EXPECT_TRUE(m_dlg.GetWidget()->grab().save(ShotsFolder() + "/usersettings-avatar.png", "PNG"));
}

}  // namespace
