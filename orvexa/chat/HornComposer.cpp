/*
 * Lets the user write a horn, shows it as it will look, checks it and hands it to the owner
 * window. Typing, faces, greetings and font changes lead to TextChanged, which rebuilds the
 * preview and the count of characters left; the kind, card and room link rebuild the preview
 * alone. SendCheck builds the horn from the same text, font, colour and link, and sends it
 * synchronously. The room answers by calling OnHornSent before that call returns. SetRoom should
 * come before the window is created, and Open does nothing until it exists.
 */
#include "HornComposer.h"

#include <algorithm>

#include <BitmapPool.h>
#include <FontCreator.h>
#include <MenuXP.h>
#include <core/AppConfig.h>
#include <uiskin/Logger.h>
#include <util/Folders.h>
#include <proto/ChatRichText.h>

#include <platform/dc.h>
#include <platform/owner.h>

#include "ChatMessages.h"
#include "ChatRoomContext.h"
#include "ColorWords.h"
#include "Faces.h"
#include "HornCards.h"
#include "QuickReply.h"

namespace chat {
namespace {

constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
// Greetings are numbered from 1 upwards by position, so this id stays clear of them for any list
// shorter than 65535.
constexpr UINT kGreetEditorCommand = 0xFFFF;

// One row of the button table, in client pixels. A null text stands for application string 10351.
// OnInitDialog and OnSize both walk the table, and a new id also needs a case in Button(), or its
// row would act on the send button.
struct ButtonPlace {
  UINT id;
  int x, y, w, h;
  const wchar_t* picture;
  const wchar_t* text;
};
// The tool buttons under the text box and the two send buttons.
constexpr ButtonPlace kHornButtons[] = {
    {CBroadOptionDlg::kFaceId, 20, 175, 53, 20, L"broad/btnface.bmp", L"表情"},
    {CBroadOptionDlg::kFontId, 80, 175, 53, 20, L"broad/btnfont.bmp", L"字体"},
    {CBroadOptionDlg::kGreetId, 140, 175, 69, 20, L"broad/btngreet.bmp", L"问候语"},
    {CBroadOptionDlg::kRoomLinkId, 216, 175, 74, 20, L"broad/btnhomeline.bmp", L"房间链接"},
    {CBroadOptionDlg::kPictureId, 216, 175, 53, 20, L"broad/btnpicture.bmp", L"图片"},
    {CBroadOptionDlg::kCardId, 276, 175, 53, 20, L"broad/btncard.bmp", L"卡片"},
    {CBroadOptionDlg::kSendId, 85, 465, 65, 23, L"Common/defaultButton.bmp", nullptr},
    {CBroadOptionDlg::kRepeatId, 170, 465, 65, 23, L"Common/defaultButton.bmp", L"连续发送"},
};

// Uses the font and background mode the caller has set, and leaves its own colour selected in the
// DC.
void HornNoteText(CDC* dc, int x, int y, const CString& text, COLORREF colour) {
  dc->SetTextColor(colour);
  dc->TextOut(x, y, text.GetString(), text.GetLength());
}

}  // namespace

CBroadOptionDlg::CBroadOptionDlg() : CBaseDlg(nullptr, 346, 500) {
  SetCaption(L"发送喇叭");
  const HFONT gui = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  ::GetObjectW(gui, sizeof(m_font), &m_font);
  // A starting value only: RebuildPreview sets the height again from the kind of horn.
  m_font.lfHeight = 13;
  m_font.lfWeight = 400;
}

// Defined here, where CBroadCardDlg is a complete type, as the unique_ptr members need to delete
// the choosers.
CBroadOptionDlg::~CBroadOptionDlg() = default;

// Keeps plain pointers, so room and host must outlive their use here. The host may be null: the
// preview then converts the text without it and leaves out the room link.
void CBroadOptionDlg::SetRoom(IChatRoom* room, IHornComposerHost* host) {
  m_room = room;
  m_host = host;
  m_faces.SetRoom(room);
}

void CBroadOptionDlg::SetStartFont(const LOGFONTW& font, COLORREF colour) {
  m_font = font;
  m_colour = colour;
  ApplyFont();
}

// An id not listed yields the send button rather than an error, so pass only ids from
// kHornButtons.
CBMPButton& CBroadOptionDlg::Button(UINT id) {
  switch (id) {
    case kFaceId:
      return m_faceButton;
    case kFontId:
      return m_fontButton;
    case kGreetId:
      return m_greetButton;
    case kRoomLinkId:
      return m_linkButton;
    case kPictureId:
      return m_pictureButton;
    case kCardId:
      return m_cardButton;
    case kRepeatId:
      return m_repeatSend;
    default:
      return m_send;
  }
}

BOOL CBroadOptionDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  LoadPooledBitmap(GetSkinFolder() + L"checkFlower.bmp", &m_choice);
  m_box.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, RECT{20, 89, 330, 169}, this,
               kTextId);
  m_box.m_nMaxLength = kHornMaxChars;
  m_box.m_bLimitPaste = TRUE;
  m_box.m_bLimitIme = TRUE;
  // The send buttons and the two chooser buttons (the big horn's) are made
  // like the others; the choosers open from them.
  for (const ButtonPlace& b : kHornButtons) {
    CBMPButton& button = Button(b.id);
    button.Create(b.text ? b.text : GetAppString(10351).GetString(), kButtonStyle, RECT{b.x, b.y, b.x + b.w, b.y + b.h},
                  this, b.id);
    button.SetBitmap(b.picture, 4);
  }
  m_tip.Create(this);
  m_tip.AddTool(&m_send, kSmallHornBigFaceTip);
  m_tip.AddTool(&m_repeatSend, kSmallHornBigFaceTip);
  m_fontBar.SetKind(1);
  m_fontBar.SetOwner(GetSafeHwnd());
  // Made without WS_VISIBLE and with no size; the font button shows it and OnSize gives it its
  // place.
  m_fontBar.Create(nullptr, nullptr, WS_CHILD, RECT{0, 0, 0, 0}, this, kFontBarId);
  m_faces.SetRoom(m_room);
  m_faces.SetFiles(FaceFiles::Installed());
  m_faces.Create(2000, this);
  m_faces.SetTargetWindow(GetSafeHwnd());
  m_preview.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, RECT{56, 242, 296, 362}, this,
                   kPreviewId);
  // Gives the view an empty document, so that there is something to write into.
  m_preview.Navigate(L"about:blank");
  m_preview.WriteHtml(L"<meta http-equiv=Content-Type content=text/html; charset=UTF-8/>");
  m_preview.m_bAutoScroll = TRUE;
  // The preview is only to be looked at: disabled, it takes neither clicks nor the focus.
  m_preview.EnableWindow(FALSE);
  ShowCardButtons(m_kind == 1);
  ApplyFont();
  // Posted so that OnSize lays out the finished controls. The zero sizes do no harm to its own
  // layout, which uses fixed positions.
  PostMessage(WM_SIZE, 0, 0);
  return TRUE;
}

