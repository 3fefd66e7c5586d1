// The automatic reply and the welcome text of the signed-in user, shared by
// every open room and kept in two small XML files of the user's folder
// (AutoReply.xml, WeclomeNews.xml).
#pragma once

#include <mutex>

#include "core/Singleton.h"

#include <platform/cstring.h>

// What the two files have in common: a text, an on/off flag and the path of
// the last load, which the saves write to.
class TextWithFlagConfig {
 public:
  // Stores the path whatever follows; false when the file does not load
  // (old values stay). A file with only one of the two nodes keeps the
  // other value.
  bool Load(const wchar_t* path);
  int m_flag = 0;
  CString m_text;
  CString m_path;

 protected:
  TextWithFlagConfig(const char* root, const char* flagNode, int flag)
      : m_flag(flag), m_root(root), m_flagNode(flagNode) {}
  // Writes text and flag to the stored path under the lock; false when there
  // is no path, an element cannot be made or the file cannot be written.
  bool Write();
  std::mutex m_lock;

 private:
  const char* m_root;
  const char* m_flagNode;
};

class CAutoReplyConfig : public Singleton<CAutoReplyConfig>, public TextWithFlagConfig {
 public:
  CAutoReplyConfig() : TextWithFlagConfig("reply", "AutoReply", 0) {}
  CString GetReplyText() const { return m_text; }
  bool SaveReplyText(const CString& text);
  // Takes the chat input's quick-reply switch as the flag, then writes.
  bool SaveFlag(int quickReplyOn);
};

class CWelcomeNewsConfig : public Singleton<CWelcomeNewsConfig>, public TextWithFlagConfig {
 public:
  CWelcomeNewsConfig() : TextWithFlagConfig("welcome", "AutoWelcome", 1) {}
  bool SaveWelcomeText(const CString& text);
};

// "<documents>/<app folder>/<user id>/<file>", the folder made when missing.
CString UserFilePath(const CString& idText, const wchar_t* fileName);
// The login answer's loading of both files for the own user.
void LoadAutoReplyAndWelcome(const CString& idText);
