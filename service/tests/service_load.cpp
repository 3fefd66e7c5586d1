// service-load: holds load on a running local service while a person (or an
// end-to-end run) uses the real client beside it.
//
// - Guests: as many guest sign-ins ("!") as asked, spread over networks of
//   their own (127.N.M.0/24, a few guests each, never 127.0.0.0/24 where the
//   client is), each one entering a room once signed in and heartbeating on
//   both connections. A guest whose connection the service ends (a refusal,
//   "系统繁忙", a time-out, a drop to make room) connects again a second
//   later, so the pressure holds for as long as the program runs.
// - Uploads: POSTs held open one byte short of their Content-Length, from a
//   network of their own (127.200.0.0/24); one the service answers or drops
//   is sent again a second later.
// - Idle POSTs: as many POST heads as asked to one page, each announcing 256
//   bytes of body and sending none, from networks 127.201.0.0/24 onwards
//   (--posts-per-network a network, 25 by default); one the service answers
//   or drops is opened again at once.
// - A page probe: a GET of one page every second from 127.202.0.0/24; the
//   answers that came (200) and the ones that did not (another status, none
//   within 5 s) are counted.
//
// - One member signing in many times (`--member NAME:PASSWORD`, `--sessions
//   N` sign-ins held with heartbeats from `--member-networks K` networks,
//   127.150.0.0/16, or all from `--member-from ADDRESS`): a sign-in the
//   service refuses is held until the service drops it, and a session the
//   service ends comes again a second later.
// - Many cheap accounts (`--accounts PREFIX:PASSWORD:COUNT`, with
//   `--http-port`): COUNT accounts PREFIX1, PREFIX2, ... are registered
//   through the registration page first, twenty from each network of a wide
//   network of its own (127.110.0.0/24, 127.111.0.0/24, ...), then each
//   signs in four times, held with heartbeats like the member's sessions,
//   from `--account-networks K` networks (42 by default), each of a wide
//   network of its own (127.120.0.0/24 onwards), or spread alike over
//   `--account-wide W` wide networks (127.120.0.0/16 onwards);
//   accounts_registered in the status file.
// - A guesser (`--guess NAME`, `--guess-networks K`, 127.160.0.0/16): one
//   connection per network, each signing in with a wrong password again and
//   again (`--guess-interval-ms` after each answer). With `--guess-from
//   ADDRESS` all K come from that one address (the member's own shared
//   address, say). `--guess-machines M` makes M guessers of each network,
//   each naming a machine of its own (none by default); `--guess-canary
//   PASSWORD:EVERY` sends the right password at every EVERY-th guess of all
//   together (guesses_signed_in then counts those that signed in).
// - Wrong passwords to fill the sign-in guard's tables (`--fill-guard
//   NAMES:NETWORKS:MACHINES`, NAMES comma-separated): one connection from
//   each of NETWORKS networks of 127.60.0.0/16 on tries every name from
//   each of MACHINES machines once, a try after each answer; fills counts
//   the answers, filled=1 once every try has had its answer.
// - A burst of friend requests (`--befriend NAME:PASSWORD:TARGET_ID`,
//   `--requests N`): the member signs in from 127.0.0.1 and sends N
//   requests to the target at once, then reads their N answers; the status
//   file then says befriend_answered and befriend_busy (refused "system
//   busy"). Without other load the program ends once they are answered.
//   With `--withdraw` each request is followed by the member's removal of
//   the target (a request withdrawn, or the pair undone, and made again).
//
// Every second it writes what it holds to the status file (written under
// another name and renamed, so a reader sees it whole), one key=value a line:
// guests_open (lobby connections open), signed_in, in_room, busy (guests
// whose last sign-in or room entry was refused 0x80010010), tried (guests
// whose first sign-in has been answered or refused), connections (all open),
// sign_ins, room_entries, refusals_busy, drops (connections the service
// ended), uploads_held, upload_answers (the status lines the uploads got),
// posts_held (idle POST heads open), post_answers (what they got: a status
// line and the start of the page's text, or "closed without an answer"),
// pages_answered, pages_failed, and settled=1 once every guest has been
// answered once and every upload and idle POST sent; and member_signed_in,
// member_sign_ins, member_refused (the member's sign-ins the service
// turned away, past the account's cap), guesses, guesses_wrong, guesses_busy, guesses_signed_in.
// It runs until SIGTERM or SIGINT, or for `--seconds T`.
//
// Usage: service-load --login-port P [--guests N] [--per-network K]
//   [--rooms 2001,2002] [--heartbeat-seconds S] [--http-port P]
//   [--hold-upload PATH:LENGTH]... [--hold-posts PATH:COUNT] [--posts-per-network K]
//   [--probe-page PATH] [--member NAME:PASSWORD --sessions N
//   [--member-networks K] [--member-from ADDRESS]] [--guess NAME [--guess-networks K]
//   [--guess-from ADDRESS] [--guess-interval-ms M] [--guess-machines M] [--guess-canary PASSWORD:EVERY]]
//   [--fill-guard NAMES:NETWORKS:MACHINES] [--befriend NAME:PASSWORD:TARGET_ID [--requests N] [--withdraw]]
//   [--seconds T] [--status FILE]
#include "Handshake.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace service_test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

