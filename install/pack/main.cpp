// tarnel_pack: makes the finished installer from the program and its
// resources.
//   tarnel_pack PROGRAM OUTPUT TYPE:ID:FILE...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "resources.h"

// Turns each TYPE:ID:FILE argument into a resource and has WriteResourceFile combine them with
// PROGRAM into OUTPUT. All of them are parsed before the write, so a malformed one returns 2 with
// no output attempted, while a failed write returns 1 with its reason on stderr.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PROGRAM OUTPUT TYPE:ID:FILE...\n", argv[0]);
    return 2;
  }
  std::vector<tarnel::ResourceInput> resources;
  for (int i = 3; i < argc; ++i) {
    const std::string spec = argv[i];
    const std::size_t first = spec.find(':');
    // Only the first two colons separate fields, so ICON:7:a:b gives type ICON, ID 7 and file a:b.
    const std::size_t second = first == std::string::npos ? first : spec.find(':', first + 1);
    if (second == std::string::npos) {
      std::fprintf(stderr, "bad resource %s (TYPE:ID:FILE)\n", spec.c_str());
      return 2;
    }
    resources.push_back(
        {spec.substr(0, first),
         static_cast<std::uint32_t>(std::strtoul(spec.substr(first + 1, second - first - 1).c_str(), nullptr, 10)),
         spec.substr(second + 1)});
  }
  std::string error;
  if (!tarnel::WriteResourceFile(argv[1], resources, argv[2], &error)) {
    std::fprintf(stderr, "tarnel_pack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
