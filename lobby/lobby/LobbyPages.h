// The addresses of the service's pages that the lobby opens by kind
// (message 1174), the user centre (1229), the home page (1245), the bank
// page (1238) and the header's "贝壳" button: plain functions of the
// settings and the signed-in user, so that the window only opens them.
#pragma once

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

// The signature of the signed pages: the MD5 digest, as 32 lower-case hex
// digits, of the session key text followed by the password digest.
CString LobbyPageSign(const CString& sessionKeyText, const CString& passwordDigest);

// Message 1174: wParam the room id (0 outside a room), lParam the kind.
LobbyPageAction LobbyPageForKind(const LobbyPageContext& context, int roomId, int kind);
// 1229: the signed user centre.
CString LobbyUserCenterAddress(const LobbyPageContext& context);
// 1238: the bank page with the session and a fresh GUID.
CString LobbyBankAddress(const LobbyPageContext& context);
// The header's "贝壳" button.
CString LobbyCharmAddress(const LobbyPageContext& context);
