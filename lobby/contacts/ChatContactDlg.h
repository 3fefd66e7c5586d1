// The one-to-one chat window with a friend: the friend's avatar, nickname
// and id at the top, the message view (a chat document written line by
// line through the same sanitised page and line format as the room's chat
// panes), the input box, and "关闭" / "发送" with the send-key menu. Sending
// goes through the lobby's instant-message request.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

#include <platform/window.h>

#include "BMPButton.h"
#include "HtmlCtrl.h"
#include "LobbyBaseDlg.h"
#include "RichEditEx.h"
#include "chat/FacePicker.h"
#include "chat/FontBar.h"
#include "proto/MemberInfo.h"

// What the chat window asks of the lobby.
class IChatContactHost {
 public:
  virtual ~IChatContactHost() = default;
  // Sends the message (chat text format) to the receiver; false when it
  // could not be sent (no session, the own id, no text).
  virtual bool SendInstantMessage(std::int64_t receiverId, const CString& message) = 0;
  virtual std::int64_t OwnUserId() = 0;
  // The path of the user's own small avatar picture (may be empty).
  virtual CString OwnPicture() = 0;
  // The own user's lobby level index; -1 without a lobby.
  virtual int OwnLobbyLevel() = 0;
  // Opens the VIP payment page (the link of the member-emoticon notice).
  virtual void OpenVipPage() = 0;
};

class CChatContactDlg : public CLobbyBaseDlg {
 public:
  static constexpr UINT kCloseButtonId = 303;
  static constexpr UINT kSendId = 304;
  static constexpr UINT kSendKeyId = 305;
  static constexpr UINT kViewId = 301;
  static constexpr UINT kInputId = 302;
  static constexpr UINT kSendKeyEnterItem = 100;
  static constexpr UINT kSendKeyCtrlEnterItem = 101;
  static constexpr UINT kFaceButtonId = 306;
  static constexpr UINT kFontButtonId = 307;
  static constexpr UINT kFontBarId = 308;

  // The friend's record stays the window's own copy, refreshed by the lobby
  // when the contact lists change (SetFriend).
  CChatContactDlg(const MemberInfo& friendRecord, IChatContactHost& host);
  ~CChatContactDlg() override;

  // Writes one message (chat text format) into the view.
  void AppendMessage(std::time_t when, std::int64_t senderId, const CString& message);
  void SetHint(const CString& hint);
  CString GetInputText() const;
  // The friend's record anew (the lists refreshed it); the window loads the
  // record's pictures itself.
  void SetFriend(const MemberInfo& record);
  const MemberInfo& Friend() const { return m_friend; }
  // Command 304 (also Enter under the send key).
  void Send();
  // The input took the focus: the hint gives way to the user's text.
  void OnInputFocus();
  // Enter in the input with Ctrl held or not: sends or breaks the line.
  void OnEnterKey(bool ctrlHeld);
  CRichEditEx& Input() { return m_input; }
  CHtmlCtrl& View() { return m_view; }
  // The HTML lines written so far (the view's document is written after
  // the page loads; tests and logs read what was sent to it).
  const std::vector<CString>& WrittenLines() const { return m_lines; }
  // Command 306: the face picker above the button.
  void OpenFacePicker();
  chat::CToolFaceDlg& FacePicker() { return m_faces; }
  // A face the picker chose: into the input, unless it is a member face and
  // the own user's level is 2 or below (a notice in the view instead).
  void InsertFace(const chat::FaceItem& face);
  // Command 307: shows or hides the font bar over the view's bottom strip.
  void ToggleFontBar();
  bool FontBarShown() const { return m_fontBarShown; }
  chat::CFontWnd& FontBar() { return m_fontBar; }
  const LOGFONTW& ChatFont() const { return m_font; }
  COLORREF ChatColour() const { return m_colour; }
  // The send-key menu's choice, as the menu makes it.
  static void ChooseSendKey(UINT item);

 protected:
  CSize InitialSize() const override { return CSize(450, 380); }
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void DrawContent(CDC* dc) override;
  void OnCancel() override {}  // Esc never closes the window
  void OnOK() override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void PlaceControls();
  // The head band, body and foot band of chat/chatbg.bmp over the client.
  void DrawBackground(CDC* dc, const CRect& rc);
  void ReleasePictures();
  void ShowSendKeyMenu();

  IChatContactHost& m_host;
  MemberInfo m_friend;
  CBMPButton m_btnClose;
  CBMPButton m_btnSend;
  CBMPButton m_btnSendKey;
  CHtmlCtrl m_view;
  CRichEditEx m_input;
  CBMPButton m_btnFont;
  CBMPButton m_btnFace;
  chat::CToolFaceDlg m_faces;
  chat::CFontWnd m_fontBar;
  bool m_fontBarShown = false;
  LOGFONTW m_font{};
  COLORREF m_colour = RGB(255, 0, 0);
  CString m_hint = L"天气不好，我们来唠唠。";
  std::vector<CString> m_lines;
  // The friend's lines written before her picture was known (the line's
  // place, its time and text): written again once the picture comes.
  struct PictureLessLine {
    size_t line;
    std::time_t when;
    CString message;
  };
  std::vector<PictureLessLine> m_pictureLess;
};
