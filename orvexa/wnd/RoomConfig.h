// The room display settings of the signed-in user, shared by every open room
// and kept in the user's room.dat, section [Room].
#pragma once

#include "core/Singleton.h"

#include <platform/cstring.h>
#include <platform/types.h>

struct RoomFontBlock {
  int color = 0;  // COLORREF
  int height = 15;
  int weight = 400;
  BYTE italic = 0;
  BYTE underline = 0;
  CString faceName;
};

class CRoomConfig : public Singleton<CRoomConfig> {
 public:
  CRoomConfig();

  // Stores the path; when the file exists every key present and not empty is
  // taken (missing keys of a few fonts and switches take the values written
  // in the table of RoomConfig.cpp). False when the file does not exist.
  bool Load(const wchar_t* path);
  // Writes every key in table order. False (and logged) when no path is
  // stored or a key could not be written.
  bool Save();
  void SetFaceName(const wchar_t* face) { m_chatFont.faceName = face; }
  const CString& GetPath() const { return m_path; }

  CString m_path;
  int bChatScroll = 1;
  int bChatBroad = 1;
  int bChatPublic = 0;
  int bChatPrivate = 0;
  int bChatComeIn = 0;
  int bTempNotice = 0;
  int bBroadSound = 0;
  int bChatTool = 0;
  int bToolEffect = 1;
  int bLuckyGiftTip = 0;
  int bBigGiftTip = 0;
  int bCharmTip = 0;
  int bTwoChatWndMode = 1;
  RoomFontBlock m_chatFont;
  RoomFontBlock m_adFont;
  RoomFontBlock m_broadFont;
};

// The face of the system's menu font (the default of the three faces).
CString SystemMenuFontFace();
// "<documents>/<app folder>/<user id>/room.dat" for the own id text.
CString RoomConfigPath(const CString& idText);
// Load and save for the own user; Load also keeps the path for Save.
bool LoadRoomConfig(const CString& idText);
bool SaveRoomConfig(const CString& idText);

// The chat settings menu: command id, caption and the switch it flips, in
// menu order (the sub-menu "屏蔽道具..." holds the last five).
struct RoomSettingItem {
  UINT command;
  const wchar_t* caption;
  int CRoomConfig::*field;
  bool inPropsMenu;
};
const RoomSettingItem* RoomSettingItems(int* count);
// Flips the switch of a chat settings command; false for other commands.
bool FlipRoomSetting(CRoomConfig& config, UINT command);
