// Conversions between the kit's values and the Microsoft stack's: device
// addresses, the class of device, service-class GUIDs and the inquiry
// length. Kept free of the system's headers so that they are checked on
// every build.
#pragma once

#include <array>
#include <cstdint>

#include "kit/wcl_types.h"

namespace wcl::ms {

// The system keeps an address in the low 48 bits of a 64-bit number, with
// the same significance as the kit's; what lies above is not the address.
inline constexpr BtAddress AddressFromSystem(std::uint64_t value) { return value & 0xFFFFFFFFFFFFull; }
inline constexpr std::uint64_t AddressToSystem(BtAddress address) { return address & 0xFFFFFFFFFFFFull; }

// The class of device is 24 bits: service classes (bits 13 to 23), major
// class (8 to 12), minor class (2 to 7). The masks are written out here
// because one of the SDK header's masks has a digit too many.
inline constexpr std::uint32_t kCodServiceMask = 0xFFE000;
inline constexpr std::uint32_t kCodMajorMask = 0x001F00;
inline constexpr std::uint32_t kCodMinorMask = 0x0000FC;
inline constexpr std::uint32_t CodFromSystem(std::uint32_t value) { return value & 0xFFFFFF; }
inline constexpr std::uint32_t CodServices(std::uint32_t cod) { return (cod & kCodServiceMask) >> 13; }
inline constexpr std::uint32_t CodMajor(std::uint32_t cod) { return (cod & kCodMajorMask) >> 8; }
inline constexpr std::uint32_t CodMinor(std::uint32_t cod) { return (cod & kCodMinorMask) >> 2; }

// A GUID as the system lays it out in memory: the first three fields in
// the machine's little-endian order, the last eight bytes as they stand.
std::array<std::uint8_t, 16> GuidBytes(const Uuid& uuid);
Uuid UuidFromGuidBytes(const std::array<std::uint8_t, 16>& guid);

// The inquiry length in units of 1.28 s. The system refuses more than 48
// units at once and a zero would end the inquiry before it began.
inline constexpr std::uint8_t kMaxInquiryUnits = 48;
inline constexpr std::uint8_t InquiryUnits(std::uint8_t timeout) {
  return timeout == 0 ? 1 : timeout > kMaxInquiryUnits ? kMaxInquiryUnits : timeout;
}

}  // namespace wcl::ms
