/*
 * Turns server messages, change notices and user actions about stamps, the bag and rank lists into
 * store updates and calls on the room port. Worn stamps are kept by CStampMgr and bag items by
 * CPacketMgr, while the rank lists belong to the room's state. User actions check first, then open
 * a dialog or send a request, and leave the stores alone; these change when a server message or
 * notice arrives. Stamping and clearing share one message, in which an odd stamp id puts a stamp
 * on and an even one takes it off.
 */
#include "PropsFeature.h"

#include <uiskin/Logger.h>

#include "room/RoomText.h"
#include "util/TextUtil.h"

namespace props {

namespace {

constexpr int kPropsLineStamp = 9;
// The cast turns the set top bit into a sign, so this code is a negative int32: it passes the
// result < 0 test in OnStampSealRes and still compares equal there.
constexpr std::int32_t kPropsNobleStampKept = static_cast<std::int32_t>(0x80010019);
// The server's answers for coins that do not cover the stamp (or its clear).
constexpr std::int32_t kPropsNoCoins = static_cast<std::int32_t>(0x8001001B);
constexpr std::int32_t kPropsNoCoins2 = static_cast<std::int32_t>(0x800A000C);

const wchar_t* const kPropsMayorRefusal =
    L"<dt><font style=\"font-size:13px\">[系统提示] 对不起，您无权給市长夫人盖章！</font></dt>";

}  // namespace

// ------------------------------------------------------------- feature port --

bool PropsFeature::OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) {
  // A known type is claimed with true even when Record yields no body, so a message that does not
  // decode is dropped here without being reported as unhandled.
  switch (type) {
    case E_MSG_KTV_STAMPSEAL_REQ:
      if (const auto* req = envelope.Record<MSG_KTV_STAMPSEAL_REQ>()) OnStampSealReq(*req);
      return true;
    case E_MSG_KTV_STAMPSEAL_RES:
      if (const auto* res = envelope.Record<MSG_KTV_STAMPSEAL_RES>()) OnStampSealRes(*res);
      return true;
    case E_MSG_KTV_ASK_PACKET_RES:
      if (const auto* res = envelope.Record<MSG_KTV_ASK_PACKET_RES>()) OnAskPacketRes(*res);
      return true;
    case E_MSG_KTV_ROOMRANK_NOTIFY:
      if (const auto* notice = envelope.Record<MSG_KTV_ROOMRANK_NOTIFY>()) OnRoomRankRes(*notice);
      return true;
    default:
      return false;
  }
}

bool PropsFeature::OnTimer(unsigned id) {
  if (id != kTimerStampCheck) return false;
  if (CStampMgr::Instance()->CheckStampTimeout(m_room.ServerTime()) > 0) m_room.RefreshMemberTabs();
  return true;
}

void PropsFeature::ApplyStampInfo(const IE_USER& user) {
  // A member's own records: stamp id and expiry (unsigned seconds).
  bool changed = false;
  for (const IE_TEXTITEM& record : user.titles) {
    const int stampId = static_cast<int>(record.val32);
    // A record counts only when it names this user and its id passes IsStampRecordId; other
    // entries of titles are left alone. However many records match, the tabs are refreshed once,
    // after the loop.
    if (record.id != user.userId || !IsStampRecordId(stampId)) continue;
    const std::int64_t expiry = static_cast<std::int64_t>(record.val36);
    CStampMgr::Instance()->SetUserStamp(record.id, stampId, expiry, m_room.ServerTime());
    LOGGER_TRACE("stampInfo,uid=%lld,stampid=%d,expr=%lld,sertime=%lld", static_cast<long long>(record.id), stampId,
                 static_cast<long long>(expiry), static_cast<long long>(m_room.ServerTime()));
    changed = true;
  }
  if (changed) m_room.RefreshMemberTabs();
}

void PropsFeature::RemoveUserStamp(std::int64_t userId) { CStampMgr::Instance()->RemoveUserStamp(userId); }

void PropsFeature::OnUserLeft(std::int64_t userId) { CStampMgr::Instance()->ReleaseUserStampImage(userId); }

