// The simulated reader's key management against published and independently computed values, on
// the platform's ciphers: libcrypto natively, CNG when built for Windows and run under Wine. A
// standalone program so that the same checks run on every build; prints each failed check with
// its case, what was expected and what came, and exits non-zero.
//
// Sources of the published values:
// - TDES DUKPT: the test key and key serial numbers of ANSI X9.24-1's examples; the data key of
//   FFFF9876543210E00001 and 629949012C0000000003 and the PIN variant of FFFF9876543210E00001 as
//   two independent host implementations give them.
// - AES DUKPT: the AES-128 and AES-256 test vectors of the supplement to ANSI X9.24-3-2017
//   (base derivation key FEDCBA9876543210F1F1F1F1F1F1F1F1..., initial key ID 1234567890123456).
// - AES: the example block of FIPS-197, appendix C.1.
#include "Dukpt.h"
#include "Aes.h"
#include "AesDukpt.h"
#include "Check.h"
#include "DukptDevice.h"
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

template <typename ByteRange> std::string Hex(const ByteRange &bytes)
{
    std::string hex;
    for (const uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        hex += pair;
    }
    return hex;
}

std::vector<uint8_t> HexBytes(const std::string &hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

template <typename Array> Array FromHex(const std::string &hex)
{
    const std::vector<uint8_t> bytes = HexBytes(hex);
    Array array{};
    if (bytes.size() != array.size()) {
        std::printf("bad fixture: %s\n", hex.c_str());
        std::exit(2);
    }
    std::copy(bytes.begin(), bytes.end(), array.begin());
    return array;
}

DoubleLengthKey Key(const std::string &hex)
{
    return FromHex<DoubleLengthKey>(hex);
}
KeySerialNumber Ksn(const std::string &hex)
{
    return FromHex<KeySerialNumber>(hex);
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
         "546F6C76657820636172642064617461"
         "2C20323420627974",
         "E8EA7ADC5E0366147648EF571C9776DD944729F7BBB1447D"},
        {"no blocks", "0123456789ABCDEFFEDCBA9876543210", "", ""},
    };
    for (const Case &c : tripleDes) {
        const CheckCase row(c.what);
        CHECK_TEXT(c.encrypted, Hex(TripleDesCbcEncrypt(Key(c.key), HexBytes(c.plain))));
    }
    const DesBlock singleDes =
        DesEncryptBlock(FromHex<DesKey>("133457799BBCDFF1"), FromHex<DesBlock>("0123456789ABCDEF"));
    CHECK_TEXT("85E813540F0AB405", Hex(singleDes));

    std::string partialBlock = "no error";
    try {
        TripleDesCbcEncrypt(Key(kTestBdk), HexBytes("00112233445566778899"));
    } catch (const CryptoError &) {
        partialBlock = "CryptoError";
    }
    CHECK_TEXT("CryptoError", partialBlock);

    // FIPS-197 C.1 and C.3: the AES-128 and AES-256 examples.
    const Bytes aes128Block = AesCbcEncrypt(HexBytes("2B7E151628AED2A6ABF7158809CF4F3C"),
                                            HexBytes("6BC1BEE22E409F96E93D7E117393172A"));
    CHECK_TEXT("3AD77BB40D7A3660A89ECAF32466EF97", Hex(aes128Block));
    const Bytes aes256Block =
        AesCbcEncrypt(HexBytes("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"),
                      HexBytes("00112233445566778899AABBCCDDEEFF"));
    CHECK_TEXT("8EA2B7CA516745BFEAFC49904B496089", Hex(aes256Block));
    for (const char *key : {"000102030405060708090A0B0C0D0E0F1011121314151617", "00"}) {
        const CheckCase row("an AES key of " + std::to_string(HexBytes(key).size()) + " bytes");
        std::string refused = "no error";
        try {
            AesCbcEncrypt(HexBytes(key), HexBytes("00112233445566778899AABBCCDDEEFF"));
        } catch (const CryptoError &) {
            refused = "CryptoError";
        }
        CHECK_TEXT("CryptoError", refused);
    }
}

