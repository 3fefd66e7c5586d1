/*
 * Keeps a text and an on/off flag for the signed-in user in memory and in a small XML file.
 * Loading sets the path that saves write to, so a save made before it fails. Each save changes one
 * value under the lock, then rewrites the whole file from both.
 */
#include "AutoReplyConfig.h"

#include <cstdlib>

#include "core/XmlFile.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

#include <platform/shell.h>

bool TextWithFlagConfig::Load(const wchar_t* path) {
  // Set before the existence check, so the first save can create a file that isn't there yet.
  m_path = path ? path : L"";
  // The file is optional: a user who never wrote the text has none.
  if (m_path.IsEmpty() || !PathFileExistsW(m_path)) return false;
  CXmlFile xml;
  if (!xml.Load(m_path.GetString(), CXmlFile::kLoadFile)) return false;
  const std::string root(m_root);
  if (TiXmlNode* context = xml.GetNode((root + "/context/").c_str()))
    m_text = xml.GetAttribute(context, L"text").c_str();
  if (TiXmlNode* flag = xml.GetNode((root + "/" + m_flagNode + "/").c_str()))
    m_flag = std::atoi(xml.GetAttribute(flag, "Flag").c_str());
  return true;
}

bool TextWithFlagConfig::Write() {
  if (m_path.IsEmpty()) {
    LOGGER_ERROR(L"no file to write the %hs text to", m_root);
    return false;
  }
  // A document of the bare root element: the file is written without an
  // XML declaration.
  CXmlFile xml;
  const std::string bare = std::string("<") + m_root + "/>";
  xml.Load(bare.c_str(), CXmlFile::kLoadText);
  TiXmlNode* root = xml.GetNode((std::string(m_root) + "/").c_str());
  TiXmlElement* context = root ? xml.AddElement("context", root) : nullptr;
  TiXmlElement* flag = root ? xml.AddElement(m_flagNode, root) : nullptr;
  if (!context || !flag) return false;
  xml.SetAttribute(L"text", m_text.GetString(), context);
  // Any nonzero flag is stored as 1: SaveFlag(5) leaves 5 in memory, but the next load reads 1.
  xml.SetAttribute("Flag", m_flag ? "1" : "0", flag);
  if (!xml.Save(m_path.GetString())) {
    LOGGER_ERROR(L"could not write %s", m_path.GetString());
    return false;
  }
  return true;
}

bool CAutoReplyConfig::SaveReplyText(const CString& text) {
  // Held through Write, which must not lock again: std::mutex is not recursive. If writing fails,
  // the new text still stays in memory.
  std::lock_guard<std::mutex> guard(m_lock);
  m_text = text;
  return Write();
}

bool CAutoReplyConfig::SaveFlag(int quickReplyOn) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_flag = quickReplyOn;
  return Write();
}

bool CWelcomeNewsConfig::SaveWelcomeText(const CString& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_text = text;
  return Write();
}

CString UserFilePath(const CString& idText, const wchar_t* fileName) { return GetUserDocumentsFile(idText, fileName); }

void LoadAutoReplyAndWelcome(const CString& idText) {
  // Without an id both configs keep their present values and paths.
  if (idText.IsEmpty()) return;
  CAutoReplyConfig::Instance()->Load(UserFilePath(idText, L"AutoReply.xml"));
  CWelcomeNewsConfig::Instance()->Load(UserFilePath(idText, L"WeclomeNews.xml"));
}
