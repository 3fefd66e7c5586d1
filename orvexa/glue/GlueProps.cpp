/*
 * Carries out the stamp, bag, point exchange and prize pool work of one room. Messages enter
 * through OnWindowMessage, which takes over their payloads and then calls m_feature or opens a
 * dialog; m_feature in turn uses this port for output, sending, time, folders and dialogs. The
 * stamp, clear-stamp and exchange dialogs are kept once made, while the bag, send and prize pool
 * dialogs are built anew for each opening. OnDestroy releases them all.
 */
#include "GlueProps.h"

#include "chat/ChatLinkCommands.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <HtmlCtrl.h>
#include <platform/system.h>
#include <uiskin/Logger.h>

#include "BottomWnd.h"
#include "GlueChat.h"
#include "MemberWnd.h"
#include "PacketDlg.h"
#include "PropsMessages.h"
#include "RoomLogic.h"
#include "RoomWnd.h"
#include "StampDlg.h"
#include "UIStore.h"
#include "UMessageBox.h"
#include "chat/ChatMessages.h"
#include "chat/SpeakerLinks.h"
#include "gifts/GiftPanel.h"
#include "core/AppConfig.h"
#include "members/MemberBmpMgr.h"
#include "room/RoomText.h"
#include "util/Folders.h"
#include "util/HttpFetch.h"
#include "util/TextUtil.h"
#include "web/PageCommand.h"

