/*
 * Runs the chat window for one friend, with a page view of the lines above an input box. Send
 * wraps the input in its font and colour, gives it to the host and, when that succeeds, shows it
 * through AppendMessage, which picks the line's header by sender id. Lines are kept as HTML in
 * m_lines besides the page, so SetFriend can rebuild the page once the friend's picture is known.
 * The child controls report back through OnCommand and WindowProc. Level pictures are borrowed
 * from CMemberBmpMgr while painting and go back through ReleasePictures.
 */
#include "ChatContactDlg.h"

#include <QEvent>
#include <QTextEdit>

#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/nineslice.h>

#include "BitmapPool.h"
#include "ContactLogic.h"
#include "DrawHelpers.h"
#include "FontCreator.h"
#include "GifImage.h"
#include "MenuXP.h"
#include "chat/ChatMessages.h"
#include "members/MemberBmpMgr.h"
#include "proto/ChatRichText.h"
#include "web/PageCommand.h"

namespace {

const CRect kCloseRect(289, 352, 289 + 61, 352 + 23);
const CRect kSendRect(358, 352, 358 + 55, 352 + 23);
const CRect kSendKeyRect(413, 352, 413 + 22, 352 + 23);
const CRect kViewRect(1, 67, 1 + 448, 67 + 197);
const CRect kInputRect(1, 288, 1 + 448, 288 + 60);
const CRect kFontButtonRect(10, 265, 10 + 24, 265 + 22);
const CRect kFaceButtonRect(40, 265, 40 + 24, 265 + 22);
constexpr int kFontBarHeight = 30;
constexpr COLORREF kHintColour = 0xB4B4B4;
// COLORREF order is blue, green, red from the high byte down, so this is red 0xCA, green 0xDD,
// blue 0xEB, a pale blue.
constexpr COLORREF kBandColour = 0xEBDDCA;

// Tells the window when its input takes the focus (the grey hint goes).
class InputFocusWatch : public QObject {
 public:
  // The QObject parent owns the watch. OnInitDialog passes the input widget itself, so the filter
  // and its callback go when the input goes.
  InputFocusWatch(QObject* parent, std::function<void()> onFocus) : QObject(parent), m_onFocus(std::move(onFocus)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) m_onFocus();
    // The watch only observes; the base returns false, so the widget still gets its focus event.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_onFocus;
};

}  // namespace

CChatContactDlg::CChatContactDlg(const MemberInfo& friendRecord, IChatContactHost& host)
    : CLobbyBaseDlg(nullptr), m_host(host), m_friend(friendRecord) {
  m_bShowIcon = 0;
  // The list that lent the record keeps its pictures.
  for (HBITMAP& b : m_friend.bitmaps) b = nullptr;
  // Were the copied pointers left in place, ReleasePictures would give back pictures this window
  // never took.
  for (CGifImage*& g : m_friend.animations) g = nullptr;
}

CChatContactDlg::~CChatContactDlg() {
  ReleasePictures();
  for (CWnd* control : {static_cast<CWnd*>(&m_faces), static_cast<CWnd*>(&m_btnFace), static_cast<CWnd*>(&m_btnFont),
                        static_cast<CWnd*>(&m_fontBar), static_cast<CWnd*>(&m_btnClose), static_cast<CWnd*>(&m_btnSend),
                        static_cast<CWnd*>(&m_btnSendKey), static_cast<CWnd*>(&m_view), static_cast<CWnd*>(&m_input)})
    if (control->GetSafeHwnd()) control->DestroyWindow();
}

