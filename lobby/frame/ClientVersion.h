// Start-up checks of the main frame: whether the client version changed
// since the last run (the what's-new prompt), and the lobby's log level from
// ver.xml.
#pragma once

#include "core/ModuleLog.h"
#include <platform/cstring.h>
#include <platform/types.h>

// The four version numbers as 8-bit values (the revision's low byte).
void ClientVersionBytes(BYTE out[4]);
// True unless the stored text has at least four comma-separated parts whose
// first four integers equal the version bytes.
bool VersionTextDiffers(const CString& stored, const BYTE version[4]);
// The registry value "version" under the site key against this client's
// version: the same, none recorded (a first run on this account; every
// failure to read counts as one), or another version (an upgrade).
enum class ClientVersionChange { Same, FirstRun, Upgraded };
ClientVersionChange CheckClientVersion();
// Anything but the same version: the version is to be recorded.
bool IsClientVersionChanged();
bool StoreClientVersion();

// ver.xml next to the program, else in the room-resource folder; sets the
// logger's mask and its module name "lobby". Returns the mask.
int LoadLobbyLogLevel();
