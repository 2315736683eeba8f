// OBEX packets and headers: the opcodes, response codes and header
// identifiers this kit uses, and the encoding and bounds-checked decoding of
// one packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace tw::obex {

inline constexpr std::uint8_t kFinal = 0x80;

namespace op {
inline constexpr std::uint8_t kConnect = 0x80;
inline constexpr std::uint8_t kDisconnect = 0x81;
inline constexpr std::uint8_t kPut = 0x02;
inline constexpr std::uint8_t kGet = 0x03;
inline constexpr std::uint8_t kSetPath = 0x85;
inline constexpr std::uint8_t kAction = 0x86;
inline constexpr std::uint8_t kAbort = 0xFF;
}  // namespace op

namespace rsp {
inline constexpr std::uint8_t kContinue = 0x90;
inline constexpr std::uint8_t kSuccess = 0xA0;
inline constexpr std::uint8_t kCreated = 0xA1;
inline constexpr std::uint8_t kBadRequest = 0xC0;
inline constexpr std::uint8_t kForbidden = 0xC3;
inline constexpr std::uint8_t kNotFound = 0xC4;
inline constexpr std::uint8_t kNotAcceptable = 0xC6;
inline constexpr std::uint8_t kPreconditionFailed = 0xCC;
inline constexpr std::uint8_t kInternalError = 0xD0;
inline constexpr std::uint8_t kNotImplemented = 0xD1;
inline constexpr std::uint8_t kUnavailable = 0xD3;
}  // namespace rsp

// Header identifiers; the top two bits give the encoding.
namespace hi {
inline constexpr std::uint8_t kName = 0x01;         // text
inline constexpr std::uint8_t kDestName = 0x15;     // text
inline constexpr std::uint8_t kType = 0x42;         // bytes, NUL-terminated ASCII
inline constexpr std::uint8_t kTime = 0x44;         // bytes, ISO 8601
inline constexpr std::uint8_t kTarget = 0x46;       // bytes
inline constexpr std::uint8_t kBody = 0x48;         // bytes
inline constexpr std::uint8_t kEndOfBody = 0x49;    // bytes
inline constexpr std::uint8_t kWho = 0x4A;          // bytes
inline constexpr std::uint8_t kActionId = 0x94;     // one byte
inline constexpr std::uint8_t kSrm = 0x97;          // one byte: Single Response Mode
inline constexpr std::uint8_t kSrmParams = 0x98;    // one byte: its parameters
inline constexpr std::uint8_t kLength = 0xC3;       // four bytes
inline constexpr std::uint8_t kConnectionId = 0xCB; // four bytes
}  // namespace hi

enum class Encoding : std::uint8_t { kText = 0x00, kBytes = 0x40, kByte = 0x80, kFour = 0xC0 };
inline Encoding EncodingOf(std::uint8_t id) { return static_cast<Encoding>(id & 0xC0); }

inline constexpr std::uint8_t kObexVersion = 0x10;
inline constexpr std::size_t kMinPacket = 255;
inline constexpr std::size_t kMaxPacket = 0xFFFF;

// SETPATH flags: bit 0 goes up a level first, bit 1 forbids creating.
inline constexpr std::uint8_t kSetPathUp = 0x01;
inline constexpr std::uint8_t kSetPathNoCreate = 0x02;

inline constexpr std::uint8_t kActionCopy = 0x00;
inline constexpr std::uint8_t kActionMove = 0x01;

// Single Response Mode: a GET's answers, or a PUT's packets, follow each
// other without a turn of the other side in between, once both ends have
// sent kSrmEnable in the operation's first exchange.
inline constexpr std::uint8_t kSrmDisable = 0x00;
inline constexpr std::uint8_t kSrmEnable = 0x01;
// The parameter a side sends to be waited for: the other side holds its
// next packet until this side's next one.
inline constexpr std::uint8_t kSrmpWait = 0x01;

// The OBEX File Transfer folder-browsing service, F9EC7BC4-953C-11D2-984E-525400DC9E09.
inline constexpr std::uint8_t kFolderBrowsingUuid[16] = {0xF9, 0xEC, 0x7B, 0xC4, 0x95, 0x3C, 0x11, 0xD2,
                                                         0x98, 0x4E, 0x52, 0x54, 0x00, 0xDC, 0x9E, 0x09};
inline constexpr std::string_view kFolderListingType = "x-obex/folder-listing";

// One header. Which member holds the value follows from the identifier's
// encoding: `text` for text, `bytes` for byte sequences, `value` otherwise.
struct Header {
  std::uint8_t id = 0;
  String text;
  std::vector<std::uint8_t> bytes;
  std::uint32_t value = 0;

  static Header Text(std::uint8_t id, StringView text);
  static Header Bytes(std::uint8_t id, const void* data, std::size_t size);
  static Header Bytes(std::uint8_t id, std::string_view data) { return Bytes(id, data.data(), data.size()); }
  static Header Value(std::uint8_t id, std::uint32_t value);

  // Bytes this header takes on the wire.
  std::size_t WireSize() const;
};

// A request or response. `fields` are the bytes between the length and the
// headers: four for CONNECT and its answer (version, flags, maximum packet
// length), two for SETPATH (flags, constants), none otherwise.
struct Packet {
  std::uint8_t code = 0;
  std::vector<std::uint8_t> fields;
  std::vector<Header> headers;

  const Header* Find(std::uint8_t id) const;
  std::size_t WireSize() const;
};

// The packet's bytes. Texts go out as UTF-16BE with a terminating NUL; an
// empty text is a bare header of length 3. The caller keeps packets within
// kMaxPacket (WireSize tells).
std::vector<std::uint8_t> Encode(const Packet& packet);
void EncodeInto(const Packet& packet, std::vector<std::uint8_t>* out);

// Encodes `packet` followed by one byte-sequence header `body_id` of
// `body_size` bytes, which the caller then writes at `*out` + the returned
// offset; `scratch` holds the packet's own bytes on the way. `out` only ever
// grows, so a buffer reused for every packet of a transfer is neither
// cleared nor zero-filled each time: the packet is its first `*size` bytes.
std::size_t EncodeWithBody(const Packet& packet, std::uint8_t body_id, std::size_t body_size,
                           std::vector<std::uint8_t>* scratch, std::vector<std::uint8_t>* out, std::size_t* size);

enum class Decode {
  kOk,
  kShort,       // the length field is below 3 plus the fields, or disagrees with the data
  kBadHeader,   // a header's length runs past the packet or is impossible
};

// Decodes one whole packet (`data` holds exactly the announced length).
// `field_bytes` says how many fixed field bytes follow the length.
Decode DecodePacket(const std::uint8_t* data, std::size_t size, std::size_t field_bytes, Packet* out);

// The number of fixed field bytes of a request with this opcode.
std::size_t RequestFieldBytes(std::uint8_t opcode);

// The announced length of a packet from its first three bytes.
inline std::size_t PacketLength(const std::uint8_t* first3) {
  return (std::size_t(first3[1]) << 8) | first3[2];
}

}  // namespace tw::obex