constexpr int32_t kBusy = int32_t(0x80010010);

enum class Kind { Lobby, Room, Upload, Probe };

struct Conn {
  int fd = -1;
  Kind kind = Kind::Lobby;
  int owner = 0;  // the guest's or the upload's index
  bool connecting = true;
  std::vector<uint8_t> out;
  std::size_t sent = 0;
  records::FrameAssembler in{1 << 20};
  std::string answer;  // an upload's: what the service sent
};

// One signer: a guest ("!"), a session of the member, or a guesser.
struct Guest {
  enum class State { Waiting, Negotiating, SigningIn, Busy, Querying, Entering, InRoom, SignedInNoRoom };
  enum class Role { Guest, Member, Guesser, Filler };
  std::string from;
  std::string machine;   // named at the negotiation (none: empty)
  std::size_t step = 0;  // a filler's tries answered
  int roomId = 0;        // 0: stays in the lobby
  Role role = Role::Guest;
  std::string name = "!", password;
  State state = State::Waiting;
  int lobby = -1, room = -1;  // descriptors, -1 when none
  bool answered = false;      // its first sign-in has had an answer (or its connection ended)
  SignIn signin;
  RoomGrant grant;
  Clock::time_point retryAt{}, nextBeat{};
};

struct Upload {
  std::string target;
  std::size_t length = 0;
  std::string from;
  std::size_t bodyBytes = 0;  // of the body, sent after the head
  bool idle = false;          // an idle POST (its answers counted apart)
  int fd = -1;
  bool sentOnce = false;
  Clock::time_point retryAt{};
};

struct Counters {
  long signIns = 0, roomEntries = 0, refusalsBusy = 0, drops = 0;
  long memberSignIns = 0, memberRefused = 0, guesses = 0, guessesWrong = 0, guessesBusy = 0, guessesSignedIn = 0;
  long fills = 0;
  std::map<std::string, long> uploadAnswers, postAnswers;
  long pagesAnswered = 0, pagesFailed = 0;
};

class Load {
 public:
  Load(uint16_t login, uint16_t http, int heartbeatSeconds)
      : m_login(login), m_http(http), m_beat(std::chrono::seconds(heartbeatSeconds)) {}

  void addGuest(std::string from, int roomId, Guest::Role role = Guest::Role::Guest, std::string name = "!",
                std::string password = {}) {
    Guest g;
    g.from = std::move(from);
    g.roomId = roomId;
    g.role = role;
    g.name = std::move(name);
    g.password = std::move(password);
    m_guests.push_back(std::move(g));
  }
  Guest& lastGuest() { return m_guests.back(); }
  void setGuessInterval(Clock::duration interval) { m_guessInterval = interval; }
  void setGuessCanary(std::string password, long every) {
    m_canaryPassword = std::move(password);
    m_canaryEvery = every;
  }
  // Fillers try every name of these from every machine of theirs.
  void setFill(std::vector<std::string> names, std::vector<std::string> machines) {
    m_fillNames = std::move(names);
    m_fillMachines = std::move(machines);
  }
  std::size_t fillSteps() const { return m_fillNames.size() * m_fillMachines.size(); }
  void fillerStep(Guest& g) {
    g.name = m_fillNames[g.step / m_fillMachines.size()];
    g.machine = m_fillMachines[g.step % m_fillMachines.size()];
  }
  void setAccountsRegistered(long count) { m_accountsRegistered = count; }
  void addUpload(std::string target, std::size_t length) {
    const std::string from = "127.200.0." + std::to_string(1 + m_uploads.size() % 250);
    m_uploads.push_back({std::move(target), length, from, length - 1, false});
  }
  void addIdlePost(std::string target, std::string from) {
    m_uploads.push_back({std::move(target), 256, std::move(from), 0, true});
  }
  void setProbe(std::string path) { m_probePath = std::move(path); }

  void run(const std::string& statusFile, Clock::duration limit) {
    auto nextStatus = Clock::now();
    const auto end = Clock::now() + limit;
    while (!g_stop && Clock::now() < end) {
      const auto now = Clock::now();
      startDue(now);
      beat(now);
      pollOnce();
      if (now >= nextStatus && !statusFile.empty()) {
        writeStatus(statusFile);
        nextStatus = now + 1s;
      }
    }
    for (auto& [fd, conn] : m_conns) ::close(fd);
    if (!statusFile.empty()) writeStatus(statusFile);
  }