namespace glue {

namespace {

// The value of "key=" in a chat link's query ("?sendstamp=1&targetid=8&").
CString PropsLinkValue(const CString& link, const wchar_t* key) {
  // The "=" is part of the search, so the key "stamp" does not match "stampid=".
  const CString wanted = CString(key) + L"=";
  // A hit counts only at the start of the link or after "?" or "&". In "?xtargetid=1&targetid=8"
  // the first hit follows the "x", so the search goes on to the second.
  int at = link.Find(wanted);
  while (at > 0 && link[at - 1] != L'?' && link[at - 1] != L'&') at = link.Find(wanted, at + 1);
  // A missing key and a key with an empty value both give an empty string.
  if (at < 0) return CString();
  const int from = at + wanted.GetLength();
  // In "?sendstamp=1&targetid=8&" the key is found at 13, the value starts at 22 and the next "&"
  // is at 23, which gives "8". Without a closing "&" the value runs to the end of the link.
  const int end = link.Find(L'&', from);
  return end < 0 ? link.Mid(from) : link.Mid(from, end - from);
}

// Removes trailing slashes, so "/a//" becomes "/a". The length test keeps a lone "/" from turning
// into an empty path.
std::wstring PropsFolderWithoutSlash(CString folder) {
  while (folder.GetLength() > 1 && folder.Right(1) == L"/") folder = folder.Left(folder.GetLength() - 1);
  return folder.GetString();
}

}  // namespace

// The manager is shared by the rooms, so a room still open would lose its catalogue and worn
// stamps. The stamps pointer must not be used after Destroy.
void ReleaseStampManager() {
  props::CStampMgr* stamps = props::CStampMgr::Instance();
  stamps->ClearCatalogue();
  stamps->ClearUserStamps();
  props::CStampMgr::Destroy();
}

// m_feature is given this port while the port is still being constructed. A missing catalogue is
// only logged, and the room carries on.
PropsPort::PropsPort(RoomParts& parts, PanesPort& panes, ChatPort& chat, SessionPort& session, int style)
    : m_parts(parts), m_panes(panes), m_chat(chat), m_session(session), m_style(style), m_feature(*this) {
  // Each new room window reads the catalogue again; the stamps worn in the
  // other rooms are kept by id and stay valid.
  if (!props::CStampMgr::Instance()->LoadSealXml()) LOGGER_WARN("room: no stamp catalogue (seal.xml) was found");
}

// Running OnDestroy a second time does no harm: the dialogs are already empty and removing a
// missing file simply fails.
PropsPort::~PropsPort() { OnDestroy(); }

void PropsPort::OnDestroy() {
  m_stampDlg.reset();
  m_cleanDlg.reset();
  m_packetDlg.reset();
  m_sendDlg.reset();
  m_boxDlg.reset();
  m_chargeDlg.reset();
  // The rank page is a file written for this room, so it goes with the room; the path is empty
  // when no page was made.
  if (!m_feature.LastRankPage().empty()) QFile::remove(QString::fromStdWString(m_feature.LastRankPage()));
}

// ------------------------------------------------------------- the port --

room::RoomCore& PropsPort::Core() { return *m_parts.core; }

void PropsPort::AppendPublic(const std::wstring& html, int lineType) { m_panes.AppendPublic(html, lineType); }

// System lines go to the bottom pane as line type 13, not to the public one.
void PropsPort::AppendSystem(const std::wstring& html) { m_panes.AppendBottom(html, 13); }

void PropsPort::ReportFailure(std::uint32_t type, int result) { room::ReportAnswerFailure(type, result, m_panes); }

int PropsPort::Send(std::uint32_t type, const records::MsgRecord& body) { return m_session.Send(type, body, false); }

bool PropsPort::HasTransport() { return m_session.HasTransport(); }

std::wstring PropsPort::FormatUserLink(const TUserData& user, const std::wstring& colour) {
  // The name form, also for the own user.
  return chat::FormatUserLink(m_chat, user, CString(colour.c_str()), false).GetString();
}

// Gives 0 outside a room, where no server offset applies.
std::int64_t PropsPort::ServerTime() {
  const room::RoomState& state = m_parts.core->State();
  if (!state.inRoom) return 0;
  // The offset is local time minus server time: with a local clock at 1000 and an offset of 5, the
  // server's time is 995.
  return room::IClock().WallSeconds() - state.serverTimeOffset;
}

std::uint64_t PropsPort::NowMs() { return room::IClock().NowMs(); }

// Looks for the picture, such as seal/12_a.png for stamp 12, and returns the folder above "seal"
// without slashes at either end.
std::wstring PropsPort::StampPictureFolder(int stampId) {
  // The line's URL is "file:///" + folder: a folder given without its
  // leading "/" keeps the URL's three slashes.
  const CString name = CString(std::to_wstring(stampId).c_str()) + L"_a.png";
  CString folder;
  // The order is the priority: the first folder that has the picture wins, so resource data comes
  // before the site's folder and the room resources come last.
  for (const CString& candidate : {GetResDataFolder(), GetSiteFolder(), GetKtvResFolder()})
    if (QFile::exists(QString::fromStdWString((candidate + L"/seal/" + name).GetString()))) {
      folder = candidate;
      break;
    }
  // With no picture found, the room resources' folder is still returned, so the caller gets a
  // usable path form.
  if (folder.IsEmpty()) folder = GetKtvResFolder();
  // "/opt/app/" first loses its trailing slash and then its leading one, leaving "opt/app".
  std::wstring path = PropsFolderWithoutSlash(folder);
  while (!path.empty() && path.front() == L'/') path.erase(path.begin());
  return path;
}

std::wstring PropsPort::StampPictureUrl(int stampId) {
  if (!g_pAppConfig) return {};
  CString url;
  g_pAppConfig->GetSealResource(url, (std::to_wstring(stampId) + L"_a.png").c_str(), true);
  return url.GetString();
}

// The cast gives null for an empty slot or another kind of window, and then nothing happens. The
// list and its four pages are repainted separately, each only if its window exists.
void PropsPort::RefreshMemberTabs() {
  if (auto* members = dynamic_cast<CMemberWnd*>(m_parts.Panel(kSlotMemberPanel))) {
    members->RefreshTabs();
    if (members->GetSafeHwnd()) members->Invalidate(FALSE);
    for (int tab = 0; tab < 4; ++tab)
      if (members->Page(tab).GetSafeHwnd()) members->Page(tab).Invalidate(FALSE);
  }
}

// A dialog already on screen is raised where it stands, so a place the user moved it to is kept.
// Only a hidden one is sized and centred on the room.
void PropsPort::ShowCentred(CWnd& dialog, int width, int height) {
  if (dialog.IsWindowVisible()) {
    ::SetForegroundWindow(dialog.GetSafeHwnd());
    dialog.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return;
  }
  // These bounds serve when the room has no window to measure.
  CRect room(0, 0, 1280, 800);
  if (HWND hwnd = m_parts.Hwnd()) ::GetWindowRect(hwnd, &room);
  // For a room at 0,0 of 1280 by 800 and a dialog of 457 by 270, the corner is at 411,265.
  dialog.MoveWindow(room.left + (room.Width() - width) / 2, room.top + (room.Height() - height) / 2, width, height);
  dialog.ShowWindow(SW_SHOW);
}

void PropsPort::ShowStampDlg(std::int64_t targetId) {
  // The dialog enters the member only after Create succeeds, so a failed attempt leaves the member
  // empty and the next call tries again. The other dialogs here follow the same pattern.
  if (!m_stampDlg) {
    auto dialog = std::make_unique<CStampDlg>();
    dialog->SetRoom(m_parts.RoomWnd());
    if (!dialog->Create(2007, m_parts.RoomWnd())) return;
    m_stampDlg = std::move(dialog);
  }
  // Set on each call, because a reused dialog still holds the previous target.
  m_stampDlg->SetTarget(targetId);
  ShowCentred(*m_stampDlg, 457, 270);
}

void PropsPort::ShowCleanStampDlg(int price) {
  if (!m_cleanDlg) {
    auto dialog = std::make_unique<CCleanStampDlg>();
    dialog->SetRoom(m_parts.RoomWnd());
    if (!dialog->Create(2007, m_parts.RoomWnd())) return;
    m_cleanDlg = std::move(dialog);
  }
  m_cleanDlg->SetPrice(price);
  // The reused dialog may already be on screen with the former price, so it is repainted.
  m_cleanDlg->Invalidate(FALSE);
  ShowCentred(*m_cleanDlg, 236, 116);
}

// True only while the bag's window exists and is visible. The three calls below test the dialog
// object alone and do nothing without one.
bool PropsPort::BagDialogVisible() {
  return m_packetDlg && m_packetDlg->GetSafeHwnd() && m_packetDlg->IsWindowVisible();
}
void PropsPort::BagRebuildTabs() {
  if (m_packetDlg) m_packetDlg->RebuildTabs();
}
void PropsPort::BagAddTab(int category) {
  if (m_packetDlg) m_packetDlg->AddTab(category);
}
void PropsPort::BagShowCurrentCategory() {
  if (m_packetDlg) m_packetDlg->ShowCategory(m_packetDlg->CurrentCategory());
}

void PropsPort::ShowPacketDlg() {
  // The old bag is destroyed first, so the new one starts with the current coins and no tabs of
  // the last opening.
  m_packetDlg.reset();
  auto dialog = std::make_unique<CPacketDlg>();
  dialog->SetRoom(m_parts.RoomWnd());
  const TUserData* own = m_parts.core->State().own;
  dialog->SetCoins(own ? own->coins : 0);
  if (!dialog->Create(2007, m_parts.RoomWnd())) return;
  m_packetDlg = std::move(dialog);
  if (m_packetDlg->IsWindowVisible()) {
    ::SetForegroundWindow(m_packetDlg->GetSafeHwnd());
    return;
  }
  CRect client(0, 0, 1280, 800);
  if (HWND hwnd = m_parts.Hwnd()) {
    ::GetClientRect(hwnd, &client);
    CPoint origin(0, 0);
    ::ClientToScreen(hwnd, &origin);
    // GetClientRect starts at 0,0, so the rectangle is shifted by the client origin on the screen
    // before the dialog is placed by it.
    client.OffsetRect(origin);
  }
  m_packetDlg->MoveWindow(client.left + client.Width() / 2 - 297, client.top + client.Height() / 2 - 243, 394, 486);
  m_packetDlg->ShowWindow(SW_SHOW);
  m_packetDlg->UpdateWindow();
  // Every opening asks the server for a fresh list.
  m_feature.AskPacket();
}

void PropsPort::ShowPacketSendDlg(const props::BagItem& item, const std::wstring& name) {
  // The item and its name are constructor arguments, so each item needs a new dialog.
  m_sendDlg.reset();
  auto dialog = std::make_unique<CPacketSendDlg>(item, CString(name.c_str()));
  dialog->SetRoom(m_parts.RoomWnd());
  if (!dialog->Create(2007, m_parts.RoomWnd())) return;
  m_sendDlg = std::move(dialog);
  // The target: the member chosen as the gift panel's recipient (a
  // double-click in the member list, the user menu's 给他送礼), else the own
  // user.
  const TUserData* own = m_parts.core->State().own;
  // This holds unless the gift panel gives an id of 0 or more; a negative one means no choice and
  // leaves the own user as target.
  std::int64_t target = own ? own->userId : 0;
  if (const auto* panel = dynamic_cast<const gifts::CToolWnd*>(m_parts.Panel(kSlotGiftPanel)))
    if (const std::int64_t chosen = panel->GetSelectedRecipient(); chosen >= 0) target = chosen;
  m_sendDlg->SetTarget(target);
  ShowCentred(*m_sendDlg, 284, 208);
  m_sendDlg->PostMessage(WM_SIZE, 0, 0);
}

void PropsPort::SendPacketItem() {
  // Only stamps are sent from here; for another category nothing is sent and the dialog stays
  // open.
  if (!m_sendDlg || m_sendDlg->Item().category != props::kBagStamp) return;
  // The mask keeps the low 32 bits of the item id as the stamp id: 0x100000007 gives 7.
  m_feature.SendStamp(static_cast<int>(m_sendDlg->Item().itemId & 0xFFFFFFFF), m_sendDlg->GetTarget());
  // Posted, so the dialog closes after the current message is finished; the object stays in
  // m_sendDlg until the next opening or OnDestroy.
  m_sendDlg->PostMessage(WM_CLOSE, 0, 0);
}

void PropsPort::ShowChargeTip() {
  // The gift part owns the tip's line; it takes the room's message.
  if (const HWND hwnd = m_parts.Hwnd()) ::PostMessageW(hwnd, WM_ROOM_CHARGETIP, 0, 0);
}

void PropsPort::OpenPrizePoolDlg() {
  m_boxDlg.reset();
  auto dialog = std::make_unique<COpenBoxDlg>();
  // The address from the configuration the lobby handed to the room: the
  // lobby adds the member and the session to it at sign-in, without which
  // the page cannot tell whose boxes to open. The program's own copy of the
  // site values (without them) only stands in when the room has none.
  CString page;
  const CChatRoomWnd* room = m_parts.RoomWnd();
  if (const SysConfig* config = room ? room->GetSysConfig() : nullptr)
    if (const auto it = config->values.find(L"room_prizepool_url"); it != config->values.end())
      page = it->second.c_str();
  // Also reached when the room's configuration has the key with an empty value.
  if (page.IsEmpty() && g_pAppConfig) page = g_pAppConfig->GetValue(L"room_prizepool_url");
  // The address must be known to the dialog before Navigate at the end; with none found, the
  // dialog's own setting is left alone.
  if (!page.IsEmpty()) dialog->SetPageUrl(page);
  if (!dialog->Create(2007, m_parts.RoomWnd())) return;
  m_boxDlg = std::move(dialog);
  if (m_boxDlg->IsWindowVisible()) {
    ::SetForegroundWindow(m_boxDlg->GetSafeHwnd());
  } else {
    CRect work(0, 0, 1280, 800);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    m_boxDlg->MoveWindow(work.left + (work.Width() - 812) / 2, work.top + (work.Height() - 600) / 2, 812, 600);
    // Shows the dialog without taking the focus from the window the user is in.
    m_boxDlg->ShowWindow(SW_SHOWNOACTIVATE);
  }
  m_boxDlg->Navigate();
}

void PropsPort::SetRankItems(const std::vector<IE_RANKLIST>& lists) {
  // The copy is kept even when there is no settings panel to receive it.
  m_rankLists = lists;
  if (m_parts.settings) m_parts.settings->SetRankItems(lists);
}

void PropsPort::RequestRankScores() {
  if (m_parts.settings) m_parts.settings->RefreshHostRank();
}

std::wstring PropsPort::RankHeadImage(int level) {
  const HeadInfo* head = CMemberBmpMgr::Instance()->GetHeadByLevel(level);
  // A level without a head picture gives an empty string.
  return head ? std::wstring(head->gif.GetString()) : std::wstring();
}

std::wstring PropsPort::ResDataFolder() {
  const CString folder = GetResDataFolder();
  // Creates the folder with its missing parents, so a file can be written to the returned path at
  // once.
  QDir().mkpath(QString::fromStdWString(folder.GetString()));
  return PropsFolderWithoutSlash(folder);
}

std::wstring PropsPort::SkinFolder() {
  return g_pAppConfig ? PropsFolderWithoutSlash(g_pAppConfig->m_strSkinFolder) : std::wstring();
}

// Does nothing when the web page slot is empty or holds another kind of window.
void PropsPort::ShowRankPage(const std::wstring& path) {
  UIStore* store = m_parts.Store();
  auto* page = dynamic_cast<CHtmlCtrl*>(store ? store->GetLivePanel(kSlotWebPage) : nullptr);
  if (!page) return;
  page->ClearDocument();
  page->Navigate((L"file://" + path).c_str());
}

// --------------------------------------------------------------- messages --

void PropsPort::OpenExchange() {
  if (!m_chargeDlg) {
    auto dialog = std::make_unique<CChargeDlg>();
    if (!dialog->Create(2007, m_parts.RoomWnd())) return;
    m_chargeDlg = std::move(dialog);
  }
  const TUserData* own = m_parts.core->State().own;
  // The points are refreshed at each opening because the dialog is reused; without an own user
  // they are 0.
  m_chargeDlg->SetPoints(own ? own->points : 0, m_parts.Hwnd());
  ShowCentred(*m_chargeDlg, 294, 200);
}

void PropsPort::SendExchange(const CString& amount) {
  // The dialog checked the amount; the service checks it again.
  if (CChargeDlg::CheckAmount(amount) != 0 || !g_pAppConfig) return;
  const CString base = g_pAppConfig->GetValue(L"changescore");
  if (base.IsEmpty()) return;
  CString url;
  // The room id is appended straight to the configured address, which must therefore end where the
  // number belongs: a base ending in "id=" with room 12 and amount 50 gives
  // "id=12&sessionId=...&score=50".
  url.Format(L"%s%d&sessionId=%s&score=%s", base.GetString(), m_parts.core->State().roomId,
             m_parts.core->State().sessionId.c_str(), amount.GetString());
  // A started task comes back as the wParam of WM_ROOM_EXCHANGERESULT, whose handler owns and
  // frees it. If Start returns 0 it is deleted here instead.
  auto* task = new HttpGetTask(url.GetString(), m_parts.Hwnd(), WM_ROOM_EXCHANGERESULT);
  if (task->Start() == 0) delete task;
}

void PropsPort::ShowExchangeResult(const std::string& body) {
  // The exchange page answers 1 for an exchange made; anything else (a
  // refusal code, an error page, no answer) may or may not have changed the
  // account, so the user is sent to check it.
  UMessageBox box(m_parts.RoomWnd());
  box.Show(ExchangeSucceeded(body) ? L"积分兑换成功" : L"积分兑换出现异常，请在个人中心检查是否兑换成功", L"提示",
           MB_OK);
}

void PropsPort::ShowGuestPrompt(const CString& text) {
  CString reg;
  if (g_pAppConfig)
    if (const auto it = g_pAppConfig->m_urlMap.find(L"qnreg"); it != g_pAppConfig->m_urlMap.end()) reg = it->second;
  CString line;
  // String 10667 is used as a format that takes the text and then the registration address. A
  // missing address leaves its place empty and the prompt still appears.
  line.Format(GetAppString(10667).GetString(), text.GetString(), reg.GetString());
  AppendSystem(room::WrapStyle1(line.GetString()));
}

void PropsPort::StampCommand(std::int64_t chosen) {
  // The recipient the tool bar names (its chat target); -1 (everybody) and
  // -2 (nobody shown) choose nobody.
  if (chosen <= 0) {
    AppendSystem(
        room::WrapStyle1(L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 请选定要盖章的人</font>"));
    return;
  }
  m_feature.OpenStampDlg(chosen);
}

void PropsPort::ChatLink(int code, const CString& link) {
  if (code == skin::web::kPageSendStamp) {
    const CString target = PropsLinkValue(link, L"targetid");
    // A link without a target is ignored, so the picker is not opened for nobody.
    if (!target.IsEmpty()) m_feature.OpenStampDlg(static_cast<std::int64_t>(wcstoll(target.GetString(), nullptr, 10)));
  } else if (code == skin::web::kPageCleanStamp) {
    // A missing stampid reads as 0 and is still passed on to m_feature.
    m_feature.OpenCleanStampDlg(static_cast<int>(wcstol(PropsLinkValue(link, L"stampid").GetString(), nullptr, 10)));
  } else if (code == skin::web::kPageOpenPreciousBox) {
    OpenPrizePoolDlg();
  }
}

// Returns true with a zero result for a message dealt with here and false for one left to others.
// TakePayload makes this function the owner of the object behind the parameter, so a message must
// be refused before its payload is taken.
bool PropsPort::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto done = [&] {
    if (result) *result = 0;
    return true;
  };
  switch (message) {
    case WM_ROOM_STAMPSEAL: {
      std::unique_ptr<props::StampInfo> stamp = platform::TakePayload<props::StampInfo>(lParam);
      // m_feature only borrows the stamp, which is freed when this case ends, and gets null when
      // the message carried none.
      m_feature.SendStampSeal(static_cast<std::int64_t>(wParam), stamp.get(), false);
      return done();
    }
    case WM_ROOM_CLEARSTAMP:
      m_feature.ClearOwnStamp();
      return done();
    case WM_ROOM_SHOWPACKET:
      ShowPacketDlg();
      return done();
    case WM_ROOM_USEPACKETITEM: {
      std::unique_ptr<props::BagItem> item = platform::TakePayload<props::BagItem>(lParam);
      m_feature.UsePacketItem(static_cast<int>(wParam), item.get());
      return done();
    }
    case WM_ROOM_SENDPACKETITEM:
      SendPacketItem();
      return done();
    case WM_ROOM_EXCHANGESCORE:
      // Zero asks for the dialog; another value means lParam carries the amount to exchange. With
      // no amount nothing is sent, but the message still counts as handled.
      if (wParam == 0) {
        OpenExchange();
      } else if (std::unique_ptr<CString> amount = platform::TakePayload<CString>(lParam)) {
        SendExchange(*amount);
      }
      return done();
    case WM_ROOM_EXCHANGERESULT: {
      std::unique_ptr<HttpGetTask> task = platform::TakePayload<HttpGetTask>(wParam);
      if (!task) return done();  // no fetch behind it: nothing to report
      std::string body;
      // The body is filled only for status 200 and stays empty otherwise, so a failed fetch is
      // reported like an unclear answer. The length is passed because the bytes need not end in a
      // zero.
      if (task && task->m_status == 200 && task->m_body) body.assign(task->m_body.get(), task->m_bodyLength);
      ShowExchangeResult(body);
      return done();
    }
    case WM_ROOM_BOTTOMCMD:
      if (std::unique_ptr<CString> text = platform::TakePayload<CString>(wParam)) ShowGuestPrompt(*text);
      return done();
    case chat::WM_ROOM_SETTINGSMENU:
      if (lParam != 7) return false;  // the stamp command
      // The signed step keeps negative choices negative: -1 arrives as an unsigned value with all
      // bits set and must be -1 again for the test in StampCommand.
      StampCommand(static_cast<std::int64_t>(static_cast<std::intptr_t>(wParam)));
      return done();
    // The chat's link table hands these links to the stamps and the bag:
    // 26 the stamp picker, 27 the clear-stamp dialog, 32 the prize pool.
    case chat::WM_ROOM_LINKSTAMP:
    case chat::WM_ROOM_LINKGIFT: {
      // The gift links other than the prize pool are the gifts' own.
      const int code = static_cast<int>(wParam);
      // Checked before the payload is taken: taking it and then returning false would free the
      // link the gifts' handler still needs.
      if (message == chat::WM_ROOM_LINKGIFT && code != skin::web::kPageOpenPreciousBox) return false;
      std::unique_ptr<CString> link = platform::TakePayload<CString>(lParam);
      // A message without text passes an empty link, which is enough for the prize pool since its
      // branch reads no values.
      ChatLink(code, link ? *link : CString());
      return done();
    }
    default:
      return false;
  }
}

}  // namespace glue
