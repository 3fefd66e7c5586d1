/*
 * Turns the room's gift events into pane lines, strip entries and history records, and ties the
 * shared effect manager to the room window. Live change notices are split by key: a lucky win is
 * parsed, looked up in the catalogue and shown, while a display notice goes to the history. Room
 * facts, panes and panels are reached through m_port; the history belongs to the feature itself.
 * Creation and destruction of the window are paired through m_counted, so the manager counts each
 * room once.
 */
#include "RoomNotices.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>

#include <platform/codepage.h>
#include <platform/shell.h>
#include <uiskin/Logger.h>

#include "EffectManager.h"
#include "LuckyRewardWnd.h"
#include "room/RoomCore.h"
#include "room/RoomText.h"
#include "util/Folders.h"
#include "util/TextUtil.h"

namespace gifts {

namespace {

constexpr int kBigWinRate = 500;
constexpr int kLineBanner = 8;        // the horn strip's banner
constexpr int kLineBottomGift = 10;   // the second pane
constexpr int kLinePublicGift = 9;    // the public view
constexpr int kLineStripSystem = 13;  // a system line

// The text must fit 4096 wide characters with its terminator. Beyond that, or on a conversion
// error, vswprintf returns a negative number and the caller gets an empty string, not a cut line.
// Strings go in as c_str(), since %ls reads a wchar_t pointer.
std::wstring FormatW(const wchar_t* format, ...) {
  wchar_t buffer[4096];
  va_list args;
  va_start(args, format);
  const int n = std::vswprintf(buffer, 4096, format, args);
  va_end(args);
  return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(n));
}

// The dynamic_config.xml of the room: the site's first, else the room
// resources'.
std::wstring EffectConfigPath() {
  // Only the site's file is tested for existence; the fallback path is returned unchecked.
  const CString site = PathJoin(GetSiteFolder(), L"dynamic_effect/dynamic_config.xml");
  if (::PathFileExistsW(site)) return site.GetString();
  return PathJoin(GetKtvResFolder(), L"dynamic_effect/dynamic_config.xml").GetString();
}

}  // namespace

// A missing nickname gives the placeholder, a blank one an empty string. Trimming comes before the
// cut so that leading blanks don't use up the ten places: two blanks and "abcdefghijkl" give
// "abcdefghij".
std::wstring EffectCardName(const std::optional<std::wstring>& nickname) {
  if (!nickname) return L"天外贵宾";
  const auto first = nickname->find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return std::wstring();
  const auto last = nickname->find_last_not_of(L" \t\r\n");
  std::wstring name = nickname->substr(first, last - first + 1);
  if (name.size() > 10) name.resize(10);
  return name;
}

std::optional<GiftFacts> RoomNoticesFeature::FindGift(int giftId) {
  IGiftCatalogueView* catalogue = m_port.Catalogue();
  return catalogue ? catalogue->FindGift(giftId) : std::nullopt;
}

// True implies that a catalogue exists, which is why OnLuckNotice uses m_port.Catalogue() without
// a null test inside its group branches. Keep those uses behind this check.
bool RoomNoticesFeature::IsGiftInGroup(int giftId, const std::wstring& group) {
  IGiftCatalogueView* catalogue = m_port.Catalogue();
  return catalogue && catalogue->IsGiftInGroup(giftId, group);
}

bool RoomNoticesFeature::OnServerMessage(std::uint32_t, const RvComEnvelope&) {
  return false;  // no server message of its own: the gift notices reach it through RecordGiftHistory
}

// The stamp timer counts as handled even while no tick callback is set.
bool RoomNoticesFeature::OnTimer(unsigned id) {
  if (id != room::kTimerStamps) return false;
  if (m_clockTick) m_clockTick();
  return true;
}

void RoomNoticesFeature::ApplyStampInfo(const IE_USER&) {}  // stamps are not this feature's
void RoomNoticesFeature::RemoveUserStamp(std::int64_t) {}
void RoomNoticesFeature::OnUserLeft(std::int64_t) {}  // the history keeps departed members' records

