// Colour words (pictures that stand for a message), the enter-room tips of
// distinguished members, and the small room utilities of the chat: the
// resource folders, the default chat font, the speaking exemption.
#pragma once

#include <mutex>
#include <vector>

#include <platform/cstring.h>
#include <platform/gdi.h>
#include <proto/UserData.h>

namespace chat {

// The three folders a room resource is looked up in, first match wins.
struct ResourceFolders {
  CString resData;  // downloaded resources, no trailing "/"
  CString site;     // trailing "/"
  CString ktvRes;   // trailing "/"
  static ResourceFolders FromConfig();
};
// The first existing of resData + "/" + rel, site + rel, ktvRes + rel; the
// last one whether it exists or not.
CString LocateResource(const ResourceFolders& folders, const CString& rel);
// The first existing folder of the three (+ rel + "/"), the last unchecked.
CString LocateFolder(const ResourceFolders& folders, const CString& rel);

struct ColorWord {
  int index = 0;
  CString name;
  CString html;
};

class ColorWordList {
 public:
  // False for an empty text; any other text succeeds (not XML: empty list).
  bool Parse(const char* text);
  // Deciphers the colour-word file and parses it; the parser's result.
  bool Load(const CString& path);
  // The colour word's HTML for a line ("images/" made into our folder), or
  // empty.
  CString ImageHtml(int index, const CString& folder) const;
  CString ImageHtml(int index) const;
  void SetFolders(ResourceFolders folders) { m_folders = std::move(folders); }
  size_t Size() const;
  std::vector<ColorWord> Words() const;

 private:
  mutable std::mutex m_lock;
  std::vector<ColorWord> m_words;
  ResourceFolders m_folders;
};

// The colour word of a bar sent without a choice: a random index from 0 to
// `count` drawn from `seed`, 0 taken as 1 (so 1 when there are no words).
int RandomColourWord(size_t count, unsigned seed);
// The word of such a bar: the word at that place in the list (the list's
// indexes need not run from 1 without gaps); 0 when there are no words.
int RandomColourWordIndex(const std::vector<ColorWord>& words, unsigned seed);

struct EnterRoomTip {
  CString name;
  CString id;
  CString rgb = L"#000000";
  CString stargif;
};

class EnterRoomTipList {
 public:
  bool Parse(const CString& path);
  // The line of a member entering (`entering`) or found at login; empty when
  // no badge can be shown.
  CString BuildEnterLine(int starId, const CString& nick, const CString& idText, const CString& title, int kind,
                         bool entering, const CString& colour, const CString& linkColour, const CString& skinFolder,
                         const CString& headUrl, DWORD tick) const;
  CString BuildAlreadyHereLine(int starId, const CString& nick, const CString& idText, const CString& title,
                               int kind) const;
  std::vector<EnterRoomTip> Tips() const;

 private:
  const EnterRoomTip* Find(int starId, int kind) const;
  mutable std::mutex m_lock;
  std::vector<EnterRoomTip> m_tips;
};

// "所有主持" and the other audience names of a change notice.
CString GetAudienceText(int mask);

// The room's chat font: the font factory's default at height 14, weight 400,
// "微软雅黑" when the machine has it, else "宋体"; the colour 0x000200FF.
void InitDefaultChatFont(LOGFONTW* font, COLORREF* colour, bool haveYaHei);
bool IsChatExempt(const TUserData* own);
bool IsTopLevelUser(const TUserData* user);

}  // namespace chat
