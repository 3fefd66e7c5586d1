// Enciphered data files ship with the client and its updates and can be
// damaged or replaced: any file bytes must load or be refused whole, and a
// loaded text must be exactly the deciphered text up to its first NUL.
#include <cstring>
#include <memory>
#include <string>

#include "CoreSupport.h"
#include "util/EncryptedFileBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [mode, bytes] = fuzz::BeginCoreRun(data, size);
  const std::string path = fuzz::TempFolder() + "/data.dat";
  const std::string phrase = mode & 2 ? std::string("fuzz phrase") : DataFileKeyPhrase();

  // The input is the file itself, or (more often useful) the plain text
  // that a data tool enciphered into it.
  std::string plain;
  if (mode & 1) {
    plain.assign(bytes);
    // Sizes around the buffer's: repeat the text up to the chosen length.
    if (mode & 4 && !plain.empty()) {
      const size_t target = kEncryptedFileBufferSize - 2 + (mode >> 4);
      std::string grown;
      while (grown.size() < target) grown += plain;
      grown.resize(target);
      plain.swap(grown);
    }
    FUZZ_CHECK(EncryptFile(plain, path.c_str(), phrase));
  } else if (!fuzz::WriteFile(path, bytes)) {
    return 0;
  }

  auto raw = std::make_unique<char[]>(kEncryptedFileBufferSize + 16);
  std::memset(raw.get(), 0x5A, kEncryptedFileBufferSize + 16);
  const bool decrypted = DecryptFile(path.c_str(), raw.get(), phrase);
  for (size_t i = kEncryptedFileBufferSize; i < kEncryptedFileBufferSize + 16; ++i) FUZZ_CHECK(raw[i] == 0x5A);
  if (mode & 1) {
    FUZZ_CHECK(decrypted == (plain.size() <= kEncryptedFileBufferSize));
    if (decrypted) FUZZ_CHECK(std::memcmp(raw.get(), plain.data(), plain.size()) == 0);
  }

  // The buffer keeps the text of the last good load when a load fails.
  static auto buffer = std::make_unique<EncryptedFileBuffer>();
  const std::string before(buffer->GetText(), buffer->GetLength());
  const bool loaded = buffer->Load(path.c_str(), phrase);
  const std::string after(buffer->GetText(), buffer->GetLength());
  FUZZ_CHECK(after.size() < kEncryptedFileBufferSize);
  if (!loaded) {
    FUZZ_CHECK(after == before);
  } else {
    FUZZ_CHECK(decrypted);
    if (mode & 1) FUZZ_CHECK(after == plain.substr(0, plain.find('\0')));
  }
  return 0;
}
