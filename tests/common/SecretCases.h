// What a session file must make of card data, stated once for the proxy's scrubber and for
// `TolvexSession check`: one case a row, an item of the reader's record (and the same item at its
// place in the delimited text) as the reader sends it, what the session file holds of it, and what
// check reports of a file that held it as sent. The record each case changes is the reader's own
// of sample card 1 (4111111111111111, TEST/CARD ONE) at the case's security level. Test card
// numbers only.
#pragma once

namespace tolvextest {

struct SecretCase
{
    const char *what;
    const char *level;    // the reader's security level: "clear" or "encrypting"
    const char *item;     // the record's item, by its name
    const char *sent;     // the item as the reader sends it
    const char *written;  // what the session file holds of it, names masked (the default)
    bool clearDataMasked; // the call is marked "clearDataMasked":true for it
    const char *finding;  // what check says of a file holding `sent`; "" when it passes it
};

constexpr const char *kCardNumberFound = "a card number in the clear";
constexpr const char *kClearTrackFound = "a clear track";
constexpr const char *kDiscretionaryFound = "discretionary digits after the expiry of a masked track";
constexpr const char *kNameFound = "a cardholder's name in the clear (cardholder data)";

inline constexpr SecretCase kSecretCases[] = {
    {"a clear PAN", "clear", "PAN", "4111111111111111", "411111******1111", true, kCardNumberFound},
    {"a PAN with spaces", "clear", "PAN", "4111 1111 1111 1111", "4111 11** **** 1111", true,
     kCardNumberFound},
    {"a PAN with dashes", "encrypting", "PAN", "4111-1111-1111-1111", "4111-11**-****-1111", true,
     kCardNumberFound},
    {"the reader's masked PAN", "encrypting", "PAN", "411111******1111", "411111******1111", false, ""},
    {"a card number strayed into a text item", "encrypting", "EncodeType", "card 4111 1111 1111 1111",
     "card 4111 11** **** 1111", true, kCardNumberFound},
    {"a clear track 1", "clear", "Track1", "%B4111111111111111^TEST/CARD ONE^3012101000000000123?",
     "%B411111******1111^****/**** ***^3012***************?", true, kClearTrackFound},
    {"a clear track 2", "clear", "Track2", ";4111111111111111=3012101000000123?",
     ";411111******1111=3012************?", true, kClearTrackFound},
    {"track 2 in its hex form where ciphertext belongs", "encrypting", "Track2",
     "4000123412349876D28121011234567F", ";411111******1111=3012************?", true, kClearTrackFound},
    {"the reader's ciphertext", "encrypting", "Track2", "9F8E7D6C5B4A39281706F5E4D3C2B1A0",
     "9F8E7D6C5B4A39281706F5E4D3C2B1A0", false, ""},
    {"ciphertext full of digit runs, one of them Luhn-valid", "encrypting", "CardData",
     "9F3A4111111111111111B27C0012345678901234567EE19028475610293847ABCDEF01",
     "9F3A4111111111111111B27C0012345678901234567EE19028475610293847ABCDEF01", false, ""},
    {"discretionary digits in a masked track 1", "encrypting", "MaskedTrack1",
     "%B411111******1111^TEST/CARD ONE^301210*********0123?",
     "%B411111******1111^****/**** ***^3012***************?", true, kDiscretionaryFound},
    {"discretionary digits in a masked track 2", "encrypting", "MaskedTrack2",
     ";411111******1111=301210******0123?", ";411111******1111=3012************?", true, kDiscretionaryFound},
    {"the reader's masked track 2", "encrypting", "MaskedTrack2", ";411111******1111=3012************?",
     ";411111******1111=3012************?", false, ""},
    {"the first name", "encrypting", "FirstName", "CARD ONE", "**** ***", false, kNameFound},
    {"the last name", "encrypting", "LastName", "TEST", "****", false, kNameFound},
    {"a masked name", "encrypting", "LastName", "****", "****", false, ""},
    {"the name in the reader's masked track 1", "encrypting", "MaskedTrack1",
     "%B411111******1111^TEST/CARD ONE^3012***************?",
     "%B411111******1111^****/**** ***^3012***************?", false, kNameFound},
    {"a masked track 1, its name masked", "encrypting", "MaskedTrack1",
     "%B411111******1111^****/**** ***^3012***************?",
     "%B411111******1111^****/**** ***^3012***************?", false, ""},
};

} // namespace tolvextest
