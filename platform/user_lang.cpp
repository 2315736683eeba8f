/*
 * Maps a locale name to a Windows language identifier by splitting it into language and country
 * and searching a fixed table. On Linux the name comes from the environment; on Windows
 * UserDefaultLangId asks the system and bypasses the table.
 */
#include "platform/user_lang.h"

#include <cstdlib>

namespace tw {

namespace {

constexpr WORD kEnglishUs = 0x0409;

struct LocaleId {
  std::string_view language;
  std::string_view country;  // empty: the language's own default
  WORD id;
};

// Common languages; the first row of a language is its default.
constexpr LocaleId kLocales[] = {
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"de", "DE", 0x0407}, {"de", "CH", 0x0807},
    {"de", "AT", 0x0C07}, {"de", "LU", 0x1007}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C},
    {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A},
    {"es", "AR", 0x2C0A}, {"it", "IT", 0x0410}, {"it", "CH", 0x0810}, {"nl", "NL", 0x0413},
    {"nl", "BE", 0x0813}, {"pt", "PT", 0x0816}, {"pt", "BR", 0x0416}, {"sv", "SE", 0x041D},
    {"sv", "FI", 0x081D}, {"da", "DK", 0x0406}, {"nb", "NO", 0x0414}, {"no", "NO", 0x0414},
    {"nn", "NO", 0x0814}, {"fi", "FI", 0x040B}, {"pl", "PL", 0x0415}, {"cs", "CZ", 0x0405},
    {"sk", "SK", 0x041B}, {"hu", "HU", 0x040E}, {"ro", "RO", 0x0418}, {"bg", "BG", 0x0402},
    {"hr", "HR", 0x041A}, {"ru", "RU", 0x0419}, {"uk", "UA", 0x0422}, {"el", "GR", 0x0408},
    {"tr", "TR", 0x041F}, {"he", "IL", 0x040D}, {"ar", "SA", 0x0401}, {"ja", "JP", 0x0411},
    {"ko", "KR", 0x0412}, {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04},
    {"zh", "SG", 0x1004},
};

// ASCII only, so the result does not depend on the C locale in force.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Only `a` is folded: `b` must already be in the case that `fold` produces, as the table's rows
// are.
bool Equal(std::string_view a, std::string_view b, char (*fold)(char)) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != b[i]) return false;
  }
  return true;
}

}  // namespace

WORD LangIdFromLocaleName(std::string_view locale) {
  // language[_COUNTRY][.codeset][@modifier]
  const std::size_t end = locale.find_first_of(".@");
  // Without a suffix `end` is npos and the whole name stays. "de_AT.UTF-8@euro" becomes "de_AT",
  // which gives 0x0C07.
  const std::string_view name = locale.substr(0, end);
  const std::size_t sep = name.find('_');
  const std::string_view language = name.substr(0, sep);
  // A bare "fr" leaves the country empty. No row has an empty country, so the language's default
  // row answers.
  const std::string_view country = sep == std::string_view::npos ? std::string_view{} : name.substr(sep + 1);

  const LocaleId* languageDefault = nullptr;
  for (const LocaleId& row : kLocales) {
    if (!Equal(language, row.language, Lower)) continue;
    if (Equal(country, row.country, Upper)) return row.id;
    // Keeps the first row of the language while the search goes on for an exact country. "de_XX"
    // thus ends with the "DE" row, 0x0407, which is why row order matters in the table.
    if (languageDefault == nullptr) languageDefault = &row;
  }
  return languageDefault != nullptr ? languageDefault->id : kEnglishUs;
}

#ifdef _WIN32

WORD UserDefaultLangId() { return GetUserDefaultLangID(); }

#else

WORD UserDefaultLangId() {
  // The first variable that is set and not empty decides, even when its value is not in the table:
  // LC_ALL=C gives US English whatever LANG says.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && value[0] != '\0') return LangIdFromLocaleName(value);
  }
  return kEnglishUs;
}

#endif

}  // namespace tw
