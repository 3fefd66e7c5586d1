/*
 * Compares the running client's version with the registry text "version", and records it there.
 * Both ways go through the four bytes of ClientVersionBytes, so the text StoreClientVersion writes
 * reads back as equal in the next CheckClientVersion. The check itself never writes the value:
 * until a store succeeds, the change is reported again. The lobby's log level is also loaded here.
 */
#include "frame/ClientVersion.h"

#include <vector>

#include <platform/shell.h>

#include "core/AppConfig.h"
#include "core/RegisterKey.h"
#include "core/XmlFile.h"
#include "proto/LeadingInt.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

void ClientVersionBytes(BYTE out[4]) {
  AppVersion v;
  if (g_pAppConfig) v = g_pAppConfig->m_version;
  out[0] = v.major;
  out[1] = v.minor;
  // Build 300 becomes 44, here and so in the stored text too.
  out[2] = static_cast<BYTE>(v.build & 0xFF);
  out[3] = static_cast<BYTE>(v.revision & 0xFF);
}

bool VersionTextDiffers(const CString& stored, const BYTE version[4]) {
  std::vector<CString> parts;
  int start = 0;
  for (;;) {
    const int comma = stored.Find(L',', start);
    parts.push_back(comma < 0 ? stored.Mid(start) : stored.Mid(start, comma - start));
    if (comma < 0) break;
    start = comma + 1;
  }
  // Empty text still gives one empty part, so it counts as different; parts after the fourth are
  // ignored.
  if (parts.size() < 4) return true;
  for (int i = 0; i < 4; ++i)
    if (static_cast<BYTE>(LeadingInt(parts[static_cast<size_t>(i)].GetString())) != version[i]) return true;
  return false;
}

ClientVersionChange CheckClientVersion() {
  CRegisterKey key;
  if (key.Create(GetAppString(10021).GetString()) != 0) return ClientVersionChange::FirstRun;
  CString stored;
  if (key.ReadString(L"version", stored) != 0) return ClientVersionChange::FirstRun;
  BYTE version[4];
  ClientVersionBytes(version);
  return VersionTextDiffers(stored, version) ? ClientVersionChange::Upgraded : ClientVersionChange::Same;
}

bool IsClientVersionChanged() { return CheckClientVersion() != ClientVersionChange::Same; }

bool StoreClientVersion() {
  CRegisterKey key;
  if (key.Create(GetAppString(10021).GetString()) != 0) return false;
  BYTE v[4];
  ClientVersionBytes(v);
  CString text;
  text.Format(L"%u,%u,%u,%u", v[0], v[1], v[2], v[3]);
  return key.WriteString(L"version", text.GetString()) == 0;
}

int LoadLobbyLogLevel() {
  return ApplyModuleLog(L"lobby", {GetExeFolder() + L"ver.xml", GetKtvResFolder() + L"ver.xml"});
}
