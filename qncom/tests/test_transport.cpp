// The transport over real sockets on 127.0.0.1 against a tiny in-test peer.

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "TestServer.h"
#include "qncom/qncom.h"

using namespace qncom_test;
using namespace records;

namespace {

// The pointer comes by reference, so setting it to null is seen by the transport and ownership
// passes to the Report. user is the Reports queue given to the constructor.
void onMessage(qncom*, void* user, int result, uint32_t type, MsgRecord*& record, void* cookie,
               const qncom_context_header& header) {
  Report r{'m', type};
  r.result = result;
  r.cookie = cookie;
  r.header = header;
  r.record.reset(record);  // take the record: the transport must not free it then
  record = nullptr;
  static_cast<Reports*>(user)->push(std::move(r));
}

// Only the first argument is kept: for a close event it is the QNCOM_CLOSE_* reason that the tests
// compare.
void onEvent(qncom*, void* user, uint32_t event, uint32_t arg1, uint32_t) {
  Report r{'e', event};
  r.arg = arg1;
  static_cast<Reports*>(user)->push(std::move(r));
}

// The log hook is a plain function pointer without user data, so its lines land in globals. The
// mutex is needed because the I/O thread can log while a test reads them.
std::mutex g_logMutex;
std::vector<std::string> g_logLines;
void captureLog(int, const char* line) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logLines.emplace_back(line);
}

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    qncom_set_log(&captureLog);
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines.clear();
  }
  void TearDown() override { qncom_set_log(nullptr); }

  // Dials the peer and checks the opening: event 1, then type 0.
  qncom* dial() {
    auto* t = new qncom(&onMessage, &onEvent, &reports);
    // QNCOM_OK only means that the dial has started; success or failure arrives later as an event,
    // as the dead-port test shows.
    EXPECT_EQ(t->connect("127.0.0.1", peer.port()), QNCOM_OK);
    peer.accept();
    // Both opening reports are consumed here, so a test can later expect the queue to hold nothing
    // but what it caused itself.
    Report connected = reports.next();
    EXPECT_EQ(connected.kind, 'e');
    EXPECT_EQ(connected.code, uint32_t(RVCOM_EVT_CONNECT));
    Report first = reports.next();
    EXPECT_EQ(first.kind, 'm');
    EXPECT_EQ(first.code, uint32_t(E_MSG_NONE_REQ));
    EXPECT_FALSE(first.record);
    return t;
  }

  // Each transport holds a pointer to this queue, so a test must call close() on it before the
  // fixture goes away.
  Reports reports;
  TcpPeer peer;
};

}  // namespace

