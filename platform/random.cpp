/*
 * Fills the caller's buffer from the system's random source, in one call on Windows and piece by
 * piece on Linux.
 */
#include "platform/random.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>

#include <cerrno>
#endif

namespace tw {

bool SecureRandom(void* out, std::size_t size) {
#ifdef _WIN32
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
#else
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    // getrandom may deliver fewer bytes than asked, so the loop goes on with the rest.
    const ssize_t got = getrandom(p, size, 0);
    if (got < 0) {
      // A signal came before any byte was delivered; ask again.
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
#endif
}

}  // namespace tw
