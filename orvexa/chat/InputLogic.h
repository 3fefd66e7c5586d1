// The logic of the chat input bar, the font bar and the room toolbar:
// stock phrases (greet.xml), the length rule of a member's text, the font
// bar's lists, and the toolbar's and overflow panel's geometry.
#pragma once

#include <map>
#include <vector>

#include <platform/cstring.h>
#include <platform/gdi.h>
#include <proto/UserData.h>

namespace chat {

// ---- stock phrases ----
class QuickReplies {
 public:
  // The first existing of `paths`; false (phrases unchanged) when none
  // exists or it does not parse.
  bool Load(const std::vector<CString>& paths);
  // greet.xml as the editor writes it: indexes from 1 in list order.
  static bool Save(const CString& path, const std::vector<CString>& phrases);
  // The phrases in document order (the editor's list; empty when unreadable).
  static std::vector<CString> ReadList(const std::vector<CString>& paths);
  const std::map<int, CString>& Phrases() const { return m_phrases; }
  // The menu text of a phrase: more than 13 characters show 13 and "...".
  static CString MenuLabel(const CString& phrase);

 private:
  std::map<int, CString> m_phrases;
};
// The three places of greet.xml, in search order.
std::vector<CString> GreetPaths(const CString& userFolder, const CString& siteFolder, const CString& ktvResFolder);

// The length rule of the input bar: the refusal (10376 or 10377) or empty.
CString InputLengthRefusal(const TUserData* own, const CString& text);

// ---- font bar ----
inline constexpr int kFontSizeFirst = 9;
inline constexpr int kFontSizeLast = 20;
// The size list's entry for a font height (the entry whose number + 4 is
// the height), -1 when none.
int FontSizeIndexOfHeight(int height);
int FontHeightOfSizeIndex(int index);
// The font list: TrueType families whose names begin with a character above
// 256, runs of equal names kept once, in the given order. Where no family
// has such a name (this platform names its Chinese fonts in Latin letters),
// every family given, with the same rule for runs.
std::vector<CString> ChineseFontFamilies(const std::vector<CString>& families);
// Weight after the bold button.
int ToggleBold(int weight);

// ---- toolbar ----
struct ToolButtonPlace {
  int id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // width 0: collapsed
};
struct ToolbarLayout {
  std::vector<ToolButtonPlace> buttons;  // the row's buttons in order
  bool overflowShown = false;
  int overflowX = 0;
  std::map<int, int> inOverflow;  // key -> 1 in the panel, 0 on the bar
  RECT buyVip{};
};
// `present` lists the ids that exist (with a window); `highLevel` is the own
// user's second level or user level of 23 or more.
ToolbarLayout LayoutToolbar(int layoutKind, int clientRight, bool highLevel, const std::vector<int>& present);
// The overflow panel's buttons from the right edge and its width.
std::vector<ToolButtonPlace> LayoutOverflowPanel(const std::map<int, int>& inOverflow, int clientRight, int* width);
// The panel's place for an overflow button (left and top of its window
// rectangle) within a toolbar whose window right edge is `toolbarRight`.
RECT OverflowPanelPlace(int buttonLeft, int buttonTop, int toolbarRight);
inline constexpr int kToolRowOrder[] = {1503, 1506, 1510, 1509, 1507, 1513, 1518, 1519, 1520, 1521, 1517};

// The toolbar's chat-target list (the "大家" entry and members by id).
class ChatTargetList {
 public:
  ChatTargetList();
  struct Item {
    CString text;
    std::int64_t id = 0;  // the whole id: no 32-bit cut
  };
  // -2 no text shown, -1 everybody (or nothing chosen), else the id.
  std::int64_t GetChatTarget() const;
  void UpdateChatTarget(const TUserData& user, bool add, bool select);
  // A member entered: when he is the chosen target who left (and nothing
  // else was chosen since), he is chosen again; true when so.
  bool TargetReturned(const TUserData& user);
  void SetPublicChatDisabled(bool disabled, int* whisperFlag);
  void Select(int index);
  void ShowNoText() { m_shownText.Empty(); }
  const std::vector<Item>& Items() const { return m_items; }
  int Selected() const { return m_selected; }
  const CString& ShownText() const { return m_shownText; }

 private:
  std::vector<Item> m_items;
  int m_selected = -1;
  CString m_shownText;
  // The chosen target who left, while the box shows no text for him.
  std::int64_t m_goneTarget = 0;
};
inline constexpr const wchar_t* kEverybody = L"大家";

}  // namespace chat
