/*
 * Turns the site's notice texts into chat lines, banner offers, gift effects and a link to the
 * lottery page. OnMajorNotice reads the fields, looks the gift up in the catalogue and then
 * splits: "bigavatar" goes on to ShowAvatarGift, which chooses the outlets by the gift's kind,
 * while "checkavatar" ends in one public line. Both take their HTML from FormatGiftBroadcastLine,
 * which escapes just the gift's own unit and name, so callers must pass texts that are escaped
 * already. The award notice and the turntable page do not use the catalogue.
 */
#include "GiftBroadcast.h"

#include <ctime>

#include "GiftCatalog.h"
#include "GiftNotice.h"
#include "util/TextUtil.h"

namespace gifts {

namespace {

// File name stems of the set's ten pictures. Chat lines append "a.gif" to a stem and the banner
// appends ".gif".
constexpr const wchar_t* kSetPictures[] = {L"000406", L"001709", L"000417", L"001704", L"001703",
                                           L"000405", L"001705", L"000409", L"001708", L"000509"};
// The same ten gifts in the same order as numeric ids, for the catalogue lookup: L"000406" above
// is 406 here. A change to one list needs the same change in the other.
constexpr int kSetEffects[] = {406, 1709, 417, 1704, 1703, 405, 1705, 409, 1708, 509};

// Seconds since the epoch as local month, day, hour and minute, for example "(03.07 09:05)". The
// buffer starts zeroed, so a time that cannot be converted gives an empty text.
std::wstring BroadcastTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  wchar_t text[32] = {};
  if (localtime_r(&t, &local)) std::wcsftime(text, 32, L"(%m.%d %H:%M)", &local);
  return text;
}

// The items of a notice value: numbers that do not parse read as 0.
std::int64_t Int64Of(const std::wstring& value, const wchar_t* key) {
  const std::wstring text = GetParamValue(value, key);
  // Digits in front of other text still count, so "12ab" gives 12, and a number too large for 64
  // bits stops at the limit.
  return text.empty() ? 0 : std::wcstoll(text.c_str(), nullptr, 10);
}

}  // namespace

std::wstring FormatGiftBroadcastLine(bool singlePicture, const std::wstring& prefix, const std::wstring& sender,
                                     const std::wstring& receiver, const std::wstring& trailing,
                                     const std::wstring& quantity, const GiftInfo* gift, std::int64_t time,
                                     std::int32_t count) {
  if (!gift) return {};
  const int id = gift->NumericId();
  std::wstring pictures;
  // A count of 0 or less leaves the line without pictures, because the loop below would otherwise
  // add one before it tests anything.
  if (count > 0) {
    int rounds = 0;
    do {
      // One round adds ten pictures for the fireworks set and one for any other gift. Rounds
      // repeat only for kinds above 5 and when the caller did not ask for a single picture. A
      // count of 3 thus gives three pictures for kind 6 but one for kind 5, and the set at kind 7
      // with a count of 2 gives twenty.
      if (id == kGiftFireworksSet) {
        for (const wchar_t* p : kSetPictures)
          pictures += L"<img src=\"" + GiftFileUrl(std::wstring(p) + L"a.gif") + L"\">";
      } else if (id == kGiftCheque || id == kGiftEggPrize) {
        pictures += L"<img src=\"" + GiftCataloguePicture(*gift) + L"\">";
      } else {
        pictures += L"<img src=\"" + GiftAPicture(id) + L"\">";
      }
      ++rounds;
    } while (!singlePicture && gift->kind > 5 && rounds < count);
  }
  const std::wstring when = BroadcastTime(time);
  const std::wstring unit = HtmlEscape(gift->unit), name = HtmlEscape(gift->name);
  // The cheque's count is an amount and not a number of pieces: the line says one unit, then the
  // count followed by 万 (ten thousand), so a count of 5 reads as 5万. The quantity text is not used
  // here.
  if (id == kGiftCheque)
    return FormatWString(
        L"<dt><b><font style=\"font-size:12px\" color=\"#FF5500\">[提示] <font color=\"#0090ff\">%ls %ls</font> 送给 "
        L"<font color=\"#0090ff\">%ls</font> 一%ls %d万%ls <font color=\"#0090ff\">%ls</font>%ls %ls</font></b></dt>",
        prefix.c_str(), sender.c_str(), receiver.c_str(), unit.c_str(), count, name.c_str(), trailing.c_str(),
        pictures.c_str(), when.c_str());
  // The egg prize shows its count directly before the unit and also leaves the quantity text out.
  if (id == kGiftEggPrize)
    return FormatWString(
        L"<dt><b><font style=\"font-size:12px\" color=\"#FF5500\">[提示] <font color=\"#0090ff\">%ls %ls</font> 送给 "
        L"<font color=\"#0090ff\">%ls</font> %d%ls %ls <font color=\"#0090ff\">%ls</font>%ls %ls</font></b></dt>",
        prefix.c_str(), sender.c_str(), receiver.c_str(), count, unit.c_str(), name.c_str(), trailing.c_str(),
        pictures.c_str(), when.c_str());
  // Other gifts put the quantity text before the count. It is the notice's type for "checkavatar"
  // and empty for "bigavatar". The order of the arguments must follow the order of the
  // placeholders, since nothing else ties them together.
  return FormatWString(
      L"<dt><b><font style=\"font-size:12px\" color=\"#FF5500\">[提示] <font color=\"#0090ff\">%ls %ls</font> 送给 "
      L"<font "
      L"color=\"#0090ff\">%ls </font> %ls %d%ls%ls <font color=\"#0090ff\">%ls</font>%ls %ls</font></b></dt>",
      prefix.c_str(), sender.c_str(), receiver.c_str(), quantity.c_str(), count, unit.c_str(), name.c_str(),
      trailing.c_str(), pictures.c_str(), when.c_str());
}

