// The parts of a remote device's service record that the kit reports (the
// service classes, the name and description in the primary language, the
// RFCOMM channel, the L2CAP PSM of OBEX over L2CAP), decoded by one set of
// rules for every Bluetooth stack.
// A record comes from the remote device: every length is checked, and a
// record that does not hold together is refused whole, never half-read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/wcl_types.h"

namespace wcl::sdp {

// The attributes a record is read for, so a search asks for the same ones.
inline constexpr std::uint16_t kServiceClassIdList = 0x0001;
inline constexpr std::uint16_t kProtocolDescriptorList = 0x0004;
inline constexpr std::uint16_t kGoepL2capPsm = 0x0200;
// Name and description, at offsets 0 and 1 of the default language base.
inline constexpr std::uint16_t kDefaultLanguageBase = 0x0100;

struct Record {
  std::vector<Uuid> classes;  // the service class list, most specific first
  std::string name;           // UTF-8, as the record carries it
  std::string description;
  std::uint8_t channel = 0;  // RFCOMM channel 1 to 30; 0 when the record names none
  // GoepL2capPsm (attribute 0x0200): the PSM of OBEX over L2CAP; 0 when the
  // record names none, or names something that is no PSM.
  std::uint16_t l2cap_psm = 0;
};

// One record: the bytes of its sequence of attribute id and value pairs,
// nothing after it. False when it is truncated, mis-typed, nested deeper
// than any real record is, or names an RFCOMM channel outside 1 to 30.
bool DecodeRecord(const std::uint8_t* data, std::size_t size, Record* out);

struct RecordList {
  std::vector<Record> records;  // the records that hold together, in order
  std::size_t dropped = 0;      // the malformed ones left out
};
// A sequence of records (a service search's attribute lists). Nullopt when
// the sequence itself does not hold together; a malformed record inside it
// is dropped and counted, the others kept.
std::optional<RecordList> DecodeRecordList(const std::uint8_t* data, std::size_t size);

}  // namespace wcl::sdp