TEST_F(Transport, ConnectExchangeAndPeerClose) {
  qncom* t = dial();

  // Client to peer: a chat record with a cookie and a context header.
  MSG_KTV_MESSEGE_REQ chat;
  // The id needs 33 bits: cut to 32 it would arrive as 1 and sameAs() would fail.
  chat.senderId = 0x100000001LL;
  chat.message = u"你好";
  const qncom_context_header header{0x5A, 0, 77};
  ASSERT_EQ(t->send(E_MSG_KTV_MESSEGE_REQ, &chat, reinterpret_cast<void*>(0x1234), &header), QNCOM_OK);
  DecodedFrame got = peer.receive();
  EXPECT_EQ(got.head.type, uint32_t(E_MSG_KTV_MESSEGE_REQ));
  EXPECT_EQ(got.head.cookie, 0x1234u);
  EXPECT_EQ(got.head.context, header);
  ASSERT_TRUE(got.record);
  EXPECT_TRUE(got.record->sameAs(chat));

  // Peer to client: the answer with a result and the cookie back.
  MSG_KTV_MESSEGE_RES answer;
  answer.result = -3;
  answer.values = {0x7FFFFFFFFFFFLL};
  // The header value 9 differs from the 77 sent earlier, so the check below proves that it came
  // from the peer's frame and is no echo of our own.
  peer.send({E_MSG_KTV_MESSEGE_RES, -3, 0x1234, {0x5A, 0, 9}}, &answer);
  Report r = reports.next();
  EXPECT_EQ(r.kind, 'm');
  EXPECT_EQ(r.code, uint32_t(E_MSG_KTV_MESSEGE_RES));
  EXPECT_EQ(r.result, -3);
  EXPECT_EQ(r.cookie, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(r.header.value, 9u);
  ASSERT_TRUE(r.record);
  EXPECT_TRUE(r.record->sameAs(answer));

  peer.close();
  Report closed = reports.next();
  EXPECT_EQ(closed.kind, 'e');
  EXPECT_EQ(closed.code, uint32_t(RVCOM_EVT_CLOSE));
  EXPECT_EQ(closed.arg, uint32_t(QNCOM_CLOSE_PEER));
  // After the peer's close the object still answers calls, but sending is refused; close() is
  // still due.
  EXPECT_EQ(t->send(E_MSG_HEART_BEAT_REQ, nullptr, nullptr), QNCOM_E_STATE);
  t->close();
}

TEST_F(Transport, LargeAndManyMessagesKeepTheirOrder) {
  qncom* t = dial();
  // A room login answer with 1,000 members spans many reads.
  MSG_KTV_LOGIN_RES login;
  login.userGroups.resize(1);
  for (int i = 0; i < 1000; ++i) {
    IE_USER u;
    u.userId = 0x100000000LL + i;
    // The last letter cycles through a to z, so neighbours differ: member 27 gets 'b'.
    u.nickname = u"成员" + std::u16string(1, char16_t(u'a' + i % 26));
    login.userGroups[0].push_back(u);
  }
  peer.send({E_MSG_KTV_LOGIN_RES}, &login);
  MSG_KTV_MESSEGE_REQ chat;
  for (int i = 0; i < 100; ++i) {
    // The time field numbers the messages, so a lost, repeated or swapped one shows as a mismatch
    // at its index.
    chat.time = uint32_t(i);
    peer.send({E_MSG_KTV_MESSEGE_REQ}, &chat);
  }
  Report big = reports.next();
  ASSERT_TRUE(big.record);
  EXPECT_TRUE(big.record->sameAs(login));
  for (int i = 0; i < 100; ++i) {
    Report r = reports.next();
    // This must be an ASSERT: the cast below is valid only for a record of this type.
    ASSERT_EQ(r.code, uint32_t(E_MSG_KTV_MESSEGE_REQ));
    EXPECT_EQ(static_cast<MSG_KTV_MESSEGE_REQ&>(*r.record).time, uint32_t(i));
  }

  // And the other way round.
  for (int i = 0; i < 200; ++i) {
    // All 200 are sent before the peer reads its first frame, so order must hold while messages
    // pile up.
    chat.time = uint32_t(i);
    ASSERT_EQ(t->send(E_MSG_KTV_MESSEGE_REQ, &chat, nullptr), QNCOM_OK);
  }
  for (int i = 0; i < 200; ++i) {
    DecodedFrame f = peer.receive();
    ASSERT_TRUE(f.record);
    EXPECT_EQ(static_cast<MSG_KTV_MESSEGE_REQ&>(*f.record).time, uint32_t(i));
  }
  t->close();
}

TEST_F(Transport, MalformedFrameClosesOnlyThatConnection) {
  const std::vector<std::vector<uint8_t>> bad = {
      {0xF0, 0xFF, 0xFF, 0xFF},      // a length far above the maximum
      {30, 0, 0, 0, 0x2C, 1, 0, 0},  // type 300, unknown
  };
  for (const auto& bytes : bad) {
    // Each round dials the same listening peer again, which shows that the earlier bad frame ended
    // only its own connection.
    qncom* t = dial();
    std::vector<uint8_t> frame = bytes;
    // 34 is the 4-byte prefix plus the 30 bytes that the second frame announces. With fewer bytes
    // the decoder would wait for the rest instead of judging the type.
    frame.resize(std::max<size_t>(frame.size(), 34));
    peer.sendRaw(frame);
    Report closed = reports.next();
    EXPECT_EQ(closed.code, uint32_t(RVCOM_EVT_CLOSE));
    EXPECT_EQ(closed.arg, uint32_t(QNCOM_CLOSE_MALFORMED));
    {
      // The line is read right after the close report, so the transport must log before it
      // reports. The block frees the mutex before close(), because captureLog needs it for any
      // further line.
      std::lock_guard<std::mutex> lock(g_logMutex);
      ASSERT_FALSE(g_logLines.empty());
      EXPECT_NE(g_logLines.back().find("malformed frame"), std::string::npos) << g_logLines.back();
    }
    t->close();
    peer.close();
  }
  // One close report per connection was consumed above; calling close() afterwards must not add a
  // second.
  EXPECT_EQ(reports.size(), 0u);
}

TEST_F(Transport, DialFailuresAndMisuse) {
  // A port nobody listens on: take one and release it.
  uint16_t deadPort;
  {
    TcpPeer probe;
    deadPort = probe.port();
  }
  auto* t = new qncom(&onMessage, &onEvent, &reports);
  EXPECT_EQ(t->send(E_MSG_HEART_BEAT_REQ, nullptr, nullptr), QNCOM_E_STATE);
  // Refused arguments leave the transport undialed, so the valid connect() below is still
  // accepted.
  EXPECT_EQ(t->connect("", 80), QNCOM_E_ARGUMENT);
  EXPECT_EQ(t->connect("127.0.0.1", 0), QNCOM_E_ARGUMENT);
  ASSERT_EQ(t->connect("127.0.0.1", deadPort), QNCOM_OK);
  // This holds whether the first dial is still running or has already failed: one transport dials
  // once.
  EXPECT_EQ(t->connect("127.0.0.1", deadPort), QNCOM_E_STATE);
  Report r = reports.next();
  EXPECT_EQ(r.code, uint32_t(RVCOM_EVT_CLOSE));
  EXPECT_EQ(r.arg, uint32_t(QNCOM_CLOSE_DIAL));
  t->close();

  // A record of the wrong type is refused before anything is written.
  qncom* u = dial();
  MSG_KTV_MESSEGE_RES wrong;
  EXPECT_EQ(u->send(E_MSG_KTV_MESSEGE_REQ, &wrong, nullptr), QNCOM_E_ENCODE);
  u->close();
}

TEST_F(Transport, NoCallbackAfterClose) {
  qncom* t = dial();
  t->close();
  // The peer's bytes and its close reach nobody.
  MSG_KTV_MESSEGE_RES answer;
  peer.send({E_MSG_KTV_MESSEGE_RES}, &answer);
  peer.close();
  // A fresh connection still works, and its reports are the only ones.
  qncom* u = dial();
  u->close();
  EXPECT_EQ(reports.size(), 0u);
}

namespace {

struct UdpAnswers {
  Reports reports;
};

// Here the pointer comes by value and cannot be nulled to take it over, so a clone is stored. arg
// becomes 1 if a sender address was given, else 0.
void onAnswer(rvudp*, void* user, uint32_t type, MsgRecord* record, const sockaddr* from) {
  Report r{'m', type};
  if (record) r.record = record->clone();
  r.arg = from ? 1 : 0;
  static_cast<Reports*>(user)->push(std::move(r));
}

}  // namespace

TEST(SiteQuery, AnswersComeFromTheQueriedServerOnly) {
  namespace asio = boost::asio;
  using asio::ip::udp;
  // This context is never run: both sockets use blocking calls only. Port 0 lets the system pick
  // free ports.
  asio::io_context io;
  udp::socket server(io, {asio::ip::make_address("127.0.0.1"), 0});
  udp::socket stranger(io, {asio::ip::make_address("127.0.0.1"), 0});

  Reports reports;
  {
    rvudp query(&onAnswer, &reports);
    query.set_server("127.0.0.1", server.local_endpoint().port());
    ASSERT_EQ(query.query_bysite(L"3", L"site1"), 0);
    // A second query is refused while the first is outstanding.
    EXPECT_EQ(query.query_bysite(L"3", L"site1"), -2);

    std::vector<uint8_t> buf(65536);
    udp::endpoint client;
    // The sender address found here is where all the answers below must go.
    const size_t n = server.receive_from(asio::buffer(buf), client);
    DecodedFrame q;
    ASSERT_TRUE(DecodeFrame(buf.data(), n, q).ok());
    ASSERT_EQ(q.head.type, uint32_t(E_MSG_SERVICE_REQ));
    auto& req = static_cast<MSG_SERVICE_REQ&>(*q.record);
    EXPECT_EQ(req.query1, u"3");
    EXPECT_EQ(req.query2, u"site1");

    MSG_SERVICE_RES answer;
    answer.addrs.resize(1);
    answer.addrs[0].host = u"127.0.0.1";
    answer.addrs[0].port = 5540;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeFrame({E_MSG_SERVICE_RES}, &answer, bytes).ok());
    // A stranger's answer and a malformed one are dropped; both good
    // answers of the server are delivered (the session keeps the first).
    stranger.send_to(asio::buffer(bytes), client);
    server.send_to(asio::buffer(std::vector<uint8_t>{1, 2, 3}), client);
    server.send_to(asio::buffer(bytes), client);
    server.send_to(asio::buffer(bytes), client);

    // The stranger sent the same bytes as the server, so a wrongly accepted answer would pass
    // these checks and show up only as an extra report in the final count.
    for (int i = 0; i < 2; ++i) {
      Report r = reports.next();
      EXPECT_EQ(r.code, uint32_t(E_MSG_SERVICE_RES));
      ASSERT_TRUE(r.record);
      EXPECT_TRUE(r.record->sameAs(answer));
      EXPECT_EQ(r.arg, 1u);
    }
  }
  EXPECT_EQ(reports.size(), 0u);
}

TEST(Library, MacUpdaterAndComponents) {
  const std::wstring mac = qncom_getmac();
  // Six uppercase hex pairs; the all-zero text returned when no interface qualifies matches too.
  EXPECT_TRUE(std::regex_match(std::string(mac.begin(), mac.end()), std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}")));
  EXPECT_TRUE(qncom_bind(false, L"site1"));

  qnupdate_handle h = qnupdate_init(L"site1", L"/tmp/upd/");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(qnupdate_update_revision(h, L"setup", L"2.3.0.43"), 0);
  EXPECT_EQ(qnupdate_check(h, L"resdata"), 0);
  // 0 means that the job was accepted, not finished; the updater is released without waiting for a
  // notification.
  EXPECT_EQ(qnupdate_update(h, L"setup", L"http://127.0.0.1/", nullptr, 1125, 0), 0);
  qnupdate_fini(h);

  // Starts non-null so that the last check proves the call clears it.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(uint32_t(QnCreateInstanceW(L"ImageOle.dll", nullptr, nullptr, nullptr, nullptr, &obj)), 0x80004001u);
  EXPECT_EQ(obj, nullptr);
}
