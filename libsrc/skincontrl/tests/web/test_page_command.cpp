// The bridge's decisions and the origin rule, without a web engine.
#include <gtest/gtest.h>

#include <QUrl>

#include "web/PageCommand.h"
#include "web/PageOrigin.h"

using namespace skin::web;

// Checks how a page address is turned into a command, how its escapes are decoded, and which pages
// count as the program's own. Each table row goes straight to the function under test, so no web
// engine and no shared state are needed. RoutePageCommand yields the code to post, its text and
// whether navigation is cancelled, while IsOwnPage judges a URL against a site list filled
// beforehand.
TEST(PageCommandRoute, AddressesGiveTheirCommands) {
  struct Case {
    const char* address;
    bool post;
    int code;
    const char* text;  // null: no text (lParam 0)
    // Independent of post: a userid address posts its command and still lets the navigation go on,
    // unless it carries NSTOP=TRUE in capitals.
    bool cancel;
  };
  // Row values pin the matching rules. The scheme matches in any case and passes on everything
  // after "://", with no '&' needed. Text differs by command: some get the whole address, others
  // only the part after '?'. "broomid=" also contains "roomid=", so it must not be taken for
  // kPageRoomId.
  const Case cases[] = {
      {"QnP://open/room?x=1", true, kPageScheme, "open/room?x=1", true},
      {"http://h/p?userid=7&nstop=true&", true, kPageUserId, "userid=7&nstop=true&", false},
      {"http://h/p?userid=7", false, 0, nullptr, false},
      {"http://h/p?USERID=7&NSTOP=TRUE&", true, kPageUserId, "USERID=7&NSTOP=TRUE&", true},
      {"http://h/p?roomid=12&x=1&", true, kPageRoomId, "http://h/p?roomid=12&x=1&", true},
      {"http://h/p?gameurl=g&", true, kPageClose, "http://h/p?gameurl=g&", true},
      {"http://h/p?close=1&", true, kPageClose, "close=1&", true},
      {"http://h/p?SendSpeaker=1&", true, kPageSendSpeaker, nullptr, true},
      {"http://h/p?which=Login&a=1&", true, kPageClientUin, "http://h/p?which=Login&a=1&", false},
      {"http://h/p?qnreg=1&", true, kPageQnReg, "qnreg=1&", true},
      {"http://h/p?QNREG=1&", false, 0, nullptr, false},  // not a key in any case
      {"http://h/p?broomid=5&", true, kPageBRoomId, "broomid=5&", true},
      {"http://h/p?AskVChat_Refuse=2&", true, kPageAskVChat, "AskVChat_Refuse=2&", true},
      {"http://h/p?unknown=2&", false, 0, nullptr, false},
      {"http://h/p&a=1?userid=1", false, 0, nullptr, false},  // last '&' before the '?'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const PageCommandRoute r = RoutePageCommand(QString::fromUtf8(c.address));
    EXPECT_EQ(r.post, c.post);
    EXPECT_EQ(r.cancel, c.cancel);
    // Code and text are compared only for a posted command; cancel is checked above for the other
    // rows too.
    if (!c.post) continue;
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.hasText, c.text != nullptr);
    if (c.text) EXPECT_EQ(r.text, QString::fromUtf8(c.text));
  }
}

