/*
 * Lets the media code run without windows, a room connection or a camera. A test fills the public
 * fields of FakeHost, FakePanels and FakeMediaLib, hands the three to RoomMedia by reference,
 * calls a room method and reads the same fields back. Setters mostly store their arguments or add
 * them to a list in call order, and getters return what was stored, so a value a test writes by
 * hand counts as much as one set by the room. FakePanels owns the slots it hands out. Nothing here
 * takes a lock, calls back by itself or draws.
 */
#pragma once
// Test doubles of the room around the media code: a user table, the sent
// requests, the lines shown, the panels and the media library's calls.

#include "MediaLib.h"
#include "MediaRoomHost.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mediatest {

// One request as it was at the moment of sending. The unique_ptr makes it movable but not
// copyable, so it is moved into the list of sent requests.
struct SentRequest {
  std::uint32_t type = 0;
  std::unique_ptr<records::MsgRecord> body;
  std::int64_t cookie = 0;
  bool withHeader = false;
  qncom_context_header header;
  template <class T>
  const T& As() const {
    // A cast to a reference throws std::bad_cast when the body is another record type, so a wrong
    // T fails the test instead of reading foreign fields. The body must not be null.
    return dynamic_cast<const T&>(*body);
  }
};

class FakeVideoSlot : public media::IVideoSlot {
 public:
  // The handles are plain numbers that name no real window. Each kind has its own base, so a test
  // can tell from the value which window was used: slot 2 has window 0x1002 and surface 0x2002.
  explicit FakeVideoSlot(int index)
      : hwnd(reinterpret_cast<HWND>(0x1000 + index)), surface(reinterpret_cast<HWND>(0x2000 + index)) {}
  HWND Hwnd() override { return hwnd; }
  HWND SurfaceHwnd() override { return surface; }
  CString UserIdText() override { return idText; }
  // An empty name falls back to the id text, so the name field is empty only if both arguments
  // were.
  void SetUser(const CString& id, const CString& n) override { idText = id, name = n.IsEmpty() ? id : n; }
  void SetVideoStream(int s, unsigned ss, int mic) override { shown = s, ssrc = ss, micIndex = mic; }
  void SetMicIndex(int mic) override { micIndex = mic; }
  void AttachLocalPreview(HWND p, int o) override { preview = p, own = o; }
  void StartMicCountdown(int seconds, int high) override { countdown = seconds, countdownHigh = high; }
  void SetLevelIcon(const CString&) override {}
  // Copies exactly ten values, so the pointer must lead to at least ten ints. The copy lets a test
  // look at them after the caller's array is gone.
  void SetSoundLevels(const int* l) override { levels.assign(l, l + 10); }
  void SetSoundActive(int on) override { active = on; }
  // Clears the id and the shown flag but leaves name, ssrc and micIndex as they were, so a test
  // can't take those three as a sign that the slot is free.
  void NotifyDownMic() override {
    ++downMics;
    idText.Empty();
    shown = 0;
  }
  HWND hwnd, surface, preview = nullptr;
  CString idText, name;
  // The -1 values mean that no call has arrived yet. This keeps an untouched slot apart from one
  // that was set to 0, as when the levels test expects active to be 0 on the windows that are not
  // addressed.
  int shown = 0, micIndex = -1, own = 0, countdown = -1, countdownHigh = -1, active = -1, downMics = 0;
  unsigned ssrc = 0;
  std::vector<int> levels;
};

