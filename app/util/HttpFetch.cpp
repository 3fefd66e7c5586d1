/*
 * Runs blocking GETs through libcurl and delivers the outcome as a struct, as packed text or by
 * window message. HttpFetch uses one handle per call, whose callbacks OnHeader and OnBody fill the
 * HttpResult; HttpGetText and HttpGetTask build on it. A started task runs through ThreadProc, Run
 * and PostCompletion, and its ownership moves along that path to the thread and then to the
 * message. The shared time-outs are guarded by a mutex, and a task copies them at construction, so
 * later changes do not reach it.
 */
#include "util/HttpFetch.h"

#include "uiskin/Logger.h"

#include <platform/codepage.h>
#include <platform/decimal.h>
#include <platform/window.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

std::mutex g_timeoutsMutex;
HttpTimeouts g_timeouts;

void InitCurlOnce() {
  static std::once_flag once;
  // Global initialisation has to finish before the first handle is made; call_once makes other
  // threads' first fetches wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  HttpResult* result;
};

// libcurl passes one complete header line per call, without a terminating zero, so the length must
// come from size and count.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* result = static_cast<Transfer*>(user)->result;
  const size_t length = size * count;
  std::string_view line(data, length);
  // A new status line starts the headers of the next answer of a redirect chain.
  if (line.rfind("HTTP/", 0) == 0) {
    // Without this reset, the length announced by a redirect would cap the body of a final answer
    // that announces none.
    result->contentLength = -1;
    result->body.clear();
    return length;
  }
  constexpr std::string_view kName = "content-length:";
  if (line.size() > kName.size()) {
    std::string head(line.substr(0, kName.size()));
    // Header names are case-insensitive, so the name is lowered before it is compared.
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (head == kName) {
      const std::string_view value = line.substr(kName.size());
      const platform::DecimalPrefix n = platform::ReadDecimal(value.substr(platform::SkipBlanks(value)));
      if (n.length > 0 && n.value >= 0) result->contentLength = n.value;
    }
  }
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* result = static_cast<Transfer*>(user)->result;
  const size_t length = size * count;
  size_t keep = length;
  // Never hold more than the answer announced.
  if (result->contentLength >= 0) {
    // With 100 bytes announced and 90 held, a block of 30 has room for 10. The inner min keeps the
    // unsigned subtraction from wrapping below zero.
    const auto room = static_cast<uint64_t>(result->contentLength) -
                      std::min<uint64_t>(result->body.size(), uint64_t(result->contentLength));
    keep = size_t(std::min<uint64_t>(keep, room));
  }
  result->body.append(data, keep);
  // The full length is reported even when less was kept, because libcurl takes any other count as
  // a write error and aborts the transfer.
  return length;
}

}  // namespace

HttpTimeouts GetHttpTimeouts() {
  std::lock_guard lock(g_timeoutsMutex);
  return g_timeouts;
}

void SetHttpTimeouts(const HttpTimeouts& timeouts) {
  std::lock_guard lock(g_timeoutsMutex);
  g_timeouts = timeouts;
}

HttpResult HttpFetch(const std::string& url) { return HttpFetch(url, GetHttpTimeouts()); }

HttpResult HttpFetch(const std::string& url, const HttpTimeouts& timeouts) {
  HttpResult result;
  if (url.empty()) {
    result.error = "empty address";
    return result;
  }
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "no transfer handle";
    return result;
  }
  Transfer transfer{&result};
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  // Fetches run on several threads, where libcurl must not use signals for its time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "qnchat");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Only web addresses, also after a redirect: a server never sends the
  // client to a local file or another scheme.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, timeouts.connectMs));
  // libcurl reads 0 as no limit at all, so the smallest value passed is 1 ms.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, std::max(1L, timeouts.totalMs));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  result.status = int(status);
  // Status and completeness are separate: a transfer that breaks off after the headers can have
  // status 200, part of a body and complete false.
  result.complete = code == CURLE_OK;
  if (code != CURLE_OK) {
    // libcurl does not fill the error buffer for every failure; the generic text for the code
    // stands in then.
    result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    // Without the query: it may carry a session or a user's data.
    LOGGER_DEBUG("HTTP GET %s failed (status %d, %zu bytes): %s", url.substr(0, url.find('?')).c_str(), result.status,
                 result.body.size(), result.error.c_str());
  }
  curl_easy_cleanup(curl);
  return result;
}

