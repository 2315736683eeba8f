// The user's default language as a Windows language identifier (LANGID),
// which version resources name their translations by.
#pragma once

#include <string_view>

#include "platform/abi.h"

namespace tw {

// GetUserDefaultLangID on Windows; on Linux the identifier of the locale the
// environment names (LC_ALL, else LC_MESSAGES, else LANG).
WORD UserDefaultLangId();

// The identifier of a POSIX locale name such as "de_DE.UTF-8" or "fr".
// "C", "POSIX", an empty name and languages missing from the table give US
// English (0x0409); a known language in an unknown country gives the
// language's primary identifier with the default sublanguage.
WORD LangIdFromLocaleName(std::string_view locale);

}  // namespace tw
