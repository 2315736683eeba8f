/*
 * Converts Bluetooth addresses and UUIDs to and from text; both parsers share one hex-digit
 * decoder and reject malformed text with an empty optional. The two service-class constants are
 * built through Uuid::Parse during dynamic initialization, so static initializers in other source
 * files must not count on them being ready.
 */
#include "kit/wcl_types.h"

namespace wcl {

namespace {

// -1 marks a character that is no digit; the parsers test for it before combining two digits into
// a byte.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

String FormatAddress(BtAddress a) {
  return tw::Format(u"(%.2X:%.2X:%.2X:%.2X:%.2X:%.2X)", unsigned(a >> 40 & 0xFF), unsigned(a >> 32 & 0xFF),
                    unsigned(a >> 24 & 0xFF), unsigned(a >> 16 & 0xFF), unsigned(a >> 8 & 0xFF),
                    unsigned(a & 0xFF));
}

std::optional<BtAddress> ParseAddress(StringView t) {
  if (t.size() != 19 || t[0] != u'(' || t[18] != u')') return std::nullopt;
  BtAddress a = 0;
  for (int i = 0; i < 6; ++i) {
    // Each byte takes three characters after the bracket: byte 0 is at 1 and 2, byte 5 at 16 and
    // 17.
    const std::size_t at = 1 + static_cast<std::size_t>(i) * 3;
    const int hi = HexDigit(t[at]);
    const int lo = HexDigit(t[at + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    if (i < 5 && t[at + 2] != u':') return std::nullopt;
    a = (a << 8) | static_cast<BtAddress>(hi * 16 + lo);
  }
  return a;
}

std::optional<Uuid> Uuid::Parse(StringView t) {
  // 8-4-4-4-12 hexadecimal digits.
  if (t.size() != 36) return std::nullopt;
  Uuid u;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < t.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != u'-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = HexDigit(t[i]);
    const int lo = i + 1 < t.size() ? HexDigit(t[i + 1]) : -1;
    if (hi < 0 || lo < 0 || byte >= 16) return std::nullopt;
    u.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  if (byte != 16) return std::nullopt;
  return u;
}

String Uuid::ToString() const {
  String s;
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping that Parse expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back(u'-');
    s += tw::Format(u"%.2X", unsigned(bytes[i]));
  }
  return s;
}

Uuid Uuid::FromShort(std::uint32_t v) {
  // The literal is well formed, so the dereference holds. The value replaces the first four bytes:
  // 0x1106 gives 00, 00, 11, 06.
  Uuid u = *Parse(u"00000000-0000-1000-8000-00805F9B34FB");
  u.bytes[0] = static_cast<std::uint8_t>(v >> 24);
  u.bytes[1] = static_cast<std::uint8_t>(v >> 16);
  u.bytes[2] = static_cast<std::uint8_t>(v >> 8);
  u.bytes[3] = static_cast<std::uint8_t>(v);
  return u;
}

const Uuid kObexFileTransferClass = Uuid::FromShort(0x1106);
const Uuid kVendorObexClass = *Uuid::Parse(u"00005005-0000-1000-8000-0002EE000001");

}  // namespace wcl
