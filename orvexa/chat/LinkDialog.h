// The link dialog of the shout composer: one address, accepted only as an
// http or https address (the text ends up as a link in other members'
// panes, so nothing else may pass: no script or file addresses).
#pragma once

#include <BMPButton.h>
#include <PromptEdit.h>
#include <wnd/BaseDlg.h>

namespace chat {

// An address that may become a link: "http://" or "https://" (any case)
// followed by a host, no blanks, quotes or angle brackets, no control
// characters. An empty text is accepted (the dialog returns it as typed).
bool IsAcceptableLink(const CString& text);
inline constexpr const wchar_t* kBadLinkText = L"请输入以 http:// 或 https:// 开头的网址";

class CInsertLinkDlg : public CBaseDlg {
 public:
  CInsertLinkDlg(CWnd* parent, const CString& title);
  CString GetLink() const { return m_link; }
  CPromptEdit& Edit() { return m_edit; }
  // OK's work: true (and the dialog ended with IDOK) for an acceptable link;
  // otherwise the hint shows and the dialog stays.
  bool Accept();
  const CString& Hint() const { return m_hint; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void DrawBody(CDC* dc, RECT* rect) override;
  void OnEnterKey() override { Accept(); }

 private:
  CPromptEdit m_edit;
  CBMPButton m_ok;
  CString m_link;
  CString m_hint;
};

}  // namespace chat
