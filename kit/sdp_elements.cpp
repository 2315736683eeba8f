/*
 * Decodes SDP elements in place: Next splits off a header and bounds the body, yielding a view
 * into the caller's buffer, which must outlive it, and the other functions turn that view into
 * values.
 */
#include "kit/sdp_elements.h"

namespace wcl::sdp {

bool Reader::Next(Element* e) {
  // The end also gives false, so callers check AtEnd first to tell it from a malformed element.
  if (p_ == end_) return false;
  const std::uint8_t header = *p_++;
  // Header 0x36 gives type 6 (kSeq) and index 6, so two length bytes follow.
  const auto type = static_cast<std::uint8_t>(header >> 3);
  const unsigned index = header & 7u;
  if (type > kUrl) return false;
  std::size_t size = 0;
  if (index <= 4) {
    static constexpr std::size_t kFixed[] = {1, 2, 4, 8, 16};
    size = type == kNil ? 0 : kFixed[index];
    if (type == kNil && index != 0) return false;
    if (type == kBool && index != 0) return false;
    if (type == kUuid && index != 1 && index != 2 && index != 4) return false;
    if (type == kText || type == kSeq || type == kAlt || type == kUrl) return false;
  } else {
    if (type != kText && type != kSeq && type != kAlt && type != kUrl) return false;
    const std::size_t n = std::size_t{1} << (index - 5);  // 1, 2 or 4 length bytes
    if (static_cast<std::size_t>(end_ - p_) < n) return false;
    size = static_cast<std::size_t>(BigEndian(p_, n));
    p_ += n;
  }
  // Compares with the bytes left, because p_ + size could pass the buffer's end.
  if (static_cast<std::size_t>(end_ - p_) < size) return false;
  *e = Element{static_cast<Type>(type), p_, size};
  p_ += size;
  return true;
}

std::uint64_t BigEndian(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

std::optional<std::uint64_t> UnsignedOf(const Element& e) {
  // BigEndian would shift out the upper half of a 16-byte integer.
  if (e.type != kUint || e.size > 8) return std::nullopt;
  return BigEndian(e.data, e.size);
}

std::optional<Uuid> UuidOf(const Element& e) {
  if (e.type != kUuid) return std::nullopt;
  if (e.size == 2 || e.size == 4) return Uuid::FromShort(static_cast<std::uint32_t>(BigEndian(e.data, e.size)));
  if (e.size != 16) return std::nullopt;
  Uuid u;
  for (std::size_t i = 0; i < 16; ++i) u.bytes[i] = e.data[i];
  return u;
}

std::string_view TextOf(const Element& e) {
  // The type is left to the caller; zeros inside the text stay.
  std::string_view s(reinterpret_cast<const char*>(e.data), e.size);
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  return s;
}

}  // namespace wcl::sdp