TEST(PageCommandRoute, CommandTextFollowsTheAddress) {
  // The text runs from after the first '?' through the last '&', which is kept.
  EXPECT_EQ(ExtractCommandText(QStringLiteral("a?userid=12&")), QStringLiteral("userid=12&"));
  // With the '&' ahead of the '?' the result is present but empty, unlike the next two cases,
  // where one of the marks is absent and there is no value.
  EXPECT_EQ(ExtractCommandText(QStringLiteral("a&b?c")), QString());
  EXPECT_FALSE(ExtractCommandText(QStringLiteral("a?b")).has_value());
  EXPECT_FALSE(ExtractCommandText(QStringLiteral("a&b")).has_value());
  // An empty command text replaces the previous one; no text leaves it.
  EXPECT_TRUE(RoutePageCommand(QStringLiteral("a&b?c")).setsCommandText);
  EXPECT_FALSE(RoutePageCommand(QStringLiteral("a?b")).setsCommandText);
  EXPECT_EQ(LinkMenuKind(QStringLiteral("UserId=3&")), 0);
  EXPECT_EQ(LinkMenuKind(QStringLiteral("broomid=5&")), 1);
  EXPECT_EQ(LinkMenuKind(QStringLiteral("roomid=5&")), -1);
}

// Escapes that spell UTF-8 come out as text; escapes of another code page
// stay as written, all of them, so that no name is half decoded.
TEST(PageCommandRoute, EscapesOfAnotherCodePageStayWhole) {
  // One undecodable value keeps the entire address escaped, even a valid %E7%88%B1 beside it. %26
  // also stays, since a decoded '&' would read as a separator.
  const struct {
    const char* url;
    const char* address;
  } cases[] = {
      {"http://h/p?gname=%D0%D2%D4%CB%D7%AA%C5%CC&", "http://h/p?gname=%D0%D2%D4%CB%D7%AA%C5%CC&"},
      {"http://h/p?gname=%D7%AA%C5%CC&user=%E7%88%B1&", "http://h/p?gname=%D7%AA%C5%CC&user=%E7%88%B1&"},
      {"http://h/p?name=%E7%88%B1%E4%B8%BD&", "http://h/p?name=爱丽&"},
      {"http://h/p?name=爱&a=%26&", "http://h/p?name=爱&a=%26&"},
      {"http://h/p?userid=7&", "http://h/p?userid=7&"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CommandAddress(QUrl(QString::fromUtf8(c.url))), QString::fromUtf8(c.address));
  }
}

TEST(PageOrigin, OnlyOurOwnPagesAreTrusted) {
  TrustedSites sites;
  // Without a port, the entry covers the host and its subdomains on the default ports, in any
  // letter case; port 8081 is refused.
  sites.AddDomain(QStringLiteral("Example.com"));
  // Only host and port count here, not the path: /y on 8080 passes, the same host without the port
  // does not.
  sites.AddServerOf(QUrl(QStringLiteral("http://pay.partner.net:8080/x.aspx")));
  sites.AddFolder(QStringLiteral("/opt/morvia/resources"));
  TrustedSites local;
  local.AddDomain(QStringLiteral("127.0.0.1:4100"));

  struct Case {
    const TrustedSites* sites;
    const char* url;
    bool own;
  };
  // Near misses matter most: a name must match at a dot, a folder at a slash, and ".." is resolved
  // first, so the etc row lands in /opt/etc, outside the folder.
  const Case cases[] = {
      {&sites, "qnv://view/chat", true},
      {&sites, "http://example.com/a", true},
      {&sites, "https://room.example.com/a", true},
      {&sites, "http://example.com:8081/a", false},
      {&sites, "http://badexample.com/a", false},
      {&sites, "http://example.com.evil.org/a", false},
      {&sites, "http://pay.partner.net:8080/y", true},
      {&sites, "http://pay.partner.net/y", false},
      {&sites, "file:///opt/morvia/resources/page.html", true},
      {&sites, "file:///opt/morvia/resources/../../etc/page.html", false},
      {&sites, "file:///opt/morvia/resourcesX/page.html", false},
      {&sites, "data:text/html,<a href='qnp://x'>", false},
      {&sites, "about:blank", false},
      {&sites, "", false},
      {&local, "http://127.0.0.1:4100/index.aspx", true},
      {&local, "http://127.0.0.1:4101/index.aspx", false},
      {&local, "http://127.0.0.1/index.aspx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsOwnPage(QUrl(QString::fromUtf8(c.url)), *c.sites), c.own);
  }
}