// Notices that are not live are dropped here, so they neither announce a win nor add a history
// record.
void RoomNoticesFeature::OnChangeNotice(const std::wstring& key, const std::wstring& value, bool live) {
  if (!live) return;
  if (key == L"luck") {
    OnLuckNotice(value);
  } else if (key == L"disp") {
    m_history.RecordDisplayNotice(value, m_port.OwnIdText(), m_port.LoginRoomId(),
                                  [this](int id) { return FindGift(id); });
  }
}

// Shows one win. A gift the catalogue doesn't know ends the method before anything is shown, as
// does a room without a catalogue.
void RoomNoticesFeature::OnLuckNotice(const std::wstring& value) {
  if (m_port.LuckyGiftTipsOff() || value.empty()) return;
  const room::NoticeItems items(value);
  const std::int64_t uid = items.Int64(L"uid");
  const int giftId = items.Int(L"propid");
  const int rate = items.Int(L"rate");
  const int coin = items.Int(L"coin");
  const int sourceLevel = items.Int(L"srclevel");
  const std::wstring giftName = items.Escaped(L"propname");
  const std::wstring nick = room::MakeNickHtml(items.Text(L"srcnick"));
  const std::wstring uidText = std::to_wstring(uid);
  const std::optional<GiftFacts> gift = FindGift(giftId);
  if (!gift) return;
  const std::wstring badges = m_port.LuckBadges(sourceLevel, uid);
  std::wstring winner = nick + L"(" + uidText + L")";
  // The test for zero keeps a winner without an id from being taken for the signed-in user when
  // OwnId() is zero too.
  if (uid != 0 && uid == m_port.OwnId()) winner = L"您";
  if (uid == 0) winner = L"天外贵宾";

  const bool lucky = IsGiftInGroup(giftId, L"幸运");
  if (lucky) {
    // The strip may be missing or have no window yet; the win then skips it, but the banner below
    // still runs.
    if (CLuckyRewardWnd* strip = m_port.LuckyStrip(); strip && strip->GetSafeHwnd()) {
      // The strip draws text, not HTML: the plain winner's name.
      std::wstring plainWinner = HtmlUnescape(winner);
      strip->AddReward(
          {giftId, gift->name, m_port.Catalogue()->GiftPicturePath(giftId), plainWinner, std::to_wstring(rate), coin});
      m_port.ShowLuckyStrip();
    }
  }
  // The limit is inclusive: a lucky gift at rate 500 gets the banner, one at 499 doesn't. Since
  // the rate is part of this condition, a lucky gift below the limit still falls through to the
  // other group's test.
  if (lucky && rate >= kBigWinRate) {
    m_port.FlashFrame();
    std::wstring banner;
    if (uid != 0)
      banner = FormatW(
          L"恭喜<h4 style=\"display:inline; width:20px; height:20px\">%ls</h4><h3 style=\"font-size:12px; "
          L"display:inline; color:#da2eff\";font-family:\"微软雅黑\">%ls(%ls)</h3>送出<span>%ls</span>，得到<span  "
          L"style=\"color:#F30;\">%d倍</span>奖金共<span>%d</span>币，送幸运道具，得翻倍奖金！</p>",
          badges.c_str(), nick.c_str(), uidText.c_str(), giftName.c_str(), rate, coin);
    else
      banner = FormatW(
          L"恭喜<h3 style=\"font-size:12px; display:inline; color:#da2eff\";font-family:\"微软雅黑\">%ls</h3>送出<span>"
          L"%ls</span>，得到<span  "
          L"style=\"color:#F30;\">%d倍</span>奖金共<span>%d</span>币，送幸运道具，得翻倍奖金！</p>",
          L"天外贵宾", giftName.c_str(), rate, coin);
    // The length is measured in ANSI bytes of the raw nickname plus the id, not in characters of
    // the HTML. A 12-byte name with a 9-digit id makes 21 and passes 5; with an 8-digit id it
    // makes 20 and passes 10.
    const size_t bytes = platform::ToAnsi(items.Text(L"srcnick")).size() + platform::ToAnsi(uidText).size();
    m_port.Panes().AddChatLine(banner, kLineBanner, bytes > 20 ? 5 : 10);
    // The second pane gets its line only if the port finds the winner among the members.
    if (m_port.FindMember(uid))
      m_port.Panes().AppendBottom(
          FormatW(L"<dt><img src =\"file:///%ls\" /><font style=\"font-size:13px\"  "
                  L"color=\"#FF0000\">%ls获得了%d倍%ls奖，共%d币！</font></dt>",
                  m_port.Catalogue()->GiftPicturePath(giftId).c_str(), winner.c_str(), rate, giftName.c_str(), coin),
          kLineBottomGift);
  } else if (IsGiftInGroup(giftId, L"爆炸")) {
    // This group has no rate limit, so each such win gets a line: the user's own in the second
    // pane, others' in the public view.
    const std::wstring line = FormatW(
        L"<dt style=\"float:left\"><font style=\"line-height: 22px; margin-bottom: 5px;font-size:13px;color:#000000\">"
        L"[提示] </font><font style=\"line-height: 22px; margin-bottom: 5px;color:#FF5500; font-size:13px\" "
        L"face=\"simsun\">恭喜 %ls%ls 送出 %ls <img src=\"%ls\">，得到 %d 倍奖金共 %d 币，送普通小道具，得翻倍奖金！<a "
        L"href=?luckgift=1& >屏蔽/开启提示</a></font></dt><dt></dt><div style=\"clear:both\"></div>",
        badges.c_str(), winner.c_str(), giftName.c_str(), m_port.Catalogue()->GiftImageUrl(giftId).c_str(), rate, coin);
    if (uid != 0 && uid == m_port.OwnId())
      m_port.Panes().AppendBottom(line, kLineBottomGift);
    else
      m_port.Panes().AppendPublic(line, kLinePublicGift);
  }
}