void KeyDerivation()
{
    const DoubleLengthKey initialKey = DeriveInitialKey(Key(kTestBdk), Ksn("FFFF9876543210E00007"));
    // Whatever the counter, the initial key is the same.
    CHECK_TEXT(kTestInitialKey, Hex(initialKey));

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
        const CheckCase row(std::string("transaction key of ") + c.ksn);
        CHECK_TEXT(c.transactionKey, Hex(DeriveTransactionKey(initialKey, Ksn(c.ksn))));
    }
    struct FormCase
    {
        const char *what, *ksn, *key;
        DoubleLengthKey (*fromTransactionKey)(const DoubleLengthKey &);
    };
    const FormCase forms[] = {
        {"data variant", "FFFF9876543210E00001", "042666B4917BCFA368DE9628D0C67BC9", DataEncryptionVariant},
        {"data key", "FFFF9876543210E00001", "448D3F076D8304036A55A3D7E0055A78", DataEncryptionKey},
        {"data key", "629949012C0000000003", "F739AEF595D3877F731782D28BB6AC4F", DataEncryptionKey},
        {"PIN variant", "FFFF9876543210E00001", "042666B49184CF5C68DE9628D0397B36", PinEncryptionVariant},
    };
    for (const FormCase &c : forms) {
        const CheckCase row(std::string(c.what) + " of " + c.ksn);
        const DoubleLengthKey transactionKey =
            DeriveTransactionKey(DeriveInitialKey(Key(kTestBdk), Ksn(c.ksn)), Ksn(c.ksn));
        CHECK_TEXT(c.key, Hex(c.fromTransactionKey(transactionKey)));
    }
}

using AesKsn = AesKeySerialNumber;

void AesKeyDerivation()
{
    const AesKey bdk128 = HexBytes("FEDCBA9876543210F1F1F1F1F1F1F1F1");
    const AesKey bdk256 = HexBytes("FEDCBA9876543210F1F1F1F1F1F1F1F1FEDCBA9876543210F1F1F1F1F1F1F1F1");
    const AesKsn first = FromHex<AesKsn>("123456789012345600000000");
    CHECK_TEXT("1273671EA26AC29AFA4D1084127652A1", Hex(DeriveAesInitialKey(bdk128, first)));
    // Whatever the counter, the initial key is the same.
    const AesKey initialKey256 = DeriveAesInitialKey(bdk256, FromHex<AesKsn>("123456789012345600000007"));
    CHECK_TEXT("CE9CE0C101D1138F97FB6CAD4DF045A7083D4EAE2D35A31789D01CCF0949550F", Hex(initialKey256));

    struct Case
    {
        const char *bdk, *ksn, *derivationKey, *dataEncryptionKey;
    };
    const Case cases[] = {
        {"FEDCBA9876543210F1F1F1F1F1F1F1F1", "123456789012345600000001", "4F21B565BAD9835E112B6465635EAE44",
         "A35C412EFD41FDB98B69797C02DCD08F"},
        {"FEDCBA9876543210F1F1F1F1F1F1F1F1", "123456789012345600000002", "2F34D68DE10F68D38091A73B9E7C437C",
         "D639514AA33AC43AD9229E433D6D4E5B"},
        // Not in the supplement's tables: computed apart from this code, with a script of the
        // standard's derivation over the openssl command line's AES.
        {"FEDCBA9876543210F1F1F1F1F1F1F1F1FEDCBA9876543210F1F1F1F1F1F1F1F1", "123456789012345600000001",
         "54AC2B32B145EA4A554CB8BC44B17467063A799856B1CCC2A138D36E8DBF78B3",
         "71EB36C9A6B7F801D1D1700C29741FC5A5C4E9B45D742DA7AF6992B8AA29AF58"},
    };
    for (const Case &c : cases) {
        const CheckCase row(std::to_string(HexBytes(c.bdk).size() * 8) + "-bit key, KSN " + c.ksn);
        const AesKsn ksn = FromHex<AesKsn>(c.ksn);
        const AesKey derivationKey = DeriveAesDerivationKey(DeriveAesInitialKey(HexBytes(c.bdk), ksn), ksn);
        CHECK_TEXT(c.derivationKey, Hex(derivationKey));
        CHECK_TEXT(c.dataEncryptionKey, Hex(DeriveAesDataEncryptionKey(derivationKey, ksn)));
    }
    const AesKsn third = FromHex<AesKsn>("123456789012345600000003");
    CHECK_TEXT("031504E530365CF81264238540518318",
               Hex(DeriveAesDerivationKey(DeriveAesInitialKey(bdk128, third), third)));
    // The supplement's data, zero-padded to 32 bytes.
    CHECK_TEXT("E5AFA5B408A3310E3D779C8A9A2AE29448BD5B4232582090DB703AF647205A79",
               Hex(EncryptCardDataAes(HexBytes("A35C412EFD41FDB98B69797C02DCD08F"), "4012345678909D987")));
}