// A floating slot whose use, visibility and connect state are separate fields. Changing one never
// changes another, so each has to be set by its own call.
class FakeFloatSlot : public media::IFloatSlot {
 public:
  explicit FakeFloatSlot(int index) : hwnd(reinterpret_cast<HWND>(0x3000 + index)) {}
  HWND Hwnd() override { return hwnd; }
  // The slot has no separate picture window: a decode into slot 3 is recorded with 0x3003, the
  // same handle as the slot itself.
  HWND SurfaceHwnd() override { return hwnd; }
  CString UserIdText() override { return idText; }
  int UseState() override { return use; }
  int Channel() override { return channel; }
  unsigned Stream() override { return stream; }
  int ConnectState() override { return connect; }
  void SetConnectState(int s) override { connect = s; }
  bool IsVisible() override { return visible; }
  void Hide() override { visible = false; }
  void ShowNoActivate() override { visible = true; }
  void ReShow() override {}
  // Marks the slot as taken with use 2 and keeps the place it was given. It does not make the slot
  // visible, and it drops the name and the bool.
  void Occupy(const CString& id, const CString&, unsigned ssrc, int ch, bool, POINT at) override {
    idText = id, use = 2, stream = ssrc, channel = ch, place = at;
  }
  // Frees the slot by use 0 and an empty id. Channel, stream, connect state and place keep their
  // old values, so check use before trusting them.
  void Release() override { use = 0, idText.Empty(); }
  void SetLevels(const int* l) override { levels.assign(l, l + 10); }
  void AttachLocalPreview(HWND p) override { preview = p; }
  HWND hwnd;
  HWND preview = nullptr;
  CString idText;
  int use = 0, channel = -1, connect = 0;
  POINT place{-1, -1};
  unsigned stream = 0;
  bool visible = false;
  std::vector<int> levels;
};

class FakeOptionBar : public media::IOptionSlot {
 public:
  void SetWaitState(int showWait) override { waitShown = showWait; }
  // Stays -1 until the first call, so a wait state of 0 can be told from none.
  int waitShown = -1;
};

// The single live panel. Its window is 0x6000 and its picture 0x6001, which lets a test see
// whether a stream was decoded into the picture or the window was registered for the own preview.
class FakeLiveSlot : public media::ILiveSlot {
 public:
  HWND Hwnd() override { return reinterpret_cast<HWND>(0x6000); }
  HWND SurfaceHwnd() override { return reinterpret_cast<HWND>(0x6001); }
  void AttachVideoWindow(HWND p) override { preview = p; }
  void SetOwn(int o) override { own = o; }
  void SetLive(int l, unsigned s, int c) override { live = l, ssrc = s, channel = c; }
  void SetLiveUser(const CString& id, const CString& n) override { idText = id, name = n; }
  int IsLive() override { return live; }
  int Channel() override { return channel; }
  bool IsVisible() override { return shown; }
  void ShowNoActivate() override { shown = true; }
  // Keeps the first of the levels, enough to see that they arrived. A null pointer gives -1, which
  // is also the starting value.
  void SetLevels(const int* l) override { levels = l ? l[0] : -1; }
  HWND preview = nullptr;
  int own = 0, live = 0, channel = -1, levels = -1;
  unsigned ssrc = 0;
  bool shown = false;
  CString idText, name;
};

class FakePanels : public media::IMediaPanels {
 public:
  // The number of public windows is the test's choice, while the ten floating slots are fixed.
  // That ten must match the bound in FloatSlot, or an index there would run past the vector.
  explicit FakePanels(int videoWindows) {
    for (int i = 0; i < videoWindows; ++i) videos.push_back(std::make_unique<FakeVideoSlot>(i));
    for (int i = 0; i < 10; ++i) floats.push_back(std::make_unique<FakeFloatSlot>(i));
  }
  int VideoWindowCount() override { return static_cast<int>(videos.size()); }
  // An index outside the range gives null instead of failing, so callers can probe. The pointer
  // stays owned by the panels and lives as long as they do.
  media::IVideoSlot* VideoWindow(int i) override {
    return i >= 0 && i < VideoWindowCount() ? videos[static_cast<size_t>(i)].get() : nullptr;
  }
  media::IOptionSlot* OptionBar() override { return &bar; }
  HWND LocalPreview() override { return preview; }
  media::IFloatSlot* FloatSlot(int i) override {
    return i >= 0 && i < 10 ? floats[static_cast<size_t>(i)].get() : nullptr;
  }
  std::vector<std::unique_ptr<FakeVideoSlot>> videos;
  media::ILiveSlot* LivePanel() override { return &live; }
  std::vector<std::unique_ptr<FakeFloatSlot>> floats;
  FakeLiveSlot live;
  FakeOptionBar bar;
  HWND preview = reinterpret_cast<HWND>(0x5000);
};

