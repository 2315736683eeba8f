/*
 * Turns OBEX packets into bytes and back. On the wire, a code and a 16-bit big-endian length come
 * first, then the fixed fields, then the headers, whose layout follows from the top two bits of
 * their identifier. Encoding relies on WireSize agreeing exactly with the bytes written, because
 * the length goes out before the content. Decoding checks each length before it reads what that
 * length covers.
 */
#include "kit/obex/packet.h"

#include <cstring>

namespace tw::obex {

// The three factories do not check that the identifier's encoding fits the member they fill. A
// text stored under a four-byte identifier would go out as the number 0.
Header Header::Text(std::uint8_t id, StringView text) {
  Header h;
  h.id = id;
  h.text = String(text);
  return h;
}

Header Header::Bytes(std::uint8_t id, const void* data, std::size_t size) {
  Header h;
  h.id = id;
  const auto* p = static_cast<const std::uint8_t*>(data);
  h.bytes.assign(p, p + size);
  return h;
}

Header Header::Value(std::uint8_t id, std::uint32_t value) {
  Header h;
  h.id = id;
  h.value = value;
  return h;
}

std::size_t Header::WireSize() const {
  switch (EncodingOf(id)) {
    // Two bytes per UTF-16 unit plus the NUL: "ab" takes 3 + 2 * 3 = 9 bytes.
    case Encoding::kText: return text.empty() ? 3 : 3 + 2 * (text.size() + 1);
    case Encoding::kBytes: return 3 + bytes.size();
    case Encoding::kByte: return 2;
    case Encoding::kFour: return 5;
  }
  return 0;
}

// Returns the first match when an identifier repeats. The pointer is into `headers` and is invalid
// once that vector changes.
const Header* Packet::Find(std::uint8_t id) const {
  for (const auto& h : headers)
    if (h.id == id) return &h;
  return nullptr;
}

std::size_t Packet::WireSize() const {
  std::size_t n = 3 + fields.size();
  for (const auto& h : headers) n += h.WireSize();
  return n;
}

namespace {

void Put16(std::vector<std::uint8_t>* out, std::size_t v) {
  out->push_back(static_cast<std::uint8_t>(v >> 8));
  out->push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

void EncodeInto(const Packet& packet, std::vector<std::uint8_t>* out) {
  out->clear();
  out->reserve(packet.WireSize());
  out->push_back(packet.code);
  Put16(out, packet.WireSize());
  out->insert(out->end(), packet.fields.begin(), packet.fields.end());
  for (const auto& h : packet.headers) {
    out->push_back(h.id);
    switch (EncodingOf(h.id)) {
      case Encoding::kText:
        Put16(out, h.WireSize());
        if (!h.text.empty()) {
          for (char16_t c : h.text) Put16(out, c);
          Put16(out, 0);
        }
        break;
      case Encoding::kBytes:
        Put16(out, h.WireSize());
        out->insert(out->end(), h.bytes.begin(), h.bytes.end());
        break;
      // Only the low byte of `value` is sent.
      case Encoding::kByte: out->push_back(static_cast<std::uint8_t>(h.value)); break;
      case Encoding::kFour:
        Put16(out, h.value >> 16);
        Put16(out, h.value & 0xFFFF);
        break;
    }
  }
}

std::vector<std::uint8_t> Encode(const Packet& packet) {
  std::vector<std::uint8_t> out;
  EncodeInto(packet, &out);
  return out;
}

// Lets the caller place the body directly in the send buffer. With 8 bytes of packet and a body of
// 100, the total is 111 and the body starts at offset 11. `scratch` and `out` must be different
// vectors, since one is copied into the other.
std::size_t EncodeWithBody(const Packet& packet, std::uint8_t body_id, std::size_t body_size,
                           std::vector<std::uint8_t>* scratch, std::vector<std::uint8_t>* out, std::size_t* size) {
  EncodeInto(packet, scratch);
  const std::size_t head = scratch->size();
  const std::size_t total = head + 3 + body_size;
  if (out->size() < total) out->resize(total);
  std::uint8_t* p = out->data();
  std::memcpy(p, scratch->data(), head);
  // EncodeInto wrote the length without the body header, so it is replaced with the total.
  p[1] = static_cast<std::uint8_t>(total >> 8);
  p[2] = static_cast<std::uint8_t>(total);
  p[head] = body_id;
  p[head + 1] = static_cast<std::uint8_t>((body_size + 3) >> 8);
  p[head + 2] = static_cast<std::uint8_t>(body_size + 3);
  *size = total;
  return head + 3;
}

Decode DecodePacket(const std::uint8_t* data, std::size_t size, std::size_t field_bytes, Packet* out) {
  out->code = 0;
  out->fields.clear();
  out->headers.clear();
  // The size test comes first so that PacketLength reads only bytes that exist. On kShort, `out`
  // stays empty with code 0; on kBadHeader it keeps the code, the fields and the headers decoded
  // so far.
  if (size < 3 + field_bytes || PacketLength(data) != size) return Decode::kShort;
  out->code = data[0];
  out->fields.assign(data + 3, data + 3 + field_bytes);
  std::size_t i = 3 + field_bytes;
  while (i < size) {
    Header h;
    h.id = data[i];
    const std::size_t left = size - i;
    switch (EncodingOf(h.id)) {
      case Encoding::kText:
      case Encoding::kBytes: {
        if (left < 3) return Decode::kBadHeader;
        const std::size_t len = PacketLength(data + i);
        // A header's length counts its own three bytes. Refusing less than 3 keeps `len - 3` from
        // wrapping and ensures that the loop advances; a length of 0 would otherwise repeat the
        // same header forever.
        if (len < 3 || len > left) return Decode::kBadHeader;
        const std::uint8_t* p = data + i + 3;
        const std::size_t n = len - 3;
        if (EncodingOf(h.id) == Encoding::kBytes) {
          h.bytes.assign(p, p + n);
        } else {
          if (n % 2 != 0) return Decode::kBadHeader;
          h.text.reserve(n / 2);
          // Units are big-endian: 00 41 00 00 becomes "A" and a NUL, which is then dropped. NULs
          // inside the text stay.
          for (std::size_t k = 0; k < n; k += 2) h.text.push_back(char16_t((p[k] << 8) | p[k + 1]));
          // The terminating NUL is not part of the name; some devices leave
          // it out, and some put more than one.
          while (!h.text.empty() && h.text.back() == 0) h.text.pop_back();
        }
        i += len;
        break;
      }
      case Encoding::kByte:
        if (left < 2) return Decode::kBadHeader;
        h.value = data[i + 1];
        i += 2;
        break;
      case Encoding::kFour:
        if (left < 5) return Decode::kBadHeader;
        h.value = (std::uint32_t(data[i + 1]) << 24) | (std::uint32_t(data[i + 2]) << 16) |
                  (std::uint32_t(data[i + 3]) << 8) | data[i + 4];
        i += 5;
        break;
    }
    out->headers.push_back(std::move(h));
  }
  return Decode::kOk;
}

std::size_t RequestFieldBytes(std::uint8_t opcode) {
  // Opcodes are compared whole, high bit included, so 0x05 would not match kSetPath (0x85).
  switch (opcode) {
    case op::kConnect: return 4;
    case op::kSetPath: return 2;
    default: return 0;
  }
}

}  // namespace tw::obex
