// Bytes from the system's cryptographic random source (getrandom on Linux,
// BCryptGenRandom on Windows), for secrets such as pairing PINs.
#pragma once

#include <cstddef>

namespace tw {

// False when the source could not deliver; `out` is then not to be used.
bool SecureRandom(void* out, std::size_t size);

}  // namespace tw
