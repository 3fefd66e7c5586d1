// The two small editors of the member's own room texts: the automatic reply
// (CReplyDlg) and the welcome text (CWelcomeDlg). One layout and one set of
// handlers; they differ in their texts and in the file they save to
// (AutoReply.xml, WeclomeNews.xml), which the room reads at once.
#pragma once

#include "chat/FacePicker.h"

#include <BMPButton.h>
#include <RichEditEx.h>
#include <wnd/BaseDlg.h>

#include <platform/cstring.h>

namespace admin {

// The longest text kept: 106 characters, every face counted as its code.
inline constexpr int kMaxReplyLength = 106;
bool FitsReplyLimit(const CString& faceText);
// A face goes into the editor for members of room level index 2 and up, and
// for anybody when it is not a VIP face (type below 1).
bool MayInsertReplyFace(int ownRoomLevelIndex, int faceType);

class IBackOfficeRoom;

class CTextReplyDlg : public CBaseDlg {
 public:
  enum Kind { kAutoReply, kWelcome };
  CTextReplyDlg(CWnd* parent, Kind kind, IBackOfficeRoom& room);
  // Fills the box (an empty text shows the editor's default text).
  void SetText(const CString& text);
  // OK: checks and saves; false (the warning shown) when too long or not written.
  bool Save();
  CRichEditEx& Box() { return m_box; }
  const CString& Warning() const { return m_warning; }
  chat::CToolFaceDlg& Faces() { return m_picker; }
  Kind GetKind() const { return m_kind; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawBody(CDC* dc, RECT* rect) override;

 private:
  void ToggleFaces();
  void InsertChosenFace(const chat::FaceItem* face);
  Kind m_kind;
  IBackOfficeRoom& m_room;
  chat::CToolFaceDlg m_picker;
  CString m_text;
  CString m_warning;
  CRichEditEx m_box;
  CBMPButton m_faces, m_ok;
};

// The auto-reply editor ("自动回复"): the text answered to whispers.
class CReplyDlg : public CTextReplyDlg {
 public:
  CReplyDlg(CWnd* parent, IBackOfficeRoom& room) : CTextReplyDlg(parent, kAutoReply, room) {}
};

// The welcome editor: the text sent to members who enter the room.
class CWelcomeDlg : public CTextReplyDlg {
 public:
  CWelcomeDlg(CWnd* parent, IBackOfficeRoom& room) : CTextReplyDlg(parent, kWelcome, room) {}
};

}  // namespace admin