 private:
  // A non-blocking connection from the address to 127.0.0.1:port, or -1.
  int open(const std::string& from, uint16_t port, Kind kind, int owner) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
      ::close(fd);
      return -1;
    }
    auto& conn = m_conns[fd];
    conn.fd = fd;
    conn.kind = kind;
    conn.owner = owner;
    return fd;
  }

  void send(int fd, uint32_t type, const records::MsgRecord& record) {
    records::FrameHead head;
    head.type = type;
    auto it = m_conns.find(fd);
    if (it != m_conns.end()) records::EncodeFrame(head, &record, it->second.out);
  }

  void startDue(Clock::time_point now) {
    // At most a hundred new connections a round, so a start does not come as one burst.
    int started = 0;
    for (std::size_t i = 0; i < m_guests.size() && started < 100; ++i) {
      Guest& g = m_guests[i];
      if (g.role == Guest::Role::Filler && g.step >= fillSteps()) continue;
      if (g.state == Guest::State::Waiting && g.lobby < 0 && now >= g.retryAt) {
        g.lobby = open(g.from, m_login, Kind::Lobby, int(i));
        if (g.lobby < 0) {
          g.retryAt = now + 1s;
          continue;
        }
        MSG_NEGOTIATE_REQ negotiate;
        negotiate.name = wide(g.name);
        if (!g.machine.empty()) {
          // As Handshake's signIn names a machine.
          negotiate.mac = wide(g.machine);
          negotiate.params.push_back({u"harddrv", wide("disk-" + g.machine)});
        }
        send(g.lobby, E_MSG_NEGOTIATE_REQ, negotiate);
        g.state = Guest::State::Negotiating;
        ++started;
      } else if (g.state == Guest::State::SignedInNoRoom && g.roomId != 0 && now >= g.retryAt) {
        queryRoom(g);
      }
    }
    started = 0;
    for (std::size_t i = 0; i < m_uploads.size() && started < 200; ++i) {
      Upload& u = m_uploads[i];
      if (u.fd >= 0 || now < u.retryAt) continue;
      u.fd = open(u.from, m_http, Kind::Upload, int(i));
      if (u.fd < 0) {
        u.retryAt = now + 1s;
        continue;
      }
      ++started;
      const std::string head = "POST " + u.target +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(u.length) +
                               "\r\n\r\n";
      auto& out = m_conns[u.fd].out;
      out.assign(head.begin(), head.end());
      out.insert(out.end(), u.bodyBytes, 'u');
      u.sentOnce = true;
    }
    probe(now);
  }

  // One GET of the probed page a second; one not answered within 5 s fails.
  void probe(Clock::time_point now) {
    if (m_probePath.empty()) return;
    if (m_probe >= 0) {
      if (now - m_probeStarted < 5s) return;
      m_conns[m_probe].answer.clear();
      ended(m_probe);
      return;
    }
    if (now < m_nextProbe) return;
    m_nextProbe = now + 1s;
    m_probe = open("127.202.0.1", m_http, Kind::Probe, 0);
    if (m_probe < 0) {
      ++m_counters.pagesFailed;
      return;
    }
    m_probeStarted = now;
    const std::string get = "GET " + m_probePath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    m_conns[m_probe].out.assign(get.begin(), get.end());
  }

  void queryRoom(Guest& g) {
    MSG_KTV_QUERYROOMADDR_REQ req;
    req.roomId = g.roomId;
    send(g.lobby, E_MSG_KTV_QUERYROOMADDR_REQ, req);
    g.state = Guest::State::Querying;
  }

  void beat(Clock::time_point now) {
    for (Guest& g : m_guests) {
      const bool signedIn = g.state == Guest::State::InRoom || g.state == Guest::State::Entering ||
                            g.state == Guest::State::Querying || g.state == Guest::State::SignedInNoRoom;
      if (!signedIn || now < g.nextBeat) continue;
      send(g.lobby, E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{});
      if (g.state == Guest::State::InRoom) send(g.room, E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{});
      g.nextBeat = now + m_beat;
    }
  }

  void pollOnce() {
    // A descriptor closed in this round may come back at once as another
    // connection's: what poll said of the old one is not taken for the new.
    m_closedThisRound.clear();
    std::vector<pollfd> fds;
    fds.reserve(m_conns.size());
    for (const auto& [fd, conn] : m_conns)
      fds.push_back({fd, short(POLLIN | (conn.connecting || conn.sent < conn.out.size() ? POLLOUT : 0)), 0});
    if (::poll(fds.data(), fds.size(), 50) <= 0) return;
    for (const pollfd& p : fds) {
      if (p.revents == 0 || !m_conns.count(p.fd) || m_closedThisRound.count(p.fd)) continue;
      Conn& conn = m_conns[p.fd];
      if (conn.connecting && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) {
          ended(p.fd);
          continue;
        }
        conn.connecting = false;
      }
      if (!conn.connecting && (p.revents & POLLOUT) && !flush(conn)) {
        ended(p.fd);
        continue;
      }
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) read(p.fd);
    }
  }

  bool flush(Conn& conn) {
    while (conn.sent < conn.out.size()) {
      const ssize_t n = ::send(conn.fd, conn.out.data() + conn.sent, conn.out.size() - conn.sent, MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      conn.sent += std::size_t(n);
    }
    conn.out.clear();
    conn.sent = 0;
    return true;
  }

  void read(int fd) {
    uint8_t buffer[16384];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return ended(fd);
      if (n < 0) return;
      Conn& conn = m_conns[fd];
      if (conn.kind == Kind::Upload || conn.kind == Kind::Probe) {
        if (conn.answer.size() < 1000) conn.answer.append(reinterpret_cast<char*>(buffer), std::size_t(n));
        continue;
      }
      conn.in.append(buffer, std::size_t(n));
      records::DecodedFrame frame;
      records::WireStatus status;
      for (;;) {
        const auto next = conn.in.next(frame, status);
        if (next == records::FrameAssembler::Next::Error) return ended(fd);
        if (next == records::FrameAssembler::Next::NeedMore) break;
        if (!onFrame(fd, frame)) return;
      }
    }
  }

  // False when the connection was closed meanwhile.
  bool onFrame(int fd, const records::DecodedFrame& frame) {
    Conn& conn = m_conns[fd];
    Guest& g = m_guests[std::size_t(conn.owner)];
    const auto now = Clock::now();
    if (conn.kind == Kind::Lobby && frame.head.type == E_MSG_NEGOTIATE_RES) {
      const auto* res = dynamic_cast<const MSG_NEGOTIATE_RES*>(frame.record.get());
      MSG_LOGIN_REQ login;
      // A guesser's password is never the member's, but for the canaries;
      // a filler's never.
      if (g.role == Guest::Role::Guesser) ++m_guessesSent;
      const bool canary = g.role == Guest::Role::Guesser && m_canaryEvery > 0 && m_guessesSent % m_canaryEvery == 0;
      const std::string password = canary                           ? m_canaryPassword
                                   : g.role == Guest::Role::Guesser ? "guess" + std::to_string(m_counters.guesses)
                                   : g.role == Guest::Role::Filler  ? std::string("filler")
                                                                    : g.password;
      if (!res || !loginRequest(g.signin, *res, password, login)) {
        g.answered = true;
        ended(fd);
        return false;
      }
      send(fd, E_MSG_LOGIN_REQ, login);
      g.state = Guest::State::SigningIn;
    } else if (conn.kind == Kind::Lobby && frame.head.type == E_MSG_LOGIN_RES) {
      const auto* res = dynamic_cast<const MSG_LOGIN_RES*>(frame.record.get());
      g.answered = true;
      if (res) takeLoginAnswer(g.signin, *res);
      if (g.role == Guest::Role::Guesser) {
        // Counted, then tried again on a new connection after the interval.
        ++m_counters.guesses;
        if (g.signin.result == 0) ++m_counters.guessesSignedIn;
        if (g.signin.result == kBusy) ++m_counters.guessesBusy;
        if (g.signin.result == int32_t(0x800A0002)) ++m_counters.guessesWrong;
        ended(fd, m_guessInterval);
        return false;
      }
      if (g.role == Guest::Role::Filler) {
        // Whatever the answer, the next name or machine at once.
        ++m_counters.fills;
        if (++g.step < fillSteps()) fillerStep(g);
        ended(fd, 0s);
        return false;
      }
      if (g.role == Guest::Role::Member) ++(g.signin.result == 0 ? m_counters.memberSignIns : m_counters.memberRefused);
      if (g.signin.result == 0 && g.roomId == 0) {
        g.nextBeat = now + m_beat;
        g.state = Guest::State::SignedInNoRoom;
      } else if (g.signin.result == 0) {
        ++m_counters.signIns;
        g.nextBeat = now + m_beat;
        queryRoom(g);
      } else {
        // Refused: the connection is kept (it holds a place until the
        // service drops it), as a flood would keep it.
        if (g.signin.result == kBusy) ++m_counters.refusalsBusy;
        g.state = Guest::State::Busy;
      }
    } else if (conn.kind == Kind::Lobby && frame.head.type == E_MSG_KTV_QUERYROOMADDR_RES) {
      const auto* res = dynamic_cast<const MSG_KTV_QUERYROOMADDR_RES*>(frame.record.get());
      g.grant = res ? grantOf(*res) : RoomGrant{};
      if (g.grant.roomKey.empty() || (g.room = open(g.from, g.grant.server.port, Kind::Room, conn.owner)) < 0) {
        g.room = -1;
        g.state = Guest::State::SignedInNoRoom;
        g.retryAt = now + 1s;
      } else {
        send(g.room, E_MSG_KTV_LOGIN_REQ, roomLogin(g.signin, g.grant, g.roomId));
        g.state = Guest::State::Entering;
      }
    } else if (conn.kind == Kind::Room && frame.head.type == E_MSG_KTV_LOGIN_RES) {
      const auto* res = dynamic_cast<const MSG_KTV_LOGIN_RES*>(frame.record.get());
      if (res && res->result == 0) {
        ++m_counters.roomEntries;
        g.state = Guest::State::InRoom;
      } else {
        if (res && res->result == kBusy) ++m_counters.refusalsBusy;
        ended(fd);
        return false;
      }
    }
    return true;
  }

  // The connection is over (closed by the service, refused, or failed):
  // what held it starts again a second later.
  void ended(int fd, Clock::duration after = 1s) {
    auto it = m_conns.find(fd);
    if (it == m_conns.end()) return;
    const Kind kind = it->second.kind;
    const int owner = it->second.owner;
    const std::string answer = it->second.answer;
    ::close(fd);
    m_conns.erase(it);
    m_closedThisRound.insert(fd);
    const auto later = Clock::now() + after;
    if (kind == Kind::Probe) {
      m_probe = -1;
      ++(answer.rfind("HTTP/1.1 200", 0) == 0 ? m_counters.pagesAnswered : m_counters.pagesFailed);
      return;
    }
    if (kind != Kind::Lobby || (m_guests[std::size_t(owner)].role != Guest::Role::Guesser &&
                                m_guests[std::size_t(owner)].role != Guest::Role::Filler))
      ++m_counters.drops;
    if (kind == Kind::Upload) {
      Upload& u = m_uploads[std::size_t(owner)];
      u.fd = -1;
      // An idle POST comes again at once, as a flood would.
      u.retryAt = u.idle ? Clock::now() : later;
      // The status line and the start of the page's text ("HTTP/1.1 200 OK 参数错误").
      const std::size_t bodyAt = answer.find("\r\n\r\n");
      std::string line = answer.substr(0, answer.find('\r'));
      if (bodyAt != std::string::npos) line += " " + answer.substr(bodyAt + 4, 40);
      ++(u.idle ? m_counters.postAnswers
                : m_counters.uploadAnswers)[line.empty() ? std::string("closed without an answer") : line];
      return;
    }
    Guest& g = m_guests[std::size_t(owner)];
    if (kind == Kind::Room) {
      g.room = -1;
      if (g.lobby >= 0) {
        g.state = Guest::State::SignedInNoRoom;
        g.retryAt = later;
      }
      return;
    }
    g.answered = true;
    g.lobby = -1;
    if (g.room >= 0) {
      const int room = g.room;
      g.room = -1;
      ::close(room);
      m_conns.erase(room);
      m_closedThisRound.insert(room);
    }
    g.state = Guest::State::Waiting;
    g.retryAt = later;
  }

  void writeStatus(const std::string& file) {
    long open = 0, signedIn = 0, inRoom = 0, busy = 0, tried = 0, guests = 0, memberSignedIn = 0;
    bool filled = true;
    for (const Guest& g : m_guests) {
      if (g.role == Guest::Role::Filler) filled = filled && g.step >= fillSteps();
      if (g.role == Guest::Role::Member)
        memberSignedIn += g.state == Guest::State::SignedInNoRoom || g.state == Guest::State::InRoom;
      if (g.role != Guest::Role::Guest) continue;
      ++guests;
      open += g.lobby >= 0;
      signedIn += g.state == Guest::State::Querying || g.state == Guest::State::Entering ||
                  g.state == Guest::State::InRoom || g.state == Guest::State::SignedInNoRoom;
      inRoom += g.state == Guest::State::InRoom;
      busy += g.state == Guest::State::Busy;
      tried += g.answered;
    }
    long held = 0, postsHeld = 0;
    bool uploadsSent = true;
    for (const Upload& u : m_uploads) {
      const bool open =
          u.fd >= 0 && m_conns.count(u.fd) && !m_conns.at(u.fd).connecting && m_conns.at(u.fd).out.empty();
      if (open) ++(u.idle ? postsHeld : held);
      uploadsSent = uploadsSent && u.sentOnce;
    }
    const auto listed = [](const std::map<std::string, long>& counts) {
      std::string text;
      for (const auto& [line, count] : counts) text += (text.empty() ? "" : "; ") + line + " x" + std::to_string(count);
      return text;
    };
    const std::string answers = listed(m_counters.uploadAnswers);
    const std::string temporary = file + ".new";
    {
      std::ofstream out(temporary, std::ios::trunc);
      out << "guests=" << guests << "\nguests_open=" << open << "\nsigned_in=" << signedIn << "\nin_room=" << inRoom
          << "\nbusy=" << busy << "\ntried=" << tried << "\nconnections=" << m_conns.size()
          << "\nsign_ins=" << m_counters.signIns << "\nroom_entries=" << m_counters.roomEntries
          << "\nrefusals_busy=" << m_counters.refusalsBusy << "\ndrops=" << m_counters.drops
          << "\nuploads_held=" << held << "\nupload_answers=" << answers << "\nposts_held=" << postsHeld
          << "\npost_answers=" << listed(m_counters.postAnswers) << "\npages_answered=" << m_counters.pagesAnswered
          << "\npages_failed=" << m_counters.pagesFailed << "\nmember_signed_in=" << memberSignedIn
          << "\nmember_sign_ins=" << m_counters.memberSignIns << "\nmember_refused=" << m_counters.memberRefused
          << "\nguesses=" << m_counters.guesses << "\nguesses_wrong=" << m_counters.guessesWrong
          << "\nguesses_busy=" << m_counters.guessesBusy << "\nguesses_signed_in=" << m_counters.guessesSignedIn
          << "\naccounts_registered=" << m_accountsRegistered << "\nfills=" << m_counters.fills
          << "\nfilled=" << (filled ? 1 : 0) << "\nsettled=" << (tried == guests && uploadsSent ? 1 : 0) << "\n";
    }
    std::rename(temporary.c_str(), file.c_str());
  }

  uint16_t m_login, m_http;
  Clock::duration m_beat;
  std::vector<Guest> m_guests;
  std::vector<Upload> m_uploads;
  std::map<int, Conn> m_conns;
  std::set<int> m_closedThisRound;
  Counters m_counters;
  std::string m_probePath;
  int m_probe = -1;
  Clock::time_point m_probeStarted{}, m_nextProbe{};
  Clock::duration m_guessInterval = 100ms;
  std::string m_canaryPassword;
  long m_canaryEvery = 0;
  long m_guessesSent = 0;
  std::vector<std::string> m_fillNames, m_fillMachines;
  long m_accountsRegistered = 0;
};

