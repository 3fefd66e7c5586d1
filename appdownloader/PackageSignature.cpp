#include "PackageSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

constexpr std::size_t kSignatureSize = 64;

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
  if (std::ferror(f.get())) return false;
  unsigned int length = 0;
  return EVP_DigestFinal_ex(ctx.get(), out.data(), &length) == 1 && length == out.size();
}

}  // namespace

std::string InstalledPublicKeyPath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "update_key.pem";
  std::string exe(buffer, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1) + "update_key.pem";
}

bool VerifyPackageSignature(const std::string& file, const std::string& signaturePath, const std::string& publicKeyPath,
                            std::string* why) {
  File keyFile(std::fopen(publicKeyPath.c_str(), "rb"));
  if (!keyFile) return Say(why, "no public key at " + publicKeyPath), false;
  Key key(PEM_read_PUBKEY(keyFile.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
    return Say(why, "the public key " + publicKeyPath + " is not an Ed25519 key"), false;
  std::ifstream in(signaturePath, std::ios::binary);
  const std::string signature((std::istreambuf_iterator<char>(in)), {});
  if (!in && signature.empty()) return Say(why, "no signature " + signaturePath), false;
  if (signature.size() != kSignatureSize) return Say(why, "the signature " + signaturePath + " is malformed"), false;
  std::array<unsigned char, 32> digest{};
  if (!DigestFile(file, digest)) return Say(why, "cannot read " + file), false;
  MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return Say(why, "the verifier could not start"), false;
  if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       digest.data(), digest.size()) != 1)
    return Say(why, "the signature of " + file + " does not match"), false;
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
  umask(old);
  if (!priv || PEM_write_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return Say(why, "cannot write " + privateKeyPath), false;
  File pub(std::fopen(publicKeyPath.c_str(), "wb"));
  if (!pub || PEM_write_PUBKEY(pub.get(), key.get()) != 1) return Say(why, "cannot write " + publicKeyPath), false;
  return true;
}

bool SignPackage(const std::string& file, const std::string& privateKeyPath, const std::string& signaturePath,
                 std::string* why) {
  File keyFile(std::fopen(privateKeyPath.c_str(), "rb"));
  if (!keyFile) return Say(why, "no private key at " + privateKeyPath), false;
  Key key(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!key) return Say(why, "unreadable private key"), false;
  std::array<unsigned char, 32> digest{};
  if (!DigestFile(file, digest)) return Say(why, "cannot read " + file), false;
  MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char signature[kSignatureSize];
  std::size_t length = sizeof signature;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &length, digest.data(), digest.size()) != 1)
    return Say(why, "signing failed"), false;
  File out(std::fopen(signaturePath.c_str(), "wb"));
  if (!out || std::fwrite(signature, 1, length, out.get()) != length)
    return Say(why, "cannot write " + signaturePath), false;
  return true;
}
