#include "Sha256.h"

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#endif

#include <array>
#include <stdexcept>

namespace tolvexrec {
namespace {

using Digest = std::array<unsigned char, 32>;

#ifdef _WIN32
[[noreturn]] void Fail(const char *step, NTSTATUS status)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw std::runtime_error(std::string("SHA-256 through CNG: ") + step + " failed with status " + code);
}

// The provider is opened once per process and shared by every thread, as CNG allows; a hash
// object is made for each digest.
class Sha256Provider
{
public:
    Sha256Provider()
    {
        if (const NTSTATUS status =
                BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
            !BCRYPT_SUCCESS(status)) {
            Fail("opening the algorithm", status);
        }
    }
    ~Sha256Provider() { BCryptCloseAlgorithmProvider(handle_, 0); }
    Sha256Provider(const Sha256Provider &) = delete;
    Sha256Provider &operator=(const Sha256Provider &) = delete;

    BCRYPT_ALG_HANDLE Handle() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

Digest DigestOf(std::string_view bytes)
{
    static const Sha256Provider provider;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (const NTSTATUS status = BCryptCreateHash(provider.Handle(), &hash, nullptr, 0, nullptr, 0, 0);
        !BCRYPT_SUCCESS(status)) {
        Fail("making a hash", status);
    }
    NTSTATUS status = 0;
    // CNG only reads its input; the parameter is not declared const. A ULONG counts the bytes of
    // one call.
    for (size_t at = 0; at < bytes.size() && BCRYPT_SUCCESS(status);) {
        const size_t part = std::min<size_t>(bytes.size() - at, std::numeric_limits<ULONG>::max());
        status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char *>(bytes.data() + at)),
                                static_cast<ULONG>(part), 0);
        at += part;
    }
    Digest digest{};
    if (BCRYPT_SUCCESS(status)) {
        status = BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    }
    BCryptDestroyHash(hash);
    if (!BCRYPT_SUCCESS(status)) {
        Fail("hashing", status);
    }
    return digest;
}
#else
// The recording proxy writes its session's last lines from an exit handler, hashing as it goes.
// libcrypto tears itself down in an exit handler of its own unless told not to, and registers it
// on first use, which can come after the proxy's (exit handlers run last registered first): set
// up when this library is loaded, it stays whole until the process is gone.
const bool g_libcryptoReady = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// Fetched once: an implicit fetch on every digest would search the providers each time, and cost
// more than hashing a command.
const EVP_MD *Sha256Method()
{
    static EVP_MD *const method = g_libcryptoReady ? EVP_MD_fetch(nullptr, "SHA256", nullptr) : nullptr;
    return method;
}

Digest DigestOf(std::string_view bytes)
{
    const EVP_MD *method = Sha256Method();
    if (!method) {
        throw std::runtime_error("SHA-256 through libcrypto: libcrypto could not be set up");
    }
    Digest digest{};
    unsigned int written = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &written, method, nullptr) != 1 ||
        written != digest.size()) {
        throw std::runtime_error("SHA-256 through libcrypto failed");
    }
    return digest;
}
#endif

} // namespace

std::string Sha256Hex(std::string_view bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof(Digest));
    for (const unsigned char byte : DigestOf(bytes)) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

} // namespace tolvexrec
