// The DUKPT state of one simulated device, in any of the forms the reader offers: the initial
// key loaded into it, the key serial number of its last transaction, and the key each new
// transaction encrypts card data under.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvexsim {

using Bytes = std::vector<uint8_t>;

// Which DUKPT keys the reader encrypts card data under, in the order of the reader's facts
// (TOLVEX_DUKPT_FORMS in reader/TolvexReaderFacts.h), which name them.
enum class DukptForm
{
    TdesDataKey,     // the data variant made one-way (what host libraries call the data key)
    TdesDataVariant, // the transaction key XOR the data variant mask
    TdesPinVariant,  // the transaction key XOR the PIN variant mask, as many older readers do
    Aes128,          // AES DUKPT, the working key for data encryption
    Aes256,
};

std::string_view NameOf(DukptForm form);
// The form of that name, in any case.
std::optional<DukptForm> DukptFormNamed(std::string_view name);
// Every form's name, separated by "|", for telling a user what there is.
std::string DukptFormNames();

// The sizes of the form's keys (base derivation and initial key alike) and key serial numbers.
size_t KeyBytesOf(DukptForm form);
size_t KsnBytesOf(DukptForm form);
// Whether the keys and key serial numbers of both forms have the same sizes and so can be kept
// when the reader moves from one to the other.
bool SameKeyShape(DukptForm a, DukptForm b);

// Whether a device of `form` may hold `ksn`: its length, a counter with not too many one bits,
// and a usable counter left after it.
bool IsLoadableKsn(DukptForm form, const Bytes &ksn);

class DukptDevice
{
public:
    // `initialKey` and `ksn` must have the form's sizes and `ksn` a usable counter (a used-up one
    // is a device's state after its last swipe): nullopt otherwise.
    static std::optional<DukptDevice> Load(DukptForm form, const Bytes &initialKey, const Bytes &ksn);
    // The initial key that a key-injection facility derives from the base derivation key for the
    // device whose key serial number is `ksn`. The sizes must suit the form. Throws CryptoError.
    static Bytes InitialKeyFor(DukptForm form, const Bytes &baseDerivationKey, const Bytes &ksn);

    struct Transaction
    {
        DukptForm form;
        Bytes ksn;
        Bytes key;
        // `plain` zero-padded to whole blocks of the form's cipher, encrypted in CBC mode from a
        // zero starting vector under the transaction's key. Throws CryptoError.
        Bytes Encrypt(const std::string &plain) const;
    };
    // Advances the counter and derives the new transaction's key; nullopt, leaving the device as
    // it is, once the counter is used up. Throws CryptoError, leaving the device as it is.
    std::optional<Transaction> NextTransaction();

    // The same initial key and key serial number under another form of the same key shape.
    DukptDevice InForm(DukptForm form) const;

    DukptForm Form() const { return form_; }
    const Bytes &InitialKey() const { return initialKey_; }
    const Bytes &Ksn() const { return ksn_; }
    bool UsedUp() const;

private:
    DukptDevice(DukptForm form, Bytes initialKey, Bytes ksn);

    DukptForm form_;
    Bytes initialKey_;
    Bytes ksn_;
};

} // namespace tolvexsim
