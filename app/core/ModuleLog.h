// The log set-up of a module of the client: the lobby and a room each set
// the logger's mask from the "loglevel" of their version file (ver.xml) and
// name the day files after themselves ("lobby", "chatroom").
#pragma once

#include <initializer_list>

#include <platform/cstring.h>

// The "loglevel" of "version/" in the ver.xml file: 64 when the file or the
// node is missing, 0 when the node has no such attribute.
int LogLevelFromVerXml(const CString& path);
// The mask of the first of `verXmls` that exists (64 when none does) becomes
// the logger's, and `module` the first part of its day files' names. Returns
// the mask.
int ApplyModuleLog(const wchar_t* module, std::initializer_list<CString> verXmls);
