/*
 * Computes MD5 digests through Qt, writes bytes as hex, draws random bytes and compares strings
 * without stopping at the first difference. md5Hex passes the digest through toHex, and
 * randomToken maps the output of randomBytes onto letters and digits. The only state kept is the
 * random source, one for each thread.
 */
#include "Crypto.h"

#include <QCryptographicHash>

#include <random>

namespace svc {

std::array<std::uint8_t, 16> md5(std::string_view data) {
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(data.data(), static_cast<qsizetype>(data.size())),
                                                     QCryptographicHash::Md5);
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(digest[static_cast<qsizetype>(i)]);
  return out;
}

std::string md5Hex(std::string_view data) {
  const auto digest = md5(data);
  return toHex(digest.data(), digest.size());
}

std::string toHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: 0x3F becomes 3f.
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

std::string toHex(const Bytes& data) { return toHex(data.data(), data.size()); }

Bytes randomBytes(std::size_t count) {
  static thread_local std::random_device source;  // the kernel's random source on Linux
  Bytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(source() & 0xFF);
  return out;
}

std::string randomToken(std::size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const Bytes raw = randomBytes(count);
  std::string out;
  out.reserve(count);
  // The size less one leaves out the closing null, so 62 characters are indexed: a byte of 65
  // gives index 3, D.
  for (std::uint8_t b : raw) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Goes through all the bytes, so the time taken does not tell where the strings differ; only
  // unequal lengths return early.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace svc
