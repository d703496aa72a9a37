// The session's SHA-256 through CNG, as Windows builds make it, against the digests FIPS 180-2
// publishes (natively, TolvexSessionTests checks the libcrypto build against the same). A
// standalone program, so that it runs under Wine; prints each failed check and exits non-zero.
#include "Check.h"
#include "Sha256.h"

#include <exception>
#include <string>

int main()
{
    const CheckCase published("published digests");
    try {
        CHECK_TEXT("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                   tolvexrec::Sha256Hex(""));
        CHECK_TEXT("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                   tolvexrec::Sha256Hex("abc"));
        // 56 bytes: the length no longer fits the first padded block.
        CHECK_TEXT("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
                   tolvexrec::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
        CHECK_TEXT("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
                   tolvexrec::Sha256Hex(std::string(1000000, 'a')));
    } catch (const std::exception &error) {
        CheckFailed(__LINE__, std::string("unexpected exception: ") + error.what());
    }
    return CheckSummary();
}