BOOL CChatContactDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  m_view.m_bAutoScroll = TRUE;
  if (m_view.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), this, kViewId)) {
    // The room's chat document: our page template, whose sanitiser keeps
    // what a line may hold.
    m_view.SetOwner(this);
    m_view.ClearDocument();
  }
  // This and the other controls are created with empty rectangles; PlaceControls at the end of
  // this method gives them their places.
  m_input.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, CRect(0, 0, 0, 0), this, kInputId);
  // GetKeyState is negative while the key is down, so the callback learns whether Ctrl was held
  // with Enter.
  m_input.m_onEnter = [this] { OnEnterKey(::GetKeyState(VK_CONTROL) < 0); };
  if (QWidget* input = m_input.GetWidget())
    input->installEventFilter(new InputFocusWatch(input, [this] { OnInputFocus(); }));
  m_btnClose.Create(nullptr, L"关闭", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kCloseButtonId);
  m_btnSend.Create(nullptr, L"发送", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kSendId);
  m_btnSendKey.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kSendKeyId);
  m_btnClose.SetBitmap(L"chat/defaultButton.bmp", 4);
  m_btnSend.SetBitmap(L"chat/btnsend.bmp", 4);
  m_btnSend.SetTextColor(RGB(255, 255, 255));
  m_btnSendKey.SetBitmap(L"chat/btnsendmore.bmp", 4);
  if (g_pAppConfig) {
    // A stored colour of 0 counts as none chosen and gives red.
    m_colour = g_pAppConfig->m_nSharedChat ? static_cast<COLORREF>(g_pAppConfig->m_nSharedChat) : RGB(255, 0, 0);
    g_pAppConfig->GetDefaultFont(m_font);
  }
  m_input.SetDefaultFont(m_font, m_colour);
  m_btnFace.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kFaceButtonId);
  m_btnFace.SetBitmap(L"chat/face.bmp", 4);
  m_btnFace.SetToolTipText(L"插入表情");
  // The rooms' face picker, reporting to this window.
  m_faces.SetFiles(chat::FaceFiles::Installed());
  // A picked face comes back as WM_ROOM_INSERTFACE, which WindowProc hands to InsertFace.
  m_faces.SetTargetWindow(GetSafeHwnd());
  m_faces.Create(2000, this);
  m_btnFont.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kFontButtonId);
  m_btnFont.SetBitmap(L"chat/font.bmp", 4);
  m_btnFont.SetToolTipText(L"设置字体");
  // The chat font bar of the rooms, in the contact chat's mode; it reports
  // every change to this window.
  m_fontBar.SetKind(2);
  m_fontBar.SetOwner(GetSafeHwnd());
  // Created without WS_VISIBLE: the bar stays hidden until ToggleFontBar shows it.
  m_fontBar.Create(nullptr, L"", WS_CHILD, CRect(0, 0, 0, 0), this, kFontBarId);
  m_fontBar.SetLogFont(m_font);
  // SetHint only stores its text while the input has no window, so a hint given earlier is put
  // into the box now.
  SetHint(m_hint);
  const CSize size = InitialSize();
  MoveWindow((GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2, (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2, size.cx,
             size.cy);
  SetWindowText(ChatWindowTitle(m_friend));
  // The window's own close button on its head band.
  CloseButton().SetBitmap(L"chat/SysClose.bmp", 4);
  CloseButton().Invalidate(FALSE);
  PlaceControls();
  return TRUE;
}

void CChatContactDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  PlaceControls();
}

void CChatContactDlg::PlaceControls() {
  if (m_btnClose.GetSafeHwnd()) m_btnClose.MoveWindow(&kCloseRect);
  if (m_btnSend.GetSafeHwnd()) m_btnSend.MoveWindow(&kSendRect);
  if (m_btnSendKey.GetSafeHwnd()) m_btnSendKey.MoveWindow(&kSendKeyRect);
  if (m_input.GetSafeHwnd()) m_input.MoveWindow(&kInputRect);
  if (m_btnFont.GetSafeHwnd()) m_btnFont.MoveWindow(&kFontButtonRect);
  if (m_btnFace.GetSafeHwnd()) m_btnFace.MoveWindow(&kFaceButtonRect);
  CRect view = kViewRect;
  // The bar takes its room from the foot of the view: the view normally covers 67 to 264, and with
  // the bar shown it ends at 234 and the bar fills 234 to 264.
  if (m_fontBarShown) view.bottom -= kFontBarHeight;
  if (m_fontBar.GetSafeHwnd()) {
    if (m_fontBarShown)
      m_fontBar.MoveWindow(kViewRect.left, kViewRect.bottom - kFontBarHeight, kViewRect.Width(), kFontBarHeight);
    else
      m_fontBar.MoveWindow(0, 0, 0, 0);
  }
  if (m_view.GetSafeHwnd()) m_view.MoveWindow(&view);
}