// A blocking connection from 127.0.0.1, for the one-shot friend requests.
class BlockingClient {
 public:
  explicit BlockingClient(uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~BlockingClient() {
    if (m_fd >= 0) ::close(m_fd);
  }
  BlockingClient(const BlockingClient&) = delete;
  BlockingClient& operator=(const BlockingClient&) = delete;

  bool send(uint32_t type, const records::MsgRecord& record) {
    records::FrameHead head;
    head.type = type;
    std::vector<uint8_t> bytes;
    if (m_fd < 0 || !records::EncodeFrame(head, &record, bytes).ok()) return false;
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += std::size_t(n);
    }
    return true;
  }
  // The next whole frame within 5 s; false when the connection ended first.
  bool next(records::DecodedFrame& frame) {
    for (;;) {
      records::WireStatus status;
      const auto got = m_in.next(frame, status);
      if (got == records::FrameAssembler::Next::Frame) return true;
      if (got == records::FrameAssembler::Next::Error || m_fd < 0) return false;
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      uint8_t buffer[8192];
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      m_in.append(buffer, std::size_t(n));
    }
  }
  using Answer = RecordAnswer;
  Answer ask(uint32_t type, const records::MsgRecord& record, uint64_t = 0) {
    Answer answer;
    records::DecodedFrame frame;
    if (!send(type, record)) return answer;
    while (next(frame))
      if (frame.head.type == type + 1) {
        answer.record = std::move(frame.record);
        break;
      }
    return answer;
  }