// Can be called before the windows exist: each part is skipped until then, and OnInitDialog calls
// it again at its end.
void CBroadOptionDlg::ApplyFont() {
  if (m_box.GetSafeHwnd()) m_box.SetDefaultFont(m_font, m_colour);
  if (m_fontBar.GetSafeHwnd()) m_fontBar.SetLogFont(m_font);
}

void CBroadOptionDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  // A size message can come from the base's creation, before the box and the other controls are
  // made.
  if (!m_box.GetSafeHwnd()) return;
  // The font bar takes its room from the box: 89 + 50 = 139 leaves the bar 140 to 170, while
  // without it the box reaches 89 + 80 = 169.
  m_box.MoveWindow(20, 89, 310, m_fontBarShown ? 50 : 80);
  if (m_fontBarShown)
    m_fontBar.MoveWindow(20, 140, 310, 30);
  else
    m_fontBar.MoveWindow(0, 0, 0, 0);
  for (const ButtonPlace& b : kHornButtons) {
    // The chooser buttons keep their place only for the levels that have them.
    if ((b.id == kPictureId || b.id == kCardId) && m_levelIndex > 3) continue;
    Button(b.id).MoveWindow(b.x, b.y, b.w, b.h);
  }
  m_preview.MoveWindow(56, 242, 240, 120);
  // The click areas of the two kinds. DrawBody paints the choices at the same places with its own
  // numbers (x 76 and 144, y 42), so change both together.
  m_smallArea = RECT{76, 42, 136, 64};
  m_bigArea = RECT{144, 42, 214, 64};
}

