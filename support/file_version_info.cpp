/*
 * Reads a module's version block into plain fields. Create and CreateFromModule both lead to
 * CreateFromBlock, which clears the object, copies the fixed information, picks one translation
 * and reads the strings stored under it. Reset and the reading loop share kStringEntries, so both
 * cover the same fields.
 */
#include "support/file_version_info.h"

#include <cstring>
#include <vector>

#include "platform/module_path.h"
#include "platform/user_lang.h"

namespace {

// The entry 0x04B00409 holds language 0x0409 in its low half and code page 0x04B0 in its high
// half.
WORD LanguageOf(DWORD entry) { return WORD(entry & 0xFFFF); }
WORD CodePageOf(DWORD entry) { return WORD(entry >> 16); }

// The first entry whose language `matches`, or the table's size.
template <typename Match>
std::size_t FindFirst(std::span<const DWORD> table, Match matches) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (matches(LanguageOf(table[i]))) return i;
  }
  return table.size();
}

struct StringEntry {
  const char16_t* name;
  tw::String CFileVersionInfo::*field;
};

// A string field left out here would be neither cleared nor filled.
constexpr StringEntry kStringEntries[] = {
    {u"CompanyName", &CFileVersionInfo::m_strCompanyName},
    {u"FileDescription", &CFileVersionInfo::m_strFileDescription},
    {u"FileVersion", &CFileVersionInfo::m_strFileVersion},
    {u"InternalName", &CFileVersionInfo::m_strInternalName},
    {u"LegalCopyright", &CFileVersionInfo::m_strLegalCopyright},
    {u"OriginalFileName", &CFileVersionInfo::m_strOriginalFileName},
    {u"ProductName", &CFileVersionInfo::m_strProductName},
    {u"ProductVersion", &CFileVersionInfo::m_strProductVersion},
    {u"Comments", &CFileVersionInfo::m_strComments},
    {u"LegalTrademarks", &CFileVersionInfo::m_strLegalTrademarks},
    {u"PrivateBuild", &CFileVersionInfo::m_strPrivateBuild},
    {u"SpecialBuild", &CFileVersionInfo::m_strSpecialBuild},
};

}  // namespace

std::size_t CFileVersionInfo::ChooseTranslation(std::span<const DWORD> table, WORD userLangId) {
  const auto exactly = [](WORD id) { return [id](WORD lang) { return lang == id; }; };
  const auto low8 = [](WORD bits) { return [bits](WORD lang) { return (lang & 0xFF) == bits; }; };
  const WORD userLow8 = userLangId & 0xFF;
  const std::size_t none = table.size();
  std::size_t i = FindFirst(table, exactly(userLangId));
  // User language 0x0C07 with table languages 0x0409 and 0x0407 finds no exact match, but the low
  // byte 07 picks index 1.
  if (i == none) i = FindFirst(table, low8(userLow8));
  if (i == none) i = FindFirst(table, exactly(0));
  if (i == none) i = FindFirst(table, low8(0));
  if (i == none) i = FindFirst(table, exactly(9));
  if (i == none) i = FindFirst(table, low8(9));
  return i == none ? 0 : i;
}

// m_FixedInfo has no initializer of its own, so this call is what zeroes it.
CFileVersionInfo::CFileVersionInfo() { Reset(); }

CFileVersionInfo::~CFileVersionInfo() = default;

void CFileVersionInfo::Reset() {
  std::memset(&m_FixedInfo, 0, sizeof(m_FixedInfo));
  for (const StringEntry& entry : kStringEntries) (this->*entry.field).clear();
}

BOOL CFileVersionInfo::Create(const tw::String& path) {
  return CreateFromBlock(tw::VersionBlock::ReadFromFile(path), tw::UserDefaultLangId());
}

BOOL CFileVersionInfo::CreateFromModule(HMODULE module) {
  const tw::String path = tw::ModuleFileName(module, MAX_PATH);
  if (path.empty()) {
    // Create would clear the object, but it is not reached on this path, so old values are dropped
    // here.
    Reset();
    return FALSE;
  }
  return Create(path);
}

BOOL CFileVersionInfo::CreateFromBlock(const tw::VersionBlock& block, WORD userLangId) {
  Reset();
  if (block.Empty()) return FALSE;

  // A root value of another size is not copied, and the fixed information stays zero.
  if (const auto root = block.Query(u"\\"); root && root->bytes.size() == sizeof(m_FixedInfo)) {
    std::memcpy(&m_FixedInfo, root->bytes.data(), sizeof(m_FixedInfo));
  }

  const auto translations = block.Query(u"\\VarFileInfo\\Translation");
  if (!translations) return TRUE;
  // The division drops an incomplete last entry: 10 bytes give two entries, and fewer than 4 give
  // none.
  std::vector<DWORD> table(translations->bytes.size() / 4);
  if (table.empty()) return TRUE;
  std::memcpy(table.data(), translations->bytes.data(), table.size() * 4);

  const DWORD chosen = table[ChooseTranslation(table, userLangId)];
  const tw::String prefix =
      tw::Format(u"\\StringFileInfo\\%04X%04X\\", LanguageOf(chosen), CodePageOf(chosen));
  for (const StringEntry& entry : kStringEntries) {
    if (const auto value = block.Query(prefix + entry.name)) {
      this->*entry.field = tw::VersionText(*value);
    }
  }
  return TRUE;
}
