// Triple DES from libcrypto.
#include "TripleDes.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <string>

namespace tolvexsim {

namespace {

// Reports the oldest error in this thread's libcrypto queue, then empties the queue, so that the
// next failure is not explained by a leftover of this one.
[[noreturn]] void Fail(const std::string &step)
{
    char reason[256] = "no reason given";
    if (const unsigned long error = ERR_get_error(); error != 0) {
        ERR_error_string_n(error, reason, sizeof reason);
    }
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

// Fetched once: an implicit fetch on every call would search the providers each time.
const EVP_CIPHER *TwoKeyTripleDesCbc()
{
    // Initialised once, even when several threads arrive together. A fetch that fails leaves a
    // null pointer here for good, so each later call ends in Fail without searching again.
    static const std::unique_ptr<EVP_CIPHER, CipherRelease> cipher(
        EVP_CIPHER_fetch(nullptr, "DES-EDE-CBC", nullptr));
    if (!cipher) {
        Fail("fetching DES-EDE-CBC");
    }
    return cipher.get();
}

} // namespace

std::vector<uint8_t> TripleDesCbcEncrypt(const TripleDesKey &key, const std::vector<uint8_t> &plain)
{
    // Lengths go to libcrypto as int; the 8 held back keep the buffer below, one block longer than
    // the text, within that range too.
    if (plain.size() > INT_MAX - 8) {
        throw CryptoError("libcrypto: text of " + std::to_string(plain.size()) + " bytes is too long");
    }
    const std::unique_ptr<EVP_CIPHER_CTX, ContextRelease> context(EVP_CIPHER_CTX_new());
    if (!context) {
        Fail("creating a cipher context");
    }
    const unsigned char zeroVector[8] = {};
    if (EVP_EncryptInit_ex2(context.get(), TwoKeyTripleDesCbc(), key.data(), zeroVector, nullptr) != 1) {
        Fail("setting up DES-EDE-CBC");
    }
    // With padding on, a 16-byte text would come out as 24 bytes and miss the length check below.
    if (EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        Fail("turning padding off");
    }
    // One spare block, since an update may be given more room than it fills; it also gives an
    // empty text a real buffer.
    std::vector<uint8_t> encrypted(plain.size() + 8);
    int written = 0;
    if (EVP_EncryptUpdate(context.get(), encrypted.data(), &written, plain.data(),
                          static_cast<int>(plain.size())) != 1) {
        Fail("encrypting");
    }
    int finalWritten = 0;
    // With padding off this adds no bytes, but it fails if the text was not a whole number of
    // 8-byte blocks.
    if (EVP_EncryptFinal_ex(context.get(), encrypted.data() + written, &finalWritten) != 1) {
        Fail("finishing encryption");
    }
    if (static_cast<size_t>(written) + static_cast<size_t>(finalWritten) != plain.size()) {
        throw CryptoError("libcrypto: encryption gave " + std::to_string(written + finalWritten) +
                          " bytes for " + std::to_string(plain.size()));
    }
    encrypted.resize(plain.size());
    return encrypted;
}

} // namespace tolvexsim