void RoomNoticesFeature::RecordGiftHistory(const IE_PROP& prop) {
  m_history.RecordNotice(
      prop, m_port.OwnId(), m_port.LoginRoomId(), [this](int id) { return FindGift(id); },
      [this](std::int64_t id) { return m_port.FindMember(id); });
}

void RoomNoticesFeature::OpenGiftHistory() { m_port.RunHistoryDialog(m_history.Items()); }

void RoomNoticesFeature::OpenGiftHistoryOnClose() {
  if (!m_history.Empty()) m_port.RunHistoryDialog(m_history.Items());
}

// False has two causes: without a banner window the gift is lost silently, while a banner that
// refuses it also writes the busy line.
bool RoomNoticesFeature::AddBigGift(const BigGiftItem& item, bool dropWhenBusy) {
  CBigGiftWnd* banner = m_port.Banner();
  if (!banner || !banner->GetSafeHwnd()) return false;
  if (banner->AddGift(item, dropWhenBusy)) return true;
  m_port.Panes().AddChatLine(
      L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示]&nbsp;&nbsp; 正在发射集束道具，请稍等！</font>",
      kLineStripSystem, 0);
  return false;
}

// A repeated call does nothing, so one room can't be counted in twice.
void RoomNoticesFeature::OnRoomCreated(HWND mainWindow) {
  if (m_counted) return;
  m_counted = true;
  CEffectManger::Instance()->OnRoomCreated(EffectConfigPath(), mainWindow);
}

// Undoes OnRoomCreated and is harmless without it. The flag is cleared first, and the manager is
// destroyed only after this room has been counted out: with two rooms open, the first to close
// leaves it for the second.
void RoomNoticesFeature::OnRoomDestroyed() {
  if (!m_counted) return;
  m_counted = false;
  if (CEffectManger* manager = CEffectManger::Peek()) {
    manager->OnRoomDestroyed();
    // The last room of the process takes the manager with it.
    if (manager->RoomCount() == 0) CEffectManger::Destroy();
  }
}

void RoomNoticesFeature::AfterLogin() { OnEffectSettingChanged(); }

// The setting says "off" and the switch says "on", hence the inversion. Without a manager nothing
// is stored here; AfterLogin applies the setting again.
void RoomNoticesFeature::OnEffectSettingChanged() {
  if (CEffectManger* manager = CEffectManger::Peek()) manager->SetEffectsSwitch(m_port.GiftEffectsOff() ? 0 : 1);
}

}  // namespace gifts
