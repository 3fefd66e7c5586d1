// The IP-location lookup against local-service's lookup page over 127.0.0.1.
#include <gtest/gtest.h>

#include "IpLocation.h"
#include "RoomTestHome.h"
#include "PlaceholderPanel.h"
#include "RoomWnd.h"

#ifdef LOCAL_SERVICE_PATH
#include "ServiceProcess.h"
#endif

TEST(IpLocationAnswer, ParsesTheAnswerAndEscapesIt) {
  EXPECT_EQ(
      ParseIpLocationAnswer(
          R"({"code":0,"data":{"country":"中国","region":"浙江省","city":"杭州市","county":"西湖区","isp":"电信"}})"),
      CString(L"中国浙江省杭州市西湖区&nbsp;电信"));
  EXPECT_EQ(ParseIpLocationAnswer(R"({"code":0})"), CString(L"&nbsp;"));  // no data: one (escaped) blank
  // The code has to be the number 0; the text "0" counts as a failure.
  EXPECT_EQ(ParseIpLocationAnswer(R"({"code":"0","data":{}})"), CString(L"该IP解析出错"));
  EXPECT_EQ(ParseIpLocationAnswer(R"({"code":1})"), CString(L"该IP解析出错"));
  EXPECT_EQ(ParseIpLocationAnswer("not json"), CString(L"该IP解析出错"));
  // A city that is a number is left out without failing the answer, and markup in the provider's
  // name comes out as text.
  EXPECT_EQ(ParseIpLocationAnswer(R"({"code":0,"data":{"isp":"<script>x</script>","city":7}})"),
            CString(L"&nbsp;&lt;script&gt;x&lt;/script&gt;"));
  // The user part is markup already and passes through unchanged, while the address is escaped.
  // The flag chooses between the wording with the address and the one that the location is
  // appended to.
  EXPECT_EQ(IpLocationPrefix(L"<a>u</a>", L"1.2.3.4<", true), CString(L"[系统消息]：用户 <a>u</a> 的IP：1.2.3.4&lt;"));
  EXPECT_EQ(IpLocationPrefix(L"<a>u</a>", L"1.2.3.4", false), CString(L"[系统消息]：用户 <a>u</a> 所在地"));
}

#ifdef LOCAL_SERVICE_PATH
// Runs the lookup directly first, then through a real room, so a failure in the second half points
// at the thread or the posting and not at the parsing.
TEST(IpLocationService, LooksUpAgainstTheLocalServiceAndPostsAnEscapedLine) {
  roomtest::EnsureApp();
  service_test::ServiceProcess service;
  const int port = service.port("http");
  ASSERT_GT(port, 0);
  auto url = [&](const char* ip) {
    CString u;
    u.Format(L"http://127.0.0.1:%d/service/getIpInfo.php?ip=%hs", port, ip);
    return u;
  };
  IpLocationRequest request;
  request.prefix = L"[系统消息]：用户 x 所在地";
  request.url = url("198.51.100.7");
  EXPECT_EQ(LookUpIpLocation(request), CString(L"[系统消息]：用户 x 所在地(中国浙江省杭州市西湖区&nbsp;电信)"));
  request.url = url("203.0.113.9");  // the service answers with markup there
  EXPECT_EQ(LookUpIpLocation(request),
            CString(L"[系统消息]：用户 x 所在地(中国测试省示例市&nbsp;&lt;b&gt;测试&lt;/b&gt;&amp;网络)"));
  request.url = url("999.1.1.1");
  EXPECT_EQ(LookUpIpLocation(request), CString(L"[系统消息]：用户 x 所在地(该IP解析出错)"));
  // A page the service does not have ends in the same error text as an address it cannot resolve.
  CString missing;
  missing.Format(L"http://127.0.0.1:%d/service/none.php?ip=1.1.1.1", port);
  request.url = missing;
  EXPECT_EQ(LookUpIpLocation(request), CString(L"[系统消息]：用户 x 所在地(该IP解析出错)"));

  // The whole path: a worker thread, the posted line, the room's pane.
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, nullptr, WS_POPUP, 0, 0, 1280, 800, nullptr, 0));
  IAppFrame* frame = RoomCreateAppFrame(host.GetSafeHwnd(), 1);
  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  IpLocationRequest live;
  live.room = room->GetSafeHwnd();
  live.prefix = L"[系统消息]：用户 y 所在地";
  live.url = url("127%2E0%2E0%2E1");  // encoded as the client's own query address has it
  // The answer comes back as a posted message, so the test has to pump messages before the line
  // can appear.
  StartIpLocationLookup(live);
  // No creator is registered for this slot here, so the factory's placeholder stands in the room
  // and records the lines it is given.
  auto* pane = dynamic_cast<CPlaceholderPanel*>(room->GetUIStore()->GetPanel(kSlotSecondaryPane));
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(testsupport::PumpUntil([&] { return !pane->Lines().empty(); }));
  // Searches inside the line, since the room may wrap it in markup of its own.
  EXPECT_NE(pane->Lines().back().Find(L"用户 y 所在地(本机地址&nbsp;本机)"), -1);
  RoomDestroyAppFrame(frame);
}
#endif