// Starts a fresh text but keeps the kind, card and room link of the last use. The user record is
// held by pointer, so it must stay alive as long as the preview can be rebuilt.
void CBroadOptionDlg::Open(const TUserData* own, int levelIndex) {
  if (!GetSafeHwnd()) return;
  // The own user first: emptying the box rebuilds the preview with it.
  m_levelIndex = levelIndex;
  m_own = own;
  m_box.Clear();
  m_box.SetDefaultFont(m_font, m_colour);
  m_charsLeft = kHornMaxChars;
  ShowWindow(SW_SHOWNOACTIVATE);
  // Repeated after ShowWindow because a child of a hidden dialog counts as not visible, and a
  // request to hide made then would have been skipped.
  ShowCardButtons(m_kind == 1 ? TRUE : FALSE);
  ::BringWindowToTop(GetSafeHwnd());
  Invalidate(FALSE);
}

// Runs inside SendCheck's SendMessage and reads the m_repeat set there: after a repeated send the
// dialog stays open for the next text, otherwise it hides.
void CBroadOptionDlg::OnHornSent() {
  m_box.Clear();
  m_box.SetDefaultFont(m_font, m_colour);
  m_charsLeft = kHornMaxChars;
  if (!m_repeat) ShowWindow(SW_HIDE);
  Invalidate(FALSE);
}

void CBroadOptionDlg::ShowCardButtons(BOOL show) {
  // Both sides are reduced to true or false before they are compared, and a button already in the
  // wanted state is left alone.
  for (CBMPButton* b : {&m_pictureButton, &m_cardButton})
    if (b->GetSafeHwnd() && (b->IsWindowVisible() != FALSE) != (show != FALSE)) b->ShowWindow(show ? SW_SHOW : SW_HIDE);
  // The room link's button shares its place with the picture button.
  if (m_linkButton.GetSafeHwnd()) m_linkButton.ShowWindow(show ? SW_HIDE : SW_SHOW);
}

// The one source of the text for the counter, the preview and sending, so that all three agree.
// Without a box it is empty.
CString CBroadOptionDlg::FaceText() const {
  CString text;
  if (m_box.GetSafeHwnd()) m_box.GetFaceText(text, FALSE);
  // A pasted tab is no character of the horn: not counted, shown or sent.
  text.Remove(L'\t');
  return text;
}

// Besides the page it changes m_font: 14 high for the small horn, 12 for the big one. SendCheck
// does not set the height itself, so a change of kind or font must pass through here before
// sending.
void CBroadOptionDlg::RebuildPreview() {
  const CString text = FaceText();
  // The preview's size is the size the horn is sent with.
  m_font.lfHeight = m_kind == 0 ? 14 : 12;
  const CString chatText = BuildChatRichText(text, m_font, m_colour);
  CString html = DtToSpan(m_host ? m_host->HornTextToHtml(chatText) : ChatTextToHtml(chatText, CString()));
  if (m_roomLink && m_host) html += HornRoomLinkHtml(m_host->HornRoomId());
  HornPreviewInput in;
  in.kind = m_kind;
  in.messageHtml = html;
  in.skinFolder = GetSkinFolder();
  in.cardsFolder = LocateFolder(ResourceFolders::FromConfig(), L"broad");
  in.cardIndex = m_cardIndex;
  in.own = m_own;
  // Stored before the window check, so the page is up to date even with no view to show it.
  m_lastPreview = HornPreviewPage(in);
  if (!m_preview.GetSafeHwnd()) return;
  // Without this the new page would be added to the one already written.
  m_preview.ClearDocument();
  m_preview.WriteHtml(m_lastPreview);
}

void CBroadOptionDlg::TextChanged() {
  RebuildPreview();
  m_charsLeft = HornCharsLeft(FaceText());
  Invalidate(FALSE);
}

