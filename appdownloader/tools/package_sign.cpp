// Build-time package signing:
//   morvia_package_sign keygen PRIVATE.pem PUBLIC.pem
//   morvia_package_sign sign PRIVATE.pem FILE SIGNATURE
#include <cstdio>
#include <cstring>
#include <string>

#include "PackageSignature.h"

int main(int argc, char** argv) {
  std::string why;
  if (argc == 4 && std::strcmp(argv[1], "keygen") == 0) {
    if (GenerateSigningKeys(argv[2], argv[3], &why)) return 0;
  } else if (argc == 5 && std::strcmp(argv[1], "sign") == 0) {
    if (SignPackage(argv[3], argv[2], argv[4], &why)) return 0;
  } else {
    std::fprintf(stderr, "usage: %s keygen PRIVATE PUBLIC | sign PRIVATE FILE SIGNATURE\n", argv[0]);
    return 2;
  }
  std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
  return 1;
}
