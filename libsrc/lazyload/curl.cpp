// libcurl, opened by the first download or HTTP fetch.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "LazyLibrary.h"

namespace {
constexpr const char* kCurl = "libcurl.so.4";
}

LAZYLOAD_FORWARD(kCurl, CURLcode, curl_global_init, (long flags), (flags))
LAZYLOAD_FORWARD(kCurl, CURL*, curl_easy_init, (void), ())
LAZYLOAD_FORWARD(kCurl, CURLcode, curl_easy_perform, (CURL * curl), (curl))
LAZYLOAD_FORWARD(kCurl, void, curl_easy_cleanup, (CURL * curl), (curl))
LAZYLOAD_FORWARD(kCurl, const char*, curl_easy_strerror, (CURLcode code), (code))

// The option's number tells the type of its one argument: a long, an object
// or function pointer, a file offset, or a blob pointer.
extern "C" __attribute__((visibility("hidden"))) CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  static const auto real = reinterpret_cast<decltype(&curl_easy_setopt)>(lazyload::symbol(kCurl, "curl_easy_setopt"));
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(curl, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = real(curl, option, va_arg(args, curl_off_t));
  } else {
    result = real(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every information item is written through one pointer.
extern "C" __attribute__((visibility("hidden"))) CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  static const auto real = reinterpret_cast<decltype(&curl_easy_getinfo)>(lazyload::symbol(kCurl, "curl_easy_getinfo"));
  va_list args;
  va_start(args, info);
  CURLcode result = real(curl, info, va_arg(args, void*));
  va_end(args);
  return result;
}
