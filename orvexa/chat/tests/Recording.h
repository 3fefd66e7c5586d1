// A recording room and recording panes for the chat's headless tests.
#pragma once

#include <map>
#include <vector>

#include <platform/codepage.h>
#include <platform/messages.h>
#include <platform/unicode.h>
#include <records/Records.h>

#include "chat/ChatController.h"
#include "chat/PaneModels.h"

namespace chat_test {

// Fakes of three interfaces the chat talks through: the room, an html pane and the set of panels.
// A test sets public fields to choose what the getters answer, runs chat code against the fakes,
// then reads the vectors and counters that the calls filled. No speaking rule is applied here, so
// a refusal or a masked text comes from the code under test. A sent record is copied with its type
// and cookie, and html lines land in the list of the pane or panel that received them.
struct Sent {
  UINT type;
  MSG_KTV_MESSEGE_REQ record;
  std::uint64_t cookie;
};

// The getters read the fields at the moment of the call, so a test may change a field between two
// sends without building a new room.
class RecordingRoom : public chat::IChatRoom {
 public:
  // std::map keeps its nodes in place, so pointers from FindUser and OwnUser survive later
  // additions and end when that id is erased.
  std::map<std::int64_t, TUserData> users;
  std::int64_t ownId = 0;
  chat::ChatSettings settings;
  chat::RoomSpeakRules rules;
  chat::KeywordData keywords;
  // While false, Keywords() returns null, which differs from an empty table; filling keywords
  // alone has no effect.
  bool haveKeywords = false;
  std::map<CString, CString> site;
  bool connected = true;
  bool shown = true;
  bool whisper = false;
  // The tests use -1 for everybody, -2 for a chosen member who has left, and otherwise a member
  // id.
  std::int64_t target = -1;
  bool toolbar = true;
  CString autoReply, welcome;
  std::vector<Sent> sent;
  std::vector<std::int64_t> removed, blocked;
  int flashes = 0;
  int hornSounds = 0;
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> posts;
  std::int64_t roomId = 5001;
  CString mayor, madam;
  std::map<std::int64_t, CString> memberIcons, stamps;
  LOGFONTW font{};
  COLORREF colour = 0;

  // Room and lobby level get the same value; a test that needs them apart edits the record through
  // the returned reference. Adding an id again replaces the whole record.
  TUserData& Add(std::int64_t id, const wchar_t* nick, int roomLevelIndex = 5) {
    TUserData u;
    u.userId = id;
    u.idText = CString(std::to_wstring(id));
    u.nickname = nick;
    u.roomLevelIndex = roomLevelIndex;
    u.lobbyLevelIndex = roomLevelIndex;
    users[id] = u;
    return users[id];
  }
  const TUserData* OwnUser() const override {
    const auto it = users.find(ownId);
    return it == users.end() ? nullptr : &it->second;
  }
  const TUserData* FindUser(std::int64_t id) const override {
    const auto it = users.find(id);
    return it == users.end() ? nullptr : &it->second;
  }
  bool IsChatBlocked(std::int64_t id) const override {
    return std::find(blocked.begin(), blocked.end(), id) != blocked.end();
  }
  // The id is noted even when it is not in the map, since erasing an absent key does nothing.
  void RemoveUser(std::int64_t id) override {
    removed.push_back(id);
    users.erase(id);
  }
  std::int64_t RoomId() const override { return roomId; }
  CString MayorId() const override { return mayor; }
  CString MadamId() const override { return madam; }
  chat::ChatSettings Settings() const override { return settings; }
  chat::RoomSpeakRules SpeakRules() const override { return rules; }
  const chat::KeywordData* Keywords() const override { return haveKeywords ? &keywords : nullptr; }
  CString SiteValue(const CString& key) const override {
    const auto it = site.find(key);
    return it == site.end() ? CString() : it->second;
  }
  bool IsShown() const override { return shown; }
  void FlashFrameWindow() override { ++flashes; }
  CString HeadResource(const CString& name) const override { return CString(L"/res/head/") + name; }
  // The type is not checked: record must point to a MSG_KTV_MESSEGE_REQ whatever the type, because
  // the cast reads one. With connected false nothing is noted and the result is -1, in step with
  // CanSend().
  int Send(UINT type, const void* record, std::uint64_t cookie) override {
    if (!connected) return -1;
    sent.push_back({type, *static_cast<const MSG_KTV_MESSEGE_REQ*>(record), cookie});
    return 0;
  }
  bool CanSend() const override { return connected; }
  void PostToRoom(UINT m, WPARAM w, LPARAM l) override { posts.emplace_back(m, w, l); }
  void PlayHornSound() override { ++hornSounds; }
  bool HasToolBar() const override { return toolbar; }
  bool WhisperFlag() const override { return whisper; }
  std::int64_t ChatTarget() const override { return target; }
  // Shares removed with RemoveUser and is told apart by sign: 1002 is stored as -1002 here and as
  // 1002 there.
  void RemoveFromRecipientLists(std::int64_t id) override { removed.push_back(-id); }
  CString AutoReplyText() const override { return autoReply; }
  CString WelcomeText() const override { return welcome; }
  CString MemberIconPath(std::int64_t id) const override {
    const auto it = memberIcons.find(id);
    return it == memberIcons.end() ? CString() : it->second;
  }
  // The code becomes the file name: 12 gives the base name 12.gif and the path /res/head/12.gif.
  // baseName may be null.
  CString LevelPicture(std::int64_t levelCode, CString* baseName) const override {
    CString name;
    name.Format(L"%lld.gif", static_cast<long long>(levelCode));
    if (baseName) *baseName = name;
    return HeadResource(name);
  }
  CString UserStampHtml(std::int64_t id) const override {
    const auto it = stamps.find(id);
    return it == stamps.end() ? CString() : it->second;
  }
  void ChatFont(LOGFONTW* f, COLORREF* c) const override {
    if (f) *f = font;
    if (c) *c = colour;
  }
};

class RecordingPane : public chat::IHtmlPane {
 public:
  explicit RecordingPane(WPARAM handle = 1) : handle(handle) {}
  std::vector<CString> lines;
  int clears = 0, scrolls = 0, disables = 0, enables = 0;
  bool window = true, visible = true, autoScroll = true, enabled = true;
  WPARAM handle;