void CBroadOptionDlg::SendCheck(bool repeat, CWnd* button) {
  // Set before anything is sent, because OnHornSent reads it during the SendMessage below.
  m_repeat = repeat;
  if (!m_box.GetSafeHwnd()) return;
  const CString text = FaceText();
  switch (CheckHorn(text, m_kind, m_box.GetVipFaceCount())) {
    case HornCheck::kBigFaceInSmallHorn: {
      m_lastTip = kSmallHornBigFaceTip;
      if (button && button->GetSafeHwnd()) {
        CRect r;
        button->GetWindowRect(&r);
        // The tip points at the middle of the button's top edge: for a button 65 wide, 65 / 2 = 32
        // pixels from its left.
        const POINT at{r.left + r.Width() / 2, r.top};
        m_tip.ShowTip(button, &at);
      }
      // The note about big faces stays red until the small horn is clicked again, which gives it
      // back its orange.
      m_noteColour = RGB(255, 0, 0);
      Invalidate(FALSE);
      return;
    }
    case HornCheck::kEmpty:
      return;
    case HornCheck::kTooLong:
      // Posted, so the string must outlive this method: it is handed over as a unique_ptr. The 0
      // in wParam sets this line apart from a horn, which goes with 1.
      if (m_owner && ::IsWindow(m_owner))
        platform::PostMessageOwned(m_owner, WM_ROOM_SENDHORN, 0, std::make_unique<CString>(kHornTooLongLine));
      return;
    case HornCheck::kSend:
      break;
  }
  // A local is enough here, since SendMessage returns only after the owner has dealt with it.
  CString chatText = HornChatText(text, m_font, m_colour, m_roomLink);
  // Synchronous: the room has sent the horn and called OnHornSent when this returns.
  if (m_owner && ::IsWindow(m_owner)) ::SendMessageW(m_owner, WM_ROOM_SENDHORN, 1, reinterpret_cast<LPARAM>(&chatText));
}

void CBroadOptionDlg::ChooseKindAt(POINT point) {
  if (::PtInRect(&m_smallArea, point)) {
    // The kind is set before the rebuild, which reads it. A click on the kind already chosen
    // builds nothing anew.
    if (m_kind != 0) {
      m_kind = 0;
      RebuildPreview();
    }
    m_kind = 0;
    m_price = chat::HornKind(0).price;
    ShowCardButtons(FALSE);
    m_noteColour = RGB(253, 87, 2);
    Invalidate(FALSE);
  } else if (::PtInRect(&m_bigArea, point)) {
    if (m_kind != 1) {
      // Only a change from the small horn drops the card; clicking the big horn again keeps it.
      m_cardIndex = -1;
      m_kind = 1;
      RebuildPreview();
    }
    m_kind = 1;
    m_price = chat::HornKind(1).price;
    ShowCardButtons(TRUE);
    Invalidate(FALSE);
  }
}

void CBroadOptionDlg::OnLButtonDown(UINT flags, CPoint point) {
  if (::PtInRect(&m_smallArea, point) || ::PtInRect(&m_bigArea, point)) {
    ChooseKindAt(point);
    return;
  }
  CBaseDlg::OnLButtonDown(flags, point);  // drags the dialog
}

// A given `choose` picks the id in place of the menu on screen. Ids are positions from 1, so the
// third greeting has id 3 and is texts[2], whatever its index in the file.
void CBroadOptionDlg::ShowGreetingMenu(const std::function<UINT(CMenuXP&)>& choose) {
  m_greets.Load(m_greetPaths.empty() ? GreetFilePaths(m_own) : m_greetPaths);
  // Items are numbered by position from 1: a greeting of index 0 would read
  // as a dismissed menu.
  std::vector<CString> texts;
  CMenuXP menu;
  for (const auto& [index, text] : m_greets.Phrases()) {
    texts.push_back(text);
    menu.AppendText(static_cast<UINT>(texts.size()), QuickReplies::MenuLabel(text));
  }
  if (!texts.empty()) menu.AppendSeparator();
  menu.AppendText(kGreetEditorCommand, GetAppString(10364));
  POINT at{};
  ::GetCursorPos(&at);
  // TPM_RETURNCMD makes the menu return the chosen id instead of sending a command; 0 means it was
  // dismissed.
  const UINT choice =
      choose ? choose(menu) : menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_NONOTIFY | TPM_RETURNCMD, at.x, at.y, this);
  if (choice == kGreetEditorCommand) {
    if (m_host) m_host->ShowPhraseEditor();
    return;
  }
  if (choice == 0 || choice > texts.size()) return;
  // The present length goes along so that the greeting can be fitted to it; an empty result adds
  // nothing.
  const CString insert = GreetingToInsert(texts[choice - 1], FaceText().GetLength());
  if (!insert.IsEmpty()) m_box.AppendText(insert, FALSE);
  TextChanged();
}

