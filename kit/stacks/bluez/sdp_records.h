// SDP service-search-attribute exchange: the request we send and the
// decoding of the device's answer into service records. The answer comes
// from the remote device and is read with a bounds check at every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kit/stacks/bluez/bluez_clients.h"

namespace wcl::bluez {

// A ServiceSearchAttributeRequest for every record with an L2CAP protocol,
// asking for the class list, protocol list, name, description and the
// L2CAP PSM of OBEX over L2CAP.
std::vector<std::uint8_t> SdpSearchRequest(std::uint16_t transaction, const std::vector<std::uint8_t>& continuation);

struct SdpResponse {
  std::vector<std::uint8_t> lists;         // this part of the attribute lists
  std::vector<std::uint8_t> continuation;  // empty on the last part
};
// One ServiceSearchAttributeResponse PDU for `transaction`; nullopt when it
// is malformed, another transaction's, or an error response.
std::optional<SdpResponse> ParseSdpResponse(const std::uint8_t* pdu, std::size_t size, std::uint16_t transaction);

// The attribute lists (all parts joined) as records; nullopt when malformed.
std::optional<std::vector<SdpRecord>> DecodeSdpRecords(const std::uint8_t* data, std::size_t size);

}  // namespace wcl::bluez
