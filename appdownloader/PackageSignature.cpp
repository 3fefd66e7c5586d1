/*
 * Binds a package's name, version, size and SHA-256 digest to an Ed25519 signature, using OpenSSL.
 * ManifestText builds the exact bytes that SignManifest signs and VerifyManifest checks, so a
 * change to its output breaks both sides at once. VerifyManifest looks only at that text and never
 * opens the package; a caller must also pass FileMatchesManifest before the file itself is
 * covered. The functions share no state, and keys and signatures are read anew from their paths on
 * each call.
 */
#include "PackageSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

constexpr std::size_t kSignatureSize = 64;

// The failure paths write "return Say(...), false": the comma operator stores the reason first and
// then yields false.
void Say(std::string* why, const std::string& text) {
  if (why) *why = text;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// SHA-256 of a file, read in blocks.
bool DigestFile(const std::string& path, std::array<unsigned char, 32>& out) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
  std::array<char, 65536> block;
  std::size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), f.get())) > 0)
    if (EVP_DigestUpdate(ctx.get(), block.data(), n) != 1) return false;
  // fread returns 0 both at the end of the file and on an error. Without this test, the digest of
  // the part read so far would pass for the digest of the whole file.
  if (std::ferror(f.get())) return false;
  unsigned int length = 0;
  return EVP_DigestFinal_ex(ctx.get(), out.data(), &length) == 1 && length == out.size();
}

// Part of the signed bytes: changing even a space here makes existing signatures fail.
constexpr const char* kManifestHead = "morvia-update-manifest 1\n";

