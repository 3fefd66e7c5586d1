// CRichEditEx: the chat box in which users type messages with emoticons
// ("faces"). Each face is a picture in the text that carries its face
// number; the box converts between its content and the face text, in which
// every picture stands as "[/n]" (or "[/VIPn]"). The face text's length is
// what the maximum length limits, for typing, pasting and input-method
// results alike.
#pragma once

#include <functional>

#include <platform/cstring.h>
#include <platform/gdi.h>
#include <platform/window.h>

#include "MyPicture.h"

class QPainter;

class CMenuXP;

// The message to the parent when an input-method result was cut at the
// limit (posted, no parameters).
constexpr UINT WM_RICHEDIT_TEXTCUT = WM_USER + 19000;

// ---- the rules, plain ----
namespace richedit {
inline constexpr int kVipFaceNumber = 500;  // face numbers above are VIP faces
CString FaceCode(int number, bool vip);
// A face may go in when the face text plus its code stays within the limit.
bool CanInsertFace(int faceTextLength, int number, int limit);
// A typed character is taken while the face text is below the limit.
bool CanType(int faceTextLength, int limit);
// Pasting `clip` characters: how many go in; `eaten` when the box appends
// the shortened text itself at the end rather than pasting normally.
int PasteTake(int faceTextLength, int clip, int limit, bool* eaten);
// An input-method result: -1 swallowed, its length when it fits, else the
// number of characters appended (and the parent is told).
int ImeTake(int faceTextLength, int length, int limit);
CString TruncateText(const CString& text, int n);
}  // namespace richedit

class CRichEditEx : public CEdit {
 public:
  CRichEditEx();

  // Inserts a picture at the caret, carrying the face number; a picture
  // that cannot be loaded is reported and gives FALSE.
  BOOL InsertImage(LPCWSTR picturePath, int faceNumber);
  // FALSE without inserting when the face's code would pass the limit.
  BOOL InsertFace(LPCWSTR picturePath, int faceNumber);
  BOOL AppendText(LPCWSTR text, BOOL select);
  // The face text; returns the number of pictures.
  int GetFaceText(CString& out, BOOL vipCodes) const;
  // Appends the text, valid codes "[/digits]" becoming pictures from the
  // path format (formatted with the number).
  void SetFaceText(LPCTSTR text, LPCTSTR picturePathFormat);
  int GetVipFaceCount() const;
  // The default character format from a font and a colour.
  void SetDefaultFont(const LOGFONTW& font, COLORREF colour);
  // Empties the box; the typing format (font, size, colour) stays.
  void Clear();

  // Paste as Ctrl+V and the menu do it: the limit applies.
  void PasteText(const CString& clip);
  // An input-method result as the box takes it.
  void CommitInputMethodText(const CString& text);
  // The box's context menu: "复制" (1, grayed without a selection) and
  // "粘贴" (2, grayed when the clipboard has no text); 2 pastes under the
  // limit whatever m_bLimitPaste says. `choose` picks instead of the user
  // (tests); the chosen command is returned.
  UINT ShowContextMenu(POINT screen, const std::function<UINT(CMenuXP&)>& choose = {});
  // Text dropped or pasted as data: what fits the limit goes in at the caret.
  void InsertLimitedText(const CString& text);
  // How a picture that cannot be loaded is reported (the text of the
  // failure); the default is the message box "系统提示" without owner.
  static void SetPictureFailureReporter(std::function<void(const CString&)> report);

  // The first click (or typed key) while the hint shows: the text goes, the
  // hint colour becomes 0 and the text black; m_bHintShown is the owner's to
  // clear (its EN_CHANGE tells it the text changed).
  void TakeHintAway();
  // Whole tiles of the background picture over (0, 0, width, height).
  void TileBackground(QPainter& painter, int width, int height) const;

  // Tiled under the text; empty unless the owner loads one.
  CMyPicture m_background;
  COLORREF m_crHint = 0xAEACAB;
  int m_bHintShown = 0;
  int m_nMaxLength = 65536;
  int m_bVipCodes = 0;
  int m_bLimitPaste = 0;
  int m_bLimitIme = 0;
  // Set by an owner that sends on Enter: Enter (with any modifier) calls it
  // and types nothing.
  std::function<void()> m_onEnter;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  int FaceTextLength(bool vip) const;
};
