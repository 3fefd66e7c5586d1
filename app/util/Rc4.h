#pragma once
// RC4 stream cipher: enciphering and deciphering are the same operation.
// Used only to read (and, for our own tools, write) the client's enciphered
// data files, whose format is fixed; never for anything that needs secrecy.

#include <cstddef>
#include <cstdint>

class Rc4 {
 public:
  Rc4(const uint8_t* key, size_t keyLength);

  // Runs the key stream over data in place; successive calls continue the stream.
  void Apply(uint8_t* data, size_t length);

 private:
  uint8_t m_state[256];
  uint8_t m_i = 0;
  uint8_t m_j = 0;
};
