// Builds service records byte by byte for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sdp {

using Bytes = std::vector<std::uint8_t>;

// Byte by byte: GCC 12's bounds warning misfires on vector::insert here.
template <typename Range>
void Append(Bytes* out, const Range& r) {
  for (auto b : r) out->push_back(static_cast<std::uint8_t>(b));
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) Append(&out, p);
  return out;
}
inline Bytes U8(std::uint8_t v) { return {0x08, v}; }
inline Bytes U16(std::uint16_t v) { return {0x09, std::uint8_t(v >> 8), std::uint8_t(v)}; }
inline Bytes Uuid16(std::uint16_t v) { return {0x19, std::uint8_t(v >> 8), std::uint8_t(v)}; }
inline Bytes Uuid128(const std::uint8_t (&b)[16]) {
  Bytes out{0x1C};
  for (auto x : b) out.push_back(x);
  return out;
}
// Sequences and texts with a one-byte length, alternatives with two bytes.
inline Bytes Seq(std::initializer_list<Bytes> items) {
  Bytes body = Cat(items);
  Bytes out{0x35, std::uint8_t(body.size())};
  Append(&out, body);
  return out;
}
inline Bytes Alt(std::initializer_list<Bytes> items) {
  Bytes body = Cat(items);
  Bytes out{0x3E, std::uint8_t(body.size() >> 8), std::uint8_t(body.size())};
  Append(&out, body);
  return out;
}
inline Bytes Text(const std::string& s) {
  Bytes out{0x25, std::uint8_t(s.size())};
  Append(&out, s);
  return out;
}

// An OBEX File Transfer record on RFCOMM channel `channel`, named as phones
// name it (with the terminating zero counted).
inline Bytes FileTransferRecord(std::uint8_t channel = 10) {
  return Seq({
      U16(0x0000), Bytes{0x0A, 0x00, 0x01, 0x00, 0x05},  // record handle, a 32-bit number
      U16(0x0001), Seq({Uuid16(0x1106)}),
      U16(0x0004), Seq({Seq({Uuid16(0x0100)}), Seq({Uuid16(0x0003), U8(channel)}), Seq({Uuid16(0x0008)})}),
      U16(0x0100), Text(std::string("OBEX File Transfer") + '\0'),
      U16(0x0101), Text("Phone memory"),
  });
}

}  // namespace sdp