void GiftBroadcasts::OnMajorNotice(const std::wstring& value, bool live) {
  if (value.empty() || !m_room.Panel()) return;
  const std::wstring name = GetParamValue(value, L"name=");
  // Other notice names are dropped before the catalogue is searched.
  if (name != L"bigavatar" && name != L"checkavatar") return;
  const GiftInfo* found = m_catalog.FindGift(static_cast<int>(Int64Of(value, L"avataridx=")));
  if (!found) return;
  // The catalogue's pointer holds only until the next load, so the gift is copied before any
  // outlet is called.
  const GiftInfo gift = *found;
  // Every text of the notice is outside text.
  const std::wstring srcNick = HtmlEscape(GetParamValue(value, L"srcnick="));
  const std::wstring dstNick = HtmlEscape(GetParamValue(value, L"detnick="));
  const std::int64_t srcId = Int64Of(value, L"srcuid=");
  const std::int64_t dstId = Int64Of(value, L"detuid=");
  const int count = static_cast<int>(Int64Of(value, L"avatarnum="));
  const std::int64_t time = Int64Of(value, L"time=");
  const std::wstring text = HtmlEscape(GetParamValue(value, L"text="));
  const int roomId = static_cast<int>(Int64Of(value, L"roomid="));
  const std::wstring roomName = HtmlEscape(GetParamValue(value, L"roomname="));
  const std::wstring type = HtmlEscape(GetParamValue(value, L"type="));
  const TUserData* own = m_room.OwnUser();
  if (name == L"bigavatar") {
    // Effects play only for a live notice of the room the user is in and for kinds above 6.
    // Notices replayed at login still produce their lines below, but no animation.
    if (live && roomId == m_room.LoginRoomId() && gift.kind > 6) {
      if (gift.NumericId() == kGiftFireworksSet) {
        // The set has no single effect here: each of its gifts is played in list order, and one
        // missing from the catalogue is skipped.
        for (int id : kSetEffects)
          if (const GiftInfo* g = m_catalog.FindGift(id)) m_outlets.PlayGiftEffect(*g);
      } else {
        m_outlets.PlayGiftEffect(gift);
      }
    }
    ShowAvatarGift(gift, srcId, srcNick, dstId, dstNick, roomId, roomName, count, time, text, {}, {});
    return;
  }
  // "checkavatar"
  std::wstring senderText = srcNick + L"(" + std::to_wstring(srcId) + L")";
  std::wstring receiverText = dstNick + L"(" + std::to_wstring(dstId) + L")";
  // With a known sender the line goes out at once. The signed-in user is addressed as 您 in place
  // of name and id.
  if (srcId != 0) {
    if (own && own->userId == srcId) senderText = L"您";
    const std::wstring line =
        FormatGiftBroadcastLine(false, {}, senderText, receiverText, text, type, &gift, time, count);
    if (!line.empty()) m_room.PublicLine(line, 9);
    return;
  }
  if (own && own->userId == dstId)
    receiverText = L"您";
  else
    senderText = L"天外贵宾";
  const std::wstring line =
      FormatGiftBroadcastLine(false, {}, senderText, receiverText, text, type, &gift, time, count);
  // Unlike the branch with a sender, this line also needs a finished login.
  if (!line.empty() && m_room.LoggedIn()) m_room.PublicLine(line, 9);
}

