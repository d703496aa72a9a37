/*
 * Derives the triple DES keys of DUKPT from a base derivation key and a key serial number. A base
 * key gives the device's initial key, that key goes through one one-way step for each one bit of
 * the transaction counter, and the result is turned into the variant that card data is encrypted
 * under. The functions keep no state and pass arrays by value. The derivations do not check the
 * counter, so a caller picks one with the usable-counter functions first.
 */
#include "Dukpt.h"

#include "TripleDes.h"

#include <bitset>

namespace tolvexsim {

namespace {

// Used twice: for the right half of the initial key and for the left half of the key made by each
// one-way step.
constexpr DoubleLengthKey kKeyVariantMask = {0xC0, 0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00, 0x00,
                                             0xC0, 0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00, 0x00};
constexpr DoubleLengthKey kDataVariantMask = {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00};
constexpr DoubleLengthKey kPinVariantMask = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF,
                                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};

template <size_t N>
std::array<uint8_t, N> Xor(std::array<uint8_t, N> bytes, const std::array<uint8_t, N> &mask)
{
    for (size_t i = 0; i < N; ++i) {
        bytes[i] ^= mask[i];
    }
    return bytes;
}

// `from` + 8 must not pass the end of `bytes`, as nothing is checked here: a 10-byte serial number
// allows 0 to 2, a key 0 to 8.
template <typename Bytes> DesBlock Slice8(const Bytes &bytes, size_t from)
{
    DesBlock slice{};
    std::copy(bytes.begin() + from, bytes.begin() + from + 8, slice.begin());
    return slice;
}

DoubleLengthKey Join(const DesBlock &left, const DesBlock &right)
{
    DoubleLengthKey key{};
    std::copy(left.begin(), left.end(), key.begin());
    std::copy(right.begin(), right.end(), key.begin() + 8);
    return key;
}

// The first byte is the most significant, so the counter at the end of a serial number lands in
// the lowest bits, where a counter bit can be ORed in directly.
uint64_t ToNumber(const DesBlock &bytes)
{
    uint64_t number = 0;
    for (const uint8_t byte : bytes) {
        number = number << 8 | byte;
    }
    return number;
}

DesBlock ToBlock(uint64_t number)
{
    DesBlock block{};
    for (size_t i = block.size(); i-- > 0; number >>= 8) {
        block[i] = static_cast<uint8_t>(number);
    }
    return block;
}

DesBlock EncryptHalf(const DoubleLengthKey &key, const DesBlock &block)
{
    return Slice8(TripleDesCbcEncrypt(key, std::vector<uint8_t>(block.begin(), block.end())), 0);
}

// One half of the one-way step: the register, whitened with the key's right half, through DES
// under its left half.
DesBlock OneWayHalf(const DoubleLengthKey &key, const DesBlock &keyRegister)
{
    const DesBlock right = Slice8(key, 8);
    return Xor(DesEncryptBlock(Slice8(key, 0), Xor(keyRegister, right)), right);
}

// The non-reversible step from one key of the device to the next.
DoubleLengthKey NextKey(const DoubleLengthKey &key, const DesBlock &keyRegister)
{
    // The masked key gives the left half and the key as it stands the right half, both from the
    // same register.
    return Join(OneWayHalf(Xor(key, kKeyVariantMask), keyRegister), OneWayHalf(key, keyRegister));
}

} // namespace

uint32_t KsnCounter(const KeySerialNumber &ksn)
{
    // Byte 7 is shared: its low five bits belong to the counter and its top three to the device.
    // Bytes E0 00 03 give 0xE00003, masked to 3.
    return (uint32_t{ksn[7]} << 16 | uint32_t{ksn[8]} << 8 | ksn[9]) & kKsnCounterBits;
}

KeySerialNumber WithKsnCounter(KeySerialNumber ksn, uint32_t counter)
{
    // The device's three bits of byte 7 must survive: with 0xE5 there, 0xE00000 is kept, and
    // counter 3 then makes the last bytes E0 00 03.
    const uint32_t kept = (uint32_t{ksn[7]} << 16) & ~kKsnCounterBits;
    const uint32_t lowBytes = kept | (counter & kKsnCounterBits);
    ksn[7] = static_cast<uint8_t>(lowBytes >> 16);
    ksn[8] = static_cast<uint8_t>(lowBytes >> 8);
    ksn[9] = static_cast<uint8_t>(lowBytes);
    return ksn;
}

