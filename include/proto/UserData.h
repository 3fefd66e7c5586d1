// The client's record of one user, the lobby's settings record and the level
// brackets both are measured in.
//
// The lobby keeps the signed-in user's own TUserData and fills it from the
// login answer; a room keeps one TUserData per member and fills it from the
// member elements of its user lists. User ids are 64-bit everywhere, and the
// id text is the full 64-bit id in decimal.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <platform/cstring.h>

// Level bracket (0..27) of a raw level code: the position i of the level code
// table with table[i] <= code < table[i + 1]; 0 for a code of 0 or less, 27
// for 1850 and above.
int GetLevelIndex(std::int64_t levelCode);
// The raw level code at the start of bracket `index` (0 outside 0..27).
int GetLevelCodeOfIndex(int index);

// A user's short text (the id text, the nickname), kept inside the record:
// up to kInline characters need no block of their own (a room fills a
// thousand records at once, and a heap block per text cost more than the
// rest of filling them); a longer text gets one. Reads like CString: a
// 0-ended wide text, converted to CString where one is asked for.
class UserText {
 public:
  static constexpr std::size_t kInline = 19;  // every positive 64-bit id in decimal

  UserText() noexcept { m_inline[0] = L'\0'; }
  UserText(const wchar_t* text) : UserText() { Assign(text ? std::wstring_view(text) : std::wstring_view()); }
  UserText(std::wstring_view text) : UserText() { Assign(text); }
  UserText(const std::wstring& text) : UserText() { Assign(text); }
  UserText(const CString& text) : UserText() { Assign(text.view()); }
  UserText(const UserText& other) : UserText() { Assign(other.view()); }
  UserText(UserText&& other) noexcept : UserText() { Take(other); }
  ~UserText() { delete[] m_heap; }
  UserText& operator=(const UserText& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  UserText& operator=(UserText&& other) noexcept {
    if (this != &other) Take(other);
    return *this;
  }
  UserText& operator=(const wchar_t* text) {
    Assign(text ? std::wstring_view(text) : std::wstring_view());
    return *this;
  }
  UserText& operator=(std::wstring_view text) {
    Assign(text);
    return *this;
  }
  UserText& operator=(const std::wstring& text) {
    Assign(text);
    return *this;
  }
  UserText& operator=(const CString& text) {
    Assign(text.view());
    return *this;
  }

  // The decimal text of a 64-bit id, and UTF-16 text (lone surrogates become
  // U+FFFD), written in place.
  void AssignId(std::int64_t id);
  void AssignU16(std::u16string_view text);

  const wchar_t* GetString() const { return m_heap ? m_heap : m_inline; }
  explicit operator const wchar_t*() const { return GetString(); }
  operator CString() const { return CString(view()); }
  std::wstring_view view() const { return std::wstring_view(GetString(), m_length); }
  std::wstring str() const { return std::wstring(view()); }
  int GetLength() const { return static_cast<int>(m_length); }
  bool IsEmpty() const { return m_length == 0; }
  void Empty() { Assign(std::wstring_view()); }
  CString Left(int count) const { return CString(view().substr(0, count > 0 ? static_cast<std::size_t>(count) : 0)); }

  friend bool operator==(const UserText& a, const UserText& b) { return a.view() == b.view(); }
  friend bool operator==(const UserText& a, const wchar_t* b) { return a.view() == std::wstring_view(b ? b : L""); }
  friend bool operator==(const UserText& a, const CString& b) { return a.view() == b.view(); }
  friend bool operator==(const UserText& a, const std::wstring& b) { return a.view() == b; }
  friend bool operator<(const UserText& a, const UserText& b) { return a.view() < b.view(); }
  friend CString operator+(const UserText& a, const CString& b) { return CString(a) + b; }
  friend CString operator+(const CString& a, const UserText& b) { return a + CString(b); }
  friend CString operator+(const UserText& a, const wchar_t* b) { return CString(a) + b; }
  friend CString operator+(const wchar_t* a, const UserText& b) { return a + CString(b); }

 private:
  void Assign(std::wstring_view text);
  // Room for `length` characters and the ending 0, inline when they fit.
  wchar_t* Reserve(std::size_t length);
  void Take(UserText& other) noexcept;

  std::uint32_t m_length = 0;
  wchar_t* m_heap = nullptr;  // a block of its own when the text did not fit inline
  wchar_t m_inline[kInline + 1];
};

struct TUserData {
  // Written out so that a new record (a room's thousand members are made in
  // place) is not first cleared byte by byte and then given its values.
  TUserData() {}

