// The entry of the test programs that start the web engine. Their cases
// share one application object that is never destroyed (a case cannot know
// it is the last), so the engine's threads and its profile are still up when
// the program returns from main. Tearing them down from the C++ exit path
// (static destructors and exit handlers racing the engine's own threads)
// once kept a program that had passed all its cases from ending at all.
// Once the results are written there is nothing left to keep: the program
// ends there, with the cases' result as its status. A sanitizer build first
// runs the leak check that the exit path would have run.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVIA_TEST_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MORVIA_TEST_LEAK_CHECK 1
#endif
#ifdef MORVIA_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
#ifdef MORVIA_TEST_LEAK_CHECK
  // Exits with the sanitizer's own status when it finds a leak.
  __lsan_do_leak_check();
#endif
  ::_exit(result);
}
