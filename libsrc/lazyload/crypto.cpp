// libcrypto, opened by the first package signature checked or made.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "LazyLibrary.h"

namespace {
// The ABI number has to match the OpenSSL 3 headers used here, since pointers and structures pass
// between caller and library unchanged.
constexpr const char* kCrypto = "libcrypto.so.3";
}

// The parentheses around parameters and arguments keep their commas inside one macro argument.
// Each forwarder holds its own function pointer in a static local: the first call looks it up, and
// other threads calling meanwhile wait for that to finish. Void functions use the same macro, as
// C++ allows returning the result of a void call. EVP_PKEY_get_id is the name libcrypto 3 exports;
// EVP_PKEY_id is a macro for it in those headers, so callers using the older name arrive here too.
// A missing library aborts inside symbol(), so no caller sees it as a null or an error code.
LAZYLOAD_FORWARD(kCrypto, EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
LAZYLOAD_FORWARD(kCrypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
LAZYLOAD_FORWARD(kCrypto, const EVP_MD*, EVP_sha256, (void), ())
LAZYLOAD_FORWARD(kCrypto, int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl),
                 (ctx, type, impl))
LAZYLOAD_FORWARD(kCrypto, int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* data, size_t count), (ctx, data, count))
LAZYLOAD_FORWARD(kCrypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* size),
                 (ctx, md, size))
LAZYLOAD_FORWARD(kCrypto, int, EVP_DigestSignInit,
                 (EVP_MD_CTX * ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* engine, EVP_PKEY* key),
                 (ctx, pctx, type, engine, key))
LAZYLOAD_FORWARD(kCrypto, int, EVP_DigestSign,
                 (EVP_MD_CTX * ctx, unsigned char* signature, size_t* length, const unsigned char* message,
                  size_t size),
                 (ctx, signature, length, message, size))
LAZYLOAD_FORWARD(kCrypto, int, EVP_DigestVerifyInit,
                 (EVP_MD_CTX * ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* engine, EVP_PKEY* key),
                 (ctx, pctx, type, engine, key))
LAZYLOAD_FORWARD(kCrypto, int, EVP_DigestVerify,
                 (EVP_MD_CTX * ctx, const unsigned char* signature, size_t length, const unsigned char* message,
                  size_t size),
                 (ctx, signature, length, message, size))
LAZYLOAD_FORWARD(kCrypto, void, EVP_PKEY_free, (EVP_PKEY * key), (key))
LAZYLOAD_FORWARD(kCrypto, int, EVP_PKEY_get_id, (const EVP_PKEY* key), (key))
LAZYLOAD_FORWARD(kCrypto, EVP_PKEY_CTX*, EVP_PKEY_CTX_new_id, (int id, ENGINE* engine), (id, engine))
LAZYLOAD_FORWARD(kCrypto, void, EVP_PKEY_CTX_free, (EVP_PKEY_CTX * ctx), (ctx))
LAZYLOAD_FORWARD(kCrypto, int, EVP_PKEY_keygen_init, (EVP_PKEY_CTX * ctx), (ctx))
LAZYLOAD_FORWARD(kCrypto, int, EVP_PKEY_keygen, (EVP_PKEY_CTX * ctx, EVP_PKEY** key), (ctx, key))
LAZYLOAD_FORWARD(kCrypto, EVP_PKEY*, PEM_read_PUBKEY, (FILE * file, EVP_PKEY** key, pem_password_cb* callback, void* u),
                 (file, key, callback, u))
LAZYLOAD_FORWARD(kCrypto, EVP_PKEY*, PEM_read_PrivateKey,
                 (FILE * file, EVP_PKEY** key, pem_password_cb* callback, void* u), (file, key, callback, u))
LAZYLOAD_FORWARD(kCrypto, int, PEM_write_PUBKEY, (FILE * file, const EVP_PKEY* key), (file, key))
LAZYLOAD_FORWARD(kCrypto, int, PEM_write_PrivateKey,
                 (FILE * file, const EVP_PKEY* key, const EVP_CIPHER* cipher, const unsigned char* passphrase,
                  int length, pem_password_cb* callback, void* u),
                 (file, key, cipher, passphrase, length, callback, u))
