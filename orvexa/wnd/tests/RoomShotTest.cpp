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
#include "SearchWnd.h"
#include "TipsWnd.h"
#include "core/AppConfig.h"

#include <platform/kernel_widget.h>

namespace {

// A room window of a style at a size in a host window, with the skin the
// build renders, as the installed client has it.
struct ShotRoom {
  ShotRoom(int style, int width, int height) {
    roomtest::EnsureApp();
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
    config.m_strSkinFolder = CString(out + "/resources/skin/skin_blue/");
    config.LoadSkinColors();
    g_pAppConfig = &config;
    if (!host.CreateEx(0, nullptr, L"room", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, 0)) return;
    frame = RoomCreateAppFrame(host.GetSafeHwnd(), style);
    room = dynamic_cast<CChatRoomWnd*>(frame);
    if (room) room->MoveWindow(0, 0, width, height, TRUE);
  }
  ~ShotRoom() {
    if (frame) RoomDestroyAppFrame(frame);
    g_pAppConfig = nullptr;
  }
  CAppConfig config;
  CWnd host;
  IAppFrame* frame = nullptr;
  CChatRoomWnd* room = nullptr;
};

}  // namespace

TEST(RoomShot, RoomWindowWithMemberList) {
  ShotRoom shot(1, 1366, 768);
  ASSERT_NE(shot.room, nullptr);
  CWnd& host = shot.host;
  CChatRoomWnd* room = shot.room;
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
}

// The review picture of the H2 layout at the client's default width
// (build/shots/layout-h2-1022.png): the three videos in the centre column,
// nothing over the member list, the page or the gift panel.
TEST(RoomShot, LayoutH2AtTheDefaultWidth) {
  ShotRoom shot(4, 1022, 704);
  ASSERT_NE(shot.room, nullptr);
  CWnd& host = shot.host;
  CChatRoomWnd* room = shot.room;
  std::vector<TUserData> users = roomtest::FakeRoom();
  std::vector<const TUserData*> list;
  for (const TUserData& u : users) list.push_back(&u);
  if (IMemberPanel* members = room->GetUIStore()->GetMemberPanel()) members->SetUsers(list);
  room->AddChatLine(L"[系统消息]：欢迎来到星光大道！", 13);
  testsupport::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  UIStore* store = room->GetUIStore();
  CRect members, right;
  ASSERT_NE(store->GetLivePanel(kSlotMemberPanel), nullptr);
  store->GetLivePanel(kSlotMemberPanel)->GetWindowRect(&members);
  for (int i = 0; i < 3 && i < store->GetVideoCount(); ++i) {
    CWnd* video = store->GetVideoWnd(i);
    ASSERT_NE(video, nullptr);
    CRect v;
    video->GetWindowRect(&v);
    EXPECT_GE(v.left, members.right) << "video " << i << " over the member list";
    for (int slot : {kSlotGiftPanel, kSlotWebPage})
      if (CWnd* panel = store->GetLivePanel(slot)) {
        panel->GetWindowRect(&right);
        EXPECT_LE(v.right, right.left) << "video " << i << " over slot " << slot;
      }
  }
  QWidget* widget = platform::WidgetFromHandle(host.GetSafeHwnd());
  ASSERT_NE(widget, nullptr);
  const QString folder = QStringLiteral(MORVIA_SHOTS_DIR);
  QDir().mkpath(folder);
  EXPECT_TRUE(widget->grab().toImage().save(folder + "/layout-h2-1022.png", "PNG"));
}

// The member list's search box draws the skin's band, field frame and icon.
TEST(RoomShot, TheMemberSearchBoxHasItsPictures) {
  ShotRoom shot(1, 800, 600);
  ASSERT_NE(shot.room, nullptr);
  CSearchWnd search;
  ASSERT_TRUE(search.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 249, 28), &shot.host, 77));
  EXPECT_TRUE(search.HasPictures()) << "RoomMemberList/search_bg.bmp, search_edit.bmp or search_ico.bmp is missing";
}
