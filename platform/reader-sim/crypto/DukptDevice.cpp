#include "DukptDevice.h"

#include "AesDukpt.h"
#include "Dukpt.h"
#include "TextHelpers.h"
#include "TolvexReaderFacts.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace tolvexsim {

namespace {

// The reader's names of the forms, as its facts state them, in the order of DukptForm.
#define TOLVEX_FORM_NAME(constant, name) name,
constexpr std::string_view kFormNames[] = {TOLVEX_DUKPT_FORMS(TOLVEX_FORM_NAME)};
#undef TOLVEX_FORM_NAME
static_assert(std::size(kFormNames) == static_cast<size_t>(DukptForm::Aes256) + 1,
              "a name of the reader's facts for every form");

bool IsAes(DukptForm form)
{
    return form == DukptForm::Aes128 || form == DukptForm::Aes256;
}

// A short input is filled up with zeros and a long one is cut, without an error, so callers must
// have checked the size.
template <class Array> Array ToArray(const Bytes &bytes)
{
    Array array{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), array.size()), array.begin());
    return array;
}

template <class Array> Bytes ToBytes(const Array &array)
{
    return Bytes(array.begin(), array.end());
}

uint32_t CounterOf(DukptForm form, const Bytes &ksn)
{
    return IsAes(form) ? AesKsnCounter(ToArray<AesKeySerialNumber>(ksn))
                       : KsnCounter(ToArray<KeySerialNumber>(ksn));
}

Bytes WithCounter(DukptForm form, const Bytes &ksn, uint32_t counter)
{
    return IsAes(form) ? ToBytes(WithAesKsnCounter(ToArray<AesKeySerialNumber>(ksn), counter))
                       : ToBytes(WithKsnCounter(ToArray<KeySerialNumber>(ksn), counter));
}

const CounterRule &CounterRuleOf(DukptForm form)
{
    return IsAes(form) ? kAesCounterRule : kTripleDesCounterRule;
}

// The key that the transaction `ksn` of a device holding `initialKey` encrypts data under.
Bytes TransactionKey(DukptForm form, const Bytes &initialKey, const Bytes &ksn)
{
    if (IsAes(form)) {
        // The serial number is needed twice, for the derivation key and again for the working key
        // made from it.
        const AesKeySerialNumber aesKsn = ToArray<AesKeySerialNumber>(ksn);
        return DeriveAesDataEncryptionKey(DeriveAesDerivationKey(initialKey, aesKsn), aesKsn);
    }
    const DoubleLengthKey transactionKey =
        DeriveTransactionKey(ToArray<DoubleLengthKey>(initialKey), ToArray<KeySerialNumber>(ksn));
    switch (form) {
    case DukptForm::TdesDataVariant:
        return ToBytes(DataEncryptionVariant(transactionKey));
    case DukptForm::TdesPinVariant:
        return ToBytes(PinEncryptionVariant(transactionKey));
    // Stands for TdesDataKey, as the AES forms have already returned. A new triple DES form
    // without a case of its own would also end up here.
    default:
        return ToBytes(DataEncryptionKey(transactionKey));
    }
}

} // namespace

std::string_view NameOf(DukptForm form)
{
    const auto index = static_cast<size_t>(form);
    return index < std::size(kFormNames) ? kFormNames[index] : "?";
}

std::optional<DukptForm> DukptFormNamed(std::string_view name)
{
    for (size_t i = 0; i < std::size(kFormNames); ++i) {
        if (tolvex::EqualsIgnoringCase(kFormNames[i], name))
            return static_cast<DukptForm>(i);
    }
    return std::nullopt;
}

std::string DukptFormNames()
{
    std::string names;
    for (const std::string_view name : kFormNames)
        names += (names.empty() ? "" : "|") + std::string(name);
    return names;
}

size_t KeyBytesOf(DukptForm form)
{
    return form == DukptForm::Aes256 ? 32 : 16;
}

size_t KsnBytesOf(DukptForm form)
{
    return IsAes(form) ? 12 : 10;
}

bool SameKeyShape(DukptForm a, DukptForm b)
{
    // Both sizes matter: Aes128 shares the 16-byte key with the triple DES forms, but its serial
    // number has 12 bytes and not 10.
    return KeyBytesOf(a) == KeyBytesOf(b) && KsnBytesOf(a) == KsnBytesOf(b);
}

bool IsLoadableKsn(DukptForm form, const Bytes &ksn)
{
    if (ksn.size() != KsnBytesOf(form)) {
        return false;
    }
    const uint32_t counter = CounterOf(form, ksn);
    // Stricter than Load, which takes a device with no counter left. Triple DES counter 0x1FF800
    // is usable but the last one, so it is refused here.
    return IsUsableCounter(counter, CounterRuleOf(form)) &&
           NextUsableCounter(counter, CounterRuleOf(form)).has_value();
}

std::optional<DukptDevice> DukptDevice::Load(DukptForm form, const Bytes &initialKey, const Bytes &ksn)
{
    // The sizes are tested first, so the counter is never read from a padded or cut serial number.
    if (initialKey.size() != KeyBytesOf(form) || ksn.size() != KsnBytesOf(form) ||
        !IsUsableCounter(CounterOf(form, ksn), CounterRuleOf(form))) {
        return std::nullopt;
    }
    return DukptDevice(form, initialKey, ksn);
}

Bytes DukptDevice::InitialKeyFor(DukptForm form, const Bytes &baseDerivationKey, const Bytes &ksn)
{
    if (IsAes(form)) {
        return DeriveAesInitialKey(baseDerivationKey, ToArray<AesKeySerialNumber>(ksn));
    }
    return ToBytes(
        DeriveInitialKey(ToArray<DoubleLengthKey>(baseDerivationKey), ToArray<KeySerialNumber>(ksn)));
}

// Checks nothing itself: Load validates before calling it, and InForm passes on the values of an
// existing device.
DukptDevice::DukptDevice(DukptForm form, Bytes initialKey, Bytes ksn)
    : form_(form), initialKey_(std::move(initialKey)), ksn_(std::move(ksn))
{}

Bytes DukptDevice::Transaction::Encrypt(const std::string &plain) const
{
    return IsAes(form) ? EncryptCardDataAes(key, plain)
                       : EncryptCardData(ToArray<DoubleLengthKey>(key), plain);
}

std::optional<DukptDevice::Transaction> DukptDevice::NextTransaction()
{
    // The loaded counter counts as already spent: a device loaded with counter 0 makes its first
    // transaction with 1.
    const std::optional<uint32_t> counter = NextUsableCounter(CounterOf(form_, ksn_), CounterRuleOf(form_));
    if (!counter) {
        return std::nullopt;
    }
    const Bytes ksn = WithCounter(form_, ksn_, *counter);
    Transaction transaction{form_, ksn, TransactionKey(form_, initialKey_, ksn)};
    // Only a transaction whose key could be derived uses up its counter.
    ksn_ = ksn;
    return transaction;
}

DukptDevice DukptDevice::InForm(DukptForm form) const
{
    // With a different key shape the copy silently keeps the present form, which Form() shows. The
    // copy counts on by itself from the same serial number.
    return DukptDevice(SameKeyShape(form, form_) ? form : form_, initialKey_, ksn_);
}

bool DukptDevice::UsedUp() const
{
    return !NextUsableCounter(CounterOf(form_, ksn_), CounterRuleOf(form_));
}

} // namespace tolvexsim
