/*
 * Turns the site's settings, the signed-in user and the session key into page addresses, and reads
 * two kinds of outside text: a game's link and the game account's JSON answer. Functions get their
 * inputs as arguments and keep no state, so the calls need no order. Settings are read through
 * Value, where a missing one is empty text; OpenAddress turns an empty address into an action of
 * kind None. The signed pages append the session key text and a digest over that same text, so the
 * two must come from one context.
 */
#include "lobby/LobbyPages.h"

#include <memory>
#include <string>

#include <json/json.h>

#include <platform/codepage.h>

#include "AppDownloadThread.h"
#include "proto/LeadingInt.h"
#include "util/TextUtil.h"

namespace {

// A missing settings object and a missing key both give empty text, so callers need only one test.
CString Value(const LobbyPageContext& c, const wchar_t* key) {
  const wchar_t* v = c.settings ? c.settings->GetValue(key) : nullptr;
  return v ? CString(v) : CString();
}

// An id text as a query value: a leading '#' is written %23.
CString IdForQuery(const CString& idText) {
  // A raw '#' would start the address's fragment, which is not sent to the server. "#123" becomes
  // "%23123"; only the first character is looked at.
  if (!idText.IsEmpty() && idText[0] == L'#') return L"%23" + idText.Mid(1);
  return idText;
}

// An empty address leaves the kind at None, so a setting can be passed in without testing it
// first.
LobbyPageAction OpenAddress(const CString& address) {
  LobbyPageAction a;
  if (address.IsEmpty()) return a;
  a.kind = LobbyPageAction::Open;
  a.address = address;
  return a;
}

// One level index of 0 is enough to count as a visitor, and so is having no user.
bool IsVisitor(const TUserData* user) { return !user || user->roomLevelIndex == 0 || user->lobbyLevelIndex == 0; }

// The test keeps a missing setting from yielding a bare "&GUID=..." text, which is not empty and
// would be opened as an address.
CString RegistrationAddress(const LobbyPageContext& c) {
  const CString reg = Value(c, L"reg");
  if (reg.IsEmpty()) return CString();
  return reg + L"&GUID=" + c.guid;
}

// Prefers the setting that takes the numeric user id and falls back to the one that takes the id
// text. With the setting "p?u=", user 7 and room 12 the first form gives "p?u=7&roomid=12"; room 0
// leaves the room parameter out.
CString ExchangeAddress(const LobbyPageContext& c, int roomId) {
  CString out;
  const CString byIndex = Value(c, L"roomchangemoneyidx");
  const long long id = c.user ? static_cast<long long>(c.user->userId) : 0;
  if (!byIndex.IsEmpty()) {
    if (roomId)
      out.Format(L"%s%lld&roomid=%d", byIndex.GetString(), id, roomId);
    else
      out.Format(L"%s%lld", byIndex.GetString(), id);
    return out;
  }
  const CString byText = Value(c, L"roomchangemoney");
  if (byText.IsEmpty()) return out;
  const CString idText = IdForQuery(c.user ? CString(c.user->idText) : CString());
  if (roomId)
    out.Format(L"%s%s&roomid=%d", byText.GetString(), idText.GetString(), roomId);
  else
    out = byText + idText;
  return out;
}

}  // namespace

