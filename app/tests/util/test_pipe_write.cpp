// A write into a pipe nobody reads any more (a program that ended before it
// read its input) fails instead of ending the process with SIGPIPE, and
// leaves no SIGPIPE pending; a pipe that is read gets the whole text.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>

#include "util/PipeWrite.h"

TEST(PipeWrite, AReaderThatIsGoneFailsTheWriteAndNotTheProcess) {
  // The default action of SIGPIPE (the process ends) is what a client has.
  struct sigaction old {};
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &deflt, &old);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EXPECT_FALSE(WriteWithoutSigpipe(fds[1], "GAMEURL=x;UIN=1"));
  close(fds[1]);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);

  ASSERT_EQ(pipe(fds), 0);
  const std::string text(1000, 'k');
  EXPECT_TRUE(WriteWithoutSigpipe(fds[1], text));
  close(fds[1]);
  std::string got(2000, '\0');
  const ssize_t n = read(fds[0], got.data(), got.size());
  close(fds[0]);
  EXPECT_EQ(n, 1000);
  sigaction(SIGPIPE, &old, nullptr);
}