std::wstring PackBytesInText(const std::string& bytes) {
  // Room for the bytes and at least one zero byte after them.
  const size_t units = bytes.size() / sizeof(wchar_t) + 1;
  std::wstring text(units, L'\0');
  std::memcpy(text.data(), bytes.data(), bytes.size());
  // Rounds up to whole characters. With a 4-byte wchar_t, 5 bytes give 2 characters whose last 3
  // bytes are zero, and 8 bytes give exactly 2, the spare one being cut.
  return text.substr(0, (bytes.size() + sizeof(wchar_t) - 1) / sizeof(wchar_t));
}

std::wstring HttpGetText(const std::wstring& url) {
  if (url.empty()) return {};
  const HttpResult result = HttpFetch(platform::ToUtf8(url));
  if (result.status < 200 || result.status > 299) return {};
  std::string bytes;
  bytes.reserve(result.body.size());
  // Carriage returns have to go before packing, while each byte is still an element of its own.
  for (char c : result.body)
    if (c != '\r') bytes.push_back(c);
  return PackBytesInText(bytes);
}

HttpGetTask::HttpGetTask(const std::wstring& url, HWND window, UINT message)
    : m_url(url), m_hWnd(window), m_message(message) {}

HttpGetTask::~HttpGetTask() = default;

DWORD HttpGetTask::Start() {
  static std::atomic<DWORD> runs{0};
  m_done = 0;
  DWORD id = ++runs;
  // Zero is reserved for failure, so a counter that wraps round takes the next number.
  if (id == 0) id = ++runs;
  try {
    // The new thread may finish and free the task before this call returns, so m_done is cleared
    // earlier and only the local id is used afterwards.
    std::thread(&HttpGetTask::ThreadProc, this).detach();
  } catch (const std::system_error&) {
    return 0;
  }
  return id;
}

DWORD HttpGetTask::ThreadProc(void* task) {
  auto* self = static_cast<HttpGetTask*>(task);
  // A task that went to no window stays with this thread.
  if (self && !self->Run()) delete self;
  return 0;
}

// Wraps this in a unique_ptr, so a task with a window must have been created with new. After true
// it may already be freed, and no member may be touched.
bool HttpGetTask::PostCompletion() {
  if (!m_hWnd) return false;
  // The window's message owns the task from here on: its handler takes it
  // with platform::TakePayload<HttpGetTask>(wParam), and a message that is
  // dropped or not taken frees it.
  platform::PostMessageOwnedW(m_hWnd, m_message, std::unique_ptr<HttpGetTask>(this), 0);
  return true;
}

bool HttpGetTask::Run() {
  // An empty address still posts, so a waiting window gets its message; no fetch ran, and m_done
  // is left as it was.
  if (m_url.IsEmpty()) return PostCompletion();
  m_status = 404;
  // A task without a window can be run again, so the earlier body is dropped before the new fetch.
  m_body.reset();
  m_bodyLength = 0;
  const HttpResult result = HttpFetch(platform::ToUtf8(m_url.view()), m_timeouts);
  if (result.status != 0) m_status = result.status;
  // An answer that announces no length has contentLength -1, so its body is not kept and m_body
  // stays null.
  if (m_status == 200 && result.contentLength > 0 && !result.body.empty()) {
    m_bodyLength = int(result.body.size());
    m_body = std::make_unique<char[]>(result.body.size() + 1);
    std::memcpy(m_body.get(), result.body.data(), result.body.size());
    m_body[result.body.size()] = '\0';
  }
  // Set before posting, since the window's thread may own or free the task as soon as the message
  // is out.
  m_done = 1;
  return PostCompletion();
}