class FakeHost : public media::IMediaRoomHost {
 public:
  // Enters a user under his id, replacing an entry with the same id. The returned reference points
  // into the map and stays valid when more users are added.
  TUserData& AddUser(std::int64_t id, const wchar_t* nick, int roomLevelIndex = 5, int lobbyLevelIndex = 5) {
    TUserData u;
    u.userId = id;
    u.idText = UserIdToText(id);
    u.nickname = nick;
    u.roomLevelIndex = roomLevelIndex;
    u.lobbyLevelIndex = lobbyLevelIndex;
    return users[id] = u;
  }
  HWND RoomHwnd() override { return room; }
  std::int64_t OwnUserId() override { return ownId; }
  // Returns the stored entry, not a copy: the tests change micState through this pointer and the
  // room sees the change. Unknown ids give null.
  TUserData* FindUser(std::int64_t id) override {
    auto it = users.find(id);
    return it == users.end() ? nullptr : &it->second;
  }
  // Null until the own id has been set and a user with that id added.
  TUserData* SignedInUser() override { return FindUser(ownId); }
  std::vector<std::int64_t> UserIds() override {
    std::vector<std::int64_t> ids;
    for (auto& [id, u] : users) ids.push_back(id);
    return ids;
  }
  int SendRoomRequest(std::uint32_t type, const records::MsgRecord& body, void* cookie,
                      const qncom_context_header* header) override {
    // While disconnected the call fails with -1 and leaves no trace in the list, so Count stays
    // the same.
    if (!connected) return -1;
    SentRequest r;
    r.type = type;
    // The body belongs to the caller and may be gone when the test looks, so a clone is kept.
    r.body = body.clone();
    r.cookie = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(cookie));
    // Noted apart from the header itself, because a request without one holds a default header
    // that could look like a real one.
    r.withHeader = header != nullptr;
    if (header) r.header = *header;
    sent.push_back(std::move(r));
    return 0;
  }
  bool IsConnected() override { return connected; }
  void AddPromptLine(const CString& html) override { prompts.push_back(html); }
  void AddChatLine(const CString& html, int type) override { lines.push_back(html), lineTypes.push_back(type); }
  void AddSystemMessage(const CString& text) override { systemMessages.push_back(text); }
  void AddSystemTip(const CString& text, const wchar_t*) override { tips.push_back(text); }
  // A short form that tests can build by hand: bob becomes <bob>, which is then compared with the
  // text of a prompt line.
  CString FormatUserLink(const TUserData& user, const wchar_t*) override { return L"<" + user.nickname + L">"; }
  CString GetResultCodeText(std::int32_t code) override {
    auto it = resultTexts.find(code);
    return it == resultTexts.end() ? CString() : it->second;
  }
  std::int64_t ClockOffset() override { return 0; }
  bool AllowsMicQueue() override { return allowQueue; }
  bool HasPerformanceMic() override { return performanceMic; }
  CString MayorIdText() override { return mayor; }
  CString MayoressIdText() override { return CString(); }
  CString ThirdIdText() override { return third; }
  void RefreshMember(const TUserData& user) override { refreshed.push_back(user.userId); }
  // Each call replaces the previous queue, so the field shows the latest list and not a history,
  // unlike the refreshed members.
  void SetMemberQueue(const std::vector<TUserData>& list) override {
    queue.clear();
    for (const auto& u : list) queue.push_back(u.userId);
  }
  void SetMemberMicButton(int down) override { memberMicDown = down; }
  // Gives every slot a place of its own, so a mix-up of slots shows: slot 0 is at 1000, 2000 and
  // slot 1 at 1001, 2001.
  POINT FloatSlotPlace(int index) override { return POINT{1000 + index, 2000 + index}; }
  bool IsFrameMinimised() override { return false; }
  void RestoreFrame() override {}
  void FlashFrame() override { ++flashes; }
  void ShowLayoutTip(const CString& text) override { layoutTips.push_back(text); }
  void LocateMember(std::int64_t userId) override { located.push_back(userId); }
  // Answers at once without a menu. The choice must be set before the call and stays in force for
  // later menus until it is changed.
  int TrackMenuAtCursor(const std::vector<std::pair<int, CString>>& entries) override {
    menus.push_back(entries);
    return menuChoice;
  }
  void SetVideoLevelIcon(media::IVideoSlot&, const TUserData&) override {}
  void OnOwnVisibilityChanged() override { ++visibilityChanges; }
  // Keeps just the interval under the timer's id; no timer ever fires. Setting an id again
  // overwrites its interval, and killing it removes the entry, so the map holds the timers now
  // running.
  void SetRoomTimer(UINT_PTR id, UINT ms) override { timers[id] = ms; }
  void KillRoomTimer(UINT_PTR id) override { timers.erase(id); }
  // A key that is not in the map returns the caller's own fallback, whereas the audio settings
  // below return 0.
  int DeviceSettingInt(const wchar_t* key, int missing) override {
    auto it = deviceInts.find(key);
    return it == deviceInts.end() ? missing : it->second;
  }
  CString DeviceSettingText(const wchar_t* key) override {
    auto it = deviceTexts.find(key);
    return it == deviceTexts.end() ? CString() : CString(it->second.c_str());
  }
  int AudioSettingInt(const wchar_t* key) override {
    const auto it = audioSettings.find(key);
    return it == audioSettings.end() ? 0 : it->second;
  }
  CString RoomDocumentsFolder() override { return documents; }
  CString SkinFolder() override { return skinFolder; }
  CString SiteId() override { return L"1"; }
  std::uint32_t LocalAddress() override { return 0; }

  // Searches from the newest request backwards and gives null if none has this type. The pointer
  // leads into the vector, so another request sent afterwards may make it invalid.
  const SentRequest* Last(std::uint32_t type) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->type == type) return &*it;
    return nullptr;
  }
  size_t Count(std::uint32_t type) const {
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& r : sent) n += r.type == type;
    return n;
  }

  HWND room = nullptr;
  std::int64_t ownId = 0;
  bool connected = true, allowQueue = true, performanceMic = false;
  std::vector<std::vector<std::pair<int, CString>>> menus;  // the menus shown, in order
  int menuChoice = 0;
  std::vector<std::int64_t> located;  // members located in the member list                                       //
                                      // what the next menu returns
  std::map<std::wstring, int> audioSettings;  // config.dat [Audio]
  CString third;                              // the room's third marked user, as id text
  CString mayor, documents;
  CString skinFolder = L"/skin/";
  std::map<std::int64_t, TUserData> users;
  std::vector<SentRequest> sent;
  std::vector<CString> prompts, lines, systemMessages, tips, layoutTips;
  std::vector<int> lineTypes;
  std::vector<std::int64_t> refreshed, queue;
  std::map<std::int32_t, CString> resultTexts;
  std::map<UINT_PTR, UINT> timers;
  std::map<std::wstring, int> deviceInts;
  std::map<std::wstring, std::wstring> deviceTexts;
  int memberMicDown = -1, flashes = 0, visibilityChanges = 0;
};