// Each mode has its own chooser, made on first use and then kept, so it reopens on its last group
// and page. The mode must be set before Create, because OnInitDialog picks the catalogue and cell
// size by it.
void CBroadOptionDlg::OpenChooser(int mode) {
  std::unique_ptr<CBroadCardDlg>& chooser = mode == 1 ? m_pictures : m_cards;
  if (!chooser) {
    chooser = std::make_unique<CBroadCardDlg>();
    chooser->SetMode(mode);
    chooser->Create(2015, this);
  }
  CRect r;
  GetWindowRect(&r);
  // Screen coordinates, over the preview panel. The size equals the chooser's initial one, for
  // which its grid was laid out.
  chooser->MoveWindow(r.left + 20, r.top + 215, 300, 220);
  chooser->ShowWindow(SW_SHOW);
}

// Enter counts as a single send, so the dialog hides once the horn is gone.
void CBroadOptionDlg::OnEnterKey() { SendCheck(false, &m_send); }

BOOL CBroadOptionDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // Only the change notice is handled; others from the text box go to the base through the default
  // case.
  if (id == kTextId && HIWORD(wParam) == EN_CHANGE) {
    TextChanged();
    return TRUE;
  }
  switch (id) {
    case kFaceId:
      if (m_faces.GetSafeHwnd()) {
        if (m_faces.IsWindowVisible()) {
          m_faces.ShowWindow(SW_HIDE);
        } else {
          CRect b;
          m_faceButton.GetWindowRect(&b);
          m_faces.MoveWindow(b.left - 60, b.bottom, 395, 235);
          m_faces.ShowWindow(SW_SHOW);
        }
      }
      return TRUE;
    case kFontId:
      if (m_fontBar.GetSafeHwnd()) {
        m_fontBarShown = true;
        m_fontBar.ShowWindow(SW_SHOW);
        // OnSize moves the bar into place and shortens the box, now that m_fontBarShown is set.
        PostMessage(WM_SIZE, 0, 0);
      }
      return TRUE;
    case kSendId:
      SendCheck(false, &m_send);
      return TRUE;
    case kRepeatId:
      SendCheck(true, &m_repeatSend);
      return TRUE;
    case kGreetId:
      ShowGreetingMenu();
      return TRUE;
    case kRoomLinkId:
      // The link is no part of the box's text, so the count of characters left does not change.
      m_roomLink = !m_roomLink;
      RebuildPreview();
      Invalidate(FALSE);
      return TRUE;
    case kPictureId:
      OpenChooser(1);
      return TRUE;
    case kCardId:
      OpenChooser(2);
      return TRUE;
    default:
      return CBaseDlg::OnCommand(wParam, lParam);
  }
}

LRESULT CBroadOptionDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ROOM_INSERTFACE:
      if (lParam && m_box.GetSafeHwnd()) {
        // The record belongs to the sender: its path and number are used at once and no pointer is
        // kept.
        const auto& face = *reinterpret_cast<const FaceItem*>(lParam);
        m_box.InsertFace(face.path, face.number);
        TextChanged();
      }
      return 0;
    case WM_ROOM_CHATFONT:
      ApplyFontBarChange(wParam, lParam, &m_font, &m_colour);
      if (m_box.GetSafeHwnd()) m_box.SetDefaultFont(m_font, m_colour);
      // Saved before TextChanged, whose rebuild sets the height back to 14 or 12; the host
      // therefore gets the height as the font bar left it.
      if (m_host) m_host->SaveHornFont(m_font, m_colour);
      TextChanged();
      if (m_fontBar.GetSafeHwnd()) m_fontBar.Invalidate(FALSE);
      return 0;
    case WM_ROOM_FONTBARCLOSED:
      m_fontBarShown = false;
      if (m_fontBar.GetSafeHwnd()) m_fontBar.ShowWindow(SW_HIDE);
      // A nonzero wParam asks for the focus to go back to the text box.
      if (wParam && m_box.GetSafeHwnd()) m_box.SetFocus();
      PostMessage(WM_SIZE, 0, 0);
      return 0;
    case WM_HORN_CARDCHOSEN:
      if (lParam) {
        // Only the number is taken, because the record belongs to the chooser's grid and goes when
        // the page turns.
        m_cardIndex = reinterpret_cast<const BroadCardItem*>(lParam)->index;
        RebuildPreview();
      }
      return 0;
    case WM_RICHEDIT_TEXTCUT:
      // Set to 0 outright rather than counted from the text, as TextChanged would do.
      m_charsLeft = 0;
      RebuildPreview();
      Invalidate(FALSE);
      return 0;
    default:
      return CBaseDlg::WindowProc(message, wParam, lParam);
  }
}

