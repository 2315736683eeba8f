/*
 * Looks up a section by name in an ELF file that it reads piecemeal through a callback, and
 * returns the section's bytes or an empty vector. The file header selects a field layout and byte
 * order, then locates the section table and the table of section names; a loop over the sections
 * compares names until one matches. Both word sizes share this path, because offsets come from the
 * layout and byte order is handled in the field reader. The in-memory overload wraps its span in
 * such a callback.
 */
#include "platform/elf_section.h"

#include <cstring>

namespace tw {

namespace {

constexpr std::uint8_t kElfClass32 = 1;
constexpr std::uint8_t kElfClass64 = 2;
constexpr std::uint8_t kElfDataLsb = 1;
constexpr std::uint8_t kElfDataMsb = 2;
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint16_t kShnXindex = 0xFFFF;
// Beyond these a file is treated as damaged rather than read on.
constexpr std::uint64_t kMaxSections = 0x10000;
// Bounds the allocation for the name table, whose size is taken from the file.
constexpr std::uint64_t kMaxNameTable = 0x100000;

struct Layout {
  bool is64;
  bool msb;
  std::size_t headerSize;
  std::size_t shoff, shentsize, shnum, shstrndx;  // offsets in the file header
  std::size_t sectionSize;                        // smallest section header
  std::size_t name, type, offset, size, link;     // offsets in a section header
};

// The msb value here is only a start: the reader works on a copy of the layout and sets it from
// the file header.
constexpr Layout kLayout32{false, false, 52, 32, 46, 48, 50, 40, 0, 4, 16, 20, 24};
constexpr Layout kLayout64{true, false, 64, 40, 58, 60, 62, 64, 0, 4, 24, 32, 40};

class Fields {
 public:
  Fields(const std::uint8_t* p, std::size_t n, bool msb) : m_p(p), m_n(n), m_msb(msb) {}
  // Reads an unsigned field of `width` bytes; a field beyond the buffer reads 0
  // (the layouts above keep every field inside, this only guards them).
  std::uint64_t Get(std::size_t at, std::size_t width) const {
    // Testing `at` first keeps the subtraction from wrapping below zero.
    if (at > m_n || width > m_n - at) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint64_t b = m_p[at + i];
      // The bytes 12 34 read as 0x1234 with the most significant byte first, and as 0x3412
      // otherwise.
      v |= m_msb ? b << (8 * (width - 1 - i)) : b << (8 * i);
    }
    return v;
  }

 private:
  const std::uint8_t* m_p;
  std::size_t m_n;
  bool m_msb;
};

struct Section {
  std::uint32_t name = 0;
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
};

// Compares the size with what is left after the offset, because offset + size could wrap:
// 0xFFFFFFFFFFFFFFF0 + 0x20 would come out as 0x10 and seem to fit.
bool Within(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

std::vector<std::uint8_t> ReadElfSection(const ReadAtFn& readAt, std::uint64_t fileSize,
                                         std::string_view name) {
  std::uint8_t header[64] = {};
  // A 32-bit header has 52 bytes and a 64-bit one 64. A file of 52 to 63 bytes can only be the
  // former, so just 52 are read and the 64-bit branch below asks for the full size again.
  if (fileSize < 52 || !readAt(0, header, fileSize < 64 ? 52 : 64)) return {};
  if (std::memcmp(header, "\x7F" "ELF", 4) != 0) return {};
  Layout layout;
  if (header[4] == kElfClass32) {
    layout = kLayout32;
  } else if (header[4] == kElfClass64 && fileSize >= 64) {
    layout = kLayout64;
  } else {
    return {};
  }
  if (header[5] != kElfDataLsb && header[5] != kElfDataMsb) return {};
  layout.msb = header[5] == kElfDataMsb;
  const std::size_t word = layout.is64 ? 8 : 4;
  const Fields file(header, layout.headerSize, layout.msb);

  const std::uint64_t shoff = file.Get(layout.shoff, word);
  const std::uint64_t entsize = file.Get(layout.shentsize, 2);
  std::uint64_t count = file.Get(layout.shnum, 2);
  std::uint64_t strndx = file.Get(layout.shstrndx, 2);
  // Entries may be larger than the known section header: the file's entry size is the stride,
  // while only the known part of each entry is read.
  if (shoff == 0 || entsize < layout.sectionSize) return {};

  const auto readSection = [&](std::uint64_t index, Section& out) {
    std::uint8_t raw[64];
    // `at` is used only after the checks below have passed. With the index under the limit and a
    // 16-bit entry size, the product in the range check cannot wrap.
    const std::uint64_t at = shoff + index * entsize;
    if (index >= kMaxSections || !Within(shoff, (index + 1) * entsize, fileSize) ||
        !readAt(at, raw, layout.sectionSize)) {
      return false;
    }
    const Fields f(raw, layout.sectionSize, layout.msb);
    out.name = static_cast<std::uint32_t>(f.Get(layout.name, 4));
    out.type = static_cast<std::uint32_t>(f.Get(layout.type, 4));
    out.offset = f.Get(layout.offset, word);
    out.size = f.Get(layout.size, word);
    out.link = static_cast<std::uint32_t>(f.Get(layout.link, 4));
    return true;
  };

  // Files with very many sections keep the real count and name-table index
  // in the first section header.
  if (count == 0 || strndx == kShnXindex) {
    Section first;
    // Section 0 must be read before the whole table can be range-checked, as the count may still
    // be unknown here.
    if (!readSection(0, first)) return {};
    if (count == 0) count = first.size;
    if (strndx == kShnXindex) strndx = first.link;
  }
  // The limit on the count is tested before the multiplication, which therefore cannot overflow.
  if (count == 0 || count > kMaxSections || strndx >= count ||
      !Within(shoff, count * entsize, fileSize)) {
    return {};
  }

  Section strtab;
  if (!readSection(strndx, strtab) || strtab.type == kShtNobits ||
      strtab.size > kMaxNameTable || !Within(strtab.offset, strtab.size, fileSize)) {
    return {};
  }
  std::vector<char> names(static_cast<std::size_t>(strtab.size));
  if (!names.empty() && !readAt(strtab.offset, names.data(), names.size())) return {};

  for (std::uint64_t i = 0; i < count; ++i) {
    Section s;
    if (!readSection(i, s)) return {};
    // A section whose name lies outside the table, or has no terminator within it, is passed over;
    // the search goes on with the next.
    if (s.name >= names.size()) continue;
    const char* start = names.data() + s.name;
    const void* end = std::memchr(start, '\0', names.size() - s.name);
    if (end == nullptr) continue;
    if (std::string_view(start, static_cast<const char*>(end) - start) != name) continue;
    // The first section with the name decides. A NOBITS section occupies no bytes in the file, so
    // there is nothing to return.
    if (s.type == kShtNobits || !Within(s.offset, s.size, fileSize)) return {};
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(s.size < kMaxElfSectionRead ? s.size : kMaxElfSectionRead));
    if (!bytes.empty() && !readAt(s.offset, bytes.data(), bytes.size())) return {};
    return bytes;
  }
  return {};
}

std::vector<std::uint8_t> ReadElfSection(std::span<const std::uint8_t> file, std::string_view name) {
  // Captures a view and not the data; it is used only during the call below, while the caller's
  // bytes are still there.
  const auto readAt = [file](std::uint64_t offset, void* out, std::size_t size) {
    if (!Within(offset, size, file.size())) return false;
    std::memcpy(out, file.data() + offset, size);
    return true;
  };
  return ReadElfSection(readAt, file.size(), name);
}

}  // namespace tw
