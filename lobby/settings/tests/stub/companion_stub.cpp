// Stands for a virtual camera's companion program in the tests: it runs a
// few seconds and ends.
#include <unistd.h>

int main() {
  sleep(4);
  return 0;
}