void CardDataEncryption()
{
    // From openssl enc -des-ede-cbc, as above, over the text and six zero bytes.
    const DoubleLengthKey dataKey = Key("042666B4917BCFA368DE9628D0C67BC9");
    CHECK_TEXT("BBA69A5DA6A1D2B877F009ED0459F6E09628A20AFF494743CC86AAC80CF534AE",
               Hex(EncryptCardData(dataKey, ";4111111111111111=3012101?")));
    CHECK_TEXT("", Hex(EncryptCardData(dataKey, "")));
}

void Counter()
{
    // The counter is the key serial number's last 21 bits.
    CHECK_TEXT("1FF800", CounterText(KsnCounter(Ksn("FFFF9876543210FFF800"))));
    CHECK_TEXT("FFFF9876543210FFF800", Hex(WithKsnCounter(Ksn(kTestKsn), 0x1FF800)));
    CHECK_TEXT("FFFF9876543210E00005", Hex(WithKsnCounter(Ksn("FFFF9876543210FFF800"), 5)));

    struct Case
    {
        uint32_t counter;
        bool usable;
        const char *next;
    };
    const auto usability = [](bool usable) { return usable ? "usable" : "unusable"; };
    const Case cases[] = {
        {0x000000, true, "000001"}, {0x0003FE, true, "0003FF"},  // nine ones: plus one
        {0x0003FF, true, "000400"},                              // ten ones: the carry skips 0x400 values
        {0x0FFC00, true, "100000"}, {0x0007FF, false, "000800"}, // eleven ones: the next usable value above
        {0x1FF400, true, "1FF800"}, {0x1FF800, true, "none"},    // the last usable value
        {0x1FFC00, false, "none"},  {0x1FFFFF, false, "none"},
        {0x200000, false, "none"}, // beyond the 21 bits
    };
    for (const Case &c : cases) {
        const CheckCase row("counter " + CounterText(c.counter));
        CHECK_TEXT(usability(c.usable), usability(IsUsableKsnCounter(c.counter)));
        CHECK_TEXT(c.next, CounterText(NextKsnCounter(c.counter)));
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
            const CheckCase row("device rule after counter " + CounterText(counter));
            CHECK_TEXT(CounterText(expected), CounterText(NextKsnCounter(counter)));
        }
    }
    CHECK_NUMBER(0, disagreements);

    // AES DUKPT: 32 counter bits, at most 16 of them ones.
    const Case aesCases[] = {
        {0x0000FFFE, true, "0000FFFF"},
        {0x0000FFFF, true, "00010000"},  // sixteen ones: the carry skips 0x10000 values
        {0x0001FFFF, false, "00020000"}, // seventeen ones
        {0xFFFF0000, true, "none"},      // the last usable value
        {0xFFFFFFFF, false, "none"},
    };
    for (const Case &c : aesCases) {
        char name[32];
        std::snprintf(name, sizeof name, "AES counter %08X", static_cast<unsigned>(c.counter));
        const CheckCase row(name);
        CHECK_TEXT(usability(c.usable), usability(IsUsableCounter(c.counter, kAesCounterRule)));
        std::string next = "none";
        if (const std::optional<uint32_t> counter = NextUsableCounter(c.counter, kAesCounterRule)) {
            char text[16];
            std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(*counter));
            next = text;
        }
        CHECK_TEXT(c.next, next);
    }
}

std::string KsnOf(const std::optional<DukptDevice::Transaction> &transaction)
{
    return transaction ? Hex(transaction->ksn) : "none";
}

