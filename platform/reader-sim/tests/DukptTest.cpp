// The simulated reader's key management against published and independently computed values, on
// the platform's cipher: libcrypto natively, CNG when built for Windows and run under Wine. A
// standalone program so that the same checks run on every build; prints each failed check with
// what was expected and exits non-zero.
#include "Dukpt.h"
#include "TripleDes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

using namespace tolvexsim;

namespace {

int g_failures = 0;

void CheckEqual(const std::string &actual, const std::string &expected, const std::string &what, int line)
{
    if (actual != expected) {
        std::printf("FAILED line %d: %s\n  expected %s\n  actual   %s\n", line, what.c_str(),
                    expected.c_str(), actual.c_str());
        ++g_failures;
    }
}
#define CHECK_EQUAL(actual, expected, what) CheckEqual((actual), (expected), (what), __LINE__)

template <typename ByteRange>
std::string Hex(const ByteRange &bytes)
{
    std::string hex;
    for (const uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        hex += pair;
    }
    return hex;
}

std::vector<uint8_t> Bytes(const std::string &hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

template <typename Array>
Array FromHex(const std::string &hex)
{
    const std::vector<uint8_t> bytes = Bytes(hex);
    Array array{};
    if (bytes.size() != array.size()) {
        std::printf("bad fixture: %s\n", hex.c_str());
        std::exit(2);
    }
    std::copy(bytes.begin(), bytes.end(), array.begin());
    return array;
}

DoubleLengthKey Key(const std::string &hex) { return FromHex<DoubleLengthKey>(hex); }
KeySerialNumber Ksn(const std::string &hex) { return FromHex<KeySerialNumber>(hex); }

std::string KsnOf(const std::optional<DukptDevice::Transaction> &transaction)
{
    return transaction ? Hex(transaction->ksn) : "none";
}

std::string CounterText(std::optional<uint32_t> counter)
{
    char text[16] = "none";
    if (counter) {
        std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(*counter));
    }
    return text;
}

const std::string kTestBdk = "0123456789ABCDEFFEDCBA9876543210";
const std::string kTestKsn = "FFFF9876543210E00000";
const std::string kTestInitialKey = "6AC292FAA1315B4D858AB3A3D7D5933A";

void PlatformCipher()
{
    // Expected values computed outside this code with the openssl command line, e.g.
    //   printf ... | xxd -r -p | openssl enc -des-ede-cbc -K <key> -iv 0000000000000000 -nopad | xxd -p
    // the single DES row is also the textbook example of DES.
    struct Case
    {
        const char *what, *key, *plain, *encrypted;
    };
    const Case tripleDes[] = {
        {"three blocks, chained (\"Tolvex card data, 24 byt\")", "0123456789ABCDEFFEDCBA9876543210",
         "546F6C76657820636172642064617461" "2C20323420627974",
         "E8EA7ADC5E0366147648EF571C9776DD944729F7BBB1447D"},
        {"no blocks", "0123456789ABCDEFFEDCBA9876543210", "", ""},
    };
    for (const Case &c : tripleDes) {
        CHECK_EQUAL(Hex(TripleDesCbcEncrypt(Key(c.key), Bytes(c.plain))), c.encrypted, c.what);
    }
    const DesBlock des =
        DesEncryptBlock(FromHex<DesKey>("133457799BBCDFF1"), FromHex<DesBlock>("0123456789ABCDEF"));
    CHECK_EQUAL(Hex(des), "85E813540F0AB405", "single DES");

    std::string partialBlock = "no error";
    try {
        TripleDesCbcEncrypt(Key(kTestBdk), Bytes("00112233445566778899"));
    } catch (const CryptoError &) {
        partialBlock = "CryptoError";
    }
    CHECK_EQUAL(partialBlock, "CryptoError", "a partial block is refused");
}

void KeyDerivation()
{
    const DoubleLengthKey initialKey = DeriveInitialKey(Key(kTestBdk), Ksn("FFFF9876543210E00007"));
    CHECK_EQUAL(Hex(initialKey), kTestInitialKey, "initial key, whatever the counter");

    // The published transaction keys of the test key.
    struct Case
    {
        const char *ksn, *transactionKey;
    };
    const Case cases[] = {
        {"FFFF9876543210E00000", kTestInitialKey.c_str()},
        {"FFFF9876543210E00001", "042666B49184CFA368DE9628D0397BC9"},
        {"FFFF9876543210E00002", "C46551CEF9FD24B0AA9AD834130D3BC7"},
        {"FFFF9876543210E00003", "0DF3D9422ACA56E547676D07AD6BADFA"},
        {"FFFF9876543210E00004", "279C0F6AEED0BE652B2C733E1383AE91"},
        {"FFFF9876543210E00005", "5F8DC6D2C845C125508DDC048093B83F"},
    };
    for (const Case &c : cases) {
        CHECK_EQUAL(Hex(DeriveTransactionKey(initialKey, Ksn(c.ksn))), c.transactionKey,
                    std::string("transaction key of ") + c.ksn);
    }
    CHECK_EQUAL(Hex(DataEncryptionVariant(Key("042666B49184CFA368DE9628D0397BC9"))),
                "042666B4917BCFA368DE9628D0C67BC9", "data-encryption variant");
}

void CardDataEncryption()
{
    // From openssl enc -des-ede-cbc, as above, over the text and six zero bytes.
    const DoubleLengthKey dataKey = Key("042666B4917BCFA368DE9628D0C67BC9");
    CHECK_EQUAL(Hex(EncryptCardData(dataKey, ";4111111111111111=3012101?")),
                "BBA69A5DA6A1D2B877F009ED0459F6E09628A20AFF494743CC86AAC80CF534AE",
                "zero-padded to 32 bytes");
    CHECK_EQUAL(Hex(EncryptCardData(dataKey, "")), "", "no text, no bytes");
}

void Counter()
{
    CHECK_EQUAL(CounterText(KsnCounter(Ksn("FFFF9876543210FFF800"))), "1FF800", "counter read from 21 bits");
    CHECK_EQUAL(Hex(WithKsnCounter(Ksn(kTestKsn), 0x1FF800)), "FFFF9876543210FFF800", "counter written");
    CHECK_EQUAL(Hex(WithKsnCounter(Ksn("FFFF9876543210FFF800"), 5)), "FFFF9876543210E00005", "replaced");

    struct Case
    {
        uint32_t counter;
        bool usable;
        const char *next;
    };
    const Case cases[] = {
        {0x000000, true, "000001"},
        {0x0003FE, true, "0003FF"},  // nine ones: plus one
        {0x0003FF, true, "000400"},  // ten ones: the carry skips 0x400 values
        {0x0FFC00, true, "100000"},
        {0x0007FF, false, "000800"}, // eleven ones: the next usable value above
        {0x1FF400, true, "1FF800"},
        {0x1FF800, true, "none"},    // the last usable value
        {0x1FFC00, false, "none"},
        {0x1FFFFF, false, "none"},
        {0x200000, false, "none"},   // beyond the 21 bits
    };
    for (const Case &c : cases) {
        const std::string name = "counter " + CounterText(c.counter);
        const auto usability = [](bool usable) { return usable ? "usable" : "unusable"; };
        CHECK_EQUAL(usability(IsUsableKsnCounter(c.counter)), usability(c.usable), name);
        CHECK_EQUAL(CounterText(NextKsnCounter(c.counter)), c.next, "after " + name);
    }

    // A device steps by its own rule: fewer than ten ones, add one; else add the lowest one bit.
    // From every usable counter that rule and the next usable value must agree.
    int disagreements = 0;
    for (uint32_t counter = 0; counter <= kKsnCounterBits; ++counter) {
        if (!IsUsableKsnCounter(counter)) {
            continue;
        }
        const int ones = __builtin_popcount(counter);
        const uint32_t byDeviceRule = counter + (ones < 10 ? 1 : (counter & (~counter + 1)));
        const std::optional<uint32_t> expected =
            byDeviceRule <= kKsnCounterBits ? std::optional<uint32_t>(byDeviceRule) : std::nullopt;
        if (NextKsnCounter(counter) != expected && ++disagreements <= 3) {
            CHECK_EQUAL(CounterText(NextKsnCounter(counter)), CounterText(expected),
                        "device rule after " + CounterText(counter));
        }
    }
    CHECK_EQUAL(std::to_string(disagreements), "0", "counters where the device rule differs");
}

void Device()
{
    DukptDevice device(Key(kTestBdk), Ksn(kTestKsn));
    const std::optional<DukptDevice::Transaction> first = device.Encrypt(";4111111111111111=3012101?");
    CHECK_EQUAL(KsnOf(first), "FFFF9876543210E00001", "first transaction's KSN");
    CHECK_EQUAL(first ? Hex(first->encrypted) : "none",
                "BBA69A5DA6A1D2B877F009ED0459F6E09628A20AFF494743CC86AAC80CF534AE",
                "encrypted under the data variant of the E00001 key");
    CHECK_EQUAL(Hex(device.Ksn()), "FFFF9876543210E00001", "device remembers its KSN");

    DukptDevice nearlyUsedUp(Key(kTestBdk), Ksn("FFFF9876543210FFF400"));
    CHECK_EQUAL(KsnOf(nearlyUsedUp.Encrypt("x")), "FFFF9876543210FFF800", "last usable counter");
    for (const char *attempt : {"first", "second"}) {
        CHECK_EQUAL(KsnOf(nearlyUsedUp.Encrypt("x")), "none", std::string(attempt) + " after the last");
        CHECK_EQUAL(Hex(nearlyUsedUp.Ksn()), "FFFF9876543210FFF800", "KSN unchanged once used up");
    }
}

} // namespace

int main()
{
    try {
        PlatformCipher();
        KeyDerivation();
        CardDataEncryption();
        Counter();
        Device();
    } catch (const std::exception &error) {
        std::printf("FAILED: unexpected exception: %s\n", error.what());
        return 1;
    }
    if (g_failures != 0) {
        std::printf("%d checks failed\n", g_failures);
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
