// Triple DES from Windows' CNG.
#include "TripleDes.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <limits>
#include <string>

namespace tolvexsim {

namespace {

[[noreturn]] void Fail(const std::string &step, NTSTATUS status)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw CryptoError("CNG: " + step + " failed with status " + code);
}

// Three-key triple DES in CBC mode. The provider is opened once per process and shared by
// every thread, as CNG allows; the key is the only per-call object.
class TripleDesProvider
{
public:
    TripleDesProvider()
    {
        if (const NTSTATUS status =
                BCryptOpenAlgorithmProvider(&handle_, BCRYPT_3DES_ALGORITHM, nullptr, 0);
            !BCRYPT_SUCCESS(status)) {
            Fail("opening 3DES", status);
        }
        // CBC is CNG's default for 3DES, but said explicitly it cannot change under us.
        static const wchar_t cbc[] = BCRYPT_CHAIN_MODE_CBC;
        if (const NTSTATUS status = BCryptSetProperty(handle_, BCRYPT_CHAINING_MODE,
                                                      reinterpret_cast<PUCHAR>(const_cast<wchar_t *>(cbc)),
                                                      sizeof cbc, 0);
            !BCRYPT_SUCCESS(status)) {
            BCryptCloseAlgorithmProvider(handle_, 0);
            Fail("choosing CBC mode", status);
        }
    }
    ~TripleDesProvider() { BCryptCloseAlgorithmProvider(handle_, 0); }
    TripleDesProvider(const TripleDesProvider &) = delete;
    TripleDesProvider &operator=(const TripleDesProvider &) = delete;

    BCRYPT_ALG_HANDLE Handle() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

BCRYPT_ALG_HANDLE SharedProvider()
{
    static const TripleDesProvider provider;
    return provider.Handle();
}

class KeyHandle
{
public:
    // Two-key triple DES is three-key triple DES whose third key is the first.
    explicit KeyHandle(const TripleDesKey &key)
    {
        uint8_t threeKeys[24];
        std::copy(key.begin(), key.end(), threeKeys);
        std::copy(key.begin(), key.begin() + 8, threeKeys + 16);
        if (const NTSTATUS status = BCryptGenerateSymmetricKey(SharedProvider(), &handle_, nullptr, 0,
                                                               threeKeys, sizeof threeKeys, 0);
            !BCRYPT_SUCCESS(status)) {
            Fail("making a 3DES key", status);
        }
    }
    ~KeyHandle() { BCryptDestroyKey(handle_); }
    KeyHandle(const KeyHandle &) = delete;
    KeyHandle &operator=(const KeyHandle &) = delete;

    BCRYPT_KEY_HANDLE Get() const { return handle_; }

private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

} // namespace

std::vector<uint8_t> TripleDesCbcEncrypt(const TripleDesKey &key, const std::vector<uint8_t> &plain)
{
    if (plain.empty()) {
        return {}; // nothing to ask of CNG, and no output buffer to hand it
    }
    if (uint64_t{plain.size()} > std::numeric_limits<ULONG>::max()) {
        throw CryptoError("CNG: text of " + std::to_string(plain.size()) + " bytes is too long");
    }
    const KeyHandle keyHandle(key);
    // CNG writes the chaining value back into the vector, so each call starts from a fresh one.
    UCHAR zeroVector[8] = {};
    std::vector<uint8_t> encrypted(plain.size());
    ULONG written = 0;
    // CNG only reads its input; the parameter is not declared const.
    if (const NTSTATUS status = BCryptEncrypt(keyHandle.Get(), const_cast<PUCHAR>(plain.data()),
                                              static_cast<ULONG>(plain.size()), nullptr, zeroVector,
                                              sizeof zeroVector, encrypted.data(),
                                              static_cast<ULONG>(encrypted.size()), &written, 0);
        !BCRYPT_SUCCESS(status)) {
        Fail("encrypting", status);
    }
    if (written != plain.size()) {
        throw CryptoError("CNG: encryption gave " + std::to_string(written) + " bytes for " +
                          std::to_string(plain.size()));
    }
    return encrypted;
}

} // namespace tolvexsim
