// Triple DES and AES from libcrypto.
#include "Aes.h"
#include "TripleDes.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <string>

namespace tolvexsim {

namespace {

// Reports the oldest error in libcrypto's queue for this thread, or the default text when the
// queue is empty.
[[noreturn]] void Fail(const std::string &step)
{
    char reason[256] = "no reason given";
    if (const unsigned long error = ERR_get_error(); error != 0) {
        ERR_error_string_n(error, reason, sizeof reason);
    }
    // Drops whatever else is queued, so that a later failure does not report a leftover reason.
    ERR_clear_error();
    throw CryptoError("libcrypto: " + step + " failed: " + reason);
}

struct CipherRelease
{
    void operator()(EVP_CIPHER *cipher) const { EVP_CIPHER_free(cipher); }
};
struct ContextRelease
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using FetchedCipher = std::unique_ptr<EVP_CIPHER, CipherRelease>;

// Each cipher is fetched once: an implicit fetch on every call would search the providers each
// time.
const EVP_CIPHER *Fetched(const FetchedCipher &cipher, const char *name)
{
    // A failed fetch leaves a null pointer in the caller's static, which is not fetched again, so
    // the test is made on each call and each one throws.
    if (!cipher) {
        Fail(std::string("fetching ") + name);
    }
    return cipher.get();
}

const EVP_CIPHER *TwoKeyTripleDesCbc()
{
    static const FetchedCipher cipher(EVP_CIPHER_fetch(nullptr, "DES-EDE-CBC", nullptr));
    return Fetched(cipher, "DES-EDE-CBC");
}

const EVP_CIPHER *AesCbc(size_t keyBytes)
{
    static const FetchedCipher aes128(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr));
    static const FetchedCipher aes256(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
    // Any size but 16 selects AES-256, so AesCbcEncrypt lets only 16 and 32 through.
    return keyBytes == 16 ? Fetched(aes128, "AES-128-CBC") : Fetched(aes256, "AES-256-CBC");
}

// `plain` through a CBC cipher from a zero starting vector, without padding.
std::vector<uint8_t> CbcEncrypt(const EVP_CIPHER *cipher, const uint8_t *key,
                                const std::vector<uint8_t> &plain)
{
    // libcrypto counts in int, and the limit leaves room for the spare block added to the output
    // buffer.
    if (plain.size() > INT_MAX - kAesBlockBytes) {
        throw CryptoError("libcrypto: text of " + std::to_string(plain.size()) + " bytes is too long");
    }
    const std::unique_ptr<EVP_CIPHER_CTX, ContextRelease> context(EVP_CIPHER_CTX_new());
    if (!context) {
        Fail("creating a cipher context");
    }
    // Long enough for either cipher: triple DES reads just the first eight bytes.
    const unsigned char zeroVector[kAesBlockBytes] = {};
    if (EVP_EncryptInit_ex2(context.get(), cipher, key, zeroVector, nullptr) != 1) {
        Fail(std::string("setting up ") + EVP_CIPHER_get0_name(cipher));
    }
    // With padding on, input of whole blocks would grow by one more block.
    if (EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        Fail("turning padding off");
    }
    std::vector<uint8_t> encrypted(plain.size() + kAesBlockBytes);
    int written = 0;
    if (EVP_EncryptUpdate(context.get(), encrypted.data(), &written, plain.data(),
                          static_cast<int>(plain.size())) != 1) {
        Fail("encrypting");
    }
    int finalWritten = 0;
    // A partial block fails here: of 13 bytes under triple DES, the update writes 8 and the 5 left
    // over cannot be finished.
    if (EVP_EncryptFinal_ex(context.get(), encrypted.data() + written, &finalWritten) != 1) {
        Fail("finishing encryption");
    }
    if (static_cast<size_t>(written) + static_cast<size_t>(finalWritten) != plain.size()) {
        throw CryptoError("libcrypto: encryption gave " + std::to_string(written + finalWritten) +
                          " bytes for " + std::to_string(plain.size()));
    }
    // Cuts off the spare block, which the count above has shown to be unused.
    encrypted.resize(plain.size());
    return encrypted;
}

} // namespace

std::vector<uint8_t> TripleDesCbcEncrypt(const TripleDesKey &key, const std::vector<uint8_t> &plain)
{
    // DES-EDE-CBC takes the 16-byte key as it is and uses its first half again as the third key.
    return CbcEncrypt(TwoKeyTripleDesCbc(), key.data(), plain);
}

std::vector<uint8_t> AesCbcEncrypt(const std::vector<uint8_t> &key, const std::vector<uint8_t> &plain)
{
    // libcrypto gets only a pointer to the key and reads as many bytes as the cipher needs, so the
    // length must be right before the call.
    if (key.size() != 16 && key.size() != 32) {
        throw CryptoError("libcrypto: an AES key of " + std::to_string(key.size()) + " bytes");
    }
    return CbcEncrypt(AesCbc(key.size()), key.data(), plain);
}

} // namespace tolvexsim
