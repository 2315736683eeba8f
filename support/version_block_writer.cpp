/*
 * Turns a version resource into the bytes of a version block. MakeVersionTree builds a tree of
 * VersionNode from the resource, and WriteVersionNode hands such a tree to Write, which recurses
 * through the children and appends everything to one shared vector. Headers are filled in last,
 * because a node's length is known only once its children are written. Callers may also build
 * trees by hand with the Binary, Text and Block factories and pass them to WriteVersionNode
 * directly.
 */
#include "support/version_block_writer.h"

#include <cstring>

namespace tw {

namespace {

// Stores `v` low byte first, so 0x1234 becomes 34 12. The two bytes must already exist in `out`.
// The range check is what turns an oversized node into an exception instead of a truncated length.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::size_t v) {
  if (v > 0xFFFF) throw std::length_error("version node longer than 64 KiB");
  out[at] = std::uint8_t(v & 0xFF);
  out[at + 1] = std::uint8_t(v >> 8);
}

// Adds zero bytes up to the next multiple of four counted from `base`: with base 0, a size of 9
// grows to 12, and a size of 12 stays.
void Pad(std::vector<std::uint8_t>& out, std::size_t base) {
  while ((out.size() - base) % 4 != 0) out.push_back(0);
}

void AppendUnits(std::vector<std::uint8_t>& out, StringView text) {
  for (char16_t c : text) {
    out.push_back(std::uint8_t(c & 0xFF));
    out.push_back(std::uint8_t(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// Offsets are aligned from the block's start, so the writer keeps `base`.
void Write(const VersionNode& node, std::vector<std::uint8_t>& out, std::size_t base) {
  // Kept as an index, since appending may reallocate the vector. The six bytes reserved next are
  // the header, written at the end.
  const std::size_t start = out.size();
  out.resize(start + 6);
  AppendUnits(out, node.key);
  Pad(out, base);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const VersionNode& child : node.children) {
    // Padding comes before a child, not after it, so the last child leaves no trailing padding in
    // its parent's length.
    Pad(out, base);
    Write(child, out, base);
  }
  // A node's length stops at its last byte; the padding before a sibling is
  // the sibling's.
  Put16(out, start, out.size() - start);
  // An explicit valueLength is written unchecked against the value, which lets a tree state a
  // wrong length. Otherwise the text "AB" holds 6 bytes with its terminator and gives 3.
  Put16(out, start + 2,
        node.valueLength ? *node.valueLength
                         : (node.isText ? node.value.size() / 2 : node.value.size()));
  Put16(out, start + 4, node.isText ? 1 : 0);
}

}  // namespace

VersionNode VersionNode::Binary(String key, std::vector<std::uint8_t> value,
                                std::vector<VersionNode> children) {
  VersionNode node;
  node.key = std::move(key);
  node.value = std::move(value);
  node.children = std::move(children);
  return node;
}

// The value includes the terminator, so an empty text still has two bytes and a length of 1.
VersionNode VersionNode::Text(String key, StringView text) {
  VersionNode node;
  node.key = std::move(key);
  node.isText = true;
  AppendUnits(node.value, text);
  return node;
}

VersionNode VersionNode::Block(String key, std::vector<VersionNode> children) {
  VersionNode node;
  node.key = std::move(key);
  node.isText = true;
  node.children = std::move(children);
  return node;
}

std::vector<std::uint8_t> WriteVersionNode(const VersionNode& node) {
  std::vector<std::uint8_t> out;
  Write(node, out, 0);
  return out;
}

VS_FIXEDFILEINFO MakeFixedFileInfo(WORD a, WORD b, WORD c, WORD d, DWORD flags) {
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  // The first number of each pair takes the high half: 1 and 2 give 0x00010002.
  fixed.dwFileVersionMS = fixed.dwProductVersionMS = (DWORD(a) << 16) | b;
  fixed.dwFileVersionLS = fixed.dwProductVersionLS = (DWORD(c) << 16) | d;
  fixed.dwFileFlagsMask = 0x3F;
  fixed.dwFileFlags = flags;
  fixed.dwFileOS = VOS_NT_WINDOWS32;
  fixed.dwFileType = VFT_DLL;
  return fixed;
}

VersionNode MakeVersionTree(const VersionResource& resource) {
  std::vector<std::uint8_t> fixed;
  if (resource.fixed) {
    fixed.resize(sizeof(VS_FIXEDFILEINFO));
    std::memcpy(fixed.data(), &*resource.fixed, fixed.size());
  }
  VersionNode root = VersionNode::Binary(u"VS_VERSION_INFO", std::move(fixed));
  if (!resource.tables.empty()) {
    VersionNode info = VersionNode::Block(u"StringFileInfo", {});
    for (const VersionStringTable& table : resource.tables) {
      // The key is language then code page in hex: 0x0409 and 0x04B0 give 040904B0.
      VersionNode node =
          VersionNode::Block(Format(u"%04X%04X", table.language, table.codePage), {});
      for (const auto& [name, text] : table.strings) {
        node.children.push_back(VersionNode::Text(name, text));
      }
      info.children.push_back(std::move(node));
    }
    root.children.push_back(std::move(info));
  }
  if (resource.translations) {
    std::vector<std::uint8_t> bytes;
    for (DWORD entry : *resource.translations) {
      // Low byte first, so 0x04B00409 is stored as 09 04 B0 04. A list that is set but empty still
      // yields a Translation node, with no value.
      for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(entry >> (8 * i)));
    }
    root.children.push_back(
        VersionNode::Block(u"VarFileInfo", {VersionNode::Binary(u"Translation", std::move(bytes))}));
  }
  return root;
}

std::vector<std::uint8_t> WriteVersionBlock(const VersionResource& resource) {
  return WriteVersionNode(MakeVersionTree(resource));
}

}  // namespace tw