void CChatContactDlg::ToggleFontBar() {
  if (!m_fontBar.GetSafeHwnd()) return;
  // Flipped before PlaceControls runs, because that reads the flag to divide the space between
  // view and bar.
  m_fontBarShown = !m_fontBarShown;
  m_fontBar.ShowWindow(m_fontBarShown ? SW_SHOW : SW_HIDE);
  PlaceControls();
}

void CChatContactDlg::OpenFacePicker() {
  if (!m_faces.GetSafeHwnd() || m_faces.IsWindowVisible()) return;
  CRect button;
  m_btnFace.GetWindowRect(&button);
  // The picker's bottom edge meets the button's top: a button at screen position 540,665 puts the
  // 395 by 235 picker at 520,430.
  m_faces.MoveWindow(button.left - 20, button.top - 235, 395, 235);
  m_faces.m_bShown = true;
  m_faces.ShowWindow(SW_SHOW);
  m_faces.SetFocus();
}

void CChatContactDlg::InsertFace(const chat::FaceItem& face) {
  if (!m_input.GetSafeHwnd()) return;
  const int level = m_host.OwnLobbyLevel();
  // Levels 0 to 2 are refused faces of type 1 and up. A level 2 user picking a type 1 face gets
  // the notice, while the same face at level 3, or a type 0 face at level 2, goes into the input.
  if (level < 0 || level > 2 || face.type < 1) {
    m_input.InsertImage(face.path, face.number);
    m_input.SetFocus();
    return;
  }
  // A member face for a user who may not send one: the notice, written as
  // a message line is (its link leads to the payment page).
  m_lines.push_back(chat::kVipFaceRefusal);
  // The notice has also gone into m_lines, so it is still there after SetFriend rebuilds the page.
  if (m_view.GetSafeHwnd()) {
    m_view.AppendHtml(chat::kVipFaceRefusal);
    m_view.AppendHtml(L"</br></br>");
  }
}

LRESULT CChatContactDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == chat::WM_ROOM_INSERTFACE) {
    // The face is passed by pointer and used only during this call; nothing here keeps the
    // pointer.
    if (lParam) InsertFace(*reinterpret_cast<const chat::FaceItem*>(lParam));
    return 0;
  }
  if (message == WM_HTML_COMMAND && wParam == skin::web::kPageMoney) {
    // The member-emoticon notice's link ("?money=1&"): its text is not needed.
    platform::TakePayload<CString>(lParam);
    m_host.OpenVipPage();
    return 0;
  }
  if (message == chat::WM_ROOM_CHATFONT) {
    // wParam tells what lParam holds: for 0 a pointer to a LOGFONTW, copied at once, and for 1 the
    // colour value itself.
    if (wParam == 0 && lParam) {
      m_font = *reinterpret_cast<const LOGFONTW*>(lParam);
    } else if (wParam == 1) {
      m_colour = static_cast<COLORREF>(lParam);
      // The colour also goes into the shared configuration, where OnInitDialog of a window opened
      // later reads it; the font is kept for this window alone.
      if (g_pAppConfig) g_pAppConfig->m_nSharedChat = static_cast<int>(m_colour);
    }
    m_input.SetDefaultFont(m_font, m_colour);
    if (m_fontBar.GetSafeHwnd()) m_fontBar.Invalidate(FALSE);
    return 0;
  }
  return CLobbyBaseDlg::WindowProc(message, wParam, lParam);
}

