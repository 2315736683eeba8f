// The ELF section reader over files built here: both classes and byte
// orders, extended section numbering, and damaged or cut files.
#include <gtest/gtest.h>

#include <string>

#include "platform/elf_section.h"

namespace tw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds small ELF files in memory and checks what ReadElfSection returns for a section name.
// BuildElf lays out the bytes from a list of ElfSection and returns an ElfFile that remembers
// where the header fields sit, so a test can overwrite one through Put or the PutSection helpers
// before reading. With UsualSections the numbering is fixed, and the tests that alter headers rely
// on it: 0 is the null section, 3 is .tw_version and 5 is the name table. A refused file shows as
// an empty result.
struct ElfSection {
  std::string name;
  Bytes data;
  std::uint32_t type = 1;  // SHT_PROGBITS
};

// A minimal ELF file: header, section contents, the name table, then the
// section headers (the null section first, the name table last). Keeps the
// offsets of the fields tests damage.
struct ElfFile {
  bool is64 = true;
  bool msb = false;
  Bytes bytes;
  std::size_t shoffAt = 0, shentsizeAt = 0, shnumAt = 0, shstrndxAt = 0;
  std::size_t sectionHeaders = 0;  // offset of section header 0

  // The size of one section header, not of the file header: the two are both 64 bytes in ELF64,
  // but 40 and 52 in ELF32.
  std::size_t HeaderSize() const { return is64 ? 64 : 40; }
  // Takes both offsets because the fields sit differently in the two classes. The size of section
  // 3 in ELF64 is at sectionHeaders + 3 * 64 + 32.
  std::size_t FieldAt(std::size_t section, std::size_t field64, std::size_t field32) const {
    return sectionHeaders + section * HeaderSize() + (is64 ? field64 : field32);
  }
  // Writes the low `width` bytes of `v` in the file's byte order: 0x1234 in two bytes becomes 12
  // 34 with msb and 34 12 without. at() throws on an offset outside the file, so a wrong position
  // fails the test instead of writing elsewhere.
  void Put(std::size_t at, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t shift = msb ? 8 * (width - 1 - i) : 8 * i;
      bytes.at(at + i) = std::uint8_t(v >> shift);
    }
  }
  std::size_t Word() const { return is64 ? 8 : 4; }
  void PutSectionOffset(std::size_t section, std::uint64_t v) { Put(FieldAt(section, 24, 16), v, Word()); }
  void PutSectionSize(std::size_t section, std::uint64_t v) { Put(FieldAt(section, 32, 20), v, Word()); }
  void PutSectionName(std::size_t section, std::uint32_t v) { Put(FieldAt(section, 0, 0), v, 4); }
  void PutSectionLink(std::size_t section, std::uint32_t v) { Put(FieldAt(section, 40, 24), v, 4); }
};

