// The one error the platform's ciphers report.
#pragma once

#include <stdexcept>

namespace tolvexsim {

// The platform's cipher failed or is missing. Nothing is returned in that case: a key or a
// ciphertext that might be wrong is worse than none.
class CryptoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace tolvexsim
