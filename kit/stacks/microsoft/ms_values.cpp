#include "kit/stacks/microsoft/ms_values.h"

namespace wcl::ms {

namespace {
// Data1 (4 bytes), Data2 and Data3 (2 each) swap; Data4 keeps its order.
constexpr std::array<std::size_t, 16> kGuidOrder = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
}  // namespace

std::array<std::uint8_t, 16> GuidBytes(const Uuid& uuid) {
  std::array<std::uint8_t, 16> g{};
  for (std::size_t i = 0; i < 16; ++i) g[i] = uuid.bytes[kGuidOrder[i]];
  return g;
}

Uuid UuidFromGuidBytes(const std::array<std::uint8_t, 16>& guid) {
  Uuid u;
  for (std::size_t i = 0; i < 16; ++i) u.bytes[kGuidOrder[i]] = guid[i];
  return u;
}

}  // namespace wcl::ms