ElfFile BuildElf(bool is64, bool msb, const std::vector<ElfSection>& sections) {
  ElfFile f;
  f.is64 = is64;
  f.msb = msb;
  const std::size_t header = is64 ? 64 : 52;
  f.bytes.assign(header, 0);
  f.bytes[0] = 0x7F, f.bytes[1] = 'E', f.bytes[2] = 'L', f.bytes[3] = 'F';
  f.bytes[4] = is64 ? 2 : 1;
  f.bytes[5] = msb ? 2 : 1;
  f.bytes[6] = 1;

  struct Placed {
    std::size_t name, offset, size;
    std::uint32_t type;
  };
  std::vector<Placed> placed;
  // The leading NUL makes name offset 0 the empty name, which the zeroed null section refers to.
  std::string names(1, '\0');
  for (const ElfSection& s : sections) {
    // Both sizes are read before anything is appended, so they are the starts of this name and
    // these contents. For UsualSections the names start at 1, 7, 20 and 32.
    placed.push_back({names.size(), f.bytes.size(), s.data.size(), s.type});
    names += s.name + '\0';
    // Type 8 (SHT_NOBITS) keeps its size in the header but takes no bytes in the file.
    if (s.type != 8) f.bytes.insert(f.bytes.end(), s.data.begin(), s.data.end());
  }
  // The table holds its own name too, so its size is known only after that name is appended; the 0
  // is replaced just below.
  placed.push_back({names.size(), f.bytes.size(), 0, 3});  // SHT_STRTAB
  names += std::string(".shstrtab") + '\0';
  placed.back().size = names.size();
  f.bytes.insert(f.bytes.end(), names.begin(), names.end());
  while (f.bytes.size() % 8 != 0) f.bytes.push_back(0);

  // Must be set before any PutSection call, as FieldAt counts from it.
  f.sectionHeaders = f.bytes.size();
  // One header more than the placed sections: number 0 stays all zero as the null section.
  f.bytes.resize(f.sectionHeaders + (placed.size() + 1) * f.HeaderSize(), 0);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const std::size_t n = i + 1;
    f.PutSectionName(n, std::uint32_t(placed[i].name));
    f.Put(f.FieldAt(n, 4, 4), placed[i].type, 4);
    f.PutSectionOffset(n, placed[i].offset);
    f.PutSectionSize(n, placed[i].size);
  }
  f.shoffAt = is64 ? 40 : 32;
  f.shentsizeAt = is64 ? 58 : 46;
  f.shnumAt = is64 ? 60 : 48;
  f.shstrndxAt = is64 ? 62 : 50;
  f.Put(f.shoffAt, f.sectionHeaders, f.Word());
  f.Put(f.shentsizeAt, f.HeaderSize(), 2);
  // The count includes the null section, so the name table, placed last, has index placed.size():
  // 6 and 5 for UsualSections.
  f.Put(f.shnumAt, placed.size() + 1, 2);
  f.Put(f.shstrndxAt, placed.size(), 2);
  return f;
}

const Bytes kBlock = {1, 2, 3, 4, 5, 6, 7, 8, 9};

std::vector<ElfSection> UsualSections() {
  // .tw_versionX stands before .tw_version so that a reader comparing only the wanted name's
  // length would return the four 0xEE bytes.
  return {{".text", Bytes(40, 0x90)}, {".tw_versionX", Bytes(4, 0xEE)}, {".tw_version", kBlock},
          {".data", Bytes(12, 0x11)}};
}

TEST(ElfSection, FindsTheNamedSectionInEveryClassAndByteOrder) {
  for (bool is64 : {true, false}) {
    for (bool msb : {false, true}) {
      SCOPED_TRACE(std::string(is64 ? "ELF64" : "ELF32") + (msb ? " MSB" : " LSB"));
      const ElfFile f = BuildElf(is64, msb, UsualSections());
      EXPECT_EQ(ReadElfSection(f.bytes, ".tw_version"), kBlock);
      EXPECT_EQ(ReadElfSection(f.bytes, ".data"), Bytes(12, 0x11));
      EXPECT_TRUE(ReadElfSection(f.bytes, ".tw_vers").empty());
      EXPECT_TRUE(ReadElfSection(f.bytes, ".rodata").empty());
    }
  }
}

// When the header's count is 0 and its name table index is 0xFFFF, ELF keeps the real values in
// the null section's size and link fields.
TEST(ElfSection, ExtendedNumberingIsFollowed) {
  ElfFile f = BuildElf(true, false, UsualSections());
  const std::size_t count = 6, strndx = 5;
  f.Put(f.shnumAt, 0, 2);
  f.Put(f.shstrndxAt, 0xFFFF, 2);
  f.PutSectionSize(0, count);
  f.PutSectionLink(0, strndx);
  EXPECT_EQ(ReadElfSection(f.bytes, ".tw_version"), kBlock);
}

