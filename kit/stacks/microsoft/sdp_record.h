// Reads the parts of a device's service record that the kit reports: the
// service classes, the name and description in the primary language and the
// RFCOMM channel. The record comes from the remote device, so every length
// is checked; a record that does not hold together is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/wcl_types.h"

namespace wcl::ms {

struct SdpRecord {
  std::vector<Uuid> classes;  // the service class list, most specific first
  String name;
  String description;
  std::uint8_t rfcomm_channel = 0;  // 0 when the record names none
};

// Parses one record (a sequence of attribute id and value pairs). False when
// it is truncated, mis-typed or nested deeper than any real record is.
bool ParseSdpRecord(const std::uint8_t* data, std::size_t size, SdpRecord* out);

}  // namespace wcl::ms
