// The forwarders open their library at the first call and pass every kind of
// argument through unchanged; the client's own modules, once loaded, have
// opened none of these libraries (HTTP, sound, unpacking, signatures).
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// RTLD_NOLOAD makes dlopen return a handle only for a library already in the process, so asking
// never loads the one asked about. Such a handle still counts as a reference, which dlclose gives
// back.
bool isOpen(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// libcurl may deliver a body in several pieces, hence the append. Returning anything but the
// number of bytes received would make the transfer fail with a write error.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Runs in a process of its own: another test of this program may have opened
// the libraries already.
[[noreturn]] void loadModulesAndReport() {
  const char* out = std::getenv("MORVIA_OUT_DIR");
  if (!out) {
    std::fprintf(stderr, "MORVIA_OUT_DIR is not set\n");
    // Status 2 means the check could not be made, 1 that a library was found open; the test
    // accepts only 0.
    std::exit(2);
  }
  for (const char* module :
       {"libmorvia_core.so", "libqncom.so", "libmorvia_browser.so", "libskincontrl.so", "liblobby.so"}) {
    const std::string path = std::string(out) + "/" + module;
    // Libraries a module is linked against are loaded along with it, so a direct link to one of
    // those probed below would show there. RTLD_GLOBAL offers each module's symbols to the ones
    // loaded after it.
    if (!dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL)) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
      std::exit(2);
    }
  }
  int opened = 0;
  for (const char* soname : {"libcurl.so.4", "libpulse.so.0", "libarchive.so.13", "libcrypto.so.3"}) {
    if (isOpen(soname)) {
      std::fprintf(stderr, "%s was opened with the modules\n", soname);
      // The loop goes on after a hit, so one run names each library that was opened.
      opened = 1;
    }
  }
  std::exit(opened);
}

}  // namespace

TEST(LazyLoad, ModulesLoadWithoutHttpSoundOrArchiveLibraries) {
  // The threadsafe style starts the test program afresh for the child. A plain fork would inherit
  // libraries that earlier tests had opened.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loadModulesAndReport(), testing::ExitedWithCode(0), "");
}

TEST(LazyLoad, CurlOpensAtFirstCallAndPassesEachArgumentKind) {
  const auto file = std::filesystem::temp_directory_path() / ("lazyload-" + std::to_string(getpid()) + ".txt");
  // The unnamed stream is destroyed at the end of this statement, so the digits are flushed and
  // the file closed before curl reads it.
  std::ofstream(file) << "0123456789";
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  EXPECT_TRUE(isOpen("libcurl.so.4"));
  std::string body;
  const std::string url = "file://" + file.string();
  // A string, a function, a pointer, a long and a file offset.
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body), CURLE_OK);
  // The option's value is a variadic argument with no conversion to the expected type, so it must
  // be written as a long.
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L), CURLE_OK);
  // Starting at offset 4 skips "0123": the body is "456789", and 6 bytes are counted as
  // downloaded.
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(4)), CURLE_OK);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  EXPECT_EQ(body, "456789");
  curl_off_t downloaded = -1;
  EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &downloaded), CURLE_OK);
  EXPECT_EQ(downloaded, 6);
  EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
  curl_easy_cleanup(curl);
  std::filesystem::remove(file);
}

TEST(LazyLoad, SoundServerLibraryOpensAtFirstCall) {
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(isOpen("libpulse.so.0"));
  EXPECT_NE(pa_threaded_mainloop_get_api(loop), nullptr);
  pa_threaded_mainloop_free(loop);
}

// A key made, written and read back, a message signed and checked, and a
// digest taken, all through the forwarders.
TEST(LazyLoad, CryptoOpensAtFirstCallAndSignsAndChecks) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(isOpen("libcrypto.so.3"));
  EVP_PKEY* key = nullptr;
  ASSERT_EQ(EVP_PKEY_keygen_init(ctx), 1);
  ASSERT_EQ(EVP_PKEY_keygen(ctx, &key), 1);
  EVP_PKEY_CTX_free(ctx);
  EXPECT_EQ(EVP_PKEY_get_id(key), EVP_PKEY_ED25519);

  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // With no cipher given the key is written unencrypted, so reading it back needs no passphrase.
  ASSERT_EQ(PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
  ASSERT_EQ(PEM_write_PUBKEY(file, key), 1);
  std::rewind(file);
  // The reads follow the order of the writes: reading the public key first would skip past the
  // private one.
  EVP_PKEY* secret = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  EVP_PKEY* open = PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  ASSERT_NE(secret, nullptr);
  ASSERT_NE(open, nullptr);

  // sizeof counts the closing zero, so 7 bytes are signed and checked.
  const unsigned char message[] = "morvia";
  unsigned char signature[64];
  // Goes in as the room in the buffer and comes back as the signature's length.
  size_t length = sizeof signature;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // Ed25519 hashes internally, so no digest may be named, and the message goes in whole with one
  // call.
  ASSERT_EQ(EVP_DigestSignInit(md, nullptr, nullptr, nullptr, secret), 1);
  ASSERT_EQ(EVP_DigestSign(md, signature, &length, message, sizeof message), 1);
  EXPECT_EQ(length, 64u);
  EVP_MD_CTX_free(md);
  md = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, open), 1);
  EXPECT_EQ(EVP_DigestVerify(md, signature, length, message, sizeof message), 1);
  signature[0] ^= 1;
  // A failed check may return 0 or a negative value, so anything but 1 counts as a rejection.
  EXPECT_NE(EVP_DigestVerify(md, signature, length, message, sizeof message), 1);
  EVP_MD_CTX_free(md);

  // SHA-256 of "abc".
  unsigned char digest[32];
  unsigned int size = 0;
  md = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestInit_ex(md, EVP_sha256(), nullptr), 1);
  ASSERT_EQ(EVP_DigestUpdate(md, "abc", 3), 1);
  ASSERT_EQ(EVP_DigestFinal_ex(md, digest, &size), 1);
  EVP_MD_CTX_free(md);
  ASSERT_EQ(size, 32u);
  EXPECT_EQ(digest[0], 0xba);
  EXPECT_EQ(digest[31], 0xad);
  EVP_PKEY_free(open);
  EVP_PKEY_free(secret);
  EVP_PKEY_free(key);
}
