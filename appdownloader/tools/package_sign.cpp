// Build-time package signing:
//   morvia_package_sign keygen PRIVATE.pem PUBLIC.pem
//   morvia_package_sign manifest PRIVATE.pem NAME VERSION FILE SIGNATURE
//     signs what a package is (its name, version, size and digest); the
//     version file or descriptor beside it gives the same version, size and
//     digest
#include <cstdio>
#include <cstring>
#include <string>

#include "PackageSignature.h"

int main(int argc, char** argv) {
  std::string why;
  if (argc == 4 && std::strcmp(argv[1], "keygen") == 0) {
    if (GenerateSigningKeys(argv[2], argv[3], &why)) return 0;
  } else if (argc == 7 && std::strcmp(argv[1], "manifest") == 0) {
    UpdateManifest manifest{argv[3], argv[4], 0, {}};
    if (!DescribeFile(argv[5], &manifest.size, &manifest.sha256)) {
      why = std::string("cannot read ") + argv[5];
    } else if (SignManifest(manifest, argv[2], argv[6], &why)) {
      return 0;
    }
  } else {
    std::fprintf(stderr, "usage: %s keygen PRIVATE PUBLIC | manifest PRIVATE NAME VERSION FILE SIGNATURE\n", argv[0]);
    return 2;
  }
  std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
  return 1;
}
