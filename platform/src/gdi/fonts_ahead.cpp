// The font configuration read ahead. Reading it (its XML files and the font
// caches) is most of what the first font of the program costs, and two
// threads reading it at once would each read it whole: so the worker is
// waited for before Qt's font database can ask for it.
#include <fontconfig/fontconfig.h>

#include <mutex>
#include <thread>

#include <platform/fonts_ahead.h>

namespace platform {

namespace {
std::mutex g_mutex;
std::thread g_worker;
bool g_started = false;
}  // namespace

void ReadFontsAhead() {
  std::lock_guard lock(g_mutex);
  if (g_started) return;
  g_started = true;
  g_worker = std::thread([] { FcInit(); });
}

void WaitForFontsAhead() {
  std::lock_guard lock(g_mutex);
  if (g_worker.joinable()) g_worker.join();
}

}  // namespace platform
