// Horns and shouts in the room window of the running client: the room's
// horn composer and shout composer (made hidden with the room's panels,
// destroyed with the room), opening them (WM_ROOM_OPENHORN with wParam 0,
// WM_ROOM_SETTINGSMENU with lParam 2), and the composer's WM_ROOM_SENDHORN.
// UI thread only.
#pragma once

#include <memory>

#include "chat/HornComposer.h"
#include "chat/ShoutComposer.h"

namespace glue {

struct RoomParts;
class ChatPort;

class HornPort : public chat::IHornComposerHost, public chat::IShoutComposerHost {
 public:
  HornPort(RoomParts& parts, ChatPort& chat);
  ~HornPort() override;

  // After the panels are made: the horn composer is made hidden.
  void CreateWindows();
  void DestroyWindows();
  // The room window's messages of the horns and shouts; false for others.
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // WM_ROOM_OPENHORN, wParam 0.
  void OpenHornComposer();
  // WM_ROOM_SETTINGSMENU, lParam 2.
  void OpenShoutComposer();
  // The composer's horn: 1 when it was handed to the transport.
  int SendHorn(const CString& chatText, int hornKind, int cardIndex);

  chat::CBroadOptionDlg* HornComposer() { return m_horn.get(); }
  chat::CAdviceDlg* ShoutComposer() { return m_shout.get(); }

  // chat::IHornComposerHost
  std::int64_t HornRoomId() const override;
  CString HornTextToHtml(const CString& chatText) const override;
  void ShowPhraseEditor() override;
  void SaveHornFont(const LOGFONTW& font, COLORREF colour) override;
  // chat::IShoutComposerHost
  void SendShout(const CString& chatText) override;
  void SaveShoutFont(const LOGFONTW& font, COLORREF colour) override;

 private:
  RoomParts& m_parts;
  ChatPort& m_chat;
  std::unique_ptr<chat::CBroadOptionDlg> m_horn;
  std::unique_ptr<chat::CAdviceDlg> m_shout;
};

}  // namespace glue
