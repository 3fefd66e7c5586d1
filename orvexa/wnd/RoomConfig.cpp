/*
 * Keeps the room's switches and fonts in the [Room] section of a profile file in the user's
 * folder. One table, kKeys, links each key to a member of CRoomConfig through member pointers, and
 * Load and Save both walk it, so a new setting needs one new row. A second table links menu
 * commands to switches. FlipRoomSetting changes the value in memory; it reaches the file when Save
 * runs.
 */
#include "RoomConfig.h"

#include <QFontDatabase>

#include <cwchar>
#include <string>

#include "uiskin/Logger.h"
#include "util/Folders.h"

#include <platform/codepage.h>
#include <platform/path.h>
#include <platform/profile.h>
#include <platform/shell.h>

namespace {

constexpr const wchar_t* kSection = L"Room";

enum class Kind { Switch, Color, Int, Byte, Face };

// One key of [Room] in the order Save writes it; `missing` marks keys that a
// file without them sets to `missingValue` (or `missingFace`).
struct KeyDef {
  const wchar_t* key;
  Kind kind;
  // Each row sets either sw or font and leaves the other null. The code tests sw first, and field
  // has a meaning for font rows alone.
  int CRoomConfig::*sw;
  RoomFontBlock CRoomConfig::*font;
  int field;  // 0 colour, 1 height, 2 weight, 3 italic, 4 underline, 5 face
  // When false, an absent key leaves the member at the value it had before Load.
  bool missing;
  int missingValue;
  const wchar_t* missingFace;
};

// The key text is made from the member's name, so renaming a switch member also renames its key
// and existing files lose that setting.
#define SW(name, miss, value) \
  { L## #name, Kind::Switch, &CRoomConfig::name, nullptr, 0, miss, value, nullptr }
#define FONT(key, block, field, miss, value, face) \
  { key, Kind::Int, nullptr, &CRoomConfig::block, field, miss, value, face }

const KeyDef kKeys[] = {
    SW(bChatScroll, false, 0),
    SW(bChatPublic, false, 0),
    SW(bChatPrivate, false, 0),
    SW(bChatComeIn, false, 0),
    SW(bChatTool, false, 0),
    SW(bChatBroad, false, 0),
    SW(bCharmTip, true, 1),
    SW(bToolEffect, true, 1),
    SW(bTempNotice, false, 0),
    SW(bLuckyGiftTip, false, 0),
    SW(bBigGiftTip, false, 0),
    SW(bBroadSound, false, 0),
    SW(bTwoChatWndMode, true, 1),
    FONT(L"rgb", m_chatFont, 0, false, 0, nullptr),
    FONT(L"lfHeight", m_chatFont, 1, false, 0, nullptr),
    FONT(L"lfWeight", m_chatFont, 2, false, 0, nullptr),
    FONT(L"lfItalic", m_chatFont, 3, false, 0, nullptr),
    FONT(L"lfUnderline", m_chatFont, 4, false, 0, nullptr),
    FONT(L"lfFaceName", m_chatFont, 5, false, 0, nullptr),
    FONT(L"ADrgb", m_adFont, 0, false, 0, nullptr),
    FONT(L"lfADHeight", m_adFont, 1, true, 14, nullptr),
    FONT(L"lfADWeight", m_adFont, 2, true, 400, nullptr),
    FONT(L"lfADItalic", m_adFont, 3, true, 0, nullptr),
    FONT(L"lfADUnderline", m_adFont, 4, true, 0, nullptr),
    FONT(L"lfADFaceName", m_adFont, 5, true, 0, L"宋体"),
    FONT(L"Broadrgb", m_broadFont, 0, false, 0, nullptr),
    FONT(L"lfBroadHeight", m_broadFont, 1, true, 13, nullptr),
    FONT(L"lfBroadWeight", m_broadFont, 2, true, 400, nullptr),
    FONT(L"lfBroadItalic", m_broadFont, 3, true, 0, nullptr),
    FONT(L"lfBroadUnderline", m_broadFont, 4, true, 0, nullptr),
    FONT(L"lfBroadFaceName", m_broadFont, 5, true, 0, L"宋体"),
};

#undef SW
#undef FONT

// Must not be called for a face row: field 5 would fall into the default and return the underline
// value. Load and Save handle faces before they get here.
int ReadNumber(const CRoomConfig& c, const KeyDef& k) {
  if (k.sw) return c.*(k.sw);
  const RoomFontBlock& f = c.*(k.font);
  switch (k.field) {
    case 0:
      return f.color;
    case 1:
      return f.height;
    case 2:
      return f.weight;
    case 3:
      return f.italic;
    default:
      return f.underline;
  }
}

void WriteNumber(CRoomConfig& c, const KeyDef& k, int value) {
  if (k.sw) {
    c.*(k.sw) = value;
    return;
  }
  RoomFontBlock& f = c.*(k.font);
  switch (k.field) {
    case 0:
      f.color = value;
      break;
    case 1:
      f.height = value;
      break;
    case 2:
      f.weight = value;
      break;
    case 3:
      f.italic = static_cast<BYTE>(value);
      break;
    default:
      f.underline = static_cast<BYTE>(value);
      break;
  }
}

}  // namespace

CString SystemMenuFontFace() {
  return CString(platform::FromQString(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()).c_str());
}

// These values stand when Load finds no file. When a file exists but lacks the face keys, the ad
// and broadcast fonts change to the face in kKeys, while the chat font keeps the system face.
CRoomConfig::CRoomConfig() {
  m_adFont.height = 14;
  m_broadFont.height = 13;
  const CString face = SystemMenuFontFace();
  m_chatFont.faceName = face;
  m_adFont.faceName = face;
  m_broadFont.faceName = face;
}

bool CRoomConfig::Load(const wchar_t* path) {
  // The path is kept even if the file does not exist yet and Load returns false, so a later Save
  // knows where to write.
  m_path = path ? path : L"";
  if (m_path.IsEmpty() || !PathFileExistsW(m_path)) return false;
  for (const KeyDef& k : kKeys) {
    wchar_t buffer[256] = {};
    GetPrivateProfileStringW(kSection, k.key, L"", buffer, 256, m_path);
    // A key with an empty value counts as absent, as both give an empty buffer.
    const bool present = buffer[0] != 0;
    if (k.field == 5 && !k.sw) {
      RoomFontBlock& f = this->*(k.font);
      if (present)
        f.faceName = buffer;
      else if (k.missing)
        f.faceName = k.missingFace;
      continue;
    }
    // Text that is no number reads as 0. Without its key, bTwoChatWndMode becomes 1, while
    // bChatScroll keeps its value.
    if (present)
      WriteNumber(*this, k, static_cast<int>(std::wcstol(buffer, nullptr, 10)));
    else if (k.missing)
      WriteNumber(*this, k, k.missingValue);
  }
  return true;
}

// Goes on after a failed key, so one failure does not hold back the others; the result is true
// when each write succeeded.
bool CRoomConfig::Save() {
  if (m_path.IsEmpty()) return false;
  bool ok = true;
  for (const KeyDef& k : kKeys) {
    CString value;
    if (k.field == 5 && !k.sw)
      value = (this->*(k.font)).faceName;
    else
      value.Format(L"%d", ReadNumber(*this, k));
    if (!WritePrivateProfileStringW(kSection, k.key, value, m_path)) ok = false;
  }
  if (!ok) LOGGER_ERROR(L"room settings not written to %s", m_path.GetString());
  return ok;
}

CString RoomConfigPath(const CString& idText) {
  // The user's folder the lobby reads room.dat from too (its manual
  // microphone value).
  return PathJoin(GetUserDocumentsFolder(idText), L"room.dat");
}

bool LoadRoomConfig(const CString& idText) {
  if (idText.IsEmpty()) return false;
  return CRoomConfig::Instance()->Load(RoomConfigPath(idText));
}

bool SaveRoomConfig(const CString& idText) {
  if (idText.IsEmpty()) return false;
  CRoomConfig* config = CRoomConfig::Instance();
  // A path set by an earlier Load stays in use; idText supplies one when there is none.
  if (config->GetPath().IsEmpty()) config->m_path = RoomConfigPath(idText);
  return config->Save();
}

namespace {
const RoomSettingItem kSettingItems[] = {
    {32805, L"聊天信息滚屏", &CRoomConfig::bChatScroll, false},
    {32811, L"喇叭滚屏", &CRoomConfig::bChatBroad, false},
    {32806, L"屏蔽公聊", &CRoomConfig::bChatPublic, false},
    {32807, L"屏蔽私聊", &CRoomConfig::bChatPrivate, false},
    {32808, L"屏蔽用户进出信息", &CRoomConfig::bChatComeIn, false},
    {32930, L"屏蔽喊话", &CRoomConfig::bTempNotice, false},
    {32953, L"屏蔽喇叭声音", &CRoomConfig::bBroadSound, false},
    {32809, L"屏蔽道具滚屏", &CRoomConfig::bChatTool, true},
    {32932, L"屏蔽道具特效", &CRoomConfig::bToolEffect, true},
    {32939, L"屏蔽幸运道具提示", &CRoomConfig::bLuckyGiftTip, true},
    {32957, L"屏蔽贝壳道具提示", &CRoomConfig::bCharmTip, true},
    {32937, L"屏蔽大型道具提示", &CRoomConfig::bBigGiftTip, true},
};
}  // namespace

// The table is static, so the pointer stays valid for the whole run; count may be null.
const RoomSettingItem* RoomSettingItems(int* count) {
  if (count) *count = static_cast<int>(std::size(kSettingItems));
  return kSettingItems;
}

// Returns false for a command that is not in the table and changes nothing then. Any nonzero value
// counts as on, so a 5 read from the file flips to 0 and the next flip gives 1.
bool FlipRoomSetting(CRoomConfig& config, UINT command) {
  for (const RoomSettingItem& item : kSettingItems) {
    if (item.command != command) continue;
    int& value = config.*(item.field);
    value = value ? 0 : 1;
    return true;
  }
  return false;
}