void GiftBroadcasts::ShowAvatarGift(const GiftInfo& gift, std::int64_t srcId, const std::wstring& srcNick,
                                    std::int64_t dstId, const std::wstring& dstNick, int roomId,
                                    const std::wstring& roomName, int count, std::int64_t time,
                                    const std::wstring& text, const std::wstring& srcPlat, const std::wstring&) {
  // An id of 0 means there is no user to name, so a fixed guest title stands in. Otherwise the id
  // follows the nickname, as in "Ann(123)".
  const std::wstring senderText = srcId ? srcNick + L"(" + std::to_wstring(srcId) + L")" : L"天外贵宾";
  const std::wstring receiverText = dstId ? dstNick + L"(" + std::to_wstring(dstId) + L")" : L"天外贵宾";
  const int id = gift.NumericId();
  const TUserData* own = m_room.OwnUser();
  // The fireworks invitation carries a link into the room, so it needs a real room id. It is shown
  // whatever the big gift setting says.
  if (id == 509 && roomId > 0) {
    const std::wstring line = FormatWString(
        L"<dt><font style=\"font-size:13px\"  color=\"#FF0000\">%ls "
        L"房间10秒后将绽放一束烟花，均分给该房间的所有用户，大家"
        L"一起抢烟花了！ %ls</font></dt>",
        senderText.c_str(), FormatWString(L"<a href=?enterroom=%d&>[进入房间]</a>", roomId).c_str());
    m_room.StripLine(line, 3);
    m_room.BottomLine(line, 10);
  }
  // With the setting on, the text lines are left out and the code below still runs. With it off,
  // the public line always appears, and a user who is sender or receiver gets a second one at the
  // bottom, cut down to a single round of pictures.
  if (!m_room.Settings().bigGiftTip) {
    if (own && (own->userId == srcId || own->userId == dstId))
      m_room.BottomLine(FormatGiftBroadcastLine(true, srcPlat, senderText, receiverText, text, {}, &gift, time, count),
                        10);
    m_room.PublicLine(FormatGiftBroadcastLine(false, srcPlat, senderText, receiverText, text, {}, &gift, time, count),
                      9);
  }
  // The kind picks the further outlet: below 8 the banner, 8 the queued gift lines, 9 the strip.
  // Higher kinds get nothing more than the lines above.
  if (gift.kind < 8) {
    // Cheques and egg prizes have their text lines only and never reach the banner.
    if (id == kGiftCheque || id == kGiftEggPrize) return;
    BigGiftOffer offer;
    offer.count = count;
    offer.price = gift.value;
    // The banner draws each party's id after the name itself.
    offer.senderId = srcId;
    offer.senderName = srcNick;
    offer.receiverId = dstId;
    offer.receiverName = dstNick;
    offer.unit = gift.unit;
    offer.giftName = gift.name;
    offer.text = text;
    offer.giftId = gift.id;
    offer.time = time;
    // The banner takes bare file names joined by ";", so the set becomes "000406.gif;001709.gif"
    // and so on, with no separator at the end.
    if (id == kGiftFireworksSet) {
      for (const wchar_t* p : kSetPictures) {
        if (!offer.pictures.empty()) offer.pictures += L";";
        offer.pictures += std::wstring(p) + L".gif";
      }
    } else {
      offer.pictures = gift.picture;
    }
    // Fresh means less than 40 seconds old: a gift of time 1000 is fresh at 1039 and no longer at
    // 1040. A time ahead of the room's clock also counts as fresh.
    const bool fresh = m_room.NowSeconds() - time < 40;
    // A dropped entry gets the busy line from the banner's outlet, once.
    m_outlets.AddBigGift(offer, fresh);
  } else if (gift.kind == 8) {
    if (roomId == m_room.LoginRoomId()) m_notices.QueueGiftLinesToAll(srcId, id);
  } else if (gift.kind == 9) {
    // Only the room the gift was sent in flashes its window, but the strip line appears for gifts
    // of other rooms too, which is why it names the room and its id.
    if (roomId == m_room.LoginRoomId()) m_room.FlashFrame();
    m_room.StripLine(
        FormatWString(
            L"<style type=\"text/css\">*{padding:0;margin:0;}</style><div style=\"padding:7px 5px "
            L"0;width:200px;word-break:break-all;line-height:20px;\"><dt><b><font style=\"font-size:13px\" "
            L"color=\"#FF5500\"><p style=\"height:20px\"><img src =\"%ls\" align=absmiddle title=\"提示\"/></p><p> "
            L"<font "
            L"color=\"#0090ff\">%ls %ls</font> 送给<font color=\"#0090ff\">%ls %ls(%d)</font> %ls %ls %d%ls%ls <font "
            L"color=\"#0090ff\">%ls</font><img src=\"%ls\"> %ls</font></p></b></dt></div>",
            FileUrlOf(m_room.SkinFolder() + L"/broad/sysbroad.gif").c_str(), srcPlat.c_str(), senderText.c_str(), L"",
            roomName.c_str(), roomId, L"房间", L"", count, HtmlEscape(gift.unit).c_str(), HtmlEscape(gift.name).c_str(),
            text.c_str(), GiftAPicture(id).c_str(), BroadcastTime(time).c_str()),
        3);
  }
}

