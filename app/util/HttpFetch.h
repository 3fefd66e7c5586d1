#pragma once
// Small HTTP GETs: HttpGetText (synchronous, the body's bytes in a text
// object) and HttpGetTask (a GET on a thread of its own whose completion is
// posted to a window, which then owns and frees the task).
//
// Both follow redirects between http and https addresses and give up after
// the connect and total time-outs of HttpTimeouts, so no fetch hangs its
// thread. Only the bytes that arrived are ever reported, never more than the
// answer's Content-Length announced.

#include <platform/cstring.h>
#include <platform/types.h>

#include <cstdint>
#include <memory>
#include <string>

// Process-wide time-outs of every fetch, in milliseconds.
struct HttpTimeouts {
  long connectMs = 10000;
  long totalMs = 30000;
};
HttpTimeouts GetHttpTimeouts();
void SetHttpTimeouts(const HttpTimeouts& timeouts);

// The outcome of one GET: the final status (0 when no answer came), the
// announced Content-Length (-1 when none) and the body bytes that arrived.
struct HttpResult {
  int status = 0;
  int64_t contentLength = -1;
  std::string body;
  bool complete = false;  // the transfer ended normally (all announced bytes in)
  std::string error;      // why the transfer failed, empty when it did not
};
HttpResult HttpFetch(const std::string& url, const HttpTimeouts& timeouts);
HttpResult HttpFetch(const std::string& url);

// Synchronous GET. An empty text unless the final status lies in 200..299.
// The text carries the body's bytes, not characters: its storage holds the
// bytes in their order (sizeof(wchar_t) to a character, zero-padded), with
// every carriage-return byte left out; AnsiBytesToWide turns it into text.
// Blocks its caller for at most the total time-out.
std::wstring HttpGetText(const std::wstring& url);

// Bytes packed into the storage of a wide text, as HttpGetText returns them.
std::wstring PackBytesInText(const std::string& bytes);

// A GET on a thread of its own. The completion message carries the task in
// wParam (lParam 0) as an owned payload: its handler takes it with
//   std::unique_ptr<HttpGetTask> task = platform::TakePayload<HttpGetTask>(wParam);
// (and so frees it, with its body, when done); a completion that is dropped
// (window gone) or not taken frees the task as well. Never delete it by hand.
class HttpGetTask {
 public:
  HttpGetTask(const std::wstring& url, HWND window, UINT message);
  virtual ~HttpGetTask();
  HttpGetTask(const HttpGetTask&) = delete;
  HttpGetTask& operator=(const HttpGetTask&) = delete;

  // Clears the done flag and runs the task on a new detached thread; the
  // task belongs to that thread from here on, and then to the completion
  // message. Without a window the thread frees the task when it ends.
  // Returns a non-zero number for the run, 0 when no thread could be
  // started (the task then still belongs to the caller).
  DWORD Start();

  // The fetch itself, on the calling thread. With a window set the
  // completion message is posted and takes the task: the caller must not
  // touch it afterwards; the answer is true then. Without a window nothing
  // is posted and the task stays with the caller (false). The body is kept
  // only for status 200 with a non-zero Content-Length.
  bool Run();

  // Thread routine for callers that start the thread themselves: runs the
  // task and frees it when no window took it.
  static DWORD ThreadProc(void* task);

  CString m_url;
  HWND m_hWnd = nullptr;
  UINT m_message = 0;
  int m_status = 404;              // the server's status; 404 when no answer came
  std::unique_ptr<char[]> m_body;  // the bytes that arrived, zero-terminated; freed with the task
  int m_bodyLength = 0;            // how many bytes m_body holds
  void* m_context = nullptr;       // the caller's; never touched by the task
  int m_contextValue = 0;          // the caller's; never touched by the task
  int m_done = 0;                  // 1 once a fetch ran to its end, whatever its outcome
  HttpTimeouts m_timeouts = GetHttpTimeouts();

 private:
  // Posts the completion message; true when it took the task.
  bool PostCompletion();
};