bool IsUsableCounter(uint32_t counter, const CounterRule &rule)
{
    return counter <= rule.largest &&
           std::bitset<32>(counter).count() <= static_cast<size_t>(rule.mostOneBits);
}

std::optional<uint32_t> NextUsableCounter(uint32_t counter, const CounterRule &rule)
{
    // Wide enough that stepping past the largest 32-bit counter cannot wrap round.
    const uint64_t largest = rule.largest;
    if (counter >= largest) {
        return std::nullopt;
    }
    // Every value from an unusable one up to its next multiple of its lowest one bit keeps all of
    // its ones, so that whole stretch is skipped at once.
    uint64_t next = uint64_t{counter} + 1;
    // Adding the lowest one bit never raises the number of ones. With ten allowed, 0x7FE is
    // followed by 0x7FF, which has eleven, so adding 1 gives 0x800, which is usable.
    while (next <= largest && !IsUsableCounter(static_cast<uint32_t>(next), rule)) {
        next += next & (~next + 1);
    }
    return next <= largest ? std::optional<uint32_t>(static_cast<uint32_t>(next)) : std::nullopt;
}

bool IsUsableKsnCounter(uint32_t counter)
{
    return IsUsableCounter(counter, kTripleDesCounterRule);
}

std::optional<uint32_t> NextKsnCounter(uint32_t counter)
{
    return NextUsableCounter(counter, kTripleDesCounterRule);
}

DoubleLengthKey DeriveInitialKey(const DoubleLengthKey &baseDerivationKey, const KeySerialNumber &ksn)
{
    // Byte 7 is among these eight bytes, so without clearing the counter the initial key would
    // change as the device counts.
    const DesBlock deviceId = Slice8(WithKsnCounter(ksn, 0), 0);
    return Join(EncryptHalf(baseDerivationKey, deviceId),
                EncryptHalf(Xor(baseDerivationKey, kKeyVariantMask), deviceId));
}

DoubleLengthKey DeriveTransactionKey(const DoubleLengthKey &initialKey, const KeySerialNumber &ksn)
{
    const uint32_t counter = KsnCounter(ksn);
    // Bytes 2 to 9 with an empty counter; the loop puts the counter's one bits back from the
    // highest down.
    uint64_t keyRegister = ToNumber(Slice8(WithKsnCounter(ksn, 0), 2));
    DoubleLengthKey key = initialKey;
    // Starts at 0x100000, the top counter bit. Counter 5 takes two steps, with 4 and then 5 in the
    // register's counter bits; counter 0 returns the initial key itself.
    for (uint32_t bit = (kKsnCounterBits + 1) >> 1; bit != 0; bit >>= 1) {
        if (counter & bit) {
            keyRegister |= bit;
            key = NextKey(key, ToBlock(keyRegister));
        }
    }
    return key;
}

DoubleLengthKey DataEncryptionVariant(const DoubleLengthKey &transactionKey)
{
    return Xor(transactionKey, kDataVariantMask);
}

DoubleLengthKey DataEncryptionKey(const DoubleLengthKey &transactionKey)
{
    const DoubleLengthKey variant = DataEncryptionVariant(transactionKey);
    // Each half is encrypted by its own call from a zero vector. One call over all 16 bytes would
    // chain the left half into the right and give another key.
    return Join(EncryptHalf(variant, Slice8(variant, 0)), EncryptHalf(variant, Slice8(variant, 8)));
}

DoubleLengthKey PinEncryptionVariant(const DoubleLengthKey &transactionKey)
{
    return Xor(transactionKey, kPinVariantMask);
}

std::vector<uint8_t> EncryptCardData(const DoubleLengthKey &key, const std::string &plain)
{
    std::vector<uint8_t> padded(plain.begin(), plain.end());
    // Rounds up to whole blocks: 13 bytes become 16, while 16 and 0 stay as they are. The original
    // length is not recorded.
    padded.resize((plain.size() + 7) / 8 * 8, 0);
    return TripleDesCbcEncrypt(key, padded);
}

} // namespace tolvexsim