// Each case spoils one thing in a sound ELF64 file. The wrapping values catch checks that add
// before comparing: offset ~0ull - 2 plus the 9 bytes of kBlock wraps to 6, which looks well
// inside the file.
TEST(ElfSection, DamagedFilesGiveNothing) {
  const struct {
    const char* what;
    void (*damage)(ElfFile&);
  } cases[] = {
      {"not ELF", [](ElfFile& f) { f.bytes[1] = 'X'; }},
      {"unknown class", [](ElfFile& f) { f.bytes[4] = 3; }},
      {"unknown byte order", [](ElfFile& f) { f.bytes[5] = 0; }},
      {"headers beyond the file", [](ElfFile& f) { f.Put(f.shoffAt, f.bytes.size() - 8, 8); }},
      {"headers far beyond the file", [](ElfFile& f) { f.Put(f.shoffAt, ~0ull - 16, 8); }},
      {"no headers", [](ElfFile& f) { f.Put(f.shoffAt, 0, 8); }},
      {"header entries too small", [](ElfFile& f) { f.Put(f.shentsizeAt, 32, 2); }},
      {"too many sections", [](ElfFile& f) { f.Put(f.shnumAt, 0xFFF0, 2); }},
      {"name table index out of range", [](ElfFile& f) { f.Put(f.shstrndxAt, 6, 2); }},
      {"extended count past the file", [](ElfFile& f) { f.Put(f.shnumAt, 0, 2), f.PutSectionSize(0, 1000); }},
      {"name table beyond the file", [](ElfFile& f) { f.PutSectionOffset(5, f.bytes.size()); }},
      {"name table size wraps", [](ElfFile& f) { f.PutSectionSize(5, ~0ull); }},
      {"section beyond the file", [](ElfFile& f) { f.PutSectionSize(3, f.bytes.size()); }},
      {"section offset wraps", [](ElfFile& f) { f.PutSectionOffset(3, ~0ull - 2); }},
      {"name offset past the table", [](ElfFile& f) { f.PutSectionName(3, 0x7FFFFFFF); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so damage does not add up.
    ElfFile f = BuildElf(true, false, UsualSections());
    c.damage(f);
    EXPECT_TRUE(ReadElfSection(f.bytes, ".tw_version").empty());
  }
}

TEST(ElfSection, NameWithoutTerminatorIsNotMatched) {
  // The name table ends in ".shstrtab" without its NUL; a section named by
  // its last bytes must not be read past the table.
  ElfFile f = BuildElf(false, false, UsualSections());
  // Comes to 48 here: the leading NUL, 37 bytes for the four usual names and 10 for .shstrtab.
  std::size_t tableSize = 1 + std::string(".shstrtab").size() + 1;
  for (const ElfSection& s : UsualSections()) tableSize += s.name.size() + 1;
  f.PutSectionSize(5, tableSize - 1);
  // With the table cut to 47 bytes, offset 44 leaves exactly "tab" at 44 to 46, and the NUL at 47
  // is now outside.
  f.PutSectionName(3, std::uint32_t(tableSize - 4));
  EXPECT_TRUE(ReadElfSection(f.bytes, "tab").empty());
}

// The header claims 100 bytes at an offset where the name table really starts, and that range
// still fits in the file. A bounds check alone would therefore let foreign bytes through; the type
// has to be looked at.
TEST(ElfSection, SectionWithoutContentsGivesNothing) {
  const ElfFile f = BuildElf(true, false, {{".tw_version", Bytes(100), 8 /* SHT_NOBITS */}});
  EXPECT_TRUE(ReadElfSection(f.bytes, ".tw_version").empty());
}

// An overlong section is shortened to the limit, not refused as damaged.
TEST(ElfSection, LongSectionIsReadOnlyAsFarAsABlockCanReach) {
  const ElfFile f = BuildElf(true, false, {{".tw_version", Bytes(kMaxElfSectionRead + 100, 7)}});
  EXPECT_EQ(ReadElfSection(f.bytes, ".tw_version").size(), kMaxElfSectionRead);
}

// Each cut of the file is held in a buffer of exactly its size.
TEST(ElfSection, CutFilesGiveNothingOrTheSection) {
  for (bool is64 : {true, false}) {
    const ElfFile f = BuildElf(is64, false, UsualSections());
    // The section headers come last, so even the longest cut loses the end of the name table's
    // header. A shortened kBlock would fail: the result is all or nothing.
    for (std::size_t n = 0; n < f.bytes.size(); ++n) {
      const Bytes cut(f.bytes.begin(), f.bytes.begin() + n);
      const Bytes got = ReadElfSection(cut, ".tw_version");
      EXPECT_TRUE(got.empty() || got == kBlock) << n;
    }
  }
}

}  // namespace
}  // namespace tw
