// The keyword filter's updater: one per process. It loads the local copy of
// the published filter (filter.xml in the site's documents folder, else the
// one beside the program) on a thread of its own, then, after every period
// (drawn once per run between 300 and 600 seconds), checks the published
// version text and downloads the filter when it changed or the local copy is
// missing. After each load it posts
// WM_LOBBY_KEYWORDSRELOADED (1342) to its owner, which copies the index
// into the KeywordMap it hands to rooms.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <platform/cstring.h>
#include <platform/types.h>

#include "lobby/KeywordMap.h"
#include "util/HttpFetch.h"

class KeywordFilter {
 public:
  // Draws the number the period comes from (default: a generator seeded
  // with the time).
  using RandomSource = std::function<unsigned()>;
  // Waits one period, in milliseconds; returns early when stopped (default:
  // the thread's own wake-up). Tests pass one that returns at once.
  using PeriodWait = std::function<void(std::int64_t periodMs)>;
  // One GET of an address (default: HttpFetch with short time-outs).
  using Fetch = std::function<HttpResult(const std::string& url)>;

  // The period between two checks for a drawn number: 300 to 600 seconds.
  static std::int64_t PeriodMs(unsigned random) { return static_cast<std::int64_t>(random % 300000u) + 300000; }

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
  // Replace the thread's random source, wait and transfers (tests); set
  // before Start.
  void SetRandomSource(RandomSource source) { m_random = std::move(source); }
  void SetPeriodWait(PeriodWait wait) { m_wait = std::move(wait); }
  void SetFetch(Fetch fetch) { m_fetch = std::move(fetch); }
  // The thread's first step: reads the local version and the local copy,
  // sets the loaded flag and tells the owner (tests call it directly).
  void LoadLocalCopy();
  // Runs one version check now (tests; the thread runs them by itself).
  void CheckNow();
  // The version text of the local copy (tests).
  std::wstring LocalVersion() const { return m_localVersion; }
  // Ends the thread (tests and process exit).
  void Stop();
  bool IsLoaded() const { return m_loaded.load(); }

 private:
  void Run();
  void WaitPeriod(std::int64_t periodMs);
  HttpResult Get(const std::wstring& url) const;
  bool WriteVersionFile(const CString& folder) const;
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
  RandomSource m_random;
  PeriodWait m_wait;
  Fetch m_fetch;
};