// The key and the signature's form, before anything is read of the file.
bool CanVerify(const std::string& signaturePath, const std::string& publicKeyPath, std::string* why) {
  File keyFile(std::fopen(publicKeyPath.c_str(), "rb"));
  if (!keyFile) return Say(why, "no public key at " + publicKeyPath), false;
  Key key(PEM_read_PUBKEY(keyFile.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  // VerifyBytes starts the verifier without naming a digest, as Ed25519 requires, so a key of
  // another type is turned away here.
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
    return Say(why, "the public key " + publicKeyPath + " is not an Ed25519 key"), false;
  std::ifstream in(signaturePath, std::ios::binary);
  const std::string signature((std::istreambuf_iterator<char>(in)), {});
  // Reading through istreambuf_iterator leaves the stream's flags alone, so !in means the open
  // failed. A file that exists but is empty goes on to the size test and is called malformed.
  if (!in && signature.empty()) return Say(why, "no signature " + signaturePath), false;
  if (signature.size() != kSignatureSize) return Say(why, "the signature " + signaturePath + " is malformed"), false;
  return true;
}

// Ed25519 over the message with the key in publicKeyPath.
bool VerifyBytes(const unsigned char* message, std::size_t size, const std::string& signaturePath,
                 const std::string& publicKeyPath, std::string* why) {
  File keyFile(std::fopen(publicKeyPath.c_str(), "rb"));
  Key key(keyFile ? PEM_read_PUBKEY(keyFile.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
  std::ifstream in(signaturePath, std::ios::binary);
  const std::string signature((std::istreambuf_iterator<char>(in)), {});
  // Key and signature are read a second time here, not handed over by CanVerify, so both are
  // checked again as they are now.
  if (!key || signature.size() != kSignatureSize) return Say(why, "no usable key or signature"), false;
  MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return Say(why, "the verifier could not start"), false;
  // Ed25519 takes the whole message in one call, with no update steps. Only 1 means a valid
  // signature; 0 and negative results both become false.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          message, size) == 1;
}

bool SignBytes(const unsigned char* message, std::size_t size, const std::string& privateKeyPath,
               const std::string& signaturePath, std::string* why) {
  File keyFile(std::fopen(privateKeyPath.c_str(), "rb"));
  if (!keyFile) return Say(why, "no private key at " + privateKeyPath), false;
  Key key(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!key) return Say(why, "unreadable private key"), false;
  MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char signature[kSignatureSize];
  // Holds the room in the buffer going in and the bytes produced coming out; the second value is
  // what gets written to the file.
  std::size_t length = sizeof signature;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &length, message, size) != 1)
    return Say(why, "signing failed"), false;
  File out(std::fopen(signaturePath.c_str(), "wb"));
  if (!out || std::fwrite(signature, 1, length, out.get()) != length)
    return Say(why, "cannot write " + signaturePath), false;
  return true;
}

}  // namespace

std::string InstalledPublicKeyPath() {
  char buffer[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "update_key.pem";
  std::string exe(buffer, static_cast<std::size_t>(n));
  // The +1 keeps the slash: "/opt/app/run" gives "/opt/app/update_key.pem".
  return exe.substr(0, exe.rfind('/') + 1) + "update_key.pem";
}

std::string ManifestText(const UpdateManifest& manifest) {
  // A newline in a field could pose as the next line: the name "a\nversion=9" would add a second
  // version line to the signed text. The cast matters where char is signed, since UTF-8 bytes
  // would otherwise be negative and count as control characters.
  auto usable = [](const std::string& field) {
    return !field.empty() && std::none_of(field.begin(), field.end(),
                                          [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  };
  // Only lowercase is taken, because FileMatchesManifest compares this string directly with the
  // lowercase digest from DescribeFile.
  const bool digest = manifest.sha256.size() == 64 &&
                      std::all_of(manifest.sha256.begin(), manifest.sha256.end(),
                                  [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (!usable(manifest.name) || !usable(manifest.version) || !digest) return {};
  return std::string(kManifestHead) + "name=" + manifest.name + "\nversion=" + manifest.version +
         "\nsize=" + std::to_string(manifest.size) + "\nsha256=" + manifest.sha256 + "\n";
}

bool ParseManifestText(const std::string& text, UpdateManifest* manifest) {
  if (text.rfind(kManifestHead, 0) != 0) return false;
  UpdateManifest m;
  std::size_t at = std::strlen(kManifestHead);
  const char* const keys[] = {"name=", "version=", "size=", "sha256="};
  std::string values[4];
  for (int i = 0; i < 4; ++i) {
    const std::size_t key = std::strlen(keys[i]);
    const std::size_t end = text.find('\n', at);
    // The four fields must stand in this order, one to a line. No key contains a newline, so a key
    // that matches ends at or before end and the length taken below cannot go negative.
    if (end == std::string::npos || text.compare(at, key, keys[i]) != 0) return false;
    values[i] = text.substr(at + key, end - at - key);
    at = end + 1;
  }
  // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so stoull cannot
  // overflow and throw. Text left after the fourth line is refused too.
  if (at != text.size() || values[2].empty() || values[2].size() > 19 ||
      values[2].find_first_not_of("0123456789") != std::string::npos)
    return false;
  m.name = values[0];
  m.version = values[1];
  m.size = std::stoull(values[2]);
  m.sha256 = values[3];
  // Rebuilding the text catches what the loop lets through: a size of "007" comes back as "7", and
  // a bad digest or an empty name gives an empty text. The caller's manifest is left untouched
  // unless this matches.
  if (ManifestText(m) != text) return false;
  *manifest = m;
  return true;
}

bool DescribeFile(const std::string& file, std::uint64_t* size, std::string* sha256) {
  std::array<unsigned char, 32> digest{};
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted, while folders, pipes and devices
  // are not.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !DigestFile(file, digest)) return false;
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    // High half first: the byte 0xAF becomes "af".
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
  if (sha256) *sha256 = hex;
  return true;
}

bool VerifyManifest(const UpdateManifest& manifest, const std::string& signaturePath, const std::string& publicKeyPath,
                    std::string* why) {
  const std::string text = ManifestText(manifest);
  if (text.empty()) return Say(why, "the package's description is malformed"), false;
  if (!CanVerify(signaturePath, publicKeyPath, why)) return false;
  // This reason replaces the one VerifyBytes may have stored; a missing key or malformed signature
  // has normally been reported by CanVerify before this point.
  if (!VerifyBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size(), signaturePath, publicKeyPath, why))
    return Say(why, "the signature does not match the package \"" + manifest.name + "\" version " + manifest.version),
           false;
  return true;
}

bool FileMatchesManifest(const UpdateManifest& manifest, const std::string& file, std::string* why) {
  std::uint64_t size = 0;
  std::string digest;
  // Size and digest are computed from the disk on each call, so a later call notices changes made
  // after an earlier one.
  if (!DescribeFile(file, &size, &digest)) return Say(why, "cannot read " + file), false;
  if (size != manifest.size) return Say(why, file + " is not the size its signature gives"), false;
  if (digest != manifest.sha256) return Say(why, file + " is not the file its signature covers"), false;
  return true;
}

bool GenerateSigningKeys(const std::string& privateKeyPath, const std::string& publicKeyPath, std::string* why) {
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                  &EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    return Say(why, "key generation failed"), false;
  Key key(raw, &EVP_PKEY_free);
  const mode_t old = umask(077);  // the private key is readable by its owner only
  File priv(std::fopen(privateKeyPath.c_str(), "wb"));
  // The umask belongs to the whole process, so it is put back as soon as the file is created. The
  // public key below then gets the usual permissions.
  umask(old);
  if (!priv || PEM_write_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return Say(why, "cannot write " + privateKeyPath), false;
  File pub(std::fopen(publicKeyPath.c_str(), "wb"));
  if (!pub || PEM_write_PUBKEY(pub.get(), key.get()) != 1) return Say(why, "cannot write " + publicKeyPath), false;
  return true;
}

bool SignManifest(const UpdateManifest& manifest, const std::string& privateKeyPath, const std::string& signaturePath,
                  std::string* why) {
  const std::string text = ManifestText(manifest);
  if (text.empty()) return Say(why, "the package's description is malformed"), false;
  return SignBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size(), privateKeyPath, signaturePath,
                   why);
}
