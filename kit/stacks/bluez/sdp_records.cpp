/*
 * Builds the SDP request sent to a device and takes its answer apart, without touching a socket.
 * The caller sends a request, parses the answer, and passes its continuation bytes into the next
 * request until they come back empty. Only then are the joined lists decoded into records. No
 * state is kept between calls, so the transaction number is what ties an answer to its request.
 */
#include "kit/stacks/bluez/sdp_records.h"

#include <string>

#include "kit/sdp_record.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace wcl::bluez {

namespace {

constexpr std::uint8_t kSearchAttrRequest = 0x06;
constexpr std::uint8_t kSearchAttrResponse = 0x07;
constexpr std::uint8_t Hi(std::uint16_t x) { return static_cast<std::uint8_t>(x >> 8); }
constexpr std::uint8_t Lo(std::uint16_t x) { return static_cast<std::uint8_t>(x); }
constexpr std::uint32_t kL2capUuid = 0x0100;
constexpr std::size_t kMaxContinuation = 16;

void Put16(std::vector<std::uint8_t>* v, std::uint16_t x) {
  v->push_back(static_cast<std::uint8_t>(x >> 8));
  v->push_back(static_cast<std::uint8_t>(x));
}

}  // namespace

std::vector<std::uint8_t> SdpSearchRequest(std::uint16_t transaction, const std::vector<std::uint8_t>& continuation) {
  // The length bytes are written by hand and must follow the content: 0x0E is 14, from three
  // 3-byte attribute ids and one 5-byte range. Adding an attribute means raising it. Multi-byte
  // values go high byte first.
  std::vector<std::uint8_t> params = {
      0x35, 0x03, 0x19, static_cast<std::uint8_t>(kL2capUuid >> 8), static_cast<std::uint8_t>(kL2capUuid),
      0xFF, 0xFF,  // maximum attribute bytes per answer
      0x35, 0x0E,                       // the attributes:
      0x09, Hi(sdp::kServiceClassIdList), Lo(sdp::kServiceClassIdList),
      0x09, Hi(sdp::kProtocolDescriptorList), Lo(sdp::kProtocolDescriptorList),
      // name and description: a range of two
      0x0A, Hi(sdp::kDefaultLanguageBase), Lo(sdp::kDefaultLanguageBase),
      Hi(sdp::kDefaultLanguageBase + 1), Lo(sdp::kDefaultLanguageBase + 1),
      0x09, Hi(sdp::kGoepL2capPsm), Lo(sdp::kGoepL2capPsm),
  };
  const std::size_t cont = std::min(continuation.size(), kMaxContinuation);
  params.push_back(static_cast<std::uint8_t>(cont));
  params.insert(params.end(), continuation.begin(), continuation.begin() + static_cast<std::ptrdiff_t>(cont));
  std::vector<std::uint8_t> pdu = {kSearchAttrRequest};
  Put16(&pdu, transaction);
  Put16(&pdu, static_cast<std::uint16_t>(params.size()));
  pdu.insert(pdu.end(), params.begin(), params.end());
  return pdu;
}

std::optional<SdpResponse> ParseSdpResponse(const std::uint8_t* pdu, std::size_t size, std::uint16_t transaction) {
  if (size < 5 || pdu[0] != kSearchAttrResponse) return std::nullopt;
  if (static_cast<std::uint16_t>((pdu[1] << 8) | pdu[2]) != transaction) return std::nullopt;
  const std::size_t params = static_cast<std::size_t>((pdu[3] << 8) | pdu[4]);
  // The declared length must match the received size exactly, and 3 bytes is the minimum: a 2-byte
  // count and the continuation length. This also keeps `params - 3` below from wrapping around.
  if (params != size - 5 || params < 3) return std::nullopt;
  const std::uint8_t* p = pdu + 5;
  const std::size_t count = static_cast<std::size_t>((p[0] << 8) | p[1]);
  if (count > params - 3) return std::nullopt;
  // In range because count is at most params - 3. With 10 list bytes and 2 continuation bytes,
  // params must be 2 + 10 + 1 + 2 = 15 and the PDU 20 bytes.
  const std::size_t cont = p[2 + count];
  if (cont > kMaxContinuation || 2 + count + 1 + cont != params) return std::nullopt;
  SdpResponse r;
  r.lists.assign(p + 2, p + 2 + count);
  r.continuation.assign(p + 3 + count, p + 3 + count + cont);
  return r;
}

std::optional<std::vector<SdpRecord>> DecodeSdpRecords(const std::uint8_t* data, std::size_t size) {
  auto list = sdp::DecodeRecordList(data, size);
  if (!list) return std::nullopt;
  // Malformed records that the decoder could skip cost only a trace line; the others are still
  // returned.
  if (list->dropped)
    tw::TraceLine(tw::Format(u"BluezStack: %zu malformed service record(s) left out, %zu kept\n", list->dropped,
                             list->records.size()));
  return std::move(list->records);
}

}  // namespace wcl::bluez
