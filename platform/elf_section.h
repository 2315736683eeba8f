// Finds one named section in an ELF file (32- or 64-bit, either byte order)
// and returns its bytes. Every offset and size the file states is checked
// against the file before it is used: the file may be anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace tw {

// Reads `size` bytes at `offset` of the file into `out`; false when it cannot.
using ReadAtFn = std::function<bool(std::uint64_t offset, void* out, std::size_t size)>;

// No version block is larger than this; longer sections are read only this far.
inline constexpr std::size_t kMaxElfSectionRead = 0x10000;

// The bytes of the first section named `name` (at most kMaxElfSectionRead of
// them); empty when the file is not ELF, is damaged, or has no such section.
std::vector<std::uint8_t> ReadElfSection(const ReadAtFn& readAt, std::uint64_t fileSize,
                                         std::string_view name);
std::vector<std::uint8_t> ReadElfSection(std::span<const std::uint8_t> file, std::string_view name);

}  // namespace tw
