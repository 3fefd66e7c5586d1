// HttpDownloader: one libcurl easy handle for two kinds of transfer, each
// synchronous on the calling thread:
//  - a file download that appends to a local file, asks the server for the
//    rest when the file already holds a part (a range from its size) and
//    reports progress through the downloader's own DownloadProgressHook;
//  - a short GET of a page into memory, given up after 5 seconds.
// The owner makes the easy handle (curl_easy_init), stores it with
// SetHandle, and releases it with Cleanup; deleting the object does not.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <curl/curl.h>

// A downloader's progress hook: (bytes the file holds, total of the
// transfer, unused, thread). Each downloader has its own, none by default:
// a download thread sets it on the downloader it owns, so the hook goes
// with that downloader and no other transfer (the updater's, a signature's)
// ever calls into a thread, whether it still runs or is long gone.
using DownloadProgressFunction = void (*)(std::uint32_t bytes, std::uint32_t total, std::uint32_t unused, void* thread);
struct DownloadProgressHook {
  DownloadProgressFunction function = nullptr;
  void* thread = nullptr;
};

class HttpDownloader {
 public:
  HttpDownloader() = default;
  HttpDownloader(const HttpDownloader&) = delete;
  HttpDownloader& operator=(const HttpDownloader&) = delete;

  void SetHandle(CURL* handle) { m_handle = handle; }
  CURL* Handle() const { return m_handle; }
  // Makes a handle when none is held; false when libcurl gives none.
  bool EnsureHandle();
  // The hook this downloader's file downloads report to.
  void SetProgressHook(DownloadProgressHook hook) { m_progress = hook; }
  // The most a download may bring (a file: what it holds at the end, a
  // resumed part included); a transfer that would bring more fails.
  void SetSizeLimit(std::uint64_t bytes) { m_sizeLimit = bytes; }
  // A transfer that brings fewer than bytesPerSecond for seconds in a row
  // has stalled and fails: a trickling server cannot hold it forever.
  void SetStallLimit(long bytesPerSecond, long seconds) {
    m_stallBytesPerSecond = bytesPerSecond;
    m_stallSeconds = seconds;
  }
  // The longest one transfer may take in all, in seconds; 0: no limit
  // (the stall limit alone).
  void SetTimeLimit(long seconds) { m_timeLimit = seconds; }
  static constexpr std::uint64_t kDefaultSizeLimit = 1ull << 30;
  static constexpr long kDefaultStallBytesPerSecond = 1024;
  static constexpr long kDefaultStallSeconds = 30;

  // Appends the resource to path, resuming from the file's size. True only
  // when libcurl ended with CURLE_OK, the reported content length is above
  // 0 and the status is below 400; httpCode is written only after CURLE_OK.
  // A server that ignores the range (200 instead of 206 to a resumed
  // request) fails the transfer before anything is appended, and the part
  // kept is dropped: the next try takes the whole resource afresh, so the
  // file never holds a doubled start. The body of an error answer (status
  // 400 and above) is never written. Bounded by the size and stall limits.
  bool DownloadFile(const char* url, const char* path, long* httpCode);
  // GET into the response text, at most 5 seconds; true for CURLE_OK
  // whatever the status.
  bool Get(const char* url);
  std::string GetText() const { return m_response; }
  bool Perform();
  void Cleanup();
  double GetContentLength() const;
  long GetResponseCode() const;
  int LastResult() const { return m_lastResult; }
  // The last transfer failed because it would have brought more than the
  // size limit.
  bool OverSizeLimit() const { return m_overLimit; }
  std::int32_t ResumeOffset() const { return m_resumeOffset; }

 private:
  static std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* self);
  void SetLimits();
  static std::size_t WriteToString(char* data, std::size_t size, std::size_t count, void* self);
  static int OnCurlProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

  std::string m_response;
  DownloadProgressHook m_progress;
  CURL* m_handle = nullptr;
  int m_lastResult = 0;
  std::int32_t m_resumeOffset = 0;
  std::FILE* m_file = nullptr;   // the file of the transfer under way
  std::uint64_t m_received = 0;  // bytes of this transfer's body
  bool m_overLimit = false;
  std::uint64_t m_sizeLimit = kDefaultSizeLimit;
  long m_stallBytesPerSecond = kDefaultStallBytesPerSecond;
  long m_stallSeconds = kDefaultStallSeconds;
  long m_timeLimit = 0;
};

// The size of a file, 0 when it does not exist or does not open.
std::int32_t GetLocalFileSize(const char* path);
