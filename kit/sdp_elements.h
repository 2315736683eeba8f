// SDP data elements, the encoding of every service record, as both Bluetooth
// stacks receive them from remote devices: a bounded reader that refuses an
// element whose header, size or body does not hold together, and the values
// the kit takes out of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/wcl_types.h"

namespace wcl::sdp {

enum Type : std::uint8_t { kNil = 0, kUint = 1, kInt = 2, kUuid = 3, kText = 4, kBool = 5, kSeq = 6, kAlt = 7, kUrl = 8 };

struct Element {
  Type type = kNil;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Walks the elements of one container (or of a whole buffer).
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  explicit Reader(const Element& container) : Reader(container.data, container.size) {}

  bool AtEnd() const { return p_ == end_; }
  // The next element; false when its header or body runs past the end, its
  // type is reserved, or its size descriptor is not one its type allows.
  bool Next(Element* e);

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

std::uint64_t BigEndian(const std::uint8_t* p, std::size_t n);
// An unsigned integer of at most 64 bits.
std::optional<std::uint64_t> UnsignedOf(const Element& e);
// A 16-, 32- or 128-bit UUID, the short ones on the Bluetooth base.
std::optional<Uuid> UuidOf(const Element& e);
// A text's bytes without the terminating zeros many devices count in its
// length.
std::string_view TextOf(const Element& e);

}  // namespace wcl::sdp
