// Triple DES and AES from Windows' CNG.
#include "Aes.h"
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

// One block cipher in CBC mode. Each provider is opened once per process and shared by every
// thread, as CNG allows; the key is the only per-call object.
class CbcProvider
{
public:
    explicit CbcProvider(LPCWSTR algorithm)
    {
        if (const NTSTATUS status = BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0);
            !BCRYPT_SUCCESS(status)) {
            Fail("opening the cipher", status);
        }
        // CBC is CNG's default, but said explicitly it cannot change under us.
        static const wchar_t cbc[] = BCRYPT_CHAIN_MODE_CBC;
        if (const NTSTATUS status =
                BCryptSetProperty(handle_, BCRYPT_CHAINING_MODE,
                                  reinterpret_cast<PUCHAR>(const_cast<wchar_t *>(cbc)), sizeof cbc, 0);
            !BCRYPT_SUCCESS(status)) {
            BCryptCloseAlgorithmProvider(handle_, 0);
            Fail("choosing CBC mode", status);
        }
    }
    ~CbcProvider() { BCryptCloseAlgorithmProvider(handle_, 0); }
    CbcProvider(const CbcProvider &) = delete;
    CbcProvider &operator=(const CbcProvider &) = delete;

    BCRYPT_ALG_HANDLE Handle() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

BCRYPT_ALG_HANDLE TripleDesProvider()
{
    static const CbcProvider provider(BCRYPT_3DES_ALGORITHM);
    return provider.Handle();
}

BCRYPT_ALG_HANDLE AesProvider()
{
    static const CbcProvider provider(BCRYPT_AES_ALGORITHM);
    return provider.Handle();
}

class KeyHandle
{
public:
    KeyHandle(BCRYPT_ALG_HANDLE provider, const std::vector<uint8_t> &key)
    {
        // CNG only reads the key; the parameter is not declared const.
        if (const NTSTATUS status =
                BCryptGenerateSymmetricKey(provider, &handle_, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                           static_cast<ULONG>(key.size()), 0);
            !BCRYPT_SUCCESS(status)) {
            Fail("making a key", status);
        }
    }
    ~KeyHandle() { BCryptDestroyKey(handle_); }
    KeyHandle(const KeyHandle &) = delete;
    KeyHandle &operator=(const KeyHandle &) = delete;

    BCRYPT_KEY_HANDLE Get() const { return handle_; }

private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// `plain` encrypted from a zero starting vector of `blockBytes`, as the provider's cipher does.
std::vector<uint8_t> CbcEncrypt(BCRYPT_ALG_HANDLE provider, const std::vector<uint8_t> &key, ULONG blockBytes,
                                const std::vector<uint8_t> &plain)
{
    if (plain.empty()) {
        return {}; // nothing to ask of CNG, and no output buffer to hand it
    }
    if (uint64_t{plain.size()} > std::numeric_limits<ULONG>::max()) {
        throw CryptoError("CNG: text of " + std::to_string(plain.size()) + " bytes is too long");
    }
    const KeyHandle keyHandle(provider, key);
    // CNG writes the chaining value back into the vector, so each call starts from a fresh one.
    UCHAR zeroVector[kAesBlockBytes] = {};
    std::vector<uint8_t> encrypted(plain.size());
    ULONG written = 0;
    // CNG only reads its input; the parameter is not declared const.
    if (const NTSTATUS status = BCryptEncrypt(
            keyHandle.Get(), const_cast<PUCHAR>(plain.data()), static_cast<ULONG>(plain.size()), nullptr,
            zeroVector, blockBytes, encrypted.data(), static_cast<ULONG>(encrypted.size()), &written, 0);
        !BCRYPT_SUCCESS(status)) {
        Fail("encrypting", status);
    }
    if (written != plain.size()) {
        throw CryptoError("CNG: encryption gave " + std::to_string(written) + " bytes for " +
                          std::to_string(plain.size()));
    }
    return encrypted;
}

} // namespace

std::vector<uint8_t> TripleDesCbcEncrypt(const TripleDesKey &key, const std::vector<uint8_t> &plain)
{
    // Two-key triple DES is three-key triple DES whose third key is the first.
    std::vector<uint8_t> threeKeys(key.begin(), key.end());
    threeKeys.insert(threeKeys.end(), key.begin(), key.begin() + 8);
    return CbcEncrypt(TripleDesProvider(), threeKeys, 8, plain);
}

std::vector<uint8_t> AesCbcEncrypt(const std::vector<uint8_t> &key, const std::vector<uint8_t> &plain)
{
    if (key.size() != 16 && key.size() != 32) {
        throw CryptoError("CNG: an AES key of " + std::to_string(key.size()) + " bytes");
    }
    return CbcEncrypt(AesProvider(), key, kAesBlockBytes, plain);
}

} // namespace tolvexsim
