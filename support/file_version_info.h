// What a module's version resource says: its fixed file information and its
// string entries in the translation that suits the user's language.
#pragma once

#include <cstddef>
#include <span>

#include "platform/abi.h"
#include "platform/text.h"
#include "platform/version_file.h"
#include "support/version_block.h"

class CFileVersionInfo {
 public:
  CFileVersionInfo();
  virtual ~CFileVersionInfo();
  virtual void Reset();

  // Fills the object from the version information of the file at `path`.
  // FALSE when the file has none; TRUE otherwise, even when the block has no
  // fixed information or no translation table (those parts stay empty).
  BOOL Create(const tw::String& path);
  // The same for the file `module` was loaded from (a path of at most
  // MAX_PATH characters with its terminator).
  BOOL CreateFromModule(HMODULE module);
  // The same for a block already read, choosing the strings for `userLangId`.
  BOOL CreateFromBlock(const tw::VersionBlock& block, WORD userLangId);

  // The entry of a translation table (language | code page << 16) whose
  // strings to read. The first search that finds one wins: the exact
  // language; the same low 8 bits; language 0, else low 8 bits 0; language 9
  // (English), else low 8 bits 9; else the first entry. `table` must not be
  // empty.
  static std::size_t ChooseTranslation(std::span<const DWORD> table, WORD userLangId);

  VS_FIXEDFILEINFO m_FixedInfo;
  tw::String m_strCompanyName;
  tw::String m_strFileDescription;
  tw::String m_strFileVersion;
  tw::String m_strInternalName;
  tw::String m_strLegalCopyright;
  tw::String m_strOriginalFileName;
  tw::String m_strProductName;
  tw::String m_strProductVersion;
  tw::String m_strComments;
  tw::String m_strLegalTrademarks;
  tw::String m_strPrivateBuild;
  tw::String m_strSpecialBuild;
};
