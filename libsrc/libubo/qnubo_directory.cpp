/*
 * Builds and reads the compressed datagrams of the node-list lookup, and runs the UDP socket that
 * carries them. The thread creates the endpoint, sends one query to each host that resolves to
 * IPv4, then enters the reactor loop. Replies go from on_read through the sender check,
 * parse_answer and parse_datagram, and each list found is handed to the callback. The builder and
 * the parser share one trailer layout, so a change to either must be made in both.
 */
#include "qnubo_directory.h"

#include "core/usys_log.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <snappy.h>
#include <sys/random.h>
#include <unistd.h>

namespace qnubo {

namespace {

// Big-endian, the byte order of every 16-bit field in the header and trailer.
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

std::mt19937 seeded() {
  uint32_t seed = 0;
  if (getrandom(&seed, sizeof seed, 0) != sizeof seed) seed = uint32_t(usys::tick());
  return std::mt19937(seed);
}

}  // namespace

std::vector<uint8_t> build_datagram(uint16_t type, const std::vector<uint8_t>& body, std::mt19937& rng, int padding) {
  // A uniform count from 0 to 8.
  size_t pad = padding >= 0 && padding <= 8 ? size_t(padding) : std::uniform_int_distribution<int>(0, 8)(rng);
  size_t b = body.size();
  if (b > 0xFFFF) return {};
  std::vector<uint8_t> inner(b + 16);
  // Everything is random first, so the bytes around the body that no later step writes stay as
  // filler.
  for (auto& x : inner) x = uint8_t(rng());
  if (b) std::memcpy(inner.data() + pad, body.data(), b);
  // The trailer is the last 8 bytes. The body starts at `pad`, at most 8, so it ends at or before
  // b + 8 and never reaches the trailer.
  put16(inner.data() + b + 8, uint16_t(b));
  put16(inner.data() + b + 10, type);
  uint32_t r1 = rng(), r2 = rng();
  // Stores the padding as a run of low one bits ended by a zero, under random high bits. With pad
  // 3 the low four bits are 0111, and the parser counts three ones. With pad 8 the byte is 0xFF,
  // which is why that count stops at 8.
  inner[b + 13] = uint8_t(~((r1 | 1u) << pad));
  // The low two bits always come out as 01, which the parser checks first.
  inner[b + 15] = uint8_t(~((r2 | 1u) << 1));
  size_t n = inner.size();
  // n + n / 6 + 32 is snappy's worst case. An inner size of 845 gives 1017 and passes, 846 gives
  // 1018 and is refused, so the longest body is 829 bytes.
  if (n + n / 6 + 32 >= 1018) return {};
  std::vector<uint8_t> out(6 + snappy::MaxCompressedLength(n));
  out[0] = 'Q';
  out[1] = 'N';
  put16(out.data() + 4, uint16_t(n));
  size_t got = 0;
  snappy::RawCompress(reinterpret_cast<const char*>(inner.data()), n, reinterpret_cast<char*>(out.data() + 6), &got);
  out.resize(6 + got);
  put16(out.data() + 2, uint16_t(6 + got));
  return out;
}

bool parse_datagram(const uint8_t* p, size_t n, uint16_t type, std::vector<uint8_t>& body) {
  if (n < 6 || p[0] != 'Q' || p[1] != 'N' || be16(p + 2) != n) return false;
  size_t inner_len = be16(p + 4);
  if (inner_len == 0) return false;
  const char* src = reinterpret_cast<const char*>(p + 6);
  size_t stated = 0;
  // RawUncompress writes as many bytes as the stream states, so that number must be checked
  // against the buffer size beforehand.
  if (!snappy::GetUncompressedLength(src, n - 6, &stated) || stated > inner_len) return false;
  std::vector<uint8_t> inner(inner_len);
  if (!snappy::RawUncompress(src, n - 6, reinterpret_cast<char*>(inner.data())) || stated != inner_len) return false;
  size_t N = inner_len;
  if (N < 16) return false;
  uint8_t end = inner[N - 1];
  if ((end & 3) != 1) return false;
  size_t b = be16(&inner[N - 8]);
  if (be16(&inner[N - 6]) != type) return false;
  size_t pad = 0;
  for (uint8_t m = inner[N - 3]; pad < 8 && (m & 1); m >>= 1) ++pad;
  // Padding and body must end before the trailer: with N 26 and a body of 10, a padding of 8 just
  // fits.
  if (N < b + 8 + pad) return false;
  body.assign(inner.begin() + long(pad), inner.begin() + long(pad + b));
  return true;
}

bool parse_answer(const uint8_t* p, size_t n, std::vector<std::string>& lists) {
  std::vector<uint8_t> body;
  if (!parse_datagram(p, n, gep::MSG_QUERY_RES, body)) return false;
  gep::MSG_QUERY_RES_REC rec;
  if (gep::decode(body.data(), body.size(), rec) < 0) return false;
  // An answer whose first record has another key still counts as valid but adds nothing. Lists are
  // appended, so earlier contents of `lists` stay.
  if (!rec.records.empty() && rec.records.front().key == "ubo0")
    for (auto& e : rec.records.front().entries)
      if (e.type == 11) lists.push_back(e.text);
  return true;
}

std::vector<uint8_t> build_query(std::mt19937& rng) {
  gep::MSG_QUERY_REQ_REC q;
  q.id = 0;
  q.scope = "qnglobal";
  q.key = "ubo0";
  return build_datagram(gep::MSG_QUERY_REQ, gep::encode_body(q), rng);
}

// ---- endpoint -------------------------------------------------------------------

qnubo_udp::qnubo_udp(usys::usys_reactor* r, std::vector<std::string> hosts, uint16_t port, apply_fn apply)
    : usys_udpendpoint(r), hosts_(std::move(hosts)), port_(port), apply_(std::move(apply)), rng_(seeded()) {}

qnubo_udp::~qnubo_udp() { USYS_LOG("qnubo_udp::~Pimpl, this = %p", static_cast<void*>(this)); }

bool qnubo_udp::open() {
  if (opened_) return true;
  opened_ = true;
  sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (sock_ < 0) return false;
  reactor_->add_handler(usys_ptr<usys::usys_socket_handler>(this));
  std::vector<uint8_t> d = build_query(rng_);
  if (d.empty()) return true;
  for (const std::string& h : hosts_) {
    sockaddr_storage addr;
    if (usys::resolve(h, port_, addr) != int(sizeof(sockaddr_in))) continue;  // unresolvable (or not IPv4): skipped
    // Only hosts the send succeeded for are remembered, and from_asked accepts replies from no
    // others.
    if (::sendto(sock_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(sockaddr_in)) >= 0)
      asked_.push_back(addr);
  }
  return true;
}

uint16_t qnubo_udp::local_port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (sock_ < 0 || ::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

bool qnubo_udp::from_asked(const sockaddr_storage& from, socklen_t len) const {
  if (from.ss_family != AF_INET || len < socklen_t(sizeof(sockaddr_in))) return false;
  auto* f = reinterpret_cast<const sockaddr_in*>(&from);
  for (auto& a : asked_) {
    auto* x = reinterpret_cast<const sockaddr_in*>(&a);
    if (x->sin_addr.s_addr == f->sin_addr.s_addr && x->sin_port == f->sin_port) return true;
  }
  return false;
}

void qnubo_udp::on_read() {
  uint8_t buf[datagram_limit];
  while (true) {
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    // Reads until the non-blocking socket has nothing left. An empty datagram gives 0, not an
    // error, and is dropped by the parser's length check without ending the loop.
    ssize_t n = ::recvfrom(sock_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    // Only a host that was asked may change the node list.
    if (!from_asked(from, len)) continue;
    std::vector<std::string> lists;
    if (!parse_answer(buf, size_t(n), lists)) continue;
    for (auto& l : lists) apply_(l);
  }
}

// ---- thread -----------------------------------------------------------------------

qnubo_work_thread::qnubo_work_thread(std::vector<std::string> hosts, uint16_t port, qnubo_udp::apply_fn apply)
    : usys_thread("qnubo_work_thread"),
      reactor_(usys::make<usys::usys_reactor>()),
      hosts_(std::move(hosts)),
      port_(port),
      apply_(std::move(apply)) {}

void qnubo_work_thread::run() {
  udp_ = usys::make<qnubo_udp>(reactor_.get(), hosts_, port_, apply_);
  // The query goes out before the loop starts, so `asked_` is complete when the first reply is
  // read.
  udp_->open();
  reactor_->run();
}

void qnubo_work_thread::shutdown() {
  reactor_->shutdown();
  udp_.reset();
}

}  // namespace qnubo