 private:
  int m_fd = -1;
  records::FrameAssembler m_in{1 << 20};
};

// The member signs in and sends `count` friend requests to the target at
// once, then reads their answers: how many came, and how many were "system
// busy"; nothing when the sign-in failed.
struct Befriended {
  long answered = 0, busy = 0;
  bool signedIn = false;
};
Befriended befriend(uint16_t login, const std::string& name, const std::string& password, int64_t target, long count,
                    bool withdraw) {
  Befriended out;
  BlockingClient client(login);
  if (signIn(client, name, password).result != 0) return out;
  out.signedIn = true;
  MSG_CONTACT_ADD_REQ add;
  add.targetId = target;
  MSG_CONTACT_REMOVE_REQ removal;
  removal.contactId = target;
  for (long i = 0; i < count; ++i)
    if (!client.send(E_MSG_CONTACT_ADD_REQ, add) || (withdraw && !client.send(E_MSG_CONTACT_REMOVE_REQ, removal)))
      break;
  records::DecodedFrame frame;
  long removals = 0;
  while ((out.answered < count || (withdraw && removals < count)) && client.next(frame)) {
    if (frame.head.type == E_MSG_CONTACT_REMOVE_RES) ++removals;
    if (frame.head.type != E_MSG_CONTACT_ADD_RES) continue;
    ++out.answered;
    if (frame.head.result == kBusy) ++out.busy;
  }
  return out;
}

