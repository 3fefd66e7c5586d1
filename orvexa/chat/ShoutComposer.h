// The shout composer (CAdviceDlg, "喊话"): up to 300 typed characters with
// faces, font, colour and an optional web link, published to the room as a
// shout (chat kind 3) through the room's SendShout.
#pragma once

#include <functional>

#include <BMPButton.h>
#include <RichEditEx.h>
#include <wnd/BaseDlg.h>

#include "FacePicker.h"
#include "FontBar.h"

namespace chat {

class IShoutComposerHost {
 public:
  virtual ~IShoutComposerHost() = default;
  virtual void SendShout(const CString& chatText) = 0;
  // The composer's font and colour were changed: kept in the room settings.
  virtual void SaveShoutFont(const LOGFONTW& font, COLORREF colour) = 0;
};

class CAdviceDlg : public CBaseDlg {
 public:
  enum : UINT {
    kTextId = 3801,
    kPublishId = 3802,
    kLinkId = 3803,
    kDeleteLinkId = 3804,
    kFaceId = 3805,
    kFontId = 3806,
    kFontBarId = 3807,
  };
  CAdviceDlg();
  ~CAdviceDlg() override;

  void SetRoom(IChatRoom* room, IShoutComposerHost* host);
  void SetStartFont(const LOGFONTW& font, COLORREF colour);
  void Publish();
  void SetLink(const CString& link);
  // The link dialog; tests give their own (false: cancelled).
  std::function<bool(CString* link)> m_askLink;

  const CString& Link() const { return m_link; }
  int CharsLeft() const { return m_charsLeft; }
  const LOGFONTW& Font() const { return m_font; }
  COLORREF TextColour() const { return m_colour; }
  CRichEditEx& Box() { return m_box; }
  CBMPButton& DeleteLinkButton() { return m_deleteLink; }
  CFontWnd& FontBar() { return m_fontBar; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void DrawBody(CDC* dc, RECT* rect) override;

 private:
  void TextChanged();
  void InsertLink();

  IChatRoom* m_room = nullptr;
  IShoutComposerHost* m_host = nullptr;
  CString m_link;
  int m_charsLeft = 300;
  LOGFONTW m_font{};
  COLORREF m_colour = RGB(255, 0, 0);
  bool m_fontBarShown = false;
  HFONT m_countFont = nullptr;
  CRichEditEx m_box;
  CBMPButton m_deleteLink, m_linkButton, m_faceButton, m_fontButton, m_publish;
  CFontWnd m_fontBar;
  CToolFaceDlg m_faces;
};

}  // namespace chat
