#include "lobby/KeywordFilter.h"

#include <chrono>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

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

KeywordFilter::~KeywordFilter() { Stop(); }

bool KeywordFilter::Init(HWND owner, const CString& versionUrl, const CString& filterUrl) {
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
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
  m_started = true;
  return true;
}

void KeywordFilter::Stop() {
  {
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
  if (m_owner) ::PostMessageW(m_owner, lobbymsg::WM_LOBBY_KEYWORDSRELOADED, 0, 0);
}

void KeywordFilter::CopyKeywordMap(KeywordMap& out) const {
  std::scoped_lock guard(m_lock, out.lock);
  out.classes = m_index.classes;
}

void KeywordFilter::FileKeyword(const std::wstring& word) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const wchar_t* key : kClassKeys) {
    if (word.find(key) == std::wstring::npos) {
      m_index.classes[L"other"][L"other"].push_back(word);
      continue;
    }
    const size_t dot = word.rfind(L'.');
    if (dot == std::wstring::npos) continue;
    const std::wstring sub = dot + 1 < word.size() ? word.substr(dot + 1) : L"other";
    m_index.classes[key][sub].push_back(word);
  }
}

bool KeywordFilter::Parse(const std::string& xml) {
  CXmlFile file;
  if (!file.Load(xml.c_str(), CXmlFile::kLoadText)) return false;
  TiXmlNode* root = file.GetNode(L"filters/");
  if (!root) return false;
  for (TiXmlElement* e = CXmlFile::FirstChildElement(root); e; e = CXmlFile::NextSiblingElement(e))
    FileKeyword(file.GetAttribute(e, L"word"));
  return true;
}

void KeywordFilter::InitialLoad() {
  const std::filesystem::path folder = FsPath(Folder());
  bool found = false;
  const std::string version = ReadFile(folder / "ResourceVer" / "filterver.dat", &found);
  m_localVersion.clear();
  for (size_t i = 0; i + 1 < version.size() && i < 128; i += 2)
    m_localVersion += static_cast<wchar_t>(static_cast<unsigned char>(version[i]) |
                                           (static_cast<unsigned char>(version[i + 1]) << 8));
  std::string xml = ReadFile(folder / "filter.xml", &found);
  if (!found) xml = ReadFile(FsPath(GetExeFolder()) / "filter.xml", &found);
  if (found) Parse(xml);
  m_loaded = true;
  Notify();
}

void KeywordFilter::CheckNow() {
  const std::filesystem::path folder = FsPath(Folder());
  const HttpResult versionAnswer = HttpFetch(platform::ToAnsi(m_versionUrl), kTimeouts);
  const std::wstring remote =
      versionAnswer.status == 200 ? platform::FromAnsi(versionAnswer.body.substr(0, 1023)) : std::wstring();
  std::error_code ec;
  const bool haveLocal = std::filesystem::exists(folder / "filter.xml", ec);
  const bool update = remote.empty() ? !haveLocal : (!SameNoCase(remote, m_localVersion) || !haveLocal);
  if (!update) return;
  const HttpResult filter = HttpFetch(platform::ToAnsi(m_filterUrl), kTimeouts);
  // Only a whole transfer is read: a cut one could still parse.
  if (filter.status != 200 || filter.body.empty() || !filter.complete) {
    LOGGER_ERROR("keyword filter: HttpQueryInfo::HTTP_QUERY_STATUS_CODE failed (%d)", filter.status);
    return;
  }
  const bool parsed = filter.body.front() != 0 && Parse(filter.body);
  Notify();
  m_localVersion = remote;
  std::filesystem::create_directories(folder / "ResourceVer", ec);
  if (parsed) std::ofstream(folder / "filter.xml", std::ios::binary | std::ios::trunc) << filter.body;
  std::ofstream out(folder / "ResourceVer" / "filterver.dat", std::ios::binary | std::ios::trunc);
  for (wchar_t ch : m_localVersion) {
    const char bytes[2] = {static_cast<char>(ch & 0xFF), static_cast<char>((ch >> 8) & 0xFF)};
    out.write(bytes, 2);
  }
}

void KeywordFilter::Run() {
  InitialLoad();
  std::mt19937 random(static_cast<unsigned>(std::time(nullptr)));
  const auto period = std::chrono::milliseconds(random() % 300000 + 300000);
  // The first check follows the load at once: a missing local copy is
  // fetched without waiting a whole period.
  bool first = true;
  while (!m_stop) {
    if (!first) {
      std::unique_lock<std::mutex> guard(m_waitLock);
      m_wake.wait_for(guard, period, [this] { return m_stop.load(); });
    }
    first = false;
    if (m_stop) break;
    CheckNow();
  }
}
