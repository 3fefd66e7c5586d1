// The two small editors of the member's own room texts: the automatic reply
// (CReplyDlg) and the welcome text (CWelcomeDlg). One layout and one set of
// handlers; they differ in their texts and in the file they save to
// (AutoReply.xml, WeclomeNews.xml), which the room reads at once.
#pragma once

#include <BMPButton.h>
#include <RichEditEx.h>
#include <wnd/BaseDlg.h>

#include <platform/cstring.h>

namespace admin {

// The longest text kept: 106 characters, every face counted as its code.
inline constexpr int kMaxReplyLength = 106;
bool FitsReplyLimit(const CString& faceText);

class CTextReplyDlg : public CBaseDlg {
 public:
  enum Kind { kAutoReply, kWelcome };
  CTextReplyDlg(CWnd* parent, Kind kind);
  // Fills the box (an empty text shows the editor's default text).
  void SetText(const CString& text);
  // OK: checks and saves; false (the warning shown) when too long or not written.
  bool Save();
  CRichEditEx& Box() { return m_box; }
  const CString& Warning() const { return m_warning; }
  Kind GetKind() const { return m_kind; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void DrawBody(CDC* dc, RECT* rect) override;

 private:
  Kind m_kind;
  CString m_text;
  CString m_warning;
  CRichEditEx m_box;
  CBMPButton m_faces, m_ok;
};

}  // namespace admin