void CChatContactDlg::ReleasePictures() {
  // Peek may give null when the manager is already gone; the slots are then just cleared.
  CMemberBmpMgr* icons = CMemberBmpMgr::Peek();
  for (HBITMAP& b : m_friend.bitmaps) {
    if (b && icons) icons->ReleaseBitmap(b);
    // Cleared in either case, so calling this again, as the destructor does after SetFriend, gives
    // nothing back twice.
    b = nullptr;
  }
  for (CGifImage*& g : m_friend.animations) {
    if (g && icons) icons->ReleaseGifImage(g);
    g = nullptr;
  }
}

void CChatContactDlg::SetFriend(const MemberInfo& record) {
  // Must come before the assignment, which overwrites the handles; after it, the pictures held for
  // the old record could no longer be given back.
  ReleasePictures();
  m_friend = record;
  // The list keeps its pictures; this window takes its own.
  for (HBITMAP& b : m_friend.bitmaps) b = nullptr;
  // Empty slots also make the next DrawContent fetch the pictures of the new record.
  for (CGifImage*& g : m_friend.animations) g = nullptr;
  if (!m_friend.avatarImage.IsEmpty() && !m_pictureLess.empty()) {
    for (const PictureLessLine& p : m_pictureLess)
      m_lines[p.line] = ChatTextToHtml(
          p.message, ImLineHeader(true, m_friend.avatarImage, m_friend.nickname, m_friend.idText, p.when));
    m_pictureLess.clear();
    if (m_view.GetSafeHwnd()) {
      // The page is written anew from m_lines in the stored order, with the same breaks after each
      // line as AppendMessage adds.
      m_view.ClearDocument();
      for (const CString& line : m_lines) {
        m_view.AppendHtml(line);
        m_view.AppendHtml(L"</br></br>");
      }
    }
  }
  if (m_hWnd) Invalidate(FALSE);
}

void CChatContactDlg::DrawBackground(CDC* dc, const CRect& rc) {
  CBitmapEx back;
  // Without the picture nothing is painted here, and DrawContent goes on with the band and the
  // texts.
  if (!LoadPooledBitmap(GetSkinFolder() + L"chat/chatbg.bmp", &back)) return;
  // Nine pieces: a 67-pixel head band, a 32-pixel foot band, 4-pixel sides.
  const platform::NinePieceInsets insets{4, 67, 4, 32};
  // The corners keep their size and the rest is stretched: in a window of 450 by 380 the centre
  // piece becomes 442 by 281.
  for (const platform::FramePiece& p : platform::NinePieces(back.GetSize(), SIZE{rc.Width(), rc.Height()}, insets))
    back.Draw(dc, rc.left + p.target.left, rc.top + p.target.top, p.target.right - p.target.left,
              p.target.bottom - p.target.top, p.source.left, p.source.top, p.source.right - p.source.left,
              p.source.bottom - p.source.top);
}

