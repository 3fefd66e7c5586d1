#pragma once
// Reader of the client's enciphered data files (the room's colour-word list
// among them): RC4 under a 128-bit key, the MD5 digest of a pass phrase.
// The whole file is deciphered into a fixed text buffer that the caller parses.

#include <cstddef>
#include <string>

inline constexpr size_t kEncryptedFileBufferSize = 40960;

// The pass phrase of the enciphered data files. It is a setting, not a secret
// of the code: the site configuration's Load sets it from [site]
// "datafilekey" of the site files (partner.ini before app.ini) through
// SetDataFileKeyPhrase, the environment variable MORVIA_DATAFILE_KEY
// overrides it for tools and tests, and when neither is given (an empty
// value included) the phrase the shipped files were made with applies:
// "-+=~;:,.?7391048265]".
std::string DataFileKeyPhrase();
void SetDataFileKeyPhrase(const std::string& phrase);

// Deciphers the file at path (UTF-8 or 936 path bytes as the file system
// takes them) into out, which must hold kEncryptedFileBufferSize bytes. False
// when the file cannot be read or holds more than kEncryptedFileBufferSize
// bytes; out then holds no part of it. The key is the MD5 digest of phrase.
bool DecryptFile(const char* path, char* out, const std::string& phrase);
bool DecryptFile(const char* path, char* out);

// Writes plain enciphered under phrase to path, in the format DecryptFile
// reads (the cipher is symmetric). For the tools that make data files.
bool EncryptFile(const std::string& plain, const char* path, const std::string& phrase);

class EncryptedFileBuffer {
 public:
  EncryptedFileBuffer();
  ~EncryptedFileBuffer();

  // Deciphers the file into the buffer. On false the buffer keeps the text
  // of the last successful load. Beside the failures of DecryptFile, a file
  // that deciphers into no text (control bytes, byte runs that are neither
  // UTF-8 nor code page 936, as a wrong key or damaged file gives) is
  // refused, and so is one whose text fills the whole buffer.
  bool Load(const char* path);
  bool Load(const char* path, const std::string& phrase);

  const char* GetText() const { return m_text; }
  size_t GetLength() const;

 private:
  char m_text[kEncryptedFileBufferSize];
};
