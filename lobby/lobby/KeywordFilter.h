// The keyword filter's updater: one per process. It loads the local copy of
// the published filter (filter.xml in the site's documents folder, else the
// one beside the program) on a thread of its own, then checks the published
// version text every 300 to 600 seconds and downloads the filter when it
// changed or the local copy is missing. After each load it posts
// WM_LOBBY_KEYWORDSRELOADED (1342) to its owner, which copies the index
// into the KeywordMap it hands to rooms.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <platform/cstring.h>
#include <platform/types.h>

#include "lobby/KeywordMap.h"

class KeywordFilter {
 public:
  static KeywordFilter& Instance();

  KeywordFilter();
  ~KeywordFilter();
  KeywordFilter(const KeywordFilter&) = delete;
  KeywordFilter& operator=(const KeywordFilter&) = delete;

  // True at once when already loaded; false without an owner; otherwise
  // keeps the owner and both addresses.
  bool Init(HWND owner, const CString& versionUrl, const CString& filterUrl);
  // Starts the thread once; false when an address is empty.
  bool Start();
  // Replaces out's contents with a copy of the index (user-interface thread).
  void CopyKeywordMap(KeywordMap& out) const;
  // Files the keywords of a filter.xml text; false when it does not parse.
  bool Parse(const std::string& xml);
  // Where filter.xml and ResourceVer/filterver.dat live (tests); default the
  // site's documents folder.
  void SetDataFolder(const CString& folder) { m_folder = folder; }
  // Runs one version check now (tests; the thread runs them by itself).
  void CheckNow();
  // Ends the thread (tests and process exit).
  void Stop();
  bool IsLoaded() const { return m_loaded.load(); }

 private:
  void Run();
  void InitialLoad();
  void FileKeyword(const std::wstring& word);
  CString Folder() const;
  void Notify();

  std::wstring m_versionUrl;
  std::wstring m_filterUrl;
  HWND m_owner = nullptr;
  std::wstring m_localVersion;
  CString m_folder;
  mutable std::mutex m_lock;  // the index
  KeywordMap m_index;
  std::mutex m_waitLock;
  std::condition_variable m_wake;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_loaded{false};
  bool m_started = false;
};