void PropsFeature::OnChangeNotice(const std::wstring& key, const std::wstring& value, bool /*live*/) {
  if (key != L"packet" || value.empty()) return;
  const room::NoticeItems items(value);
  const int category = items.Int(L"proptype");
  // Both keys are needed because UpdateItem appends an unknown item whatever its count: without
  // this guard, a notice lacking them would put a meaningless entry into the bag.
  if (category == 0 || !items.Has(L"propid")) {
    // Not a bag change: nothing of the bag is touched.
    LOGGER_WARN(L"packet notice without a category or an item ignored: %ls", value.c_str());
    return;
  }
  const int created = CPacketMgr::Instance()->UpdateItem(category, items.Int64(L"propid"), items.Int(L"propnum"));
  // The store is already edited at this point, so a closed dialog misses nothing. A new category
  // gets its tab before the current one is shown again.
  if (!m_room.BagDialogVisible()) return;
  if (created != 0) m_room.BagAddTab(created);
  m_room.BagShowCurrentCategory();
}

void PropsFeature::AfterLogin() {
  if (m_room.RoomType() == 5) UpdateRankPage();
}

// -------------------------------------------------------------------- stamps --

bool PropsFeature::IsMayorOrWife(std::int64_t id) {
  const room::RoomState& s = m_room.Core().State();
  // The zero test keeps an id of 0 from matching a mayorId or madamId that is itself 0.
  return id != 0 && (id == s.mayorId || id == s.madamId);
}

void PropsFeature::SystemLine(const std::wstring& html) {
  if (!html.empty()) m_room.AppendSystem(room::WrapStyle1(html));
}

bool PropsFeature::OwnInvisible() {
  const TUserData* own = m_room.Core().State().own;
  return own && own->visible == 0;
}

void PropsFeature::ShowInvisibleTip() {
  SystemLine(L"<dt><font style=\"font-size:13px\">[系统提示] 您当前处于隐身状态不能进行此操作！</font></dt>");
}

void PropsFeature::OpenStampDlg(std::int64_t targetId) {
  // The first check that fails prints its line and ends the call, so the user sees one reason:
  // target absent, own user invisible, or target protected.
  if (!m_room.Core().Users().Find(targetId)) {
    SystemLine(L"<dt><font style=\"font-size:13px\">[系统提示] 该用户不在房间，不能盖章</font></dt>");
    return;
  }
  if (OwnInvisible()) return ShowInvisibleTip();
  if (IsMayorOrWife(targetId)) return SystemLine(kPropsMayorRefusal);
  m_room.ShowStampDlg(targetId);
}

int PropsFeature::SendStampSeal(std::int64_t targetId, const StampInfo* stamp, bool clear) {
  const TUserData* own = m_room.Core().State().own;
  if (!stamp || !own) return -1;
  // Checked here as well, because ClearOwnStamp reaches this method without passing through
  // OpenStampDlg.
  if (IsMayorOrWife(targetId)) {
    SystemLine(kPropsMayorRefusal);
    return -1;
  }
  MSG_KTV_STAMPSEAL_REQ req;
  req.srcuid = room::ParseInt64OrZero(own->idText.str());
  req.uid = targetId;
  req.type = static_cast<std::uint8_t>(stamp->type & 0xFF);
  // A clear is the same request with the id from ClearIdOf; no separate flag is set, so the id
  // alone carries the meaning.
  req.stampid = static_cast<std::uint32_t>(clear ? ClearIdOf(*stamp) : stamp->id);
  req.expr = 0;
  if (!m_room.HasTransport()) return -1;
  return m_room.Send(E_MSG_KTV_STAMPSEAL_REQ, req);
}

int PropsFeature::ClearOwnStamp() {
  const TUserData* own = m_room.Core().State().own;
  if (!own) return -1;
  const std::optional<StampInfo> worn = CStampMgr::Instance()->GetUserStamp(own->userId);
  if (!worn) return -1;
  return SendStampSeal(own->userId, &*worn, true);
}

