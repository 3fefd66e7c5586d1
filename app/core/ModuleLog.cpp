/*
 * Sets up the logger for a module: the first version file found gives the mask, which is stored in
 * the shared Logger before the module name is set.
 */
#include "core/ModuleLog.h"

#include <platform/shell.h>

#include "core/XmlFile.h"
#include "proto/LeadingInt.h"
#include "uiskin/Logger.h"

int LogLevelFromVerXml(const CString& path) {
  CXmlFile xml;
  // Testing for the file first keeps a missing one out of the error log, since Load logs a file it
  // cannot open.
  if (!PathFileExistsW(path.GetString()) || !xml.Load(path.GetString(), CXmlFile::kLoadFile)) return 64;
  const TiXmlNode* node = xml.GetNode(L"version/");
  if (!node) return 64;
  return LeadingInt(xml.GetAttribute(node, L"loglevel"));
}

int ApplyModuleLog(const wchar_t* module, std::initializer_list<CString> verXmls) {
  CString chosen;
  for (const CString& path : verXmls)
    if (!path.IsEmpty() && PathFileExistsW(path.GetString())) {
      chosen = path;
      break;
    }
  // When no path exists, `chosen` is still empty and this call returns 64.
  const int mask = LogLevelFromVerXml(chosen);
  Logger::Instance().m_mask = mask;
  Logger::Instance().SetModuleName(module ? module : L"");
  return mask;
}