  CString text1;  // carried; set by neither filler
  UserText nickname;
  CString password;  // stored digest of the password, or a newly typed one
  CString token;     // sign-in token sent with the negotiation ("token")
  UserText idText;   // the 64-bit user id in decimal
  CString userData;  // "userdata" parameter of the negotiation answer
  std::int64_t userId = 0;
  int mediaSend = 0;
  int mediaRecv = 0;
  int manualPrivateMic = 0;
  int avatar = 0;  // at least 1 once filled
  int gender = 0;  // 2 = female
  int birthYear = 0;
  int birthMonth = 0;
  int birthDay = 0;
  int profileValue = 0;
  int reserved1 = 0;
  int visible = 1;  // 1 = visible in rooms, 0 = hidden
  CString province;
  CString city;
  std::int64_t points = 0;
  std::int64_t coins = 0;
  int roomValue1 = 0;
  int roomValue2 = 0;
  int roomLevelIndex = 0;
  int lobbyLevelIndex = 0;
  int roomLevelCode = 0;
  int lobbyLevelCode = 0;
  int memberFlag = 0;
  int roomRole = 0;  // 1 main manager, 2 temporary manager, 3 deputy owner, 4 owner
  int camera = 0;
  int micState = -1;  // -1 = no microphone
  int titleMark = 0;  // 2 = the room's major, 4 = the room's madam
  int reserved2 = 0;
  int noticeValue0 = 0;
  int noticeValue1 = 0;
  int noticeValue2 = 1;
  int reserved3 = 0;
  int noticeValue3 = 0;
  int roomVipMark = 0;  // 1 for the user the room names its VIP
  int muted = 0;        // 1 while the user may not speak in the room's chat

  // Effective room level used for rights: the room level index raised by the
  // room role (0 for a guest).
  int GetRoomLevel() const;
  // Level of the room role, else the lobby level index.
  int GetRoleLevel() const;
  // A room role and a lobby level index from 7 to 12.
  bool IsStarHost() const;
  // True when `id` names this user.
  bool IsUser(std::int64_t id) const { return userId == id; }
};

// Room role of a room level index: 13 -> 2, 18 -> 1, 19 -> 3, 20 and 21 -> 4,
// else 0.
int RoomRoleOfLevelIndex(int levelIndex);

// Decimal text of a 64-bit user id, and its reverse (0 for text that is not a
// decimal number that fits in 64 bits).
CString UserIdToText(std::int64_t id);
std::int64_t UserIdFromText(const wchar_t* text);

// The lobby's settings record; rooms get a pointer to the lobby's one.
struct SysConfig {
  int autoLogin = 0;
  int startWithWindows = 0;
  int openSound = 0;
  int mediaSend = 0;
  int mediaRecv = 0;
  int manualMic = 0;
  CString loginUrl;
  CString agentName;                            // [Proxy] name, sent as "partner"
  CString agentSetup;                           // [Proxy] setup, sent as "intronum"
  CString agentBind;                            // [Proxy] bind
  std::map<std::wstring, std::wstring> values;  // server-given keys and values

  // The value of a server-given key; an empty text when it is absent. The
  // pointer stays valid until the key is changed or removed.
  const wchar_t* GetValue(const std::wstring& key) const;
  void SetValue(const std::wstring& key, const std::wstring& value) { values[key] = value; }
};
