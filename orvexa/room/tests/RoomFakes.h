// Recording fakes of the room logic's ports: every call becomes one line of
// text in a shared journal, so tests check what each pane was told and in
// which order.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <platform/unicode.h>

#include "room/RoomCore.h"

namespace roomtest {

// Stands in for everything a RoomCore talks to, so a test can drive it without a window or a
// server. FakeRoom wires one fake per port to a single core; server messages go in through
// Deliver, DeliverRecord or Event, and the effects come back as journal lines. Some fakes also
// keep state beside the journal: members shown, records sent, timers set, messages posted. Clock,
// network and settings are plain fields a test sets. Timers never fire and posted messages are
// only stored, so a test has to make the follow-up call itself. Wide text passes through Utf8,
// which lets expectations be ordinary UTF-8 literals.
inline std::string Utf8(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) {
    // Each wchar_t is taken as one whole code point; surrogate pairs are not joined, so this
    // relies on a 32-bit wchar_t for characters above U+FFFF.
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      // Three-byte form, which the Chinese texts use: U+661F gives 0xE0|6 = E6, 0x80|0x18 = 98 and
      // 0x80|0x1F = 9F.
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// The lines stand in call order across all fakes that share the journal, which is what makes order
// checks between different panes possible. Each method takes the lock itself, and the mutex is not
// recursive, so none of them may call another while holding it.
struct Journal {
  std::mutex lock;
  std::vector<std::string> lines;
  void Add(const std::string& line) {
    std::lock_guard g(lock);
    lines.push_back(line);
  }
  // Hands over the lines and leaves the journal empty, so later Has, With and IndexOf calls see
  // only what happened after this point.
  std::vector<std::string> Take() {
    std::lock_guard g(lock);
    return std::exchange(lines, {});
  }
  // Lines that start with the prefix.
  std::vector<std::string> With(const std::string& prefix) {
    // The match is on text, not on whole fields: "members.add:2000" also finds
    // "members.add:20001", while "members.addusers:3" is not found by "members.add:" because the
    // colon differs.
    std::lock_guard g(lock);
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // Unlike With and IndexOf, this matches anywhere in a line, so a piece of a message is enough
  // and the line's leading tag can be left out.
  bool Has(const std::string& needle) {
    std::lock_guard g(lock);
    for (const auto& l : lines)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }
  // Position of the first line with the prefix, or -1. Comparing two positions proves an order,
  // but check for -1 first: a missing line would otherwise count as earlier than any other.
  // Positions start again at 0 after Take.
  int IndexOf(const std::string& prefix) {
    std::lock_guard g(lock);
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  }
};

// Line formats here are what the tests match, so changing a tag or the order of its fields breaks
// expectations elsewhere. The integer arguments come before the text, because the text may itself
// contain colons.
struct FakePanes : room::IRoomPanes {
  explicit FakePanes(Journal& j) : j(j) {}
  Journal& j;
  void AppendPublic(const std::wstring& html, int t) override {
    j.Add("public:" + std::to_string(t) + ":" + Utf8(html));
  }
  void AppendBottom(const std::wstring& html, int t) override {
    j.Add("bottom:" + std::to_string(t) + ":" + Utf8(html));
  }
  void AddChatLine(const std::wstring& html, int t, int p) override {
    j.Add("chatline:" + std::to_string(t) + ":" + std::to_string(p) + ":" + Utf8(html));
  }
  void AddSystemMessage(const std::wstring& html) override { j.Add("sysmsg:" + Utf8(html)); }
  void AddSystemTip(const std::wstring& text, const std::wstring& colour) override {
    j.Add("tip:" + Utf8(colour) + ":" + Utf8(text));
  }
  void AddRoomNoticeList(const std::vector<std::wstring>& notices, int t) override {
    std::string all;
    // Each notice brings its own leading colon: two notices a and b with t = 1 give
    // "notices:1:a:b", and an empty list gives just "notices:1".
    for (const auto& n : notices) all += ":" + Utf8(n);
    j.Add("notices:" + std::to_string(t) + all);
  }
  void SetChatPlaceholder(const std::wstring& text) override { j.Add("placeholder:" + Utf8(text)); }
  void ShowPerformanceMic(bool show) override { j.Add(std::string("perfmic:") + (show ? "1" : "0")); }
  void HideLuckyStrip() override { j.Add("hidestrip"); }
  // Only the kind is recorded; the tip's text is dropped, so a test can't check it here.
  void SetLayoutTip(int kind, const std::wstring&) override { j.Add("layouttip:" + std::to_string(kind)); }
};

// Keeps the list a real panel would show, keyed by user id, next to the journal lines. The journal
// tells which call was made, the map what the list holds after all of them.
struct FakeMembers : room::NoMemberPanel {
  explicit FakeMembers(Journal& j) : j(j) {}
  Journal& j;
  std::map<std::int64_t, TUserData> shown;
  void SetUsers(const std::vector<TUserData>& users) override {
    shown.clear();
    for (const auto& u : users) shown[u.userId] = u;
    // Counts the records passed in, not the rows kept: three records of which two share an id log
    // 3 but leave 2 entries in the map, the later one winning.
    j.Add("members.set:" + std::to_string(users.size()));
  }
  void AddUsers(const std::vector<TUserData>& users) override {
    for (const auto& u : users) shown[u.userId] = u;
    j.Add("members.addusers:" + std::to_string(users.size()));
  }
  void AddUser(const TUserData& u) override {
    shown[u.userId] = u;
    j.Add("members.add:" + std::to_string(u.userId));
  }
  void AddOrUpdateUser(const TUserData& u) override {
    shown[u.userId] = u;
    // The two marks are part of the line so that a change of title or VIP mark shows up in the
    // journal, for example "members.update:7:mark2:vip0".
    j.Add("members.update:" + std::to_string(u.userId) + ":mark" + std::to_string(u.titleMark) + ":vip" +
          std::to_string(u.roomVipMark));
  }
  void RemoveUser(std::int64_t id) override {
    // Erasing an id that isn't listed does nothing to the map, yet the call is still journalled.
    shown.erase(id);
    j.Add("members.remove:" + std::to_string(id));
  }
  void ClearUsers() override {
    shown.clear();
    j.Add("members.clear");
  }
  void SetTitlePicture(std::int64_t id, const std::wstring& path, const std::wstring&) override {
    j.Add("members.title:" + std::to_string(id) + ":" + Utf8(path));
  }
  void RemoveTitlePicture(std::int64_t id) override { j.Add("members.untitle:" + std::to_string(id)); }
};

struct FakeHost : room::IRoomHost {
  explicit FakeHost(Journal& j) : j(j) {}
  Journal& j;
  void Command(const wchar_t* c, std::intptr_t v) override { j.Add("host:" + Utf8(c) + ":" + std::to_string(v)); }
  void NotifyMainWindow(int l) override { j.Add("mainwindow:" + std::to_string(l)); }
  void ShowPromptBox(const std::wstring& text, const std::wstring& link, const std::wstring&) override {
    // The link follows a "|" only when there is one, so a prompt without a link ends with its
    // text. The third argument is not recorded.
    j.Add("prompt:" + Utf8(text) + (link.empty() ? "" : "|" + Utf8(link)));
  }
  void Reconnect() override { j.Add("reconnect"); }
  void AddTabItem(const std::wstring& text) override { j.Add("tab:" + Utf8(text)); }
  void PostCommand(unsigned id) override { j.Add("command:" + std::to_string(id)); }
};

// Sending succeeds whatever the connected flag says; the flag only answers HasTransport. Close is
// journalled and leaves the flag alone, so a test that wants the transport gone clears it.
struct FakeTransport : room::NoRoomTransport {
  explicit FakeTransport(Journal& j) : j(j) {}
  Journal& j;
  bool connected = true;
  std::vector<std::unique_ptr<records::MsgRecord>> sent;
  bool HasTransport() const override { return connected; }
  int Send(std::uint32_t type, const records::MsgRecord& body, bool loginHeader) override {
    j.Add("send:" + std::to_string(type) + (loginHeader ? ":header" : ""));
    // The body belongs to the caller and may be gone after the call, so a copy is kept for Last to
    // look at.
    sent.push_back(body.clone());
    return 0;
  }
  void Close() override { j.Add("transport.close"); }
  template <class T>
  const T* Last() const {
    // Searches from the newest record back, so a resend of the same type hides the earlier one.
    // The pointer belongs to the sent list and stays good until that entry is removed; null means
    // no record of that type was sent.
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (auto* r = dynamic_cast<const T*>(it->get())) return r;
    return nullptr;
  }
};

// Holds the timers now set, id to period. Setting an id again replaces its period, as one id is
// one timer. To let one elapse, a test calls the core's OnTimer with the id.
struct FakeTimers : room::IRoomTimers {
  explicit FakeTimers(Journal& j) : j(j) {}
  Journal& j;
  std::map<unsigned, unsigned> running;
  void SetTimer(unsigned id, unsigned ms) override {
    running[id] = ms;
    j.Add("settimer:" + std::to_string(id) + ":" + std::to_string(ms));
  }
  void KillTimer(unsigned id) override {
    running.erase(id);
    j.Add("killtimer:" + std::to_string(id));
  }
};

// Has its own lock and stays out of the journal, because the heartbeat watchdog posts from its
// background thread and its lines would otherwise mix with the window thread's at random places.
struct FakePoster : room::IRoomPoster {
  std::mutex lock;
  std::vector<std::tuple<unsigned, std::uintptr_t, std::intptr_t>> posted;
  bool Post(unsigned m, std::uintptr_t w, std::intptr_t l) override {
    std::lock_guard g(lock);
    posted.emplace_back(m, w, l);
    return true;
  }
  std::vector<std::tuple<unsigned, std::uintptr_t, std::intptr_t>> Take() {
    std::lock_guard g(lock);
    return std::exchange(posted, {});
  }
};

// The tick is atomic because the watchdog thread may read it while a test moves it. Starting at
// 1,000,000 lets a test put the last answer up to 1,000 s in the past without the unsigned value
// wrapping. Neither clock advances unless the test changes it.
struct FakeClock : room::IClock {
  std::atomic<std::uint64_t> now{1'000'000};
  std::int64_t wall = 1'700'000'000;
  std::uint64_t NowMs() const override { return now.load(); }
  std::int64_t WallSeconds() const override { return wall; }
};

struct FakeNetwork : room::INetworkProbe {
  // Atomic for the same reason as the clock's tick: the watchdog asks from its own thread.
  std::atomic<bool> alive{true};
  bool IsNetworkAlive() const override { return alive.load(); }
};

struct FakeSettings : room::IRoomSettingsView {
  bool comeInBlocked = false;
  bool ChatComeInBlocked() const override { return comeInBlocked; }
  bool twoWindows = true;
  bool TwoWindowMode() const override { return twoWindows; }
};

// Handlers that record what reached them.
struct FakeChat : room::NoChatHandler {
  explicit FakeChat(Journal& j) : j(j) {}
  Journal& j;
  std::map<int, std::wstring> enterLines;  // star id -> line
  std::map<int, std::wstring> kindLines;   // star id 0: kind (the display level) -> line
  std::vector<std::string> tipCalls;       // "enter:<star id>:<kind>", "here:<star id>:<kind>"
  void OnServerMessage(std::uint32_t type, const RvComEnvelope&) override { j.Add("chat:" + std::to_string(type)); }
  std::wstring BuildEnterLine(const TUserData&, int id, int kind, bool, const std::wstring&,
                              const std::wstring&) override {
    tipCalls.push_back("enter:" + std::to_string(id) + ":" + std::to_string(kind));
    // Star id 0 means there is no star line to look up, so the kind chooses the text: id 0 with
    // kind 300 reads kindLines[300], id 7 with kind 300 reads enterLines[7]. A key the test did
    // not fill gives an empty line.
    const auto& lines = id == 0 ? kindLines : enterLines;
    const auto it = lines.find(id == 0 ? kind : id);
    return it == lines.end() ? std::wstring() : it->second;
  }
  std::wstring BuildAlreadyHereLine(const TUserData&, int id, int kind) override {
    tipCalls.push_back("here:" + std::to_string(id) + ":" + std::to_string(kind));
    return {};
  }
  void SendWelcomeText(std::int64_t id) override { j.Add("welcome:" + std::to_string(id)); }
  void OnUserLeft(std::int64_t id) override { j.Add("chat.left:" + std::to_string(id)); }
  void OnUserEntered(const TUserData& user) override { entered.push_back(user.userId); }
  // Filled by OnUserEntered in order of arrival; these calls leave no journal line.
  std::vector<std::int64_t> entered;
};

struct FakeMedia : room::IMediaHandler {
  explicit FakeMedia(Journal& j) : j(j) {}
  Journal& j;
  void OnServerMessage(std::uint32_t type, const RvComEnvelope&) override { j.Add("media:" + std::to_string(type)); }
  void OnTimer(unsigned id) override { j.Add("media.timer:" + std::to_string(id)); }
  void OnConnectionClosed() override { j.Add("media.closed"); }
  void OnUserLeft(std::int64_t id) override { j.Add("media.left:" + std::to_string(id)); }
};

struct FakeFeatures : room::IFeatureHandler {
  explicit FakeFeatures(Journal& j) : j(j) {}
  Journal& j;
  void OnServerMessage(std::uint32_t type, const RvComEnvelope&) override { j.Add("feature:" + std::to_string(type)); }
  void OnTimer(unsigned id) override { j.Add("feature.timer:" + std::to_string(id)); }
  void ApplyStampInfo(const IE_USER&) override {}
  void RemoveUserStamp(std::int64_t id) override { j.Add("feature.unstamp:" + std::to_string(id)); }
  void OnUserLeft(std::int64_t id) override { j.Add("feature.left:" + std::to_string(id)); }
  void OnChangeNotice(const std::wstring& key, const std::wstring&, bool live) override {
    // The suffix tells a notice that came in live from one that was replayed; the notice's text is
    // not recorded, only its key.
    j.Add("feature.notice:" + Utf8(key) + (live ? ":live" : ":replay"));
  }
};

// A room with every port faked.
struct FakeRoom {
  // Must stay the first member: the fakes below are constructed with a reference to it, and it has
  // to outlive them.
  Journal j;
  FakePanes panes{j};
  FakeMembers members{j};
  FakeHost host{j};
  FakeTransport transport{j};
  FakeTimers timers{j};
  FakePoster poster;
  FakeClock clock;
  FakeNetwork network;
  FakeSettings settings;
  FakeChat chat{j};
  FakeMedia media{j};
  FakeFeatures features{j};
  // Declared after the fakes because it holds pointers to them; they must exist before it is made
  // and until it is gone.
  std::unique_ptr<room::RoomCore> core;

  FakeRoom() {
    room::RoomPorts p;
    p.panes = &panes;
    p.members = &members;
    p.host = &host;
    p.transport = &transport;
    p.timers = &timers;
    p.poster = &poster;
    p.clock = &clock;
    p.network = &network;
    p.settings = &settings;
    p.chat = &chat;
    p.media = &media;
    p.features = &features;
    core = std::make_unique<room::RoomCore>(p);
    core->SetDeviceProbes([] { return true; }, [] { return false; });
    core->SetClientVersionText(L"3.1.0.7");
    core->SetLobbyRoomId(5001);
  }
  // Frees the core while every fake it may still call is alive, whatever order the members are
  // declared in.
  ~FakeRoom() { core.reset(); }

  // Builds the envelope a session would deliver and calls the core directly, so every effect on
  // the calling thread is in the journal on return. The type goes in twice, in the envelope and
  // added to WM_RVCOM_MSG, and the two must agree. The record's ownership passes to the core.
  void Deliver(std::uint32_t type, std::unique_ptr<records::MsgRecord> record, int result = 0, bool event = false) {
    auto env = std::make_unique<RvComEnvelope>();
    env->type = type;
    env->result = result;
    env->event = event;
    env->record = std::move(record);
    core->OnServerMessage(WM_RVCOM_MSG + type, std::move(env));
  }
  template <class T>
  void DeliverRecord(const T& record, int result = 0) {
    // Copies the record, so one prepared record can be changed and delivered several times; the
    // type comes from the record class and can't be mistaken.
    Deliver(T::MSG_TYPE, std::make_unique<T>(record), result);
  }
  // Events carry no record, so whatever handles them must work from the code alone.
  void Event(std::uint32_t code) { Deliver(code, nullptr, 0, true); }
};

inline IE_USER Member(std::int64_t id, const std::u16string& nick, std::int32_t lobbyCode = 100,
                      std::uint32_t roomCode = 100) {
  IE_USER u;
  u.userId = id;
  u.nickname = nick;
  u.levelCode = lobbyCode;
  u.roomLevelCode = roomCode;
  u.avatar = 3;
  return u;
}

inline TUserData OwnUser(std::int64_t id) {
  TUserData own;
  own.userId = id;
  own.idText = UserIdToText(id);
  own.nickname = L"me";
  own.visible = 1;
  own.avatar = 4;
  return own;
}

}  // namespace roomtest