void PropsFeature::OpenCleanStampDlg(int stampId) {
  const TUserData* own = m_room.Core().State().own;
  if (!own) return;
  const int worn = CStampMgr::Instance()->GetUserStampId(own->userId);
  if (worn == 0) return;
  // The clear link in a chat line carries the stamp id of its own time. If another stamp has been
  // put on since, the one worn now is priced.
  if (worn != stampId) stampId = worn;
  int price = 0;
  // The fee is half the price, rounded down by the shift: 25 gives 12. A stamp that FindStamp does
  // not know leaves it at 0, and the dialog still opens.
  if (const std::optional<StampInfo> stamp = CStampMgr::Instance()->FindStamp(stampId)) price = stamp->price >> 1;
  m_room.ShowCleanStampDlg(price);
}

void PropsFeature::OnStampSealReq(const MSG_KTV_STAMPSEAL_REQ& req) {
  room::RoomCore& core = m_room.Core();
  const std::optional<TUserData> source = core.Users().Get(req.srcuid);
  const std::optional<TUserData> target = core.Users().Get(req.uid);
  // Both users are needed to build the links in the lines. When either lookup fails the message is
  // dropped whole, before the store is touched.
  if (!source || !target) return;
  const int k = static_cast<int>(req.stampid);
  const bool own = core.State().IsOwn(req.uid);
  const std::wstring sourceLink = m_room.FormatUserLink(*source, L"#0090FF");
  // The lowest bit decides: 101 puts a stamp on, 100 takes it off.
  if (k & 1) {
    const std::wstring folder = m_room.StampPictureFolder(k);
    const std::wstring targetLink = m_room.FormatUserLink(*target, L"#0090FF");
    m_room.AppendPublic(room::WrapStyle1(FormatWString(
                            L"<dt><font style=\"font-size:13px\">%ls 鉴定 %ls 为 <img "
                            L"src=\"file:///%ls/seal/%d_a.png\"   border=\"0\"  align=absmiddle></font></dt>",
                            sourceLink.c_str(), targetLink.c_str(), folder.c_str(), k)),
                        kPropsLineStamp);
    // The stamped user gets this second line after the public one. Its links carry the sender's
    // id, for a stamp in return, and k, for the clear.
    if (own)
      m_room.AppendPublic(
          room::WrapStyle1(FormatWString(
              L"<style type=\"text/css\">a.rgb1 {color:#0000FF}a.rgb1:hover {color:#0000FF}</style><dt><font "
              L"style=\"font-size:13px\">您被 %ls 光荣的鉴定为 <img src=\"file:///%ls/seal/%d_a.png\"   border=\"0\"  "
              L"align=absmiddle>，你可以<td>&nbsp;&nbsp;&nbsp;</td><a href=?sendstamp=1&targetid=%lld& "
              L"class=\"rgb1\">回赠印章</a><td>&nbsp;&nbsp;&nbsp;&nbsp</td><a href=?cleanstamp=1&stampid=%d& "
              L"class=\"rgb1\">清除</a></font></dt>",
              sourceLink.c_str(), folder.c_str(), k, static_cast<long long>(req.srcuid), k)),
          kPropsLineStamp);
    // The expiry is taken from the server's message; SendStampSeal sends 0 in that field.
    CStampMgr::Instance()->SetUserStamp(req.uid, k, req.expr, m_room.ServerTime());
    LOGGER_INFO("OnStampSealReq,uid=%lld,stampid=%d,expr=%lld,sertime=%lld", static_cast<long long>(req.uid), k,
                static_cast<long long>(req.expr), static_cast<long long>(m_room.ServerTime()));
  } else {
    // Users who clear their own stamp get no line; only a clear by someone else is told to the
    // wearer. The record is removed in both cases.
    if (req.srcuid != req.uid && own)
      m_room.AppendPublic(
          room::WrapStyle1(FormatWString(L"<dt><font style=\"font-size:13px\">[提示] 您的印章被 %ls 清除</font></dt>",
                                         sourceLink.c_str())),
          kPropsLineStamp);
    CStampMgr::Instance()->RemoveUserStamp(req.uid);
  }
  m_room.RefreshMemberTabs();
}