// Draws everything that is not a child window. The numbers repeat the positions used in
// OnInitDialog and OnSize, so a moved control needs its frame moved here as well.
void CBroadOptionDlg::DrawBody(CDC* dc, RECT* rect) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(rc.left + 4, rc.top + 33, rc.Width() - 8, rc.Height() - 35, RGB(247, 251, 254));
  HGDIOBJ oldFont = dc->SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  dc->SetBkMode(TRANSPARENT);
  HornNoteText(dc, 76 - 55, 42 + 5, L"选择类型:", 0);
  // The counter line above the text box.
  const int y = 89 - 20;
  CString left;
  left.Format(L"%d", m_charsLeft);
  HornNoteText(dc, 20, y, L"您还可以输入", 0);
  HornNoteText(dc, 20 + 73, y, left, RGB(88, 199, 23));
  HornNoteText(dc, 20 + 85, y, L"个字符", 0);
  HornNoteText(dc, 20 + 125, y, L"(大亨号码以上打八折)", RGB(253, 87, 2));
  // The two kind choices.
  const CSize choice = m_choice.GetSafeHandle() ? m_choice.GetSize() : CSize(0, 0);
  for (int kind = 0; kind < 2; ++kind) {
    const int x = kind == 0 ? 76 : 144;
    // The picture holds two 22 pixel frames side by side, the second for the chosen kind; magenta
    // is left out. If it is missing or too narrow, only the labels are drawn.
    if (choice.cx >= 44) {
      CDC memory;
      memory.CreateCompatibleDC(dc);
      HGDIOBJ old = memory.SelectObject(m_choice.GetSafeHandle());
      dc->TransparentBlt(x, 42, 22, 22, &memory, kind == m_kind ? 22 : 0, 0, 22, 22, RGB(255, 0, 255));
      memory.SelectObject(old);
    }
    HornNoteText(dc, x + 22 + 3, 42 + 5, kind == 0 ? GetAppString(10356) : CString(L"大喇叭"), 0);
  }
  // Frames of the text box, the preview and its view.
  CPen pen(PS_SOLID, 1, RGB(156, 200, 245));
  HGDIOBJ oldPen = dc->SelectObject(pen.GetSafeHandle());
  HGDIOBJ oldBrush = dc->SelectObject(::GetStockObject(NULL_BRUSH));
  dc->Rectangle(20 - 1, 89 - 1, 20 + 310, 89 + (m_fontBarShown ? 50 : 80));
  dc->FillSolidRect(20, 215, 310, 170, RGB(229, 242, 251));
  // Goes round the panel from x = 40 back to x = 70, leaving a gap of 30 pixels in the top edge
  // for the caption at x = 42.
  dc->MoveTo(20 + 20, 215);
  dc->LineTo(20, 215);
  dc->LineTo(20, 215 + 170);
  dc->LineTo(20 + 310, 215 + 170);
  dc->LineTo(20 + 310, 215);
  dc->LineTo(20 + 50, 215);
  HornNoteText(dc, 20 + 22, 215 - 3 - 5, L"预览", 0);
  // One pixel outside the 240 x 120 view: Rectangle leaves out its right and bottom edge, hence
  // the + 1 there.
  dc->Rectangle(56 - 1, 242 - 1, 56 + 240 + 1, 242 + 120 + 1);
  // Both go back before the pen is destroyed at the end of the method.
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
  // The note.
  const HornKindInfo& kind = chat::HornKind(m_kind);
  HornNoteText(dc, 20, 405, L"注:", 0);
  HornNoteText(dc, 40, 405, kind.name, 0);
  if (m_kind == 0) HornNoteText(dc, 77, 405, L"(小喇叭不能发送大表情)", m_noteColour);
  CString price;
  price.Format(L"%d", m_price);
  HornNoteText(dc, 40, 423, L"发送一条", 0);
  HornNoteText(dc, 88, 423, price, RGB(255, 0, 0));
  HornNoteText(dc, 126, 423, kind.reach, 0);
  dc->SelectObject(oldFont);
  (void)rect;
}

}  // namespace chat
