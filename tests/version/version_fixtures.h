// Blocks and checks the version tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "support/version_block.h"
#include "support/version_block_writer.h"

namespace tw::test {

inline constexpr DWORD Translation(WORD language, WORD codePage) {
  return language | (DWORD(codePage) << 16);
}

// A sound block: fixed information 1.2.3.4, one US English Unicode table.
inline VersionResource SampleResource() {
  VersionResource r;
  r.fixed = MakeFixedFileInfo(1, 2, 3, 4);
  r.tables = {{0x0409, 0x04B0,
               {{u"CompanyName", u"Tidewell"}, {u"FileVersion", u"1.2.3.4"}, {u"SpecialBuild", u""}}}};
  r.translations = std::vector<DWORD>{Translation(0x0409, 0x04B0)};
  return r;
}

// The paths every damaged-block check runs.
inline const std::vector<String>& ProbePaths() {
  static const std::vector<String> paths = {
      u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\CompanyName",
      u"\\StringFileInfo\\040904B0\\FileVersion", u"\\StringFileInfo\\040904B0\\SpecialBuild",
      u"\\StringFileInfo\\040904B0", u"\\StringFileInfo\\040904B0\\Missing"};
  return paths;
}

// The offset of the node whose key is `key` (its header starts 6 bytes
// before the key).
inline std::size_t NodeOffset(const std::vector<std::uint8_t>& block, StringView key) {
  std::vector<std::uint8_t> pattern;
  for (char16_t c : key) {
    pattern.push_back(std::uint8_t(c));
    pattern.push_back(std::uint8_t(c >> 8));
  }
  pattern.push_back(0);
  pattern.push_back(0);
  for (std::size_t i = 6; i + pattern.size() <= block.size(); i += 2) {
    if (std::memcmp(block.data() + i, pattern.data(), pattern.size()) == 0) return i - 6;
  }
  ADD_FAILURE() << "key not in block";
  return 0;
}

inline void Put16(std::vector<std::uint8_t>& block, std::size_t at, std::uint16_t v) {
  block.at(at) = std::uint8_t(v);
  block.at(at + 1) = std::uint8_t(v >> 8);
}

// A found value must lie inside the block it was found in.
inline void ExpectInside(const std::optional<VersionValue>& value, std::span<const std::uint8_t> block) {
  if (!value) return;
  const auto* begin = block.data();
  EXPECT_GE(value->bytes.data(), begin);
  EXPECT_LE(value->bytes.data() + value->bytes.size(), begin + block.size());
}

}  // namespace tw::test
