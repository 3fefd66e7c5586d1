// Directory answers as they may arrive over UDP.
#include "qnubo_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > qnubo::datagram_limit) return 0;
  std::vector<std::string> lists;
  qnubo::parse_answer(data, size, lists);
  return 0;
}
