/*
 * Runs libcurl transfers on one reusable easy handle, which must be in place before DownloadFile
 * or Get is called, since both fail without it. Each sets its options on the handle, then blocks
 * in Perform while libcurl calls back into the static functions with the object as their user
 * pointer. Those callbacks share the open file, the byte count and the resume offset that
 * DownloadFile sets up first. Perform keeps libcurl's result, which DownloadFile reads afterwards
 * to tell a refused range from other failures.
 */
#include "HttpDownloader.h"

#include <curl/curl.h>

#include <cstdio>

// A missing, unopenable or empty file gives 0, which DownloadFile takes as a start from the first
// byte.
std::int32_t GetLocalFileSize(const char* path) {
  if (!path || !*path) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size > 0 ? static_cast<std::int32_t>(size) : 0;
}

bool HttpDownloader::EnsureHandle() {
  if (!m_handle) m_handle = curl_easy_init();
  return m_handle != nullptr;
}

bool HttpDownloader::Perform() {
  m_lastResult = curl_easy_perform(m_handle);
  return m_lastResult == CURLE_OK;
}

void HttpDownloader::Cleanup() {
  if (!m_handle) return;
  curl_easy_cleanup(m_handle);
  m_handle = nullptr;
}

// Gives 0 without a handle and -1 when the length is unknown, so DownloadFile's test for more than
// 0 rejects both.
double HttpDownloader::GetContentLength() const {
  if (!m_handle) return 0;
  curl_off_t length = -1;
  if (curl_easy_getinfo(m_handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
  return static_cast<double>(length);
}

long HttpDownloader::GetResponseCode() const {
  if (!m_handle) return 0;
  long code = 0;
  curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// Libcurl fails the transfer when the count returned differs from the bytes it handed over. An
// error body is therefore reported as taken in full, leaving DownloadFile to judge the status.
std::size_t HttpDownloader::WriteToFile(char* data, std::size_t size, std::size_t count, void* self) {
  auto* d = static_cast<HttpDownloader*>(self);
  if (!d || !d->m_file) return 0;
  // An error page is no part of the file (nor a version file's text).
  if (d->GetResponseCode() >= 400) return size * count;
  d->m_received += size * count;
  // The check comes before the write: with a limit of 1000 and 600 bytes kept, a block of 300 is
  // written (900), but a further 200 would make 1100 and is refused whole.
  if (static_cast<std::uint64_t>(d->m_resumeOffset) + d->m_received > d->m_sizeLimit) {
    d->m_overLimit = true;
    return 0;  // too large: the transfer fails
  }
  // A short write, as on a full disk, gives a smaller count and so ends the transfer.
  return std::fwrite(data, size, count, d->m_file) * size;
}

std::size_t HttpDownloader::WriteToString(char* data, std::size_t size, std::size_t count, void* self) {
  auto* d = static_cast<HttpDownloader*>(self);
  if (!d || d->m_response.size() + size * count > d->m_sizeLimit) return 0;
  d->m_response.append(data, size * count);
  return size * count;
}

void HttpDownloader::SetLimits() {
  curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_LIMIT, m_stallBytesPerSecond);
  curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_TIME, m_stallSeconds);
}

int HttpDownloader::OnCurlProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  const auto* d = static_cast<const HttpDownloader*>(self);
  if (d && d->m_progress.function) {
    const DownloadProgressHook& hook = d->m_progress;
    // dlnow counts this transfer alone, so the resumed part is added: 600 kept and 100 received
    // report 700.
    hook.function(static_cast<std::uint32_t>(static_cast<std::int64_t>(dlnow) + d->m_resumeOffset),
                  static_cast<std::uint32_t>(static_cast<std::int64_t>(dltotal)), 0, hook.thread);
  }
  // Any other value returned here could make libcurl abort the transfer.
  return 0;
}

bool HttpDownloader::DownloadFile(const char* url, const char* path, long* httpCode) {
  if (!path || !*path || !m_handle) return false;
  m_resumeOffset = GetLocalFileSize(path);
  if (static_cast<std::uint64_t>(m_resumeOffset) > m_sizeLimit) return false;
  // Append mode puts the new bytes behind the part already kept.
  std::FILE* file = std::fopen(path, "ab+");
  if (!file) return false;
  m_file = file;
  m_received = 0;
  m_overLimit = false;
  curl_easy_setopt(m_handle, CURLOPT_URL, url);
  curl_easy_setopt(m_handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &HttpDownloader::WriteToFile);
  curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, this);
  // A large file takes its time; a stall does not, nor a trickle past the time limit.
  curl_easy_setopt(m_handle, CURLOPT_TIMEOUT, m_timeLimit);
  SetLimits();
  curl_easy_setopt(m_handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(m_handle, CURLOPT_XFERINFOFUNCTION, &HttpDownloader::OnCurlProgress);
  curl_easy_setopt(m_handle, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(m_handle, CURLOPT_RESUME_FROM, static_cast<long>(m_resumeOffset));
  curl_easy_setopt(m_handle, CURLOPT_FOLLOWLOCATION, 1L);
  const bool ok = Perform();
  m_file = nullptr;
  std::fflush(file);
  std::fclose(file);
  if (m_lastResult == CURLE_RANGE_ERROR) {
    // The server would not send the rest (it ignored the range): the part
    // kept is dropped, so the next try takes the whole resource afresh.
    std::FILE* again = std::fopen(path, "wb");
    if (again) std::fclose(again);
  }
  if (!ok) return false;
  const long code = GetResponseCode();
  if (httpCode) *httpCode = code;
  // An answer of unknown or zero length counts as failure even after CURLE_OK, though httpCode is
  // already set.
  return GetContentLength() > 0 && code < 400;
}

bool HttpDownloader::Get(const char* url) {
  if (!m_handle) return false;
  m_response.clear();
  curl_easy_setopt(m_handle, CURLOPT_URL, url);
  curl_easy_setopt(m_handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &HttpDownloader::WriteToString);
  curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(m_handle, CURLOPT_TIMEOUT, 5L);
  curl_easy_setopt(m_handle, CURLOPT_NOPROGRESS, 1L);
  SetLimits();
  return Perform();
}