// The high half of a byte comes first, so 0x0A becomes "0a". The signatures below are digests of
// this text, so a change of letter case or digit order changes them too.
CString SessionKeyText(const std::vector<std::uint8_t>& key) {
  static const wchar_t digits[] = L"0123456789abcdef";
  CString out;
  for (std::uint8_t b : key) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// version must point to at least four numbers: the language treats the parameter as a plain
// pointer and does not check the 4.
CString LobbyChannelKeyParam(const CString& channelName, const int version[4]) {
  CString out;
  out.Format(L"&ckey=%s|%d.%d.%d.%d", channelName.GetString(), version[0], version[1], version[2], version[3]);
  return out;
}

CString GetUrlParam(const CString& text, const CString& key) {
  if (key.IsEmpty()) return CString();
  const int at = text.Find(key);
  if (at < 0) return CString();
  const int end = text.Find(L'&', at);
  const int from = at + key.GetLength();
  // Covers two cases: no '&' found, where end is -1, and a key that itself contains '&', because
  // the search starts at the key's first character. In "roomid=12&" the key "roomid=" has from 7
  // and end 9, which gives "12".
  if (end < from) return CString();
  return text.Mid(from, end - from);
}

CString LobbyCrossRankSign(const CString& sessionKeyText, const CString& passwordDigest) {
  // Both halves are zero-padded when shorter than 32 bytes.
  unsigned char block[64] = {};
  // Each character takes two bytes, low byte first: '3' (0x33) as the first one sets block[0] to
  // 0x33 and block[1] to 0. All 64 bytes are digested, so the zero padding counts.
  for (int i = 0; i < 16 && i < sessionKeyText.GetLength(); ++i) {
    const unsigned ch = static_cast<unsigned>(sessionKeyText[i]) & 0xFFFF;
    block[2 * i] = static_cast<unsigned char>(ch & 0xFF);
    block[2 * i + 1] = static_cast<unsigned char>(ch >> 8);
  }
  // This half holds one byte per character, unlike the first, hence the conversion before copying.
  const std::string digest = WideToAnsi(std::wstring(passwordDigest.GetString()));
  for (size_t i = 0; i < 32 && i < digest.size(); ++i) block[32 + i] = static_cast<unsigned char>(digest[i]);
  char hex[33] = {};
  uint8_t raw[16];
  Md5String(reinterpret_cast<const char*>(block), sizeof block, hex, raw);
  return CString(platform::FromAnsi(hex).c_str());
}

// Digests the whole joined text at one byte per character, without padding, so its result cannot
// stand in for LobbyCrossRankSign's.
CString LobbyPageSign(const CString& sessionKeyText, const CString& passwordDigest) {
  const std::string text = WideToAnsi(std::wstring((sessionKeyText + passwordDigest).GetString()));
  char hex[33] = {};
  uint8_t digest[16];
  Md5String(text.data(), text.size(), hex, digest);
  return CString(platform::FromAnsi(hex).c_str());
}

// Kinds without a case, such as 7, give an action of kind None. A kind may lead to different pages
// depending on the room and the user's level.
LobbyPageAction LobbyPageForKind(const LobbyPageContext& c, int roomId, int kind) {
  CString address;
  switch (kind) {
    case 1:
      return OpenAddress(Value(c, L"help"));
    case 2: {
      LobbyPageAction a;
      a.kind = LobbyPageAction::LobbyCommand;
      a.command = 32794;
      a.commandParam = roomId;
      return a;
    }
    case 3:
      // Tested before the visitor check, so a visitor in room 100 also gets the payment page and
      // not the registration.
      if (roomId == 100) {
        if (c.webDomain.IsEmpty()) return {};
        return OpenAddress(L"http://" + c.webDomain + L"/Pay/PayVip");
      }
      // Visitors are sent to register first. Past this line c.user is not null, since IsVisitor is
      // true without a user.
      if (IsVisitor(c.user)) return OpenAddress(RegistrationAddress(c));
      if (roomId == 0) {
        const CString bank = Value(c, L"bank");
        if (bank.IsEmpty()) return {};
        return OpenAddress(bank + IdForQuery(c.user ? CString(c.user->idText) : CString()));
      } else {
        const CString pay = Value(c, L"room_pay");
        if (pay.IsEmpty()) return {};
        address.Format(L"%s%d&sessionId=%s", pay.GetString(), roomId, c.sessionKeyText.GetString());
        return OpenAddress(address);
      }
    case 4:
      return OpenAddress(Value(c, L"sale"));
    case 5: {
      const CString admin = Value(c, L"roomadmin");
      if (admin.IsEmpty()) return {};
      address.Format(L"%s%d&sessionId=%s", admin.GetString(), roomId, c.sessionKeyText.GetString());
      return OpenAddress(address);
    }
    case 6: {
      const CString page = Value(c, L"sendqus");
      if (page.IsEmpty()) return {};
      return OpenAddress(page + c.sessionKeyText + L"&sign=" + LobbyPageSign(c.sessionKeyText, c.passwordDigest));
    }
    case 8:
      return OpenAddress(Value(c, L"icon_dcr"));
    case 9: {
      // The temporary strings live until the end of this whole statement, which keeps their
      // GetString pointers valid while Format reads them.
      address.Format(L"%s%s&sign=%s", Value(c, L"crossrank").GetString(), c.sessionKeyText.GetString(),
                     LobbyCrossRankSign(c.sessionKeyText, c.passwordDigest).GetString());
      return OpenAddress(address);
    }
    case 10: {
      // Level 1 gets the exchange page, higher levels the bank, and level 0 or no user the
      // registration.
      const int level = c.user ? c.user->roomLevelIndex : 0;
      if (level == 1) return OpenAddress(ExchangeAddress(c, 0));
      if (level > 1) return OpenAddress(Value(c, L"bank"));
      return OpenAddress(RegistrationAddress(c));
    }
    case 11:
      return OpenAddress(Value(c, L"M_index"));
    case 12:
      return OpenAddress(Value(c, L"index"));
    default:
      return {};
  }
}

// The '?' is added here, so the setting must be an address without a query of its own. The
// parameter is "sessionid" here but "sessionId" on the bank page.
CString LobbyUserCenterAddress(const LobbyPageContext& c) {
  const CString page = Value(c, L"usercenter");
  if (page.IsEmpty()) return CString();
  return page + L"?sessionid=" + c.sessionKeyText + L"&sign=" + LobbyPageSign(c.sessionKeyText, c.passwordDigest);
}

CString LobbyTopAddress(const LobbyPageContext& c) {
  const CString page = Value(c, L"top");
  if (page.IsEmpty()) return CString();
  return page + L"?sessionid=" + c.sessionKeyText + L"&sign=" + LobbyPageSign(c.sessionKeyText, c.passwordDigest);
}

CString LobbyBankAddress(const LobbyPageContext& c) {
  const CString page = Value(c, L"bankcenter");
  if (page.IsEmpty()) return CString();
  return page + L"?sessionId=" + c.sessionKeyText + L"&guid=" + c.guid;
}

// Uses the same setting as the user centre; "ptype=3" and the name "clientsession" set the two
// requests apart, and no signature is added.
CString LobbyCharmAddress(const LobbyPageContext& c) {
  const CString page = Value(c, L"usercenter");
  if (page.IsEmpty()) return CString();
  CString out;
  out.Format(L"%s?clientsession=%s&ptype=3", page.GetString(), c.sessionKeyText.GetString());
  return out;
}

CString GameAppNameFromUrl(const CString& url, const CString& previous) {
  const int slash = url.ReverseFind(L'/');
  if (slash < 0) return previous;
  CString name = url.Mid(slash + 1);
  // Cuts at the last dot only, so "my.game.exe" keeps "my.game".
  if (const int dot = name.ReverseFind(L'.'); dot >= 0) name = name.Left(dot);
  name.MakeLower();
  // Searched after MakeLower, so "KVGameSetup_2" is found as "kvgamesetup_2" and cut to "kvgame".
  // A file called "setup.exe" leaves an empty name.
  if (const int setup = name.Find(L"setup"); setup >= 0) name = name.Left(setup);
  // The name becomes the game's folder below "Game/" (".../..setup.exe"
  // would be ".."): anything but a plain folder name is refused.
  if (!name.IsEmpty() && !IsPlainGameName(name.GetString())) return CString();
  return name;
}

CString LobbyGameAccountAddress(const LobbyPageContext& c) {
  CString host = Value(c, L"gameaccount");
  if (host.IsEmpty()) return CString();
  // Drops one closing slash, so a host written with or without it gives the same address.
  if (host.Right(1) == L"/") host = host.Left(host.GetLength() - 1);
  return host + L"/api/BindKVGameUser/?sessionId=" + c.sessionKeyText;
}

std::optional<PhonePromptPage> LobbyPhonePromptPage(const LobbyPageContext& c) {
  const CString value = Value(c, L"M_RegPhone");
  std::vector<CString> items;
  int start = 0;
  while (start <= value.GetLength()) {
    int end = value.Find(L';', start);
    if (end < 0) end = value.GetLength();
    const CString item = value.Mid(start, end - start);
    // Empty items are dropped and do not hold a position: "a;;300;200" yields "a", "300" and
    // "200", which is enough for a page.
    if (!item.IsEmpty()) items.push_back(item);
    start = end + 1;
  }
  if (items.size() < 3) return std::nullopt;
  PhonePromptPage page;
  page.address = items[0] + L"?sessionId=" + c.sessionKeyText;
  page.width = LeadingInt(items[1].GetString());
  page.height = LeadingInt(items[2].GetString());
  return page;
}

std::optional<GameClientStart> GameClientStartFor(const std::string& answer, const CString& sessionKeyText) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // The object test must come before the member reads, because jsoncpp does not allow them on an
  // array or a number. In an object a missing member reads as null, which the type tests below
  // then refuse.
  if (!reader->parse(answer.data(), answer.data() + answer.size(), &root, &errors) || !root.isObject())
    return std::nullopt;
  const Json::Value& code = root["responsecode"];
  // Compared as a double, so 1000 and 1000.0 both pass, while the text "1000" is not numeric and
  // is refused.
  if (!code.isNumeric() || code.asDouble() != 1000) return std::nullopt;
  const Json::Value& account = root["accounts"];
  const Json::Value& password = root["logonpass"];
  if (!account.isString() || !password.isString()) return std::nullopt;
  GameClientStart start;
  start.account = account.asString();
  start.args = {"--id", start.account, "--sessionid", platform::ToUtf8(sessionKeyText.GetString()), "--siteid", "hrzn"};
  start.input = password.asString() + "\n";
  return start;
}
