// CFileVersionInfo: the choice of translation, which strings it reads, and
// blocks that lack parts or are damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/user_lang.h"
#include "support/file_version_info.h"
#include "tests/version/version_fixtures.h"

namespace tw::test {
namespace {

// Tests the choice of a translation and the mapping of locale names by themselves, then
// CFileVersionInfo as a whole. The later tests mostly describe a VersionResource, serialize it
// with WriteVersionBlock, wrap the bytes in a VersionBlock and let CreateFromBlock fill the
// fields. A true result does not promise any strings: incomplete or damaged blocks also give true,
// with fields left empty, while an empty block gives false. A zero dwSignature is how the tests
// recognize that no fixed information was taken.
TEST(TranslationChoice, FollowsTheOrderOfSearches) {
  const struct {
    const char* rule;
    std::vector<WORD> languages;
    WORD user;
    std::size_t chosen;
  } cases[] = {
      {"exact id, before an earlier entry with the same low 8 bits", {0x0407, 0x0409, 0x0807}, 0x0807, 2},
      {"same low 8 bits", {0x0409, 0x0807}, 0x0407, 1},
      {"same low 8 bits, before language 0", {0x0000, 0x0807}, 0x0407, 1},
      {"language 0, before an earlier low 8 bits 0", {0x0409, 0x0400, 0x0000}, 0x0411, 2},
      {"low 8 bits 0", {0x0409, 0x0800}, 0x0411, 1},
      {"low 8 bits 0, before language 9", {0x0009, 0x0800}, 0x0411, 1},
      {"language 9, before an earlier low 8 bits 9", {0x0407, 0x0809, 0x0009}, 0x0411, 2},
      {"low 8 bits 9", {0x0407, 0x0809}, 0x0411, 1},
      {"no match: the first entry", {0x0407, 0x040C, 0x0410}, 0x0411, 0},
      {"one entry", {0x0407}, 0x0409, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<DWORD> table;
    for (WORD language : c.languages) table.push_back(Translation(language, 0x04B0));
    EXPECT_EQ(CFileVersionInfo::ChooseTranslation(table, c.user), c.chosen);
  }
}

// The encoding and modifier after the country are ignored, and so is letter case. An unknown
// country falls back to the language's usual id (de_XX gives 0x0407), an unknown language to
// 0x0409.
TEST(TranslationChoice, LocaleNamesGiveLanguageIds) {
  const struct {
    const char* locale;
    WORD id;
  } cases[] = {
      {"de_DE", 0x0407}, {"de_DE.UTF-8", 0x0407}, {"de_AT.UTF-8@euro", 0x0C07}, {"en_US", 0x0409},
      {"en_GB.utf8", 0x0809}, {"EN_gb", 0x0809}, {"fr", 0x040C}, {"fr_CA", 0x0C0C},
      {"de_XX", 0x0407}, {"pt_BR", 0x0416}, {"zh_TW.Big5", 0x0404}, {"ja_JP.eucJP", 0x0411},
      {"C", 0x0409}, {"C.UTF-8", 0x0409}, {"POSIX", 0x0409}, {"", 0x0409}, {"xx_YY", 0x0409},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LangIdFromLocaleName(c.locale), c.id) << c.locale;
  }
}

// Four string tables, each saying which it is in CompanyName.
VersionResource FourTables(std::vector<DWORD> translations) {
  VersionResource r;
  r.fixed = MakeFixedFileInfo(1, 0, 0, 1);
  // Two tables share language 0x0409 and differ only in code page, so a lookup by language alone
  // could not tell them apart.
  r.tables = {{0x0407, 0x04B0, {{u"CompanyName", u"German"}}},
              {0x0409, 0x04B0, {{u"CompanyName", u"English"}}},
              {0x0409, 0x04E4, {{u"CompanyName", u"English 1252"}}},
              {0x040C, 0x04B0, {{u"CompanyName", u"French"}}}};
  // Set apart from the tables, so a test can list a translation that has no table.
  r.translations = std::move(translations);
  return r;
}

// The chosen entry's language and code page together name the string table. If that table is
// absent the strings stay empty, with no second choice: 0x0410 gives no company although four
// other tables exist.
TEST(FileVersionInfo, ReadsTheStringsOfTheChosenTranslation) {
  const struct {
    const char* what;
    std::vector<DWORD> translations;
    WORD user;
    const char16_t* company;
  } cases[] = {
      {"user's language", {Translation(0x0409, 0x04B0), Translation(0x0407, 0x04B0)}, 0x0407, u"German"},
      {"English by id", {Translation(0x0407, 0x04B0), Translation(0x0409, 0x04B0)}, 0x0409, u"English"},
      {"English by its low 8 bits", {Translation(0x0407, 0x04B0), Translation(0x0409, 0x04B0)}, 0x0411, u"English"},
      {"no match: the first", {Translation(0x040C, 0x04B0), Translation(0x0407, 0x04B0)}, 0x0411, u"French"},
      {"the code page picks the table", {Translation(0x0409, 0x04E4)}, 0x0409, u"English 1252"},
      {"a translation without its table", {Translation(0x0410, 0x04B0)}, 0x0410, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFileVersionInfo info;
    EXPECT_TRUE(info.CreateFromBlock(VersionBlock(WriteVersionBlock(FourTables(c.translations))), c.user));
    EXPECT_EQ(info.m_strCompanyName, c.company);
    // The fixed information belongs to no translation, so it is read even when the strings are not
    // found.
    EXPECT_EQ(info.m_FixedInfo.dwFileVersionLS, 1u);
  }
}

TEST(FileVersionInfo, EachNameFillsItsOwnField) {
  const struct {
    const char16_t* name;
    // A pointer to member lets the same list write the strings, check them and check that Reset
    // clears them.
    String CFileVersionInfo::*field;
  } fields[] = {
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
  VersionResource r = SampleResource();
  r.tables[0].strings.clear();
  // Listed backwards, so the fields cannot be filled by position.
  for (auto it = std::rbegin(fields); it != std::rend(fields); ++it) {
    // Each text contains its own name, so two swapped fields would both fail.
    r.tables[0].strings.emplace_back(it->name, String(it->name) + u" text");
  }
  CFileVersionInfo info;
  ASSERT_TRUE(info.CreateFromBlock(VersionBlock(WriteVersionBlock(r)), 0x0409));
  for (const auto& f : fields) {
    EXPECT_EQ(info.*f.field, String(f.name) + u" text") << ToUtf8(f.name);
  }

  info.Reset();
  for (const auto& f : fields) EXPECT_TRUE((info.*f.field).empty()) << ToUtf8(f.name);
  EXPECT_EQ(info.m_FixedInfo.dwSignature, 0u);
}

TEST(FileVersionInfo, MissingOrEmptyTranslationTableLeavesStringsEmpty) {
  // The first value means no translation table at all, the second a table without entries. The
  // string tables remain in the block both times, and the reader must not pick one unasked.
  for (const std::optional<std::vector<DWORD>>& translations :
       {std::optional<std::vector<DWORD>>{}, std::optional<std::vector<DWORD>>{std::vector<DWORD>{}}}) {
    VersionResource r = SampleResource();
    r.translations = translations;
    CFileVersionInfo info;
    EXPECT_TRUE(info.CreateFromBlock(VersionBlock(WriteVersionBlock(r)), 0x0409));
    // Major version 1 in the high 16 bits and minor version 2 in the low ones.
    EXPECT_EQ(info.m_FixedInfo.dwFileVersionMS, 0x00010002u);
    EXPECT_TRUE(info.m_strCompanyName.empty());
    EXPECT_TRUE(info.m_strFileVersion.empty());
  }
}

// 52 bytes is the size of VS_FIXEDFILEINFO, thirteen DWORDs. A longer value is refused just as a
// shorter one is, and in neither case are the strings lost.
TEST(FileVersionInfo, FixedInfoIsTakenOnlyWhenItIs52Bytes) {
  const struct {
    const char* what;
    std::size_t rootValueBytes;
    bool taken;
  } cases[] = {{"none", 0, false}, {"short", 48, false}, {"exact", 52, true}, {"long", 56, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VersionNode tree = MakeVersionTree(SampleResource());
    // Changes only the root's value, cutting it or filling it up with 0xAB; the string tables
    // below it are untouched.
    tree.value.resize(c.rootValueBytes, 0xAB);
    CFileVersionInfo info;
    EXPECT_TRUE(info.CreateFromBlock(VersionBlock(WriteVersionNode(tree)), 0x0409));
    EXPECT_EQ(info.m_FixedInfo.dwSignature != 0, c.taken);
    EXPECT_EQ(info.m_strCompanyName, u"Tidewell");
  }
}

// The same object is filled twice, so the failing second call has old values it must clear.
TEST(FileVersionInfo, EmptyBlockIsFalseAndClearsOldValues) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.CreateFromBlock(VersionBlock(WriteVersionBlock(SampleResource())), 0x0409));
  EXPECT_FALSE(info.CreateFromBlock(VersionBlock(), 0x0409));
  EXPECT_EQ(info.m_FixedInfo.dwSignature, 0u);
  EXPECT_TRUE(info.m_strCompanyName.empty());
}

// Damaged blocks reach the system's VerQueryValueW on Windows: only the
// walker's checks stand between them and a read outside the block.
TEST(FileVersionInfo, TruncatedBlocksGiveEmptyOrSoundFields) {
  const std::vector<std::uint8_t> sound = WriteVersionBlock(SampleResource());
  // Starts at 1 because an empty block gives false, whereas every cut here must give true.
  for (std::size_t n = 1; n < sound.size(); ++n) {
    SCOPED_TRACE(n);
    for (bool mendRoot : {false, true}) {
      std::vector<std::uint8_t> cut(sound.begin(), sound.begin() + n);
      // The block's first word is its own length. Unmended, it claims more bytes than the cut has;
      // mended, it agrees with the cut, so the walker gets past the root and meets inner lengths
      // that run over the end. A cut of one byte has no room for the word.
      if (mendRoot && n >= 2) Put16(cut, 0, std::uint16_t(n));
      CFileVersionInfo info;
      EXPECT_TRUE(info.CreateFromBlock(VersionBlock(std::move(cut)), 0x0409));
      // A field must be whole or empty: a partial text such as "Tide" fails.
      EXPECT_TRUE(info.m_strCompanyName.empty() || info.m_strCompanyName == u"Tidewell");
      EXPECT_TRUE(info.m_strFileVersion.empty() || info.m_strFileVersion == u"1.2.3.4");
      EXPECT_TRUE(info.m_FixedInfo.dwSignature == 0 || info.m_FixedInfo.dwFileVersionLS == 0x00030004u);
    }
  }
}

TEST(FileVersionInfo, FilesWithoutVersionInformationAreFalse) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tw_version_test";
  std::filesystem::create_directories(dir);
  const std::filesystem::path text = dir / "plain.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before Create
  // opens the file.
  std::ofstream(text, std::ios::binary) << "not a module\n";

  // A file that is no module, a path that does not exist and a folder must all fail in the same
  // way.
  for (const std::filesystem::path& path : {text, dir / "missing.wfx", dir}) {
    CFileVersionInfo info;
    // EXPECT, not ASSERT, so that a failure still reaches the removal of the folder.
    EXPECT_FALSE(info.Create(path.u16string())) << path.string();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tw::test
