// The horn composer (CBroadOptionDlg, "发送喇叭"): the member chooses the
// small or the big horn, types up to 50 characters with faces, font and
// colour, may add a stored greeting, a link to the own room and (big horn)
// a background card, sees the horn's preview and sends it once or
// repeatedly. The finished chat text goes to the room window as
// WM_ROOM_SENDHORN; the room sends it and calls OnHornSent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <AlphaWnd.h>
#include <BMPButton.h>
#include <BitmapEx.h>
#include <HtmlCtrl.h>
#include <RichEditEx.h>
#include <wnd/BaseDlg.h>

#include <proto/UserData.h>

#include "FacePicker.h"
#include "FontBar.h"
#include "HornSending.h"
#include "InputLogic.h"

class CMenuXP;

namespace chat {

class CBroadCardDlg;
struct BroadCardItem;

// What the composer needs of its room. The room's glue implements each.
class IHornComposerHost {
 public:
  virtual ~IHornComposerHost() = default;
  virtual std::int64_t HornRoomId() const = 0;
  // A chat text as HTML with the room's face pictures.
  virtual CString HornTextToHtml(const CString& chatText) const = 0;
  // The room's phrase editor ("自定义编辑语句").
  virtual void ShowPhraseEditor() = 0;
  // The composer's font and colour were changed: kept in the room settings.
  virtual void SaveHornFont(const LOGFONTW& font, COLORREF colour) = 0;
};

class CBroadOptionDlg : public CBaseDlg {
 public:
  enum : UINT {
    kTextId = 2301,
    kFaceId = 2302,
    kFontId = 2303,
    kSendId = 2304,
    kFontBarId = 2306,
    kGreetId = 2307,
    kPictureId = 2308,
    kCardId = 2309,
    kPreviewId = 2310,
    kRepeatId = 2311,
    kRoomLinkId = 2312,
  };

  CBroadOptionDlg();
  ~CBroadOptionDlg() override;

  // The room: its chat (faces of the picker, the own user) and its host.
  void SetRoom(IChatRoom* room, IHornComposerHost* host);
  // Receives WM_ROOM_SENDHORN.
  void SetOwnerWindow(HWND owner) { m_owner = owner; }
  // The font and colour of the room settings (the composer's start values).
  void SetStartFont(const LOGFONTW& font, COLORREF colour);

  // The room opens the composer: the box emptied, the own user and level
  // index kept, shown without activation on top.
  void Open(const TUserData* own, int levelIndex);
  // The room sent the horn: the box emptied; closed unless repeating.
  void OnHornSent();
  void ShowCardButtons(BOOL show);

  // The send check of the send and repeat buttons and of Enter.
  void SendCheck(bool repeat, CWnd* button);
  // A click in the kind choice (client point).
  void ChooseKindAt(POINT point);
  // A greeting menu; `choose` picks in place of the user (tests).
  void ShowGreetingMenu(const std::function<UINT(CMenuXP&)>& choose = {});
  void SetGreetPaths(const std::vector<CString>& paths) { m_greetPaths = paths; }
  void RebuildPreview();

  int HornKind() const { return m_kind; }
  int Price() const { return m_price; }
  int CardIndex() const { return m_cardIndex; }
  bool Repeating() const { return m_repeat; }
  bool RoomLink() const { return m_roomLink; }
  int CharsLeft() const { return m_charsLeft; }
  COLORREF NoteColour() const { return m_noteColour; }
  const LOGFONTW& Font() const { return m_font; }
  COLORREF TextColour() const { return m_colour; }
  const CString& LastPreview() const { return m_lastPreview; }
  const CString& LastTip() const { return m_lastTip; }
  CRichEditEx& Box() { return m_box; }
  CHtmlCtrl& Preview() { return m_preview; }
  CFontWnd& FontBar() { return m_fontBar; }
  CToolFaceDlg& FacePicker() { return m_faces; }
  CBroadCardDlg* Chooser(int mode) const { return mode == 1 ? m_pictures.get() : m_cards.get(); }
  CBMPButton& Button(UINT id);
  RECT SmallChoice() const { return m_smallArea; }
  RECT BigChoice() const { return m_bigArea; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void DrawBody(CDC* dc, RECT* rect) override;
  void OnEnterKey() override;

 private:
  void TextChanged();
  void OpenChooser(int mode);
  void ApplyFont();
  CString FaceText() const;

  IChatRoom* m_room = nullptr;
  IHornComposerHost* m_host = nullptr;
  HWND m_owner = nullptr;
  int m_kind = 0;
  int m_price = 2000;
  int m_cardIndex = -1;
  bool m_repeat = false;
  bool m_roomLink = false;
  int m_charsLeft = kHornMaxChars;
  COLORREF m_noteColour = RGB(253, 87, 2);
  LOGFONTW m_font{};
  COLORREF m_colour = 0;
  bool m_fontBarShown = false;
  QuickReplies m_greets;
  std::vector<CString> m_greetPaths;
  const TUserData* m_own = nullptr;
  int m_levelIndex = 0;
  RECT m_smallArea{0, 0, 0, 0};
  RECT m_bigArea{0, 0, 0, 0};
  CString m_lastPreview;
  CString m_lastTip;

  CRichEditEx m_box;
  CBMPButton m_faceButton, m_fontButton, m_greetButton, m_linkButton, m_pictureButton, m_cardButton;
  CBMPButton m_send, m_repeatSend;
  CFontWnd m_fontBar;
  CHtmlCtrl m_preview;
  CToolFaceDlg m_faces;
  CMyTip m_tip;
  CBitmapEx m_choice;  // pooled: shared with every other user of the picture, never deleted here
  std::unique_ptr<CBroadCardDlg> m_pictures, m_cards;
};

}  // namespace chat