// Registers the account through the registration page from the address;
// whether the page answered "ok".
bool registered(uint16_t http, const std::string& from, const std::string& name, const std::string& password) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(http);
  inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  std::string answer;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
    const std::string body = "name=" + name + "&pwd=" + password;
    const std::string request =
        "POST /register/create.aspx HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
      char buffer[4096];
      ssize_t n;
      while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, std::size_t(n));
    }
  }
  ::close(fd);
  return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.size() >= 2 && answer.substr(answer.size() - 2) == "ok";
}

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "service-load: " << problem
            << "\nusage: service-load --login-port P [--guests N] [--per-network K] [--rooms 2001,2002]"
               " [--heartbeat-seconds S] [--http-port P] [--hold-upload PATH:LENGTH]... [--hold-posts PATH:COUNT]"
               " [--posts-per-network K] [--probe-page PATH]"
               " [--member NAME:PASSWORD --sessions N [--member-networks K] [--member-from ADDRESS]]"
               " [--accounts PREFIX:PASSWORD:COUNT [--account-networks K] [--account-wide W]]"
               " [--guess NAME [--guess-networks K] [--guess-from ADDRESS] [--guess-interval-ms M]]"
               " [--befriend NAME:PASSWORD:TARGET_ID [--requests N] [--withdraw]] [--seconds T] [--status FILE]\n";
  std::exit(2);
}

// A source address the program may bind: one of 127.0.0.0/8.
std::string loopbackAddress(const std::string& text, const char* what) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1 || text.rfind("127.", 0) != 0)
    usage(std::string("bad ") + what + " (127.0.0.0/8 only): " + text);
  return text;
}