// Records every library call the room makes, and answers as configured.
class FakeMediaLib : public media::NullMediaLib {
 public:
  // Decoders and encoders draw from one counter, so no two handles are equal. It starts at 100,
  // which makes the first handle 101.
  std::uint32_t NewDecoder() override { return ++nextHandle; }
  std::uint32_t NewEncoder(media::IMediaCallbacks* events) override {
    callbacks = events;
    ++encodersMade;
    return ++nextHandle;
  }
  int StartTransfer(std::uint32_t, const char* t, const std::string& server, std::uint16_t port, std::uint32_t,
                    const std::uint8_t*) override {
    // Joins server, port and the optional text without a separator before the text; a null text
    // adds nothing.
    transfers.push_back(server + ":" + std::to_string(port) + (t ? t : ""));
    return 1;
  }
  std::vector<media::MediaDevice> EnumDevices() override { return devices; }
  int StartVideo(std::uint32_t, int device, const media::VideoParams&, media::IMediaCallbacks*, HWND, HWND,
                 UINT) override {
    // The device is noted even when the camera is set to fail, so a test can see which one was
    // tried. The result is then 0.
    videoDevice = device;
    return cameraWorks ? 1 : 0;
  }
  int StartAudio(std::uint32_t, int device, const media::AudioParams& params, media::IMediaCallbacks* c, int, HWND,
                 UINT) override {
    // Replaces the callbacks kept by NewEncoder; the field holds whichever came last.
    callbacks = c;
    audioDevice = device;
    audioParams = params;
    return micWorks ? 1 : 0;
  }
  // The comma counts the stop first and then returns 1 as success, whatever the count is.
  int StopVideo(std::uint32_t) override { return ++videoStops, 1; }
  int StopAudio(std::uint32_t) override { return ++audioStops, 1; }
  int DeleteEncoder(std::uint32_t) override { return ++encodersDeleted, 1; }
  int StartStream(std::uint32_t, const CString& server, std::uint16_t port, std::uint32_t, const std::uint8_t*,
                  std::uint16_t) override {
    streams.push_back(std::wstring(server.GetString()) + L":" + std::to_wstring(port));
    return 1;
  }
  int StartDecode(std::uint32_t, int channel, std::uint32_t ssrc, HWND window, int remote) override {
    // The order is channel, ssrc, window, remote. The window handle is cut down to an int, which
    // loses nothing for the small made-up handles: the live panel's picture reads back as 0x6001
    // at index 2.
    decodes.push_back(
        {channel, static_cast<int>(ssrc), static_cast<int>(reinterpret_cast<std::intptr_t>(window)), remote});
    return 1;
  }
  int StopDecode(std::uint32_t, int channel) override { return stoppedDecodes.push_back(channel), 1; }
  int PlayPause(std::uint32_t, int channel, int bits) override { return playPauses.push_back({channel, bits}), 1; }
  int Snapshot(std::uint32_t, int, std::uint8_t* buffer, int size) override {
    // With nothing prepared, or a buffer too small, it returns 0 and leaves the buffer untouched.
    // Otherwise the result is the byte count, so a prepared picture of five bytes ends up as a
    // file of five bytes.
    if (snapshot.empty() || static_cast<int>(snapshot.size()) > size) return 0;
    std::copy(snapshot.begin(), snapshot.end(), buffer);
    return static_cast<int>(snapshot.size());
  }
  bool SetDecoderCallbacks(std::uint32_t, media::IMediaCallbacks* c) override { return decoderCallbacks = c, true; }
  int StopStream(std::uint32_t) override { return ++streamStops, 1; }
  int DeleteDecoder(std::uint32_t) override { return 1; }
  int OnTimer(std::uint32_t) override { return ++timerTicks, 1; }

  std::uint32_t nextHandle = 100;
  media::IMediaCallbacks* callbacks = nullptr;
  media::IMediaCallbacks* decoderCallbacks = nullptr;
  std::vector<media::MediaDevice> devices;
  bool cameraWorks = true, micWorks = true;
  media::AudioParams audioParams;
  int videoDevice = 0, audioDevice = 0, videoStops = 0, audioStops = 0, encodersMade = 0, encodersDeleted = 0,
      streamStops = 0, timerTicks = 0;
  std::vector<std::string> transfers;
  std::vector<std::wstring> streams;
  std::vector<std::array<int, 4>> decodes;
  std::vector<int> stoppedDecodes;
  std::vector<std::pair<int, int>> playPauses;
  std::vector<std::uint8_t> snapshot;
};

}  // namespace mediatest
