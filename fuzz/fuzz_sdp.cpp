// The service-record decoder both Bluetooth stacks use, fed what a remote
// device may send: a list of records (the BlueZ answer) and one record (the
// Microsoft stack's form). A record that decodes alone decodes the same as
// the only record of a list, and a list never holds more records than it
// has bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kit/sdp_record.h"

namespace {

bool Same(const wcl::sdp::Record& a, const wcl::sdp::Record& b) {
  return a.classes == b.classes && a.name == b.name && a.description == b.description && a.channel == b.channel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exact-size copies, so that the sanitizer sees any read past the input.
  const std::vector<std::uint8_t> input(data, data + size);
  if (const auto list = wcl::sdp::DecodeRecordList(input.data(), input.size())) {
    if (list->records.size() + list->dropped > size) std::abort();
    for (const auto& r : list->records)
      if (r.channel > 30) std::abort();
  }

  wcl::sdp::Record alone;
  if (!wcl::sdp::DecodeRecord(input.data(), input.size(), &alone)) return 0;
  if (alone.channel > 30) std::abort();
  if (size > 0xFFFF) return 0;
  std::vector<std::uint8_t> wrapped = {0x36, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  wrapped.insert(wrapped.end(), input.begin(), input.end());
  const auto list = wcl::sdp::DecodeRecordList(wrapped.data(), wrapped.size());
  if (!list || list->records.size() != 1 || list->dropped != 0 || !Same(list->records[0], alone)) std::abort();
  return 0;
}