void CChatContactDlg::DrawContent(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  DrawBackground(dc, rc);
  // The view ends at 264 and the input starts at 288, so the band shows in the strip between them,
  // behind the font and face buttons.
  dc->FillSolidRect(rc.left + 1, rc.top + 80, rc.Width() - 2, rc.Height() - 150, kBandColour);
  dc->SetTextColor(RGB(0, 0, 0));
  // The friend's large avatar: the top-left 45 x 45 of the catalogue's picture.
  if (CMemberBmpMgr* icons = CMemberBmpMgr::Instance()) {
    const CString large = icons->GetAvatarPath(m_friend.avatarIndex);
    if (CBitmapEx* avatar = large.IsEmpty() ? nullptr : icons->GetBitmapEx(large))
      avatar->Draw(dc, 14, 14, 45, 45, 0, 0, 45, 45);
    // The level picture (animated when it can be), the special one over it.
    if (!m_friend.levelAnimation.IsEmpty() && !m_friend.animations[0])
      m_friend.animations[0] = icons->GetGifImage(m_friend.levelAnimation);
    // Each level picture is fetched once and kept in its slot until ReleasePictures. A slot still
    // empty after a failed fetch is tried again at the next painting.
    if (!m_friend.specialAnimation.IsEmpty() && !m_friend.animations[1])
      m_friend.animations[1] = icons->GetGifImage(m_friend.specialAnimation);
    if (!m_friend.levelImage.IsEmpty() && !m_friend.bitmaps[0])
      m_friend.bitmaps[0] = icons->GetBitmap(m_friend.levelImage.GetString());
  }
  // The animation is preferred; the still picture is drawn when there is none or it is not loaded.
  if (CGifImage* level = m_friend.animations[0]; level && level->IsLoaded()) {
    const SIZE size = level->GetSize();
    const RECT frame{70, 18, 70 + size.cx, 18 + size.cy};
    level->DrawFrame(dc->GetSafeHdc(), &frame);
  } else if (HBITMAP still = m_friend.bitmaps[0]) {
    // The bare handle does not carry its size, so GetObjectW supplies it and the picture is drawn
    // unscaled.
    BITMAP info{};
    ::GetObjectW(still, sizeof info, &info);
    StretchDrawBitmap(dc->GetSafeHdc(), 70, 18, info.bmWidth, info.bmHeight, still, 0, 0, info.bmWidth, info.bmHeight);
  }
  if (CGifImage* special = m_friend.animations[1]; special && special->IsLoaded()) {
    // A fixed 20 by 20 box at the level picture's corner, ending at x 90 where the nickname
    // begins.
    const RECT frame{70, 18, 90, 38};
    special->DrawFrame(dc->GetSafeHdc(), &frame);
  }
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->TextOut(90, 18, m_friend.nickname);
  CString id;
  id.Format(L"ID:%d", static_cast<int>(m_friend.userId));
  dc->TextOut(70, 43, id);
  dc->SelectObject(old);
}

BOOL CChatContactDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kCloseButtonId:
      // Unsent text is dropped on closing, so it does not come back when the window is shown
      // again.
      m_input.Clear();
      EndDialog(1);  // hides it; the window and its lines stay
      return TRUE;
    case kSendId:
      Send();
      return TRUE;
    case kSendKeyId:
      ShowSendKeyMenu();
      return TRUE;
    case kFontButtonId:
      ToggleFontBar();
      return TRUE;
    case kFaceButtonId:
      OpenFacePicker();
      return TRUE;
    default:
      return CLobbyBaseDlg::OnCommand(wParam, lParam);
  }
}

void CChatContactDlg::ChooseSendKey(UINT item) {
  // A menu closed without a choice gives 0, which matches neither item and leaves the setting
  // alone. The item id itself is stored, so the ids must agree with the kSendKey values it is
  // compared with elsewhere.
  if (g_pAppConfig && (item == kSendKeyEnterItem || item == kSendKeyCtrlEnterItem))
    g_pAppConfig->m_nSendKey = static_cast<int>(item);
}

void CChatContactDlg::ShowSendKeyMenu() {
  CMenuXP menu;
  menu.AppendText(kSendKeyEnterItem, L"按Enter键发送消息");
  menu.AppendText(kSendKeyCtrlEnterItem, L"按Ctrl+Enter键发送消息");
  const int key = g_pAppConfig ? g_pAppConfig->m_nSendKey : kSendKeyEnter;
  // Any stored value other than Ctrl+Enter is shown as Enter.
  menu.CheckMenuItem(key == kSendKeyCtrlEnter ? kSendKeyCtrlEnterItem : kSendKeyEnterItem, MF_CHECKED);
  CRect rc;
  m_btnSendKey.GetClientRect(&rc);
  // TrackPopupMenu wants screen coordinates; the menu opens at the button's bottom left corner.
  m_btnSendKey.ClientToScreen(&rc);
  ChooseSendKey(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, rc.left, rc.bottom, this));
}

