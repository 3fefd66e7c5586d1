/*
 * Holds the rules behind the chat input bar and the toolbar as plain calculations and small lists,
 * without touching windows. Phrases are read from the first greet.xml found and written back with
 * new indexes. LayoutToolbar decides which buttons fit and records the rest in inOverflow, which
 * LayoutOverflowPanel then reads to place them from the right. ChatTargetList keeps selection,
 * shown text and the departed target in step, and each change of its entries has to correct the
 * selected index.
 */
#include "InputLogic.h"

#include <algorithm>

#include <core/XmlFile.h>
#include <platform/shell.h>

namespace chat {

// The first existing file decides: if it cannot be parsed or has no root, later paths are not
// tried. Phrases are gathered in a local map and swapped in at the end, so a failure leaves the
// old ones in place.
bool QuickReplies::Load(const std::vector<CString>& paths) {
  for (const CString& path : paths) {
    if (path.IsEmpty() || !PathFileExistsW(path.GetString())) continue;
    CXmlFile xml;
    if (!xml.Load(path.GetString(), 1)) return false;
    std::map<int, CString> phrases;
    TiXmlNode* root = xml.GetNode(L"greets/");
    for (TiXmlElement* e = root ? CXmlFile::FirstChildElement(root, L"greet") : nullptr; e;
         e = CXmlFile::NextSiblingElement(e, L"greet")) {
      // A text without a leading number gives index 0, so of several such phrases one is kept.
      const int index = static_cast<int>(wcstol(xml.GetAttribute(e, L"index").c_str(), nullptr, 10));
      phrases.emplace(index, CString(xml.GetAttribute(e, L"text")));  // the first of an index stays
    }
    if (!root) return false;
    m_phrases.swap(phrases);
    return true;
  }
  return false;
}

// Unlike Load, this keeps phrases that share an index, as the editor needs the whole list.
std::vector<CString> QuickReplies::ReadList(const std::vector<CString>& paths) {
  std::vector<CString> list;
  for (const CString& path : paths) {
    if (path.IsEmpty() || !PathFileExistsW(path.GetString())) continue;
    CXmlFile xml;
    if (!xml.Load(path.GetString(), 1)) return list;
    TiXmlNode* root = xml.GetNode(L"greets/");
    for (TiXmlElement* e = root ? CXmlFile::FirstChildElement(root, L"greet") : nullptr; e;
         e = CXmlFile::NextSiblingElement(e, L"greet"))
      list.emplace_back(xml.GetAttribute(e, L"text"));
    return list;
  }
  return list;
}

// Indexes are given by position, so removing a phrase renumbers those after it on the next save.
bool QuickReplies::Save(const CString& path, const std::vector<CString>& phrases) {
  CXmlFile xml;
  xml.Load(L"", 2);
  // A new document without the declaration.
  if (TiXmlDocument* doc = xml.GetDocument()) doc->Clear();
  TiXmlElement* root = xml.AddElement(L"greets", nullptr);
  if (!root) return false;
  int index = 1;
  for (const CString& phrase : phrases) {
    TiXmlElement* e = xml.AddElement(L"greet", root);
    xml.SetAttribute(L"index", std::to_wstring(index++).c_str(), e);
    xml.SetAttribute(L"text", phrase.GetString(), e);
  }
  return xml.Save(path.GetString());
}

// 13 characters are shown whole; 14 become 13 plus the dots.
CString QuickReplies::MenuLabel(const CString& phrase) {
  return phrase.GetLength() > 13 ? phrase.Left(13) + L"..." : phrase;
}

// The user's file hides the other two when it exists. Names are joined directly, so each folder
// must end with its separator.
std::vector<CString> GreetPaths(const CString& userFolder, const CString& siteFolder, const CString& ktvResFolder) {
  return {userFolder + L"greet.xml", siteFolder + L"greet.xml", ktvResFolder + L"greet.xml"};
}

// Level index 0 allows 10 characters, 1 allows 30, and other levels have no bound. An empty result
// means the text may be sent, which is also the answer without an own user.
CString InputLengthRefusal(const TUserData* own, const CString& text) {
  if (!own) return CString();
  const int index = own->roomLevelIndex;
  const int bound = index == 1 ? 30 : index == 0 ? 10 : -1;
  if (bound < 0 || text.GetLength() <= bound) return CString();
  CString s;
  s.Format(
      L"<dt><font style=\"font-size:13px\"><b>[提示]&nbsp;&nbsp; </b>发言字数限制在%d个，需要<a "
      L"href=?money=1&>升级到vip</a>才能无限制发言！</font></dt>",
      bound);
  return s;
}

// Height 16 is size 12 and so entry 3; heights outside 13 to 24 give -1.
int FontSizeIndexOfHeight(int height) {
  const int size = height - 4;
  return size >= kFontSizeFirst && size <= kFontSizeLast ? size - kFontSizeFirst : -1;
}

// Reverses FontSizeIndexOfHeight (entry 3 gives 16) without a range check, so -1 must be caught
// before the call.
int FontHeightOfSizeIndex(int index) { return kFontSizeFirst + index + 4; }

std::vector<CString> ChineseFontFamilies(const std::vector<CString>& families) {
  std::vector<CString> list;
  for (const CString& f : families)
    if (!f.IsEmpty() && f[0] > 256) list.push_back(f);
  if (list.empty())
    for (const CString& f : families)
      if (!f.IsEmpty()) list.push_back(f);
  // Running backwards keeps the indexes still to visit valid after an erase. The signed counter
  // starts at -2 for an empty list, which skips the loop. Just neighbours are compared, so A, B, A
  // stays as it is.
  for (int i = static_cast<int>(list.size()) - 2; i >= 0; --i)
    if (list[static_cast<size_t>(i)] == list[static_cast<size_t>(i) + 1]) list.erase(list.begin() + i);
  return list;
}

// Every weight other than 700 turns bold, not just 400.
int ToggleBold(int weight) { return weight == 700 ? 400 : 700; }

ToolbarLayout LayoutToolbar(int kind, int right, bool highLevel, const std::vector<int>& present) {
  ToolbarLayout out;
  const int charge = (kind == 1 || kind == 2 || kind == 4 || kind == 5) ? 92 : 161;
  out.buyVip = {right - charge, 5, right - charge + 90, 25};
  auto has = [&](int id) { return std::find(present.begin(), present.end(), id) != present.end(); };
  // This kind has a fixed pair of buttons and leaves inOverflow empty, so its overflow panel has
  // no buttons.
  if (kind == 3) {
    out.buttons.push_back({1503, 165, 4, 24, 22});
    out.buttons.push_back({1506, 194, 4, 24, 22});
    return out;
  }
  // For kind 1 and a right edge of 600 the limit is 600 - 92 - 40 = 468, or 412 for a high level.
  int limit = right - charge - 40;
  if (highLevel) limit = right - 50 - charge - 46;
  for (int id : {1506, 1510, 1509, 1507, 1513, 1518, 1519, 1520, 1521, 1517}) out.inOverflow[id] = 1;
  // One collapsed place per id is entered first, so that place i belongs to kToolRowOrder[i]. The
  // extra 1511 is appended behind them and shifts nothing.
  for (int id : kToolRowOrder) out.buttons.push_back({id, id == 1506 ? 223 : 0, 0, 0, 0});
  int x = 163;
  const int count = static_cast<int>(std::size(kToolRowOrder));
  for (int i = 0; i < count; ++i) {
    const int id = kToolRowOrder[i];
    if (!has(id)) continue;
    x += 4;
    out.buttons[static_cast<size_t>(i)] = {id, x, 4, 24, 22};
    x += 24;
    if (id == 1510) {
      out.buttons.push_back({1511, x, 4, 12, 22});
      x += 12;
    }
    if (id != 1503) out.inOverflow[id] = 0;
    // Tested after placing, so the button that crosses the limit stays on the bar, and the last of
    // the row never opens the overflow. With kind 1, right edge 400 and all present, the limit is
    // 268: 1509 ends at 287, stays, and the overflow button goes to 291.
    if (i + 1 < count && x > limit) {
      out.overflowShown = true;
      out.overflowX = x + 4;
      break;
    }
  }
  return out;
}

std::vector<ToolButtonPlace> LayoutOverflowPanel(const std::map<int, int>& inOverflow, int right, int* width) {
  std::vector<ToolButtonPlace> out;
  int h = right;
  auto flag = [&](int key) {
    const auto it = inOverflow.find(key);
    return it != inOverflow.end() && it->second == 1;
  };
  // Listed from right to left, hence 1511 before 1510. 1511 has no key of its own and follows that
  // of 1510.
  for (int id : {1517, 1521, 1520, 1519, 1518, 1513, 1507, 1509, 1511, 1510, 1506}) {
    const int key = id == 1511 ? 1510 : id;
    if (!flag(key)) continue;
    const int w = id == 1511 ? 12 : 24;
    // 1510 touches its 1511 without the gap of 4. With these two alone and a right edge of 200,
    // they start at 184 and 160, and the width is 44.
    h -= id == 1510 ? w : w + 4;
    out.push_back({id, h, 4, w, 22});
  }
  if (width) *width = right - h + 4;
  return out;
}

// The panel is 100 wide and is pushed left when it would pass the toolbar: button left 500 and
// toolbar right 560 give 460 to 560. Its bottom lies 4 above the button's top.
RECT OverflowPanelPlace(int buttonLeft, int buttonTop, int toolbarRight) {
  int x = buttonLeft + 5;
  int r = buttonLeft + 105;
  if (r > toolbarRight) {
    x -= r - toolbarRight;
    r = toolbarRight;
  }
  return {x, buttonTop - 35, r, buttonTop - 35 + 31};
}

ChatTargetList::ChatTargetList() {
  m_items.push_back({kEverybody, 0});
  Select(0);
}

// Any explicit choice forgets the departed target, so his return no longer changes the selection.
// An index out of range clears both selection and text.
void ChatTargetList::Select(int index) {
  m_goneTarget = 0;
  m_selected = index >= 0 && static_cast<size_t>(index) < m_items.size() ? index : -1;
  m_shownText = m_selected >= 0 ? m_items[static_cast<size_t>(m_selected)].text : CString();
}

std::int64_t ChatTargetList::GetChatTarget() const {
  if (m_shownText.IsEmpty()) return -2;
  if (m_selected < 0) return -1;
  // The text is compared too, because a member stands at index 0 once the everybody entry is
  // removed.
  if (m_selected == 0 && m_shownText == kEverybody) return -1;
  return m_items[static_cast<size_t>(m_selected)].id;
}

// A user already listed is not added twice; selecting him shows the bare nickname, while a new
// entry shows "nick(id)". The function returns right after a match, so the loop never goes on over
// an erased vector.
void ChatTargetList::UpdateChatTarget(const TUserData& user, bool add, bool select) {
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].id != user.userId || m_items[i].text == kEverybody) continue;
    if (!add) {
      const bool wasSelected = static_cast<int>(i) == m_selected;
      m_items.erase(m_items.begin() + static_cast<long>(i));
      if (wasSelected) {
        m_selected = -1;
        m_shownText.Empty();  // the box shows no text: the target left
        m_goneTarget = user.userId;
      } else if (static_cast<int>(i) < m_selected) {
        // Entries behind the removed one move up: with 3 selected, removing 1 makes it 2.
        --m_selected;
      }
    } else if (select) {
      m_selected = static_cast<int>(i);
      m_shownText = user.nickname;
      m_goneTarget = 0;
    }
    return;
  }
  if (!add) return;
  CString text;
  text.Format(L"%s(%s)", user.nickname.GetString(), user.idText.GetString());
  m_items.push_back({text, user.userId});
  if (select) Select(static_cast<int>(m_items.size()) - 1);
}

// The empty text shows that nothing took his place. He is appended as a new entry, and the
// selection made there clears m_goneTarget.
bool ChatTargetList::TargetReturned(const TUserData& user) {
  if (m_goneTarget == 0 || user.userId != m_goneTarget || !m_shownText.IsEmpty()) return false;
  UpdateChatTarget(user, true, true);
  return true;
}

void ChatTargetList::SetPublicChatDisabled(bool disabled, int* whisperFlag) {
  const auto it = std::find_if(m_items.begin(), m_items.end(), [](const Item& i) { return i.text == kEverybody; });
  if (disabled) {
    if (it != m_items.end()) {
      const int index = static_cast<int>(it - m_items.begin());
      m_items.erase(it);
      if (m_selected == index) {
        m_selected = -1;
        m_shownText.Empty();
      } else if (m_selected > index) {
        --m_selected;
      }
    }
    if (whisperFlag) *whisperFlag = 1;
  } else {
    if (it == m_items.end()) {
      m_items.insert(m_items.begin(), {kEverybody, 0});
      // The insertion shifts every index, so the selection is set anew, replacing a chosen member
      // by everybody.
      Select(0);
    }
    if (whisperFlag) *whisperFlag = 0;
  }
}

}  // namespace chat