void PropsFeature::OnStampSealRes(const MSG_KTV_STAMPSEAL_RES& res) {
  if (res.result < 0) {
    if (res.result == kPropsNobleStampKept) {
      m_room.AppendSystem(room::WrapStyle1(
          L"<dt><font style=\"font-size:13px\"><b>[系统消息]：</b>盖章失败，普通印章无法覆盖尊贵印章</font></dt>"));
      LOGGER_ERROR("MSG_KTV_STAMPSEAL_RES failed,errorcode=0x%x", static_cast<unsigned>(res.result));
    } else if (res.result == kPropsNoCoins || res.result == kPropsNoCoins2) {
      // Like a gift the coins do not pay for: the tip with the charge link.
      m_room.ShowChargeTip();
      LOGGER_WARN("MSG_KTV_STAMPSEAL_RES failed,errorcode=0x%x", static_cast<unsigned>(res.result));
    } else {
      m_room.ReportFailure(E_MSG_KTV_STAMPSEAL_RES, res.result);
    }
    return;
  }
  // One answer type covers stamping and clearing, so the returned id picks the line. The worn
  // stamp is not changed here but in OnStampSealReq.
  SystemLine((res.stampid & 1)
                 ? L"<dt><font style=\"font-size:13px\" color=\"#0090FF\">[提示] 盖章成功</font></dt>"
                 : L"<dt><font style=\"font-size:13px\" color=\"#0090FF\">[提示] 印章清除成功</font></dt>");
}

std::wstring MakeUserStampImgHtml(std::int64_t userId, const std::wstring& pictureUrl) {
  if (CStampMgr::Instance()->GetUserStampId(userId) == 0 || pictureUrl.empty()) return {};
  return L"<img src=\"" + pictureUrl + L"\"/>";
}

std::wstring MakeStampSealImgHtml(const std::vector<std::pair<std::wstring, std::wstring>>& pairs,
                                  const std::wstring& folder) {
  for (const auto& [key, value] : pairs) {
    // The first stampseal pair settles the result, even when its stamp is unknown or its type is
    // not 0; later pairs are not tried.
    if (key != L"stampseal") continue;
    const int k = static_cast<int>(room::ParseInt64OrZero(value));
    const std::optional<StampInfo> stamp = CStampMgr::Instance()->FindStamp(k);
    if (!stamp || stamp->type != 0) return {};
    // The folder must end with a slash, since seal is joined to it directly; the picture paths in
    // OnStampSealReq supply that slash themselves.
    return FormatWString(L"<img src=\"file:///%lsseal/%d_a.png\"/>", folder.c_str(), k);
  }
  return {};
}

// ----------------------------------------------------------------------- bag --

bool PropsFeature::AskPacket() {
  const TUserData* own = m_room.Core().State().own;
  if (!own || !m_room.HasTransport()) return false;
  MSG_KTV_ASK_PACKET_REQ req;
  req.userId = room::ParseInt64OrZero(own->idText.str());
  return m_room.Send(E_MSG_KTV_ASK_PACKET_REQ, req) >= 0;
}

void PropsFeature::OnAskPacketRes(const MSG_KTV_ASK_PACKET_RES& res) {
  if (res.result < 0) {
    LOGGER_ERROR("E_MSG_KTV_ASK_PACKET_RES failed,errorcode=0x%x", static_cast<unsigned>(res.result));
    return;
  }
  const TUserData* own = m_room.Core().State().own;
  // The answer must name the own user, because the store it would replace is shared by the open
  // rooms. An empty list also returns here and leaves the stored bag as it was.
  if (!own || res.userId != room::ParseInt64OrZero(own->idText.str()) || res.items.empty()) return;
  std::vector<BagItem> items;
  items.reserve(res.items.size());
  for (const IE_BAGITEM& i : res.items) items.push_back(BagItem{i.itemId, i.category, i.count});
  CPacketMgr::Instance()->SetItems(items);
  if (m_room.BagDialogVisible()) m_room.BagRebuildTabs();
}

