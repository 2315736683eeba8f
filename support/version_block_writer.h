// Writes VS_VERSIONINFO blocks laid out as the resource compiler lays them
// out: the build-time generator makes the Linux module's block with it, and
// tests make blocks of every shape, sound or not, with it. Not part of the
// plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "platform/version_file.h"

namespace tw {

// One node of the tree: a key, an optional value and children.
struct VersionNode {
  String key;
  std::vector<std::uint8_t> value;
  bool isText = false;
  // wValueLength as written; unset means the sound one (characters with the
  // terminator for text, bytes otherwise).
  std::optional<std::uint16_t> valueLength;
  std::vector<VersionNode> children;

  static VersionNode Binary(String key, std::vector<std::uint8_t> value,
                            std::vector<VersionNode> children = {});
  static VersionNode Text(String key, StringView text);
  static VersionNode Block(String key, std::vector<VersionNode> children);
};

// The bytes of `node` and its children. Throws std::length_error when a node
// does not fit in 16-bit lengths.
std::vector<std::uint8_t> WriteVersionNode(const VersionNode& node);

// A string table of one translation.
struct VersionStringTable {
  WORD language = 0;
  WORD codePage = 0;
  std::vector<std::pair<String, String>> strings;
};

// What a version resource states.
struct VersionResource {
  std::optional<VS_FIXEDFILEINFO> fixed;
  std::vector<VersionStringTable> tables;
  // Unset: no VarFileInfo at all. Entries are language | code page << 16.
  std::optional<std::vector<DWORD>> translations;
};

// The fixed information of a DLL with file and product version a.b.c.d.
VS_FIXEDFILEINFO MakeFixedFileInfo(WORD a, WORD b, WORD c, WORD d, DWORD flags = 0);

// The whole tree for `resource`, as a .rc file's VERSIONINFO would give it.
VersionNode MakeVersionTree(const VersionResource& resource);
std::vector<std::uint8_t> WriteVersionBlock(const VersionResource& resource);

}  // namespace tw
