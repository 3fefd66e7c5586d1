/*
 * Loops over partial writes until the text is out or an error stops it.
 */
#include "util/PipeWrite.h"

#include <cerrno>
#include <ctime>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "uiskin/Logger.h"

bool WriteWithoutSigpipe(int fd, const std::string& text) {
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  // A SIGPIPE already pending before the call is not ours, so it must survive the clean-up below.
  const bool alreadyPending = sigismember(&pendingBefore, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  size_t done = 0;
  bool broken = false;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      broken = n < 0 && errno == EPIPE;
      if (!broken) LOGGER_WARN("the program's input could not be written (errno %d)", errno);
      break;
    }
  }
  if (broken) {
    LOGGER_INFO("the program ended before it read its input");
    if (!alreadyPending) {
      const timespec none{0, 0};
      // The zero timeout takes the pending signal without waiting. It has to happen before the old
      // mask returns, or the signal would be delivered then.
      sigtimedwait(&pipeOnly, nullptr, &none);
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return done == text.size();
}
