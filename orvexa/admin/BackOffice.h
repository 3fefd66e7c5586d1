// The room owner's back office ("房间管理功能"): the greeter, bulletin and
// settings pages that edit the room's working settings. The dialog sends
// nothing itself: it posts WM_ROOM_APPLYSETTING (1: room information, 2: a
// deputy, 3: room settings) and WM_ROOM_UPLOADPIC to the room, and the
// room's notices bring the changes back to every member.
//
// User-interface thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <BMPButton.h>
#include <HtmlCtrl.h>
#include <KeyAreas.h>
#include <RichEditEx.h>
#include <wnd/BaseDlg.h>

#include "chat/FontBar.h"
#include "chat/QuickReply.h"
#include "games/WebDialogs.h"
#include "room/RoomState.h"

namespace admin {

inline constexpr UINT kWmUploadPicture = WM_USER + 158;
inline constexpr UINT kWmPictureUploaded = WM_USER + 171;

// What the back office needs of its room.
class IBackOfficeRoom {
 public:
  virtual ~IBackOfficeRoom() = default;
  virtual room::RoomSettings& Working() = 0;
  virtual const TUserData* OwnUser() = 0;
  virtual void PostToRoom(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void AddChatLine(const CString& html, int lineType) = 0;
};

// The deputy id box: empty (after leading blanks) does nothing, all decimal
// digits give the id, anything else is refused.
enum class DeputyInput { kNothing, kId, kRefused };
DeputyInput ReadDeputyId(const CString& text, std::int64_t* id);

// The option fields of the settings page.
struct SetupOptions {
  int entry = 1;
  bool closed = false, publicChatBlocked = false, enterNoticesHidden = false, colourBarsForbidden = false,
       autoFill = false, privateChatForbidden = false, publicChatVipOnly = false, queueAllowed = false;
  static SetupOptions From(const room::RoomSettings& s);
  void CopyTo(room::RoomSettings& s) const;
};

// The check options in drawing order: caption and field.
struct CheckOption {
  const wchar_t* caption;
  bool SetupOptions::*field;
};
const std::vector<CheckOption>& CheckOptions();

// A bulletin list that draws marked bulletins in red, cut at the marker.
class CMarkedBulletinList : public chat::CBulletinList {
 protected:
  void DrawItem(CDC* dc, int index, RECT* itemRect) override;
};

class CRoomWelcomePage : public CBaseRoomAdminPage {
 public:
  explicit CRoomWelcomePage(IBackOfficeRoom& room) : m_room(room) {}
  BOOL CreatePage(CWnd* parent, UINT id);
  void Refresh();
  // Writes a changed greeting to the working copy; true when it changed.
  bool GreetingChanged();
  CRichEditEx& Editor() { return m_editor; }
  chat::CFontWnd& FontBar() { return m_fontBar; }
  const LOGFONTW& GreetingFont() const { return m_logFont; }
  COLORREF GreetingColour() const { return m_colour; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawPage(CDC* dc) override;

 private:
  IBackOfficeRoom& m_room;
  CRichEditEx m_editor;
  chat::CFontWnd m_fontBar;
  CBMPButton m_font, m_save, m_cancel;
  LOGFONTW m_logFont{};
  COLORREF m_colour = 0;
  CString m_loaded;
};

class CRoomBulletinPage : public CBaseRoomAdminPage {
 public:
  explicit CRoomBulletinPage(IBackOfficeRoom& room);
  BOOL CreatePage(CWnd* parent, UINT id);
  void Refresh();
  CMarkedBulletinList& List() { return m_list; }
  CRichEditEx& Topic() { return m_topic; }
  // Asks for a text (title, preset); false when cancelled. Tests give their
  // own; the default runs the one-text dialog.
  std::function<bool(const CString& title, CString* text)> m_askText;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawPage(CDC* dc) override;

 private:
  void EnableRowButtons(bool on);
  IBackOfficeRoom& m_room;
  CMarkedBulletinList m_list;
  CRichEditEx m_topic;
  CBMPButton m_add, m_modify, m_delete, m_save, m_topicOk;
};

class CRoomSetupPage : public CBaseRoomAdminPage {
 public:
  explicit CRoomSetupPage(IBackOfficeRoom& room) : m_room(room) {}
  BOOL CreatePage(CWnd* parent, UINT id);
  void Refresh();
  bool Modified() const { return m_modified; }
  const SetupOptions& Options() const { return m_options; }
  // A click at a point of the page (the options react).
  void ClickAt(CPoint point);
  CRichEditEx& DeputyBox() { return m_deputy; }
  CRichEditEx& PasswordBox() { return m_password; }
  CRichEditEx& NameBox() { return m_name; }
  // The options and checks as the keyboard reaches them.
  const CKeyAreas& KeyAreas() const { return m_keys; }
  // The upload page in its web dialog, which tells this page (WM_USER+171)
  // when its page closes it after an upload; the preview then reloads.
  void ShowUpload(const CString& url);
  games::CUploadRoomPicDlg* UploadDialog() const { return m_upload.get(); }
  CString PreviewUrl() const;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawPage(CDC* dc) override;

 private:
  void ShowDeputyHint();
  CString DeputyHint() const;
  CRect RadioRect(int i) const;
  CRect CheckRect(int i) const;
  bool CanChangeEntry() const;
  int RadioCount() const;
  // The options and checks the page draws, named for the keyboard.
  void NameKeyAreas();
  IBackOfficeRoom& m_room;
  SetupOptions m_options;
  bool m_modified = false;
  CRichEditEx m_deputy, m_password, m_name;
  CBMPButton m_appoint, m_setPassword, m_setName, m_picture;
  std::unique_ptr<CHtmlCtrl> m_preview;
  std::unique_ptr<games::CUploadRoomPicDlg> m_upload;
  CKeyAreas m_keys{this};
};

class CRoomAdminDlg : public CBaseDlg {
 public:
  CRoomAdminDlg(CWnd* parent, IBackOfficeRoom& room);
  ~CRoomAdminDlg() override;
  void Refresh();
  void ShowUploadDialog(const CString& url);
  int ShownPage() const { return m_page; }
  void ShowPage(int page);
  CRoomWelcomePage& Welcome() { return m_welcome; }
  CRoomBulletinPage& Bulletins() { return m_bulletins; }
  CRoomSetupPage& Setup() { return m_setup; }
  // OK: the changed greeting and settings are asked for, then it hides.
  void Apply();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  IBackOfficeRoom& m_room;
  CRoomWelcomePage m_welcome;
  CRoomBulletinPage m_bulletins;
  CRoomSetupPage m_setup;
  CBMPButton m_tabSetup, m_tabBulletin, m_tabWelcome, m_ok, m_cancel, m_backend;
  int m_page = 0;
};

}  // namespace admin
