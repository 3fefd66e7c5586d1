// The review picture: a room window with its layout and a member list of
// fake members, drawn offscreen into build/shots/room_layout.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "FakeMembers.h"
#include "MemberWnd.h"
#include "RoomTestHome.h"
#include "RoomWnd.h"
#include "TipsWnd.h"
#include "core/AppConfig.h"

#include <platform/kernel_widget.h>

TEST(RoomShot, RoomWindowWithMemberList) {
  roomtest::EnsureApp();
  // The skin the build renders, as the installed client has it.
  CAppConfig config;
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  config.m_strSkinFolder = CString(out + "/resources/skin/skin_blue/");
  config.LoadSkinColors();
  g_pAppConfig = &config;
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, L"room", WS_POPUP | WS_VISIBLE, 0, 0, 1366, 768, nullptr, 0));
  IAppFrame* frame = RoomCreateAppFrame(host.GetSafeHwnd(), 1);
  ASSERT_NE(frame, nullptr);
  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  room->MoveWindow(0, 0, 1366, 768, TRUE);
  std::vector<TUserData> users = roomtest::FakeRoom();
  for (int i = 0; i < 30; ++i) {
    CString nick;
    nick.Format(L"听众%02d", i + 1);
    users.push_back(roomtest::FakeUser(21000 + i, nick, i % 6, 0, i % 9 == 0 ? 6 : 0, 1 + i % 2));
  }
  std::vector<const TUserData*> list;
  for (const TUserData& u : users) list.push_back(&u);
  IMemberPanel* members = room->GetUIStore()->GetMemberPanel();
  ASSERT_NE(members, nullptr);
  members->SetUsers(list);
  members->SelectUser(20003);
  room->AddChatLine(L"[系统消息]：欢迎来到星光大道！", 13);
  room->AddChatLine(L"爱丽丝 说：大家好", 0);
  room->AddChatLine(L"小波 说：晚上好 " + MakeNickHtml(L"<i>夜猫子</i>"), 0);
  room->GetLayout()->ShowTips(TRUE, L"星光主持");
  testsupport::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  // The greeting banner: a layered window of the skin picture's height.
  CTipsWnd* tips = room->GetLayoutWnd()->GetTipsWnd();
  ASSERT_NE(tips, nullptr);
  EXPECT_TRUE(tips->IsWindowVisible());
  EXPECT_EQ(tips->RenderedHeight(), 30);

  QWidget* widget = platform::WidgetFromHandle(host.GetSafeHwnd());
  ASSERT_NE(widget, nullptr);
  const QString folder = QStringLiteral(MORVIA_SHOTS_DIR);
  QDir().mkpath(folder);
  const QImage image = widget->grab().toImage();
  EXPECT_EQ(image.width(), 1366);
  EXPECT_TRUE(image.save(folder + "/room_layout.png", "PNG"));
  RoomDestroyAppFrame(frame);
  g_pAppConfig = nullptr;
}
