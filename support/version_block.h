// A version information block (VS_VERSIONINFO) and VerQueryValue-style
// lookups in it: "\" for the fixed information, "\VarFileInfo\Translation",
// "\StringFileInfo\040904B0\CompanyName". Blocks come from files, so the
// walker never trusts a length it has not checked against its parent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/text.h"

namespace tw {

// A value found in a block: its bytes (a view into the block) and whether the
// block marks it as text.
struct VersionValue {
  std::span<const std::uint8_t> bytes;
  bool isText = false;
};

// The UTF-16 text of a value, up to its first NUL or its end.
String VersionText(const VersionValue& value);

// Looks `subBlock` up in `block` as VerQueryValueW does (components split on
// backslashes, empty ones skipped, keys compared ignoring the case of A to Z;
// "\" names the root's value). Any node whose lengths leave its parent, a key
// without its terminator, or an input shorter than a node header ends the
// search with no result; it never reads outside `block`.
std::optional<VersionValue> WalkVersionBlock(std::span<const std::uint8_t> block,
                                             StringView subBlock);

// A block owned in memory, queried through the system's VerQueryValueW where
// there is one (after the walker has checked the same path) and through the
// walker elsewhere.
class VersionBlock {
 public:
  VersionBlock() = default;
  explicit VersionBlock(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

  // The version information of the file at `path`; empty when it has none.
  static VersionBlock ReadFromFile(const String& path);

  bool Empty() const { return m_bytes.empty(); }
  std::span<const std::uint8_t> Bytes() const { return m_bytes; }
  std::optional<VersionValue> Query(StringView subBlock) const;

 private:
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace tw
