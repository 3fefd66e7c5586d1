/*
 * Checks the sign-in through another provider in the order its data travels: page text is parsed
 * into a map and a result code, a watch polls the page until an outcome or a time-out, and a
 * decision turns code and map into what the dialog does. The last test covers the addresses that
 * open the provider's page. Time and the password digest are passed in as functions, so nothing
 * here waits or needs a server.
 */
#include <gtest/gtest.h>

#include "login/OAuthLogin.h"

using namespace oauth;

namespace {

TEST(OAuthLogin, ParseReadsKeysWithTheirTrimmingRules) {
  ResultMap values;
  bool success = false;
  const std::wstring page =
      L"<html><body>qqloginsuccess qqloginreturnvalue= 0 &useridx= 123 &nickname=Tom&amp;Jerry&"
      L"pwd= secret &msg=ok&srctype=1&</body></html>";
  // The return value is written " 0 " with blanks and still reads as 0, which gives the accepted
  // result.
  EXPECT_EQ(ParseLoginResult(Provider::QQ, page, values, &success), kResultAccepted);
  EXPECT_TRUE(success);
  EXPECT_EQ(values[L"ret"], L"0");
  EXPECT_EQ(values[L"useridx"], L"123");
  EXPECT_EQ(values[L"nickname"], L"Tom");  // cut at the entity's "&"
  EXPECT_EQ(values[L"pwd"], L" secret ");  // never trimmed
  EXPECT_EQ(values[L"msg"], L"ok");
  EXPECT_EQ(values[L"srctype"], L"1");
}

TEST(OAuthLogin, ParseTableOfPages) {
  struct Case {
    Provider provider;
    const wchar_t* page;
    int result;
    bool success;
  };
  // The result and the success flag are separate: the flag follows the provider's own marker, the
  // result also needs a return value closed by "&". Of the closed values, -1 gives 2, while 5,
  // "abc" and an empty one give 3.
  const Case cases[] = {
      {Provider::QQ, L"", 0, false},
      {Provider::QQ, L"<p>loading</p>", 0, false},
      {Provider::QQ, L"qqloginsuccess", 0, true},                                // no return value
      {Provider::QQ, L"qqloginsuccess qqloginreturnvalue=0", 0, true},           // no "&" after it
      {Provider::QQ, L"qqloginsuccess qqloginreturnvalue=-1&msg=no&", 2, true},  // refused
      {Provider::QQ, L"qqloginsuccess qqloginreturnvalue=abc&", 3, true},        // unreadable counts as 0
      {Provider::QQ, L"rrloginsuccess rrloginreturnvalue=0&", 0, false},         // the other provider's
      {Provider::Renren, L"rrloginsuccess rrloginreturnvalue=5&useridx=9&", 3, true},
      {Provider::Renren, L"qqloginreturnvalue=0& rrloginsuccess", 0, true},
      {Provider::Renren, L"<b>\xFFFF\x1 rrloginsuccess&&&rrloginreturnvalue=&", 3, true},  // broken, empty ret
  };
  for (const Case& c : cases) {
    // Fresh for each row, because the parser leaves keys it does not find as they were and one
    // row's values would show up in the next.
    ResultMap values;
    bool success = false;
    EXPECT_EQ(ParseLoginResult(c.provider, c.page, values, &success), c.result) << c.page;
    EXPECT_EQ(success, c.success) << c.page;
  }
}

TEST(OAuthLogin, KeysMissingLaterKeepTheirEarlierValues) {
  ResultMap values;
  ParseLoginResult(Provider::Renren, L"rrloginsuccess rrloginreturnvalue=0&useridx=7&pwd=x&", values);
  ParseLoginResult(Provider::Renren, L"rrloginsuccess rrloginreturnvalue=1&useridx=8", values);
  EXPECT_EQ(values[L"ret"], L"1");
  EXPECT_EQ(values[L"useridx"], L"7");  // no "&" after the new one
  EXPECT_EQ(values[L"pwd"], L"x");
}

TEST(OAuthLogin, WatchTimesOutAfterTwoMinutesOnTheInjectedClock) {
  // The watch reads this variable through the lambda's reference, so adding to it moves the clock.
  // Starting at 1000 shows that the time is measured from Start, not from zero.
  std::int64_t now = 1000;
  LoginWatch watch(Provider::QQ, [&] { return now; });
  watch.Start();
  now += kTimeOutMs - 1;
  EXPECT_TRUE(watch.OnTimer(L"<p>sign in</p>").posts.empty());
  EXPECT_TRUE(watch.Running());
  // The limit itself counts as too late: at kTimeOutMs - 1 the watch still runs, one millisecond
  // later it stops.
  now += 1;
  const LoginWatch::Tick t = watch.OnTimer(L"<p>sign in</p>");
  EXPECT_EQ(t.posts, std::vector<int>{kResultTimeOut});
  EXPECT_TRUE(t.hide);
  EXPECT_FALSE(watch.Running());
  EXPECT_TRUE(watch.OnTimer(L"qqloginsuccess qqloginreturnvalue=0&").posts.empty());  // stopped
}

TEST(OAuthLogin, OutcomeAndTimeOutInOneTickPostBothTimeOutFirst) {
  std::int64_t now = 0;
  LoginWatch watch(Provider::QQ, [&] { return now; });
  watch.Start();
  // The marker without a return value parses to result 0, so there is nothing to post yet although
  // the window already goes.
  EXPECT_TRUE(watch.OnTimer(L"qqloginsuccess").hide);  // hidden at the marker, runs on
  EXPECT_TRUE(watch.Running());
  now = kTimeOutMs;
  const auto t = watch.OnTimer(L"qqloginsuccess qqloginreturnvalue=0&useridx=5&");
  // Whoever handles the posts in order meets the time-out before the acceptance, and the values of
  // the late page are stored all the same.
  EXPECT_EQ(t.posts, (std::vector<int>{kResultTimeOut, kResultAccepted}));
  EXPECT_EQ(watch.Values().at(L"useridx"), L"5");
}

TEST(OAuthLogin, DecisionsOnTheOutcome) {
  const IntroducerContext intro{L"127.0.0.1:7180", L"chan", L"1", L"0"};
  int digests = 0;
  auto digest = [&](const std::wstring& p) {
    // Counting the calls proves that a password of 32 characters is used as the key unchanged,
    // while "short" goes through the digest and is also handed on in passBlank.
    ++digests;
    return L"md5(" + p + L")";
  };
  const std::wstring digest32(32, L'a');
  auto d = DecideSignIn(kResultAccepted, {{L"ret", L"0"}, {L"useridx", L"123"}, {L"pwd", digest32}}, intro, digest);
  EXPECT_TRUE(d.connect);
  EXPECT_EQ(d.account, L"123");
  EXPECT_EQ(d.passwordKey, digest32);
  EXPECT_FALSE(d.passBlank);
  EXPECT_TRUE(d.introducerUrl.empty());  // no srctype
  EXPECT_EQ(digests, 0);

  d = DecideSignIn(kResultAccepted, {{L"ret", L"0"}, {L"useridx", L"9"}, {L"pwd", L"short"}, {L"srctype", L"2"}}, intro,
                   digest);
  EXPECT_EQ(d.passBlank, std::wstring(L"short"));
  EXPECT_EQ(d.passwordKey, L"md5(short)");
  // The third and fourth context values become setup and bind; the request is built here because
  // srctype is present.
  EXPECT_EQ(d.introducerUrl, L"http://127.0.0.1:7180/GetIntroducer/?useridx=9&introducer=chan&setup=1&bind=0");

  d = DecideSignIn(kResultRefused, {{L"ret", L"-1"}, {L"useridx", L"9"}, {L"msg", L"账号被封"}}, intro, digest);
  EXPECT_FALSE(d.connect);
  EXPECT_EQ(d.failureText, L"账号被封");
  d = DecideSignIn(kResultAccepted, {{L"ret", L"0"}, {L"msg", L""}}, intro, digest);  // no useridx
  EXPECT_EQ(d.failureText, kFailureText);
  // The map alone would allow a sign-in, but the time-out code decides. That matters because one
  // tick can post a time-out and still fill the map.
  d = DecideSignIn(kResultTimeOut, {{L"ret", L"0"}, {L"useridx", L"1"}}, intro, digest);
  EXPECT_FALSE(d.connect);
  EXPECT_TRUE(d.timedOut);
  EXPECT_EQ(d.failureText, kTimeOutText);
}

TEST(OAuthLogin, AuthorisationAddresses) {
  EXPECT_EQ(QQAuthorizeUrl(L"http://h/", L"100", L"cb"),
            L"http://h/oauth2.0/authorize?response_type=code&client_id=100&redirect_uri=http%3A%2F%2Fcb%2F&scope="
            L"get_user_info");
  const std::wstring rr = RenrenLoginUrl(L"http://h/rr/login.html", L"http%3A%2F%2Fh", L"7", L"cb");
  EXPECT_EQ(rr.rfind(L"http://h/rr/login.html?redirect_uri=http%3A%2F%2Fh%2Foauth%2Fauthorize%3Fclient_id%3D7", 0), 0u);
  // The callback address sits inside an address that is itself a parameter, so its "/" is encoded
  // twice: first to %2F, then to %252F.
  EXPECT_NE(rr.find(L"%252Fcallback.aspx"), std::wstring::npos);
}

}  // namespace