void CChatContactDlg::OnEnterKey(bool ctrlHeld) {
  const int key = g_pAppConfig ? g_pAppConfig->m_nSendKey : kSendKeyEnter;
  if (IsSendKeystroke(key, ctrlHeld)) {
    Send();
    return;
  }
  // The combination that does not send breaks the line instead, at the cursor and in place of any
  // selected text.
  if (auto* edit = qobject_cast<QTextEdit*>(m_input.GetWidget())) edit->insertPlainText(QStringLiteral("\n"));
}

CString CChatContactDlg::GetInputText() const {
  CString text;
  if (!m_input.GetSafeHwnd()) return text;
  m_input.GetFaceText(text, FALSE);
  if (text == m_hint) text.Empty();  // the grey hint is not the user's text
  return text;
}

void CChatContactDlg::OnInputFocus() {
  if (!m_input.GetSafeHwnd()) return;
  CString text;
  m_input.GetFaceText(text, FALSE);
  // Only the hint is cleared; a draft the user has begun stays when the focus returns.
  if (text == m_hint) m_input.Clear();
  m_input.SetDefaultFont(m_font, m_colour);
}

void CChatContactDlg::SetHint(const CString& hint) {
  m_hint = hint;
  if (!m_input.GetSafeHwnd()) return;
  // Emptied first: the grey format is the empty box's own, which the hint
  // takes when it goes in (emptying afterwards would drop it, and the hint
  // would be painted in the typing colour).
  m_input.Clear();
  m_input.SetDefaultFont(m_font, kHintColour);
  m_input.AppendText(m_hint, FALSE);
  // For what is typed next; the hint already in the box keeps its grey.
  m_input.SetDefaultFont(m_font, m_colour);
}

void CChatContactDlg::Send() {
  CString text = GetInputText();
  // Trimmed at both ends, so an input of nothing but blanks is empty at the test below and is not
  // sent.
  text.TrimRight();
  text.TrimLeft();
  if (text.IsEmpty()) return;
  // The same string goes to the host and to AppendMessage, so the user's own line shows what was
  // sent, font and colour included.
  const CString message = BuildChatRichText(text, m_font, m_colour);
  if (!m_host.SendInstantMessage(m_friend.userId, message)) return;  // the input keeps the text
  m_input.Clear();
  m_input.SetDefaultFont(m_font, m_colour);
  AppendMessage(std::time(nullptr), m_host.OwnUserId(), message);
}

void CChatContactDlg::AppendMessage(std::time_t when, std::int64_t senderId, const CString& message) {
  // Every sender other than the friend is treated as the user, with the user's own picture in the
  // header and no name.
  const bool fromFriend = senderId == m_friend.userId;
  const CString header = fromFriend ? ImLineHeader(true, m_friend.avatarImage, m_friend.nickname, m_friend.idText, when)
                                    : ImLineHeader(false, m_host.OwnPicture(), CString(), CString(), when);
  // The message text is escaped by the line format, the header by
  // ImLineHeader; the page's sanitiser then keeps only what a line may hold.
  const CString line = ChatTextToHtml(message, header);
  // The size before the push is the index the line is about to get: with 3 lines stored it is 3.
  // Recording it after the push would make SetFriend rewrite the wrong entry. The raw message is
  // kept because the header is already merged into the finished HTML.
  if (fromFriend && m_friend.avatarImage.IsEmpty()) m_pictureLess.push_back({m_lines.size(), when, message});
  m_lines.push_back(line);
  if (!m_view.GetSafeHwnd()) return;
  m_view.AppendHtml(line);
  m_view.AppendHtml(L"</br></br>");
}
