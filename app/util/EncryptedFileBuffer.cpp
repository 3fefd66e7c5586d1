/*
 * Reads and writes whole RC4 files and holds the deciphered text in a fixed buffer. Load deciphers
 * into a scratch buffer through DecryptFile, checks the result, and only then replaces the member
 * text. A call that names no phrase asks DataFileKeyPhrase at that moment, so a newly set phrase
 * affects later loads and leaves text already loaded alone.
 */
#include "util/EncryptedFileBuffer.h"

#include "util/Rc4.h"
#include "util/TextUtil.h"

#include <platform/path.h>

#include <QCryptographicHash>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr char kDefaultPhrase[] = "-+=~;:,.?7391048265]";

std::mutex g_phraseMutex;
std::string g_phrase;

// Each file needs a cipher of its own: RC4 output depends on the position in the keystream, so
// both directions must start at its beginning.
Rc4 MakeCipher(const std::string& phrase) {
  // A 128-bit RC4 key derived from an MD5 digest is the digest itself.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArrayView(phrase.data(), qsizetype(phrase.size())), QCryptographicHash::Md5);
  return Rc4(reinterpret_cast<const uint8_t*>(digest.constData()), size_t(digest.size()));
}

struct FileCloser {
  // unique_ptr skips this for a null pointer, so a failed fopen closes nothing. The result of
  // fclose is dropped, which is why EncryptFile flushes and checks before it returns.
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string DataFileKeyPhrase() {
  // Read outside the lock, which guards only g_phrase. A variable that is set but empty counts as
  // unset.
  if (const char* env = std::getenv("MORVIA_DATAFILE_KEY"); env && *env) return env;
  std::lock_guard lock(g_phraseMutex);
  return g_phrase.empty() ? std::string(kDefaultPhrase) : g_phrase;
}

void SetDataFileKeyPhrase(const std::string& phrase) {
  std::lock_guard lock(g_phraseMutex);
  g_phrase = phrase;
}

bool DecryptFile(const char* path, char* out, const std::string& phrase) {
  if (!path || !out) return false;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(platform::NativePathFromAnsi(path).c_str(), "rb"));
  if (!file) return false;
  // Read one byte more than fits, so that an oversized file is refused whole.
  std::vector<uint8_t> data(kEncryptedFileBufferSize + 1);
  size_t total = 0;
  while (total < data.size()) {
    // fread may deliver less than asked, so the loop goes on until it gives nothing or the vector
    // is full. A file of 50000 bytes stops at 40961 and is refused below.
    const size_t got = std::fread(data.data() + total, 1, data.size() - total, file.get());
    if (got == 0) break;
    total += got;
  }
  // fread returns 0 for an error as well as for the end of the file; ferror tells them apart.
  if (std::ferror(file.get()) || total > kEncryptedFileBufferSize) return false;
  Rc4 cipher = MakeCipher(phrase);
  cipher.Apply(data.data(), total);
  // Copies total bytes and adds no terminator, so a caller that wants text must zero out
  // beforehand, as Load does.
  std::memcpy(out, data.data(), total);
  return true;
}

bool DecryptFile(const char* path, char* out) { return DecryptFile(path, out, DataFileKeyPhrase()); }

bool EncryptFile(const std::string& plain, const char* path, const std::string& phrase) {
  if (!path) return false;
  std::vector<uint8_t> data(plain.begin(), plain.end());
  Rc4 cipher = MakeCipher(phrase);
  cipher.Apply(data.data(), data.size());
  std::unique_ptr<FILE, FileCloser> file(std::fopen(platform::NativePathFromAnsi(path).c_str(), "wb"));
  if (!file) return false;
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) return false;
  // Written bytes may still sit in the stdio buffer; flushing brings a write error to light while
  // it can still be returned.
  return std::fflush(file.get()) == 0;
}

EncryptedFileBuffer::EncryptedFileBuffer() { std::memset(m_text, 0, sizeof(m_text)); }

EncryptedFileBuffer::~EncryptedFileBuffer() = default;

size_t EncryptedFileBuffer::GetLength() const { return strnlen(m_text, sizeof(m_text)); }

bool EncryptedFileBuffer::Load(const char* path) { return Load(path, DataFileKeyPhrase()); }

bool EncryptedFileBuffer::Load(const char* path, const std::string& phrase) {
  if (!path || !*path) return false;
  auto work = std::make_unique<char[]>(kEncryptedFileBufferSize);
  std::memset(work.get(), 0, kEncryptedFileBufferSize);
  if (!DecryptFile(path, work.get(), phrase)) return false;
  // The text ends at the first zero byte; anything deciphered after it is neither checked nor
  // kept.
  const size_t length = strnlen(work.get(), kEncryptedFileBufferSize);
  // The buffer is a zero-terminated text: a text that fills it has no room.
  if (length == kEncryptedFileBufferSize) return false;
  if (!IsPlainTextBytes(std::string_view(work.get(), length))) return false;
  // Clearing the whole buffer removes the tail of a longer earlier text and leaves a terminator,
  // since length is at most 40959 here.
  std::memset(m_text, 0, sizeof(m_text));
  std::memcpy(m_text, work.get(), length);
  return true;
}
