// The room's chat in the room window of the running client: the chat's view
// of the room (chat::IChatRoom), of its panels (chat::IChatPanels), of the
// quick-reply menu's host and of the tool bar's features, and the room
// window's handling of the messages the chat panels post to it.
//
// RoomLogic owns one ChatPort and calls the hooks below; everything of the
// chat wiring lives here. UI thread only.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "QnComSession/RvComSession.h"
#include "chat/ChatPanels.h"
#include "chat/ChatRoomContext.h"
#include "chat/ColorWords.h"
#include "chat/Faces.h"
#include "chat/QuickReply.h"
#include "chat/ToolBar.h"
#include "room/RoomHandlers.h"

class IEffectSound;

namespace chat {
class CToolBarWnd;
class CChatWnd;
}  // namespace chat

namespace glue {

struct RoomParts;
class SessionPort;

// An effect sound that plays the rooms' short sounds (the horn's
// "sound/msg.wav") in place of each room's own WAV player; for tests that
// record what is played. Unset, each room plays through its own player.
void SetRoomSoundPlayer(std::shared_ptr<IEffectSound> sound);
std::shared_ptr<IEffectSound> RoomSoundPlayer();

// The chat part: the dispatch's chat handler, the chat's view of the room,
// of the panels, of the quick-reply menu's host and of the tool bar's
// features. Every operation of these ports is implemented here.
class ChatPort : public room::IChatHandler,
                 public chat::IChatRoom,
                 public chat::IChatPanels,
                 public chat::IQuickReplyHost,
                 public chat::IToolBarFeatures {
 public:
  ChatPort(RoomParts& parts, SessionPort& session) : m_parts(parts), m_session(session) {}

  // room::IChatHandler
  void OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  std::wstring FormatUserLink(const TUserData& user, const std::wstring& colour) override;
  std::wstring BuildEnterLine(const TUserData& user, int starId, int kind, bool entering, const std::wstring& colour1,
                              const std::wstring& colour2) override;
  std::wstring BuildAlreadyHereLine(const TUserData& user, int starId, int kind) override;
  std::wstring TitlePicture(int titleId) override;
  void SendWelcomeText(std::int64_t userId) override;
  void OnUserLeft(std::int64_t userId) override;
  void OnUserEntered(const TUserData& user) override;

  // chat::IChatRoom
  const TUserData* OwnUser() const override;
  const TUserData* FindUser(std::int64_t id) const override;
  bool IsChatBlocked(std::int64_t id) const override;
  void RemoveUser(std::int64_t id) override;
  std::int64_t RoomId() const override;
  CString MayorId() const override;
  CString MadamId() const override;
  chat::ChatSettings Settings() const override;
  chat::RoomSpeakRules SpeakRules() const override;
  const chat::KeywordData* Keywords() const override;
  CString SiteValue(const CString& key) const override;
  bool IsShown() const override;
  void FlashFrameWindow() override;
  CString MemberIconPath(std::int64_t id) const override;
  CString LevelPicture(std::int64_t levelCode, CString* baseName) const override;
  CString HeadResource(const CString& name) const override;
  CString UserStampHtml(std::int64_t id) const override;
  int Send(UINT type, const void* record, std::uint64_t cookie) override;
  bool CanSend() const override;
  void PostToRoom(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PlayHornSound() override;
  bool HasToolBar() const override;
  bool WhisperFlag() const override;
  std::int64_t ChatTarget() const override;
  void RemoveFromRecipientLists(std::int64_t id) override;
  CString AutoReplyText() const override;
  CString WelcomeText() const override;
  void ChatFont(LOGFONTW* font, COLORREF* colour) const override;

  // chat::IChatPanels
  chat::IPublicView* PublicView() override;
  chat::ISecondaryPane* SecondaryPane() override;
  chat::IChatView* ChatView() override;
  chat::IHornStrip* HornStrip() override;
  void RouteChatLine(const CString& html, int type, bool hidden, bool twoWindowMode) override;
  bool AppendToWebPage(const CString& html, bool hidden) override;

  // chat::IQuickReplyHost
  bool ReadAutoReplyFlag() override;
  void SaveAutoReplyFlag(bool on) override;
  void EditAutoReply() override;
  void EditWelcome() override;
  void ShowEditChatDlg() override;

  // chat::IToolBarFeatures (the pages of later features say so once)
  void OpenRedPackets() override;
  void OpenInteractiveApps() override;
  void PromptGuestRegistration();
  void ShowRankList(const RECT& buttonScreenRect) override;
  void OpenPhonePage() override;
  void OpenGetRedPacket(const CString& guid) override;
  void OpenSendRedPacket() override;

  // The room's blocked-chat set: a member in it is kept from chatting with
  // the own user.
  void SetChatBlocked(std::int64_t id, bool blocked);

  // The room's colour words and enter-room tips, read once the window is
  // made and the tips again on WM_ROOM_RELOADENTERTIPS.
  int LoadColorWords();
  int LoadEnterRoomTips();
  // The face catalogue the received lines' faces are drawn from.
  bool LoadFaces();
  const chat::ColorWordList& ColorWords() const { return m_colorWords; }
  const chat::EnterRoomTipList& EnterTips() const { return m_enterTips; }

  // After the panels are made (the end of RoomLogic::OnPanelsCreated): the
  // chat panels get the room as owner and command receiver, the input and
  // the tool bar this port, the chat its colour words.
  void AttachPanels();
  // After the room core has run a server message: the login answer and the
  // own online-state answer show the own state in the tool bar and load the
  // automatic reply and welcome texts; a member who entered or left updates
  // the chat targets.
  void AfterServerMessage(UINT message);
  // The room window's handling of the messages the chat panels post to it;
  // false for a message that is not the chat's.
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A page command of a chat pane (WM_ROOM_CHATLINK): the link's code and
  // its text (after "?", up to the last "&") (ChatLinkCommands.cpp).
  void ChatLinkCommand(int code, const CString& link);
  // Sends a shout (chat kind 3) of the room's own user.
  void SendShout(const CString& chatText);
  // The lobby's settings record ("sysconfig"): the site's help pages.
  void SetSiteSettings(const SysConfig* settings) { m_siteSettings = settings; }
  // The tool bar's colour bar (WM_ROOM_SETTINGSMENU, lParam 3): wParam 1
  // sends a colour bar at once (the chosen word, else a random one), wParam
  // 2 offers the colour words in a menu and sends the one chosen.
  void ColourBar(WPARAM wParam);
  int ColourWordChoice() const { return m_colorChoice; }

 private:
  chat::CToolBarWnd* ToolBar() const;
  chat::CChatWnd* Input() const;
  void SystemLine(const CString& html);
  void ShowOwnOnlineState();
  void ToggleFontBar();
  void SelectUser(int use, std::int64_t userId);
  void SayOnce(bool& said, const wchar_t* what);

  RoomParts& m_parts;
  SessionPort& m_session;
  std::set<std::int64_t> m_blocked;
  std::unique_ptr<chat::CEditChatDlg> m_editChat;
  chat::ColorWordList m_colorWords;
  chat::EnterRoomTipList m_enterTips;
  chat::FaceCatalogue m_faces;
  bool m_fontBarShown = false;
  bool m_saidPhone = false;
  int m_colorChoice = 0;  // the colour word chosen in the menu; 0: none
  const SysConfig* m_siteSettings = nullptr;
};

}  // namespace glue
