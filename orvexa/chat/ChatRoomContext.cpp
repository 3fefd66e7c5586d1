/*
 * Supplies the chat's default tick clock and a warning that is logged once per flag.
 */
#include "ChatRoomContext.h"

#include <atomic>

#include <uiskin/Logger.h>

namespace chat {
namespace {

class SystemClock : public IChatClock {
 public:
  DWORD Now() const override { return GetTickCount(); }
};

}  // namespace

void LogUnavailableOnce(std::atomic<bool>& flag, const char* what) {
  // exchange returns the old value, so just one of several racing threads logs.
  if (!flag.exchange(true)) LOGGER_WARN(L"chat: %hs is not available yet", what);
}

IChatClock& SystemChatClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace chat