long number(const std::string& text, const char* what, long least, long most) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < least || value > most) usage(std::string("bad ") + what + ": " + text);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  long login = 0, http = 0, guests = 0, perNetwork = 4, beat = 10;
  std::vector<int> rooms{2001};
  std::vector<std::pair<std::string, std::size_t>> uploads;
  std::string status, postTarget, probePage, member, memberPassword, memberFrom, guess, guessFrom;
  long posts = 0, postsPerNetwork = 25;
  std::string befriendName, befriendPassword;
  long befriendTarget = 0, befriendRequests = 300;
  bool befriendWithdraw = false;
  long sessions = 0, memberNetworks = 48, guessNetworks = 200, guessInterval = 100, seconds = 24 * 3600;
  long guessMachines = 0, canaryEvery = 0, fillNetworks = 0, fillMachines = 0;
  std::string canaryPassword;
  std::vector<std::string> fillNames;
  std::string accountPrefix, accountPassword;
  long accounts = 0, accountNetworks = 42, accountWide = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--withdraw") {  // the one option without a value
      befriendWithdraw = true;
      continue;
    }
    if (i + 1 >= argc) usage("no value after " + option);
    const std::string value = argv[++i];
    if (option == "--login-port")
      login = number(value, "port", 1, 65535);
    else if (option == "--http-port")
      http = number(value, "port", 1, 65535);
    else if (option == "--guests")
      guests = number(value, "guest count", 0, 20000);
    else if (option == "--per-network")
      perNetwork = number(value, "guests per network", 1, 250);
    else if (option == "--heartbeat-seconds")
      beat = number(value, "heartbeat", 1, 3600);
    else if (option == "--status")
      status = value;
    else if (option == "--member") {
      const std::size_t colon = value.find(':');
      if (colon == std::string::npos || colon == 0) usage("bad member: " + value);
      member = value.substr(0, colon);
      memberPassword = value.substr(colon + 1);
    } else if (option == "--sessions")
      sessions = number(value, "session count", 0, 20000);
    else if (option == "--member-networks")
      memberNetworks = number(value, "member networks", 1, 256 * 100);
    else if (option == "--member-from")
      memberFrom = loopbackAddress(value, "member address");
    else if (option == "--guess-from")
      guessFrom = loopbackAddress(value, "guess address");
    else if (option == "--accounts") {
      const std::size_t first = value.find(':'), last = value.rfind(':');
      if (first == std::string::npos || first == 0 || last == first) usage("bad accounts: " + value);
      accountPrefix = value.substr(0, first);
      accountPassword = value.substr(first + 1, last - first - 1);
      accounts = number(value.substr(last + 1), "account count", 1, 2000);
    } else if (option == "--account-networks")
      accountNetworks = number(value, "account networks", 1, 80 * 256);
    else if (option == "--account-wide")
      accountWide = number(value, "account wide networks", 1, 80);
    else if (option == "--guess")
      guess = value;
    else if (option == "--guess-networks")
      guessNetworks = number(value, "guess networks", 1, 256 * 100);
    else if (option == "--guess-interval-ms")
      guessInterval = number(value, "guess interval", 1, 60000);
    else if (option == "--guess-machines")
      guessMachines = number(value, "guess machines", 1, 100);
    else if (option == "--guess-canary") {
      const std::size_t colon = value.rfind(':');
      if (colon == std::string::npos || colon == 0) usage("bad canary: " + value);
      canaryPassword = value.substr(0, colon);
      canaryEvery = number(value.substr(colon + 1), "canary interval", 1, 1000000);
    } else if (option == "--fill-guard") {
      const std::size_t first = value.find(':'), last = value.rfind(':');
      if (first == std::string::npos || first == 0 || last == first) usage("bad guard fill: " + value);
      for (std::size_t at = 0; at < first;) {
        const std::size_t comma = std::min(value.find(',', at), first);
        if (comma > at) fillNames.push_back(value.substr(at, comma - at));
        at = comma + 1;
      }
      fillNetworks = number(value.substr(first + 1, last - first - 1), "fill networks", 1, 256 * 40);
      fillMachines = number(value.substr(last + 1), "fill machines", 1, 100);
    } else if (option == "--befriend") {
      const std::size_t first = value.find(':'), last = value.rfind(':');
      if (first == std::string::npos || first == 0 || last == first) usage("bad friend requests: " + value);
      befriendName = value.substr(0, first);
      befriendPassword = value.substr(first + 1, last - first - 1);
      befriendTarget = number(value.substr(last + 1), "friend request target", 1, 0x7fffffff);
    } else if (option == "--requests")
      befriendRequests = number(value, "request count", 1, 100000);
    else if (option == "--seconds")
      seconds = number(value, "seconds", 1, 24 * 3600);
    else if (option == "--rooms") {
      rooms.clear();
      for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        rooms.push_back(int(number(value.substr(at, comma - at), "room", 1, 0x7fffffff)));
        at = comma + 1;
      }
    } else if (option == "--hold-upload") {
      const std::size_t colon = value.rfind(':');
      if (colon == std::string::npos || value.empty() || value[0] != '/') usage("bad upload: " + value);
      uploads.emplace_back(value.substr(0, colon),
                           std::size_t(number(value.substr(colon + 1), "upload length", 2, 64 << 20)));
    } else if (option == "--hold-posts") {
      const std::size_t colon = value.rfind(':');
      if (colon == std::string::npos || value.empty() || value[0] != '/') usage("bad idle posts: " + value);
      postTarget = value.substr(0, colon);
      posts = number(value.substr(colon + 1), "idle post count", 1, 20000);
    } else if (option == "--posts-per-network") {
      postsPerNetwork = number(value, "idle posts per network", 1, 250);
    } else if (option == "--probe-page") {
      if (value.empty() || value[0] != '/') usage("bad page: " + value);
      probePage = value;
    } else
      usage("unknown option " + option);
  }
  if ((guests > 0 || !member.empty() || !guess.empty() || fillNetworks > 0 || !befriendName.empty()) && login == 0)
    usage("sign-ins need --login-port");
  if (!member.empty() && sessions == 0) usage("--member needs --sessions");
  if (accounts > 0 && (login == 0 || http == 0)) usage("--accounts needs --login-port and --http-port");
  if ((!uploads.empty() || posts > 0 || !probePage.empty()) && http == 0)
    usage("uploads, idle posts and the page probe need --http-port");

  // Every guest holds two connections; the soft limit of descriptors goes
  // as high as the hard one allows.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  std::signal(SIGPIPE, SIG_IGN);

  if (!befriendName.empty()) {
    const Befriended sent =
        befriend(uint16_t(login), befriendName, befriendPassword, befriendTarget, befriendRequests, befriendWithdraw);
    if (!status.empty()) {
      std::ofstream(status + ".partial") << "befriend_signed_in=" << (sent.signedIn ? 1 : 0)
                                         << "\nbefriend_answered=" << sent.answered << "\nbefriend_busy=" << sent.busy
                                         << "\n";
      std::rename((status + ".partial").c_str(), status.c_str());
    }
    if (guests == 0 && member.empty() && guess.empty() && fillNetworks == 0 && uploads.empty() && posts == 0 &&
        probePage.empty())
      return sent.signedIn && sent.answered == befriendRequests ? 0 : 1;
  }

  Load load{uint16_t(login), uint16_t(http), int(beat)};
  for (long i = 0; i < guests; ++i) {
    const long network = i / perNetwork;
    // 127.1.0.0/24 onwards: never the client's own 127.0.0.0/24.
    const std::string from = "127." + std::to_string(1 + network / 256) + "." + std::to_string(network % 256) + "." +
                             std::to_string(1 + i % perNetwork);
    load.addGuest(from, rooms[std::size_t(i) % rooms.size()]);
  }
  for (const auto& [target, length] : uploads) load.addUpload(target, length);
  for (long i = 0; i < posts; ++i) {
    // 127.201.0.0/24 onwards, postsPerNetwork a network.
    const long network = i / postsPerNetwork;
    load.addIdlePost(postTarget, "127." + std::to_string(201 + network / 256) + "." + std::to_string(network % 256) +
                                     "." + std::to_string(1 + i % postsPerNetwork));
  }
  if (!probePage.empty()) load.setProbe(probePage);
  // The member's sessions from 127.150.0.0/16, the guessers from
  // 127.160.0.0/16: networks of their own, never the client's.
  auto network = [](int base, long n) {
    return "127." + std::to_string(base + n / 256) + "." + std::to_string(n % 256) + ".";
  };
  for (long i = 0; i < sessions; ++i)
    load.addGuest(memberFrom.empty() ? network(150, i % memberNetworks) + std::to_string(1 + i / memberNetworks % 250)
                                     : memberFrom,
                  0, Guest::Role::Member, member, memberPassword);
  // The accounts: registered twenty a network, then four sessions each.
  long accountsRegistered = 0;
  for (long i = 0; i < accounts && !g_stop; ++i)
    if (registered(uint16_t(http), network(110, i / 20 * 256) + "1", accountPrefix + std::to_string(i + 1),
                   accountPassword))
      ++accountsRegistered;
  if (!status.empty() && accounts > 0) {
    std::ofstream(status + ".partial") << "accounts_registered=" << accountsRegistered << "\n";
    std::rename((status + ".partial").c_str(), status.c_str());
  }
  // Network n of the sign-ins: a /24 of wide network n % W (of its own when
  // there are as many wide networks as networks).
  const long wides = accountWide > 0 ? accountWide : accountNetworks;
  for (long i = 0; i < accounts * 4; ++i) {
    const long n = i % accountNetworks;
    load.addGuest(network(120, n % wides * 256 + n / wides % 256) + std::to_string(1 + i / accountNetworks % 250), 0,
                  Guest::Role::Member, accountPrefix + std::to_string(i / 4 + 1), accountPassword);
  }
  load.setAccountsRegistered(accountsRegistered);
  if (!guess.empty())
    for (long n = 0; n < guessNetworks; ++n)
      for (long m = 0; m < std::max(1L, guessMachines); ++m) {
        load.addGuest(guessFrom.empty() ? network(160, n) + "1" : guessFrom, 0, Guest::Role::Guesser, guess);
        if (guessMachines > 0) load.lastGuest().machine = "guesser-" + std::to_string(m);
      }
  load.setGuessInterval(std::chrono::milliseconds(guessInterval));
  if (canaryEvery > 0) load.setGuessCanary(canaryPassword, canaryEvery);
  // The fillers from 127.60.0.0/16 on: networks of their own too.
  if (fillNetworks > 0) {
    std::vector<std::string> machines;
    for (long m = 0; m < fillMachines; ++m) machines.push_back("filler-" + std::to_string(m));
    load.setFill(fillNames, machines);
    for (long n = 0; n < fillNetworks; ++n) {
      load.addGuest(network(60, n) + "1", 0, Guest::Role::Filler);
      load.fillerStep(load.lastGuest());
    }
  }
  load.run(status, std::chrono::seconds(seconds));
  return 0;
}
