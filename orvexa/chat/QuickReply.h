// Quick replies: the menu of the input bar's quick-reply button (the own
// stock phrases of greet.xml, the automatic-reply switch and the editors),
// the phrase editor CEditChatDlg that rewrites greet.xml, and the one-text
// dialog CEditBulletinDlg. The menu's content and the meaning of a choice
// are plain functions; the windows draw and forward.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include <BMPButton.h>
#include <RichEditEx.h>
#include <SkinList.h>
#include <wnd/BaseDlg.h>

#include <platform/cstring.h>
#include <proto/UserData.h>

namespace chat {

// ---- the menu ----
inline constexpr UINT kEditPhrasesCommand = 0xFFFF;
inline constexpr UINT kAutoReplySwitchCommand = 32914;
inline constexpr UINT kEditAutoReplyCommand = 32915;
inline constexpr UINT kEditWelcomeCommand = 32916;

struct QuickReplyMenuEntry {
  UINT id = 0;  // 0 with separator
  CString text;
  bool separator = false;
};
// The phrases' command ids are their positions from 1 (not their indexes:
// an index of 0 would read as a dismissed menu and a large one could take
// the id of another command); `phraseOfCommand` maps them back.
std::vector<QuickReplyMenuEntry> BuildQuickReplyMenu(const std::map<int, CString>& phrases, bool switchOn,
                                                     bool canEditWelcome, std::map<UINT, CString>* phraseOfCommand);
// The welcome-text entry: a room role above 0 and a lobby level from 7 to 12.
bool CanEditWelcome(const TUserData* own);

enum class QuickReplyAction { Nothing, ToggleSwitch, EditAutoReply, EditWelcome, EditPhrases, SendPhrase };
QuickReplyAction QuickReplyChoice(UINT choice, const std::map<UINT, CString>& phraseOfCommand, CString* phrase);

// What the quick-reply menu needs of the room beside the chat. Every default
// logs once; the switch defaults to off.
class IQuickReplyHost {
 public:
  virtual ~IQuickReplyHost() = default;
  virtual bool ReadAutoReplyFlag();         // the stored automatic-reply flag
  virtual void SaveAutoReplyFlag(bool on);  // rewrites AutoReply.xml
  virtual void EditAutoReply();             // the auto-reply text dialog
  virtual void EditWelcome();               // the welcome-text dialog
  virtual void ShowEditChatDlg();           // the room's phrase editor
};
IQuickReplyHost& NullQuickReplyHost();

// The process's one quick-reply switch: read from the host the first time a
// menu shows, then changed by its menu item only.
class QuickReplySwitch {
 public:
  static bool Get(IQuickReplyHost& host);
  static void Flip(IQuickReplyHost& host);
  static void ResetForTests();
};

// greet.xml's places for the own user, in search order.
std::vector<CString> GreetFilePaths(const TUserData* own);

// ---- the editor's list ----
constexpr UINT WM_PHRASE_SELECTED = WM_USER + 110;  // lParam: the selected index, -1 for none

// On a dialog the list is a stop of the Tab key while it has lines: the
// arrow keys, Home, End and the page keys choose a line as a click does
// (the parent hears of it), and a dotted mark shows the line with the
// keyboard.
class CBulletinList : public CSkinList {
 public:
  CBulletinList();
  void SetTexts(const std::vector<CString>& texts);
  void Append(const CString& text);
  void Replace(int index, const CString& text);
  // Removes a line; the selection moves up (none when the list empties).
  void RemoveAt(int index);
  void Select(int index);
  int GetSelected() const { return m_selected; }
  const std::vector<CString>& Texts() const { return m_texts; }

 protected:
  void DrawItem(CDC* dc, int index, RECT* itemRect) override;
  void DrawBackground(CDC* dc) override;
  void DrawForeground(CDC* dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  int OnCreate(LPCREATESTRUCTW cs) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Notify();
  void UpdateKeyStop();
  // The line a key chooses (-1: the key chooses none).
  int LineForKey(UINT key) const;
  std::vector<CString> m_texts;
  int m_selected = -1;
};

// ---- the one-text dialog (350 x 210) ----
class CEditBulletinDlg : public CBaseDlg {
 public:
  CEditBulletinDlg(CWnd* parent, const CString& title);
  CString m_text;
  CRichEditEx& Box() { return m_box; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void DrawBody(CDC* dc, RECT* rect) override;

 private:
  CRichEditEx m_box;
  CBMPButton m_ok, m_cancel;
};

// ---- the phrase editor (340 x 350) ----
class CEditChatDlg : public CBaseDlg {
 public:
  explicit CEditChatDlg(CWnd* parent);
  // greet.xml's places; the first is the one written.
  void SetPaths(const std::vector<CString>& paths) { m_paths = paths; }
  void LoadGreets();
  // Writes greet.xml; false (and the failure shown) when it cannot.
  bool SaveGreets();
  // Asks for a text (add: empty preset); false when cancelled. Tests give
  // their own; the default runs CEditBulletinDlg.
  std::function<bool(const CString& title, CString* text)> m_askText;
  CBulletinList& List() { return m_list; }
  CBMPButton& Button(int id);
  const CString& Status() const { return m_status; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void DrawBody(CDC* dc, RECT* rect) override;

 private:
  void UpdateButtons();
  void Layout();
  std::vector<CString> m_paths;
  CBulletinList m_list;
  CBMPButton m_add, m_modify, m_delete, m_save;
  CString m_status;  // the last save's failure, shown under the list
};

}  // namespace chat
