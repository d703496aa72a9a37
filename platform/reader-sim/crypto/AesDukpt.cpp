#include "AesDukpt.h"

#include "Aes.h"

#include <algorithm>

namespace tolvexsim {

namespace {

// What a derived key is for, and for which algorithm, as the derivation data names them.
constexpr uint16_t kUsageDataEncryptionEncrypt = 0x3000;
constexpr uint16_t kUsageKeyDerivation = 0x8000;
constexpr uint16_t kUsageKeyDerivationInitialKey = 0x8001;
constexpr uint16_t kAlgorithmAes128 = 0x0002;
constexpr uint16_t kAlgorithmAes256 = 0x0004;
constexpr uint8_t kDerivationDataVersion = 0x01;

constexpr size_t kInitialKeyIdBytes = 8;
constexpr size_t kDerivationIdAt = 4;

using Block = std::array<uint8_t, kAesBlockBytes>;

void PutBigEndian(uint8_t *at, uint32_t value, size_t bytes)
{
    for (size_t i = bytes; i-- > 0; value >>= 8) {
        at[i] = static_cast<uint8_t>(value);
    }
}

// The block a key is derived from: version, block number, usage, the algorithm and length of the
// key being made, then eight bytes naming the device (and transaction).
Block DerivationData(uint16_t usage, size_t keyBytes, const uint8_t *eightBytes)
{
    Block data{};
    data[0] = kDerivationDataVersion;
    PutBigEndian(&data[2], usage, 2);
    PutBigEndian(&data[4], keyBytes == 16 ? kAlgorithmAes128 : kAlgorithmAes256, 2);
    PutBigEndian(&data[6], static_cast<uint32_t>(keyBytes * 8), 2);
    std::copy(eightBytes, eightBytes + 8, data.begin() + 8);
    return data;
}

// The derivation ID (the initial key ID's right half) and a counter: what names a transaction.
Block TransactionData(uint16_t usage, size_t keyBytes, const AesKeySerialNumber &ksn, uint32_t counter)
{
    uint8_t eightBytes[8];
    std::copy(ksn.begin() + kDerivationIdAt, ksn.begin() + kInitialKeyIdBytes, eightBytes);
    PutBigEndian(eightBytes + 4, counter, 4);
    return DerivationData(usage, keyBytes, eightBytes);
}

// A key of `keyBytes` made of as many blocks as it needs, each the derivation data with its
// block number, encrypted under `key`.
AesKey DeriveKey(const AesKey &key, Block data, size_t keyBytes)
{
    AesKey derived;
    for (uint8_t blockNumber = 1; derived.size() < keyBytes; ++blockNumber) {
        data[1] = blockNumber;
        const std::vector<uint8_t> block = AesCbcEncrypt(key, std::vector<uint8_t>(data.begin(), data.end()));
        derived.insert(derived.end(), block.begin(), block.end());
    }
    derived.resize(keyBytes);
    return derived;
}

} // namespace

uint32_t AesKsnCounter(const AesKeySerialNumber &ksn)
{
    uint32_t counter = 0;
    for (size_t i = kInitialKeyIdBytes; i < ksn.size(); ++i) {
        counter = counter << 8 | ksn[i];
    }
    return counter;
}

AesKeySerialNumber WithAesKsnCounter(AesKeySerialNumber ksn, uint32_t counter)
{
    PutBigEndian(&ksn[kInitialKeyIdBytes], counter, 4);
    return ksn;
}

AesKey DeriveAesInitialKey(const AesKey &baseDerivationKey, const AesKeySerialNumber &ksn)
{
    return DeriveKey(baseDerivationKey,
                     DerivationData(kUsageKeyDerivationInitialKey, baseDerivationKey.size(), ksn.data()),
                     baseDerivationKey.size());
}

AesKey DeriveAesDerivationKey(const AesKey &initialKey, const AesKeySerialNumber &ksn)
{
    // One derivation per counter bit that is set, from the highest down, each naming the
    // counter bits visited so far.
    const uint32_t counter = AesKsnCounter(ksn);
    uint32_t visited = 0;
    AesKey key = initialKey;
    for (uint32_t bit = 0x80000000; bit != 0; bit >>= 1) {
        if (counter & bit) {
            visited |= bit;
            key = DeriveKey(key, TransactionData(kUsageKeyDerivation, key.size(), ksn, visited), key.size());
        }
    }
    return key;
}

AesKey DeriveAesDataEncryptionKey(const AesKey &derivationKey, const AesKeySerialNumber &ksn)
{
    return DeriveKey(
        derivationKey,
        TransactionData(kUsageDataEncryptionEncrypt, derivationKey.size(), ksn, AesKsnCounter(ksn)),
        derivationKey.size());
}

std::vector<uint8_t> EncryptCardDataAes(const AesKey &key, const std::string &plain)
{
    std::vector<uint8_t> padded(plain.begin(), plain.end());
    padded.resize((plain.size() + kAesBlockBytes - 1) / kAesBlockBytes * kAesBlockBytes, 0);
    return AesCbcEncrypt(key, padded);
}

} // namespace tolvexsim