void Device()
{
    // The first transaction of each form under its public test key: the key the form encrypts
    // under, as published, and the form's padding.
    struct Case
    {
        DukptForm form;
        const char *bdk, *ksn, *firstKsn, *key, *encrypted;
    };
    const Case cases[] = {
        {DukptForm::TdesDataVariant, kTestBdk.c_str(), kTestKsn.c_str(), "FFFF9876543210E00001",
         "042666B4917BCFA368DE9628D0C67BC9",
         "BBA69A5DA6A1D2B877F009ED0459F6E09628A20AFF494743CC86AAC80CF534AE"},
        {DukptForm::TdesDataKey, kTestBdk.c_str(), kTestKsn.c_str(), "FFFF9876543210E00001",
         "448D3F076D8304036A55A3D7E0055A78", nullptr},
        {DukptForm::TdesPinVariant, kTestBdk.c_str(), kTestKsn.c_str(), "FFFF9876543210E00001",
         "042666B49184CF5C68DE9628D0397B36", nullptr},
        {DukptForm::Aes128, "FEDCBA9876543210F1F1F1F1F1F1F1F1", "123456789012345600000000",
         "123456789012345600000001", "A35C412EFD41FDB98B69797C02DCD08F", nullptr},
        {DukptForm::Aes256, "FEDCBA9876543210F1F1F1F1F1F1F1F1FEDCBA9876543210F1F1F1F1F1F1F1F1",
         "123456789012345600000000", "123456789012345600000001",
         "71EB36C9A6B7F801D1D1700C29741FC5A5C4E9B45D742DA7AF6992B8AA29AF58", nullptr},
    };
    for (const Case &c : cases) {
        const CheckCase row(std::string(NameOf(c.form)));
        const tolvexsim::Bytes ksn = HexBytes(c.ksn);
        std::optional<DukptDevice> device =
            DukptDevice::Load(c.form, DukptDevice::InitialKeyFor(c.form, HexBytes(c.bdk), ksn), ksn);
        if (!CHECK(device.has_value())) {
            continue;
        }
        const std::optional<DukptDevice::Transaction> first = device->NextTransaction();
        CHECK_TEXT(c.firstKsn, KsnOf(first));
        CHECK_TEXT(c.key, first ? Hex(first->key) : "none");
        // The device remembers the key serial number of its last transaction.
        CHECK_TEXT(c.firstKsn, Hex(device->Ksn()));
        // One byte is padded to a block.
        const std::string paddedSize = first ? std::to_string(first->Encrypt("x").size()) : "none";
        CHECK_TEXT(KsnBytesOf(c.form) == 12 ? "16" : "8", paddedSize);
        if (first && c.encrypted) {
            CHECK_TEXT(c.encrypted, Hex(first->Encrypt(";4111111111111111=3012101?")));
        }
    }

    // What a device refuses to load: wrong sizes for the form, counters it could not hold.
    struct Refusal
    {
        DukptForm form;
        const char *initialKey, *ksn;
    };
    const Refusal refusals[] = {
        {DukptForm::TdesDataKey, "6AC292FAA1315B4D858AB3A3D7D5933A00", kTestKsn.c_str()},
        {DukptForm::TdesDataKey, kTestInitialKey.c_str(), "123456789012345600000000"},
        {DukptForm::Aes256, "1273671EA26AC29AFA4D1084127652A1", "123456789012345600000000"},
        {DukptForm::TdesDataKey, kTestInitialKey.c_str(), "FFFF9876543210E007FF"}, // eleven ones
        {DukptForm::Aes128, "1273671EA26AC29AFA4D1084127652A1", "12345678901234560001FFFF"},
    };
    for (const Refusal &r : refusals) {
        const CheckCase row(std::string(NameOf(r.form)) + " " + r.initialKey + " " + r.ksn);
        const bool loaded = DukptDevice::Load(r.form, HexBytes(r.initialKey), HexBytes(r.ksn)).has_value();
        CHECK_TEXT("refused", loaded ? "loaded" : "refused");
    }
    // A used-up counter loads (it is where a device stands after its last swipe), but no key
    // serial number a user gives may be one.
    const bool usedUpLoadable = IsLoadableKsn(DukptForm::TdesDataKey, HexBytes("FFFF9876543210FFF800"));
    CHECK(!usedUpLoadable);
    std::optional<DukptDevice> nearlyUsedUp = DukptDevice::Load(
        DukptForm::TdesDataKey, HexBytes(kTestInitialKey), HexBytes("FFFF9876543210FFF400"));
    // The last usable counter.
    CHECK_TEXT("FFFF9876543210FFF800", nearlyUsedUp ? KsnOf(nearlyUsedUp->NextTransaction()) : "not loaded");
    for (const char *attempt : {"first", "second"}) {
        if (!nearlyUsedUp) {
            break;
        }
        const CheckCase row(std::string(attempt) + " transaction after the last");
        CHECK_TEXT("none", KsnOf(nearlyUsedUp->NextTransaction()));
        // Once used up, the key serial number stays.
        CHECK_TEXT("FFFF9876543210FFF800", Hex(nearlyUsedUp->Ksn()));
    }
}

} // namespace

int main()
{
    const struct
    {
        const char *name;
        void (*run)();
    } cases[] = {
        {"platform cipher", PlatformCipher},
        {"key derivation", KeyDerivation},
        {"AES key derivation", AesKeyDerivation},
        {"card data encryption", CardDataEncryption},
        {"counter", Counter},
        {"device", Device},
    };
    for (const auto &testCase : cases) {
        const CheckCase named(testCase.name);
        try {
            testCase.run();
        } catch (const std::exception &error) {
            CheckFailed(__LINE__, std::string("unexpected exception: ") + error.what());
        }
    }
    return CheckSummary();
}
