/*
 * Key setup permutes the 256 state bytes, and Apply goes on permuting them, one step per data
 * byte.
 */
#include "util/Rc4.h"

#include <utility>

Rc4::Rc4(const uint8_t* key, size_t keyLength) {
  for (int k = 0; k < 256; ++k) m_state[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    // A short key repeats; the zero-length test avoids a modulo by zero.
    j = static_cast<uint8_t>(j + m_state[k] + (keyLength ? key[k % keyLength] : 0));
    std::swap(m_state[k], m_state[j]);
  }
}

void Rc4::Apply(uint8_t* data, size_t length) {
  for (size_t n = 0; n < length; ++n) {
    m_i = static_cast<uint8_t>(m_i + 1);
    m_j = static_cast<uint8_t>(m_j + m_state[m_i]);
    std::swap(m_state[m_i], m_state[m_j]);
    data[n] ^= m_state[static_cast<uint8_t>(m_state[m_i] + m_state[m_j])];
  }
}
