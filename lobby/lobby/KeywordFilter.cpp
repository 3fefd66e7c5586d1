/*
 * Keeps an index of filter keywords in memory and refreshes it from a web service on a background
 * thread. Init stores the owner window and the two addresses and must come before Start, whose
 * thread loads the copy on disk and then checks the service once per period until Stop. A
 * successful parse replaces the index under m_lock, the owner is told by a posted message, and
 * CopyKeywordMap hands other threads their own copy.
 */
#include "lobby/KeywordFilter.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <tinyxml.h>

#include <platform/codepage.h>
#include <platform/window.h>

#include "core/AppConfig.h"
#include "core/XmlFile.h"
#include "lobby/LobbyRouter.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"
#include "util/HttpFetch.h"

namespace {

const wchar_t* const kClassKeys[3] = {L"other", L"http", L"https"};
// Short, so that the end of the process never waits long for a check.
constexpr HttpTimeouts kTimeouts{3000, 10000};

std::filesystem::path FsPath(const CString& text) { return std::filesystem::path(std::wstring(text.GetString())); }

// A missing file and an empty one both return an empty string; only found tells them apart.
std::string ReadFile(const std::filesystem::path& path, bool* found) {
  std::ifstream in(path, std::ios::binary);
  *found = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

}  // namespace

KeywordFilter& KeywordFilter::Instance() {
  static KeywordFilter filter;
  return filter;
}

KeywordFilter::KeywordFilter() {
  for (const wchar_t* key : kClassKeys) m_index.classes[key];
}

// Destroying a std::thread that is still joinable ends the process, so the worker is joined first.
KeywordFilter::~KeywordFilter() { Stop(); }

bool KeywordFilter::Init(HWND owner, const CString& versionUrl, const CString& filterUrl) {
  // Once the local copy is loaded, a later call succeeds but keeps the first owner and addresses.
  if (m_loaded) return true;
  if (!owner) return false;
  m_owner = owner;
  m_versionUrl = versionUrl.GetString();
  m_filterUrl = filterUrl.GetString();
  return true;
}

bool KeywordFilter::Start() {
  if (m_versionUrl.empty() || m_filterUrl.empty()) return false;
  if (m_started) return true;
  // Cleared before the thread exists; a restart after Stop would otherwise leave the loop at once.
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
  m_started = true;
  return true;
}

void KeywordFilter::Stop() {
  {
    // The flag changes under the wait's own mutex, so it cannot slip in between the worker's test
    // of m_stop and its sleep, where the notification would be lost.
    std::lock_guard<std::mutex> guard(m_waitLock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  m_started = false;
}

CString KeywordFilter::Folder() const {
  if (!m_folder.IsEmpty()) return m_folder;
  return GetDocumentsFolder(GetAppString(10013), false);
}

void KeywordFilter::Notify() {
  // Posted, not sent: the worker never waits for the owner's thread, which may itself be blocked
  // in Stop joining the worker.
  if (m_owner) ::PostMessageW(m_owner, lobbymsg::WM_LOBBY_KEYWORDSRELOADED, 0, 0);
}

void KeywordFilter::CopyKeywordMap(KeywordMap& out) const {
  // Both mutexes are taken together by scoped_lock, which avoids a deadlock whatever order other
  // code locks them in.
  std::scoped_lock guard(m_lock, out.lock);
  out.classes = m_index.classes;
  ++out.generation;
}

namespace {

void FileKeyword(KeywordMap::ClassMap& index, const std::wstring& word) {
  for (const wchar_t* key : kClassKeys) {
    if (word.find(key) == std::wstring::npos) {
      index[L"other"][L"other"].push_back(word);
      continue;
    }
    const size_t dot = word.rfind(L'.');
    if (dot == std::wstring::npos) continue;
    const std::wstring sub = dot + 1 < word.size() ? word.substr(dot + 1) : L"other";
    index[key][sub].push_back(word);
  }
}

}  // namespace

bool KeywordFilter::Parse(const std::string& xml) {
  CXmlFile file;
  // Loading text keeps what parsed before an error; a broken file counts as
  // not parsing at all.
  if (!file.Load(xml.c_str(), CXmlFile::kLoadText) || !file.GetDocument() || file.GetDocument()->Error()) return false;
  TiXmlNode* root = file.GetNode(L"filters/");
  if (!root) return false;
  // A new file replaces the whole index: a keyword the service dropped must
  // stop matching, and one it kept must not be listed twice.
  KeywordMap::ClassMap index;
  for (const wchar_t* key : kClassKeys) index[key];
  for (TiXmlElement* e = CXmlFile::FirstChildElement(root); e; e = CXmlFile::NextSiblingElement(e))
    FileKeyword(index, file.GetAttribute(e, L"word"));
  // The index is built without the lock and swapped in whole, so readers see the old words or the
  // new ones, never a mixture. The early returns above leave the old index in place.
  std::lock_guard<std::mutex> guard(m_lock);
  m_index.classes.swap(index);
  return true;
}

void KeywordFilter::LoadLocalCopy() {
  const std::filesystem::path folder = FsPath(Folder());
  bool found = false;
  const std::string version = ReadFile(folder / "ResourceVer" / "filterver.dat", &found);
  m_localVersion.clear();
  // Two bytes per character, low byte first: 31 00 32 00 (hex) reads as "12". At most 64
  // characters are taken and an odd last byte is ignored.
  for (size_t i = 0; i + 1 < version.size() && i < 128; i += 2)
    m_localVersion += static_cast<wchar_t>(static_cast<unsigned char>(version[i]) |
                                           (static_cast<unsigned char>(version[i + 1]) << 8));
  std::string xml = ReadFile(folder / "filter.xml", &found);
  // The copy beside the program serves only when the folder has none. CheckNow looks in the folder
  // alone, so this fallback does not stop the first check from downloading.
  if (!found) xml = ReadFile(FsPath(GetExeFolder()) / "filter.xml", &found);
  if (found) Parse(xml);
  m_loaded = true;
  Notify();
}

HttpResult KeywordFilter::Get(const std::wstring& url) const {
  const std::string address = platform::ToAnsi(url);
  return m_fetch ? m_fetch(address) : HttpFetch(address, kTimeouts);
}

bool KeywordFilter::WriteVersionFile(const CString& folderText) const {
  const std::filesystem::path folder = FsPath(folderText) / "ResourceVer";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string bytes;
  for (wchar_t ch : m_localVersion) {
    bytes.push_back(static_cast<char>(ch & 0xFF));
    bytes.push_back(static_cast<char>((ch >> 8) & 0xFF));
  }
  std::ofstream out(folder / "filterver.dat", std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test, so that a failed flush also counts as a failed write.
  out.close();
  return static_cast<bool>(out);
}

void KeywordFilter::CheckNow() {
  const CString folderText = Folder();
  const std::filesystem::path folder = FsPath(folderText);
  const HttpResult versionAnswer = Get(m_versionUrl);
  // The version is text: at most 1023 bytes, up to a zero byte.
  std::string versionBytes = versionAnswer.status == 200 ? versionAnswer.body.substr(0, 1023) : std::string();
  versionBytes.resize(std::strlen(versionBytes.c_str()));
  const std::wstring remote = platform::FromAnsi(versionBytes);
  std::error_code ec;
  const bool haveLocal = std::filesystem::exists(folder / "filter.xml", ec);
  // Without a remote version, failed requests included, the list is fetched only if no file is on
  // disk. With one, it is fetched when the versions differ or the file is missing: remote "1.2"
  // against local "1.2" with the file present downloads nothing.
  const bool update = remote.empty() ? !haveLocal : (!SameNoCase(remote, m_localVersion) || !haveLocal);
  if (!update) return;
  const HttpResult filter = Get(m_filterUrl);
  if (filter.status != 200) {
    LOGGER_ERROR("HttpQueryInfo::HTTP_QUERY_STATUS_CODE failed");
    return;
  }
  if (filter.contentLength <= 0) {
    LOGGER_ERROR("HttpQueryInfo::HTTP_QUERY_CONTENT_LENGTH failed");
    return;
  }
  // A cut transfer is a failing service: nothing changes and the next
  // period tries again, rather than taking a partial file as this version.
  if (!filter.complete) {
    LOGGER_ERROR("keyword filter: transfer cut (%s)", filter.error.c_str());
    return;
  }
  // On a failed parse the words in memory stay as they were, but the owner is still notified.
  const bool parsed = !filter.body.empty() && filter.body.front() != 0 && Parse(filter.body);
  Notify();
  // The version advances even when the file was empty or broken: the
  // service published it, and the next version replaces it.
  m_localVersion = remote;
  // Only a list that parsed overwrites the file, so the next start still has the last good one. It
  // is written before the version: if the process ends between the two, the old version on disk
  // leads to a new download.
  if (parsed) {
    std::filesystem::create_directories(folder, ec);
    std::ofstream(folder / "filter.xml", std::ios::binary | std::ios::trunc) << filter.body;
  }
  if (!WriteVersionFile(folderText)) LOGGER_ERROR("keyword filter: cannot write the version file");
}

void KeywordFilter::WaitPeriod(std::int64_t periodMs) {
  if (m_wait) {
    m_wait(periodMs);
    return;
  }
  std::unique_lock<std::mutex> guard(m_waitLock);
  // The predicate ignores spurious wakeups and returns at once if the stop came before the wait.
  m_wake.wait_for(guard, std::chrono::milliseconds(periodMs), [this] { return m_stop.load(); });
}

void KeywordFilter::Run() {
  LoadLocalCopy();
  unsigned drawn = 0;
  if (m_random) {
    drawn = m_random();
  } else {
    std::mt19937 random(static_cast<unsigned>(std::time(nullptr)));
    drawn = random();
  }
  // Drawn once per run, so that clients started together spread their checks.
  const std::int64_t period = PeriodMs(drawn);
  // The wait comes first, so the service is first asked a full period after the start. The second
  // test of m_stop keeps a stop during the wait from starting another check.
  while (!m_stop) {
    WaitPeriod(period);
    if (m_stop) break;
    CheckNow();
  }
}
