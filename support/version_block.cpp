#include "support/version_block.h"

#include <cstring>

#include "platform/version_file.h"

namespace tw {

namespace {

constexpr std::size_t kHeaderSize = 6;  // wLength, wValueLength, wType
constexpr std::uint16_t kTypeText = 1;

// Where the parts of one node lie, as offsets into the block.
struct Node {
  std::size_t end = 0;
  std::size_t keyBegin = 0;
  std::size_t keyUnits = 0;
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
  std::size_t childrenBegin = 0;
  bool isText = false;
};

class Walker {
 public:
  explicit Walker(std::span<const std::uint8_t> block) : m_block(block) {}

  char16_t Unit(std::size_t at) const {
    return char16_t(m_block[at] | (m_block[at + 1] << 8));
  }

  // Offsets are aligned to 32 bits from the start of the block.
  static std::size_t Align(std::size_t at) { return (at + 3) & ~std::size_t(3); }

  // The node starting at `at`, which must lie within [at, limit).
  std::optional<Node> Parse(std::size_t at, std::size_t limit) const {
    if (at > limit || limit - at < kHeaderSize) return std::nullopt;
    const std::size_t length = Unit(at);
    const std::size_t valueLength = Unit(at + 2);
    const std::uint16_t type = Unit(at + 4);
    if (length < kHeaderSize || length > limit - at || type > kTypeText) return std::nullopt;

    Node node;
    node.end = at + length;
    node.isText = type == kTypeText;
    node.keyBegin = at + kHeaderSize;
    std::size_t pos = node.keyBegin;
    while (true) {
      if (node.end - pos < 2) return std::nullopt;  // key without terminator
      if (Unit(pos) == 0) break;
      pos += 2;
    }
    node.keyUnits = (pos - node.keyBegin) / 2;
    // Resource compilers disagree on whether a text's wValueLength counts
    // characters or bytes, so a value is cut at its node's end rather than
    // the node refused.
    node.valueBegin = Align(pos + 2);
    const std::size_t valueBytes = node.isText ? valueLength * 2 : valueLength;
    if (node.valueBegin >= node.end) {
      node.valueBegin = node.valueEnd = node.childrenBegin = node.end;
    } else if (valueBytes > node.end - node.valueBegin) {
      node.valueEnd = node.childrenBegin = node.end;
    } else {
      node.valueEnd = node.valueBegin + valueBytes;
      node.childrenBegin = Align(node.valueEnd);
    }
    return node;
  }

  bool KeyIs(const Node& node, StringView key) const {
    if (node.keyUnits != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (FoldAZ(Unit(node.keyBegin + 2 * i)) != FoldAZ(key[i])) return false;
    }
    return true;
  }

  std::optional<Node> Child(const Node& parent, StringView key) const {
    // Every child is at least a header long, so the walk ends.
    for (std::size_t at = parent.childrenBegin; at < parent.end;) {
      const std::optional<Node> child = Parse(at, parent.end);
      if (!child) return std::nullopt;
      if (KeyIs(*child, key)) return child;
      at = Align(child->end);
    }
    return std::nullopt;
  }

 private:
  std::span<const std::uint8_t> m_block;
};

}  // namespace

String VersionText(const VersionValue& value) {
  String text;
  for (std::size_t i = 0; i + 1 < value.bytes.size(); i += 2) {
    const char16_t unit = char16_t(value.bytes[i] | (value.bytes[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::optional<VersionValue> WalkVersionBlock(std::span<const std::uint8_t> block,
                                             StringView subBlock) {
  const Walker walker(block);
  std::optional<Node> node = walker.Parse(0, block.size());
  std::size_t pos = 0;
  while (node && pos < subBlock.size()) {
    if (subBlock[pos] == u'\\') {
      ++pos;
      continue;
    }
    std::size_t next = subBlock.find(u'\\', pos);
    if (next == StringView::npos) next = subBlock.size();
    node = walker.Child(*node, subBlock.substr(pos, next - pos));
    pos = next;
  }
  if (!node) return std::nullopt;
  return VersionValue{block.subspan(node->valueBegin, node->valueEnd - node->valueBegin),
                      node->isText};
}

VersionBlock VersionBlock::ReadFromFile(const String& path) {
  return VersionBlock(ReadFileVersionInfo(path));
}

std::optional<VersionValue> VersionBlock::Query(StringView subBlock) const {
  const std::optional<VersionValue> walked = WalkVersionBlock(m_bytes, subBlock);
  if (!walked || !kSystemVersionQuery) return walked;

  const void* value = nullptr;
  UINT length = 0;
  if (!SystemQueryVersionValue(m_bytes.data(), String(subBlock), &value, &length)) {
    return std::nullopt;
  }
  // The walker has checked this very value; an answer elsewhere means the
  // two read the block differently, and the block is not to be trusted.
  if (value != walked->bytes.data()) return std::nullopt;
  std::size_t bytes = walked->isText ? std::size_t(length) * 2 : length;
  if (bytes > walked->bytes.size()) bytes = walked->bytes.size();
  return VersionValue{walked->bytes.first(bytes), walked->isText};
}

}  // namespace tw
