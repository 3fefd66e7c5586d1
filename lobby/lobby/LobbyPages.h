// The addresses of the service's pages that the lobby opens by kind
// (message 1174), the user centre (1229), the home page (1245), the bank
// page (1238) and the header's "贝壳" button: plain functions of the
// settings and the signed-in user, so that the window only opens them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <platform/types.h>

#include "proto/UserData.h"

struct LobbyPageContext {
  const SysConfig* settings = nullptr;
  const TUserData* user = nullptr;
  CString sessionKeyText;
  CString passwordDigest;  // the stored digest of the password (32 hex digits)
  CString webDomain;       // the service's web domain (the VIP payment page)
  CString guid;            // a fresh GUID text
};

// What a page kind does: open an address (in the user's browser), post a
// lobby command, or nothing.
struct LobbyPageAction {
  enum Kind { None, Open, LobbyCommand } kind = None;
  CString address;
  UINT command = 0;
  LPARAM commandParam = 0;
};

// The session key as text: two lower-case hex digits per byte, in byte
// order; "" without a key.
CString SessionKeyText(const std::vector<std::uint8_t>& key);

// "&ckey=<channel>|<a>.<b>.<c>.<d>": the channel name and the client version,
// appended to the lobby's own pages.
CString LobbyChannelKeyParam(const CString& channelName, const int version[4]);

// The value of key in a link text: what follows the first occurrence of key
// up to the next '&'; empty when the key is missing or no '&' follows. The
// search is plain, so "type=" also matches inside "rtype=".
CString GetUrlParam(const CString& text, const CString& key);

// The signature of the signed pages: the MD5 digest, as 32 lower-case hex
// digits, of the session key text followed by the password digest.
CString LobbyPageSign(const CString& sessionKeyText, const CString& passwordDigest);

// The rank page's signature: the MD5 digest of a 64-byte block, the first 16
// characters of the session key text as UTF-16LE followed by the first 32
// bytes of the password digest.
CString LobbyCrossRankSign(const CString& sessionKeyText, const CString& passwordDigest);

// Message 1174: wParam the room id (0 outside a room), lParam the kind.
LobbyPageAction LobbyPageForKind(const LobbyPageContext& context, int roomId, int kind);
// 1229: the signed user centre.
CString LobbyUserCenterAddress(const LobbyPageContext& context);
// 1238: the bank page with the session and a fresh GUID.
CString LobbyBankAddress(const LobbyPageContext& context);
// The signed rank list page ("top"); empty when the site has none.
CString LobbyTopAddress(const LobbyPageContext& context);
// The header's "贝壳" button.
CString LobbyCharmAddress(const LobbyPageContext& context);

// The phone-verification page of the site value "M_RegPhone"
// ("address;width;height"): the address with "?sessionId=<key>" and the
// dialog's size. Nothing with fewer than three items.
struct PhonePromptPage {
  CString address;
  int width = 0;
  int height = 0;
};
std::optional<PhonePromptPage> LobbyPhonePromptPage(const LobbyPageContext& context);

// The application name of a downloadable game's link: the address's last
// part without its extension, lower-cased, cut before "setup"
// (".../KVGameSetup.exe" is "kvgame"). An address without '/' keeps
// `previous`; a name that is not a plain folder name (IsPlainGameName) is
// refused as empty.
CString GameAppNameFromUrl(const CString& url, const CString& previous);
// The game-account request for the game client (site value "gameaccount",
// the service's host); empty when the site has none.
CString LobbyGameAccountAddress(const LobbyPageContext& context);

// How the game client starts after its account answer: the arguments of its
// command line ("--id <account> --sessionid <key> --siteid hrzn") and the
// text it reads from its standard input (the password and a line end). The
// password never goes on the command line, where every user could read it.
struct GameClientStart {
  std::vector<std::string> args;
  std::string input;
  std::string account;
};
// The answer (JSON): "responsecode" a number equal to 1000 and both
// "accounts" and "logonpass" strings; nothing otherwise.
std::optional<GameClientStart> GameClientStartFor(const std::string& answer, const CString& sessionKeyText);