void PropsFeature::UsePacketItem(int category, const BagItem* item) {
  if (category == kBagStamp) {
    if (!item) return;
    std::wstring name = L"印章";
    // The low 32 bits of the item id are the stamp id: 0x100000065 gives 101. A stamp that is not
    // found keeps the general name set above.
    if (const std::optional<StampInfo> stamp =
            CStampMgr::Instance()->FindStamp(static_cast<int>(item->itemId & 0xFFFFFFFF)))
      name = stamp->name;
    m_room.ShowPacketSendDlg(*item, name);
  } else if (category == kBagBox) {
    m_room.OpenPrizePoolDlg();
  }
}

bool PropsFeature::SendStamp(int stampId, std::int64_t targetId) {
  const std::optional<StampInfo> stamp = CStampMgr::Instance()->FindStamp(stampId);
  const TUserData* own = m_room.Core().State().own;
  if (!stamp || !own) return false;
  // The target may leave, or the own user turn invisible, while the dialog is open, so the
  // conditions are tested at the moment of sending.
  if (!m_room.Core().Users().Find(targetId)) {
    SystemLine(
        L"<dt><font style=\"font-size:13px\">[系统提示]&nbsp;&nbsp; </font><font style=\"font-size:13px\" "
        L">用户不在本房间，可能已退出房间！</font></dt>");
    return false;
  }
  if (own->visible == 0) {
    ShowInvisibleTip();
    return false;
  }
  if (IsMayorOrWife(targetId)) {
    SystemLine(kPropsMayorRefusal);
    return false;
  }
  MSG_KTV_STAMPSEAL_REQ req;
  req.srcuid = room::ParseInt64OrZero(own->idText.str());
  req.uid = targetId;
  req.type = static_cast<std::uint8_t>(stamp->type & 0xFF);
  req.stampid = static_cast<std::uint32_t>(stampId);
  // This text sets the request apart from the one in SendStampSeal, which uses the same message
  // but assigns no text.
  req.text = u"PACKET";
  if (!m_room.HasTransport()) return false;
  return m_room.Send(E_MSG_KTV_STAMPSEAL_REQ, req) >= 0;
}

// ---------------------------------------------------------------------- rank --

void PropsFeature::OnRoomRankRes(const MSG_KTV_ROOMRANK_NOTIFY& notice) {
  if (notice.ranks.empty()) return;
  // The lists are stored for every room type and before the gate is asked, so a notice arriving
  // within the gate's 15 seconds is kept and shown by the next run.
  ApplyRankNotice(m_room.Core().State().ranks, std::vector<IE_RANKLIST>(notice.ranks.begin(), notice.ranks.end()));
  if (m_room.RoomType() == 5) UpdateRankPage();
}

void PropsFeature::UpdateRankPage() {
  const RankGate::Step step = m_rankGate.Update(m_room.NowMs());
  if (!step.run) return;
  std::vector<IE_RANKLIST>& lists = m_room.Core().State().ranks;
  // Must come before BuildRankPage, which pads empty lists in this same vector with blank rows;
  // here the pop-up still receives them unpadded.
  m_room.SetRankItems(lists);
  if (step.requestScores) m_room.RequestRankScores();
  room::RoomState& state = m_room.Core().State();
  if (m_room.RoomType() != 5) return;
  const std::wstring page =
      BuildRankPage(lists, m_room.SkinFolder(), [this](int level) { return m_room.RankHeadImage(level); });
  const int roomId = state.roomId != 0 ? state.roomId : state.lobbyRoomId;
  m_lastRankPage = RankPagePath(m_room.ResDataFolder(), roomId);
  if (!WriteRankPageFile(m_lastRankPage, page)) {
    LOGGER_ERROR(L"rank page not written: %ls", m_lastRankPage.c_str());
    return;
  }
  m_room.ShowRankPage(m_lastRankPage);
}

}  // namespace props
