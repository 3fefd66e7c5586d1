// The site helper: a small program of the site shipped beside the client.
// "sitehelper trial" asks the running client's lobby (found by its
// published name) to fetch a trial account from the site's "loginurl"
// page and sign in with it. Exit status 0 when the lobby took the request,
// 1 when no lobby of this user runs, 2 on wrong use.
#include <cstdio>
#include <cstring>

#include <platform/outside.h>
#include <platform/window.h>

namespace {

// The lobby's message: fetch an account (lParam 2).
constexpr UINT kFetchAccount = WM_USER + 169;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "trial") != 0) {
    std::fprintf(stderr, "usage: %s trial\n", argv[0]);
    return 2;
  }
  const HWND lobby = platform::FindPublishedWindow(L"lobby");
  if (!lobby || !::PostMessageW(lobby, kFetchAccount, 0, 2)) {
    std::fprintf(stderr, "sitehelper: no running client to ask\n");
    return 1;
  }
  std::printf("sitehelper: the client fetches a trial account\n");
  return 0;
}