  bool HasWindow() const override { return window; }
  // Show() changes visible alone, so a pane without a window stays invisible whatever was last
  // shown.
  bool IsVisible() const override { return window && visible; }
  void Show(bool s) override { visible = s; }
  void Write(const CString& html) override { lines.push_back(html); }
  // Drops the recorded lines too, so Content() and All() describe what was written since the last
  // clear.
  void Clear() override {
    ++clears;
    lines.clear();
  }
  void Enable(bool e) override {
    enabled = e;
    // The conditional yields the counter itself, not a copy, so the increment sticks. Calls are
    // counted, not changes: enabling twice adds two.
    ++(e ? enables : disables);
  }
  void ScrollToBottom() override { ++scrolls; }
  bool AutoScroll() const override { return autoScroll; }
  void SetAutoScroll(bool on) override { autoScroll = on; }
  WPARAM Handle() const override { return handle; }
  // Lines after the page head (two or three head writes).
  int Content(int head = 2) const { return static_cast<int>(lines.size()) - head; }
  std::wstring All() const {
    std::wstring s;
    for (const CString& l : lines) s += l.str() + L"\n";
    return s;
  }
};

struct Appended {
  CString html;
  int type;
  bool hidden;
};

struct LineList {
  std::vector<Appended> lines;
  std::wstring Text() const {
    std::wstring s;
    for (const auto& a : lines) s += a.html.str() + L"\n";
    return s;
  }
};

// Panels that record what reaches each of them.
class RecordingPanels : public chat::IChatPanels {
 public:
  struct Public : chat::IPublicView, LineList {
    // A member rather than a second base, so gift lines stay apart from the public ones and
    // publicView.Text() leaves them out.
    LineList gift;
    void AppendPublic(const CString& h, int t, bool hidden) override { lines.push_back({h, t, hidden}); }
    void AppendGift(const CString& h) override { gift.lines.push_back({h, -1, false}); }
  } publicView;
  struct Secondary : chat::ISecondaryPane, LineList {
    void AppendHtml(const CString& h, int t, bool hidden) override { lines.push_back({h, t, hidden}); }
  } secondary;
  struct View : chat::IChatView, LineList {
    void AppendHtml(const CString& h, int t, bool hidden) override { lines.push_back({h, t, hidden}); }
  } chatView;
  struct Horn : chat::IHornStrip, LineList {
    int resets = 0;
    void ResetPage() override { ++resets; }
    void WriteLine(const CString& h) override { lines.push_back({h, 3, false}); }
    WPARAM Handle() const override { return 77; }
  } horn;
  // A false flag makes the matching getter return null, as if the panel did not exist; lines
  // already recorded stay.
  bool havePublic = true, haveSecondary = true, haveChatView = true, haveHorn = true;

  chat::IPublicView* PublicView() override { return havePublic ? &publicView : nullptr; }
  chat::ISecondaryPane* SecondaryPane() override { return haveSecondary ? &secondary : nullptr; }
  chat::IChatView* ChatView() override { return haveChatView ? &chatView : nullptr; }
  chat::IHornStrip* HornStrip() override { return haveHorn ? &horn : nullptr; }
  bool AppendToWebPage(const CString&, bool) override { return false; }

  // Joined panel by panel, not in order of arrival, and a line that reached two panels appears
  // twice.
  std::wstring AllText() const {
    return publicView.Text() + publicView.gift.Text() + secondary.Text() + chatView.Text() + horn.Text();
  }
  // Clears lines only: horn.resets and the have flags keep their values.
  void Reset() {
    publicView.lines.clear();
    publicView.gift.lines.clear();
    secondary.lines.clear();
    chatView.lines.clear();
    horn.lines.clear();
  }
};

}  // namespace chat_test
