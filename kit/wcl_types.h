// Small value types of the wireless kit: Bluetooth addresses with their
// text form, and service-class UUIDs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/text.h"

namespace wcl {

using tw::String;
using tw::StringView;

// A Bluetooth device address; the most significant byte is printed first.
using BtAddress = std::uint64_t;

// "(%.2X:%.2X:%.2X:%.2X:%.2X:%.2X)", 19 characters.
String FormatAddress(BtAddress address);
// Exactly the text FormatAddress makes (hexadecimal digits in either case);
// anything else is no address.
std::optional<BtAddress> ParseAddress(StringView text);

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};  // in network (big-endian) order

  friend bool operator==(const Uuid&, const Uuid&) = default;
  // "00001106-0000-1000-8000-00805F9B34FB"
  static std::optional<Uuid> Parse(StringView text);
  String ToString() const;
  // The 16-bit or 32-bit short form for UUIDs on the Bluetooth base UUID.
  static Uuid FromShort(std::uint32_t value);
};

// OBEX File Transfer and the vendor-specific OBEX class some phones offer.
extern const Uuid kObexFileTransferClass;
extern const Uuid kVendorObexClass;

}  // namespace wcl