void GiftBroadcasts::OnAwardNotice(const std::wstring& value) {
  if (value.empty()) return;
  const std::int64_t giftId = Int64Of(value, L"giftid=");
  const std::int64_t userId = Int64Of(value, L"uid=");
  // Only a number may stand in the line and its link.
  const std::wstring numberText = GetParamValue(value, L"number=");
  // Writing the parsed number back drops whatever follows the digits: "3<b>" becomes "3". An empty
  // field stays empty and does not turn into "0".
  const std::wstring number = numberText.empty() ? std::wstring() : std::to_wstring(Int64Of(value, L"number="));
  // The text goes into HTML attributes, so its separators are written as &amp;. For number 3, user
  // 77 and gift 509 the page reads yes&awardnum=3&uid=77&giftid=509&. The casts match the %lld
  // placeholders.
  const std::wstring query = FormatWString(L"yes&amp;awardnum=%ls&amp;uid=%lld&amp;giftid=%lld&amp;", number.c_str(),
                                           static_cast<long long>(userId), static_cast<long long>(giftId));
  // The link appended to this line holds the query twice, as its id and in its address. Its class
  // name ends in the room's millisecond clock, masked to 31 bits to fit %u.
  std::wstring line = FormatWString(
      L"<dt><font style=\"font-size:13px\">[系统提示] 恭喜您，您共获得%ls次抽奖机会，</font></dt>", number.c_str());
  // The page spends the link after its click and greys it to 已抽奖.
  line += FormatWString(
      L"<td>&nbsp;&nbsp</td><a id='%ls' class=\"chou%u qnv-once qnv-award\" href=\"?fetchaward=%ls\"><font "
      L"style=\"font-size:12px\" color=\"#FF0000\">立即抽奖</font></a>",
      query.c_str(), static_cast<unsigned>(m_room.NowMs() & 0x7FFFFFFF), query.c_str());
  m_room.SystemLine(line);
}

void GiftBroadcasts::OpenLuckTurntable() {
  const TUserData* own = m_room.OwnUser();
  if (!own) return;
  std::wstring url = m_room.SiteValue(L"luckturntable");
  // A site without a turntable address has no page to open.
  if (url.empty()) return;
  // The session id is joined directly to the configured address, so that value must end where the
  // id belongs. Each opening gets a new GUID.
  url += FormatWString(L"%ls&user=%ls&pwd=%ls&guid=%ls", m_room.SessionId().c_str(), own->idText.str().c_str(),
                       m_room.SiteId().c_str(), NewGuidString().c_str());
  m_room.OpenUrl(url);
}

}  // namespace gifts
