#include "kit/stacks/bluez/sdp_records.h"

#include <string>

namespace wcl::bluez {

namespace {

constexpr std::uint8_t kSearchAttrRequest = 0x06;
constexpr std::uint8_t kSearchAttrResponse = 0x07;
constexpr std::uint16_t kAttrClassList = 0x0001;
constexpr std::uint16_t kAttrProtocolList = 0x0004;
constexpr std::uint16_t kAttrName = 0x0100;         // primary language base + 0
constexpr std::uint16_t kAttrDescription = 0x0101;  // primary language base + 1
constexpr std::uint32_t kL2capUuid = 0x0100;
constexpr std::uint32_t kRfcommUuid = 0x0003;
constexpr std::size_t kMaxContinuation = 16;

enum Type : std::uint8_t { kNil = 0, kUint = 1, kInt = 2, kUuid = 3, kText = 4, kBool = 5, kSeq = 6, kAlt = 7, kUrl = 8 };

struct Element {
  std::uint8_t type = kNil;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Reads data elements one after another from a bounded span.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool Done() const { return n_ == 0; }

  bool Next(Element* e) {
    if (n_ < 1) return false;
    const std::uint8_t h = p_[0];
    e->type = h >> 3;
    const std::uint8_t size_index = h & 7;
    std::size_t head = 1, len = 0;
    if (e->type == kNil) {
      if (size_index != 0) return false;
    } else if (size_index <= 4) {
      len = std::size_t{1} << size_index;
    } else {
      const std::size_t bytes = std::size_t{1} << (size_index - 5);  // 1, 2 or 4
      if (n_ < 1 + bytes) return false;
      for (std::size_t i = 0; i < bytes; ++i) len = (len << 8) | p_[1 + i];
      head += bytes;
    }
    if (len > n_ - head) return false;
    e->data = p_ + head;
    e->size = len;
    p_ += head + len;
    n_ -= head + len;
    return true;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

std::optional<std::uint32_t> UintOf(const Element& e) {
  if (e.type != kUint || e.size > 4) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < e.size; ++i) v = (v << 8) | e.data[i];
  return v;
}

std::optional<Uuid> UuidOf(const Element& e) {
  if (e.type != kUuid) return std::nullopt;
  if (e.size == 2 || e.size == 4) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < e.size; ++i) v = (v << 8) | e.data[i];
    return Uuid::FromShort(v);
  }
  if (e.size != 16) return std::nullopt;
  Uuid u;
  for (std::size_t i = 0; i < 16; ++i) u.bytes[i] = e.data[i];
  return u;
}

std::string TextOf(const Element& e) {
  std::string s(reinterpret_cast<const char*>(e.data), e.size);
  // Many devices count the terminating zero in the text's length.
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// A protocol descriptor list (or an alternative of several): the RFCOMM
// channel of the first stack that has one, else 0.
bool RfcommChannel(const Element& list, std::uint8_t* channel) {
  Reader r(list.data, list.size);
  Element item;
  while (!r.Done()) {
    if (!r.Next(&item)) return false;
    if (list.type == kAlt) {
      if (item.type != kSeq) return false;
      if (!RfcommChannel(item, channel)) return false;
      if (*channel) return true;
      continue;
    }
    if (item.type != kSeq) return false;
    Reader proto(item.data, item.size);
    Element id, param;
    if (!proto.Next(&id)) return false;
    const auto uuid = UuidOf(id);
    if (uuid && *uuid == Uuid::FromShort(kRfcommUuid) && proto.Next(&param)) {
      const auto v = UintOf(param);
      if (v && *v >= 1 && *v <= 30) {
        *channel = static_cast<std::uint8_t>(*v);
        return true;
      }
    }
  }
  return true;
}

bool DecodeRecord(const Element& rec, SdpRecord* out) {
  Reader r(rec.data, rec.size);
  Element id, value;
  while (!r.Done()) {
    if (!r.Next(&id) || !r.Next(&value)) return false;
    const auto attr = UintOf(id);
    if (!attr || id.size != 2) return false;
    switch (*attr) {
      case kAttrClassList: {
        if (value.type != kSeq) return false;
        Reader classes(value.data, value.size);
        Element c;
        while (!classes.Done()) {
          if (!classes.Next(&c)) return false;
          if (auto u = UuidOf(c)) out->classes.push_back(*u);
        }
        break;
      }
      case kAttrProtocolList:
        if (value.type != kSeq && value.type != kAlt) return false;
        if (!RfcommChannel(value, &out->channel)) return false;
        break;
      case kAttrName:
        if (value.type == kText) out->name = TextOf(value);
        break;
      case kAttrDescription:
        if (value.type == kText) out->description = TextOf(value);
        break;
      default: break;
    }
  }
  return true;
}

void Put16(std::vector<std::uint8_t>* v, std::uint16_t x) {
  v->push_back(static_cast<std::uint8_t>(x >> 8));
  v->push_back(static_cast<std::uint8_t>(x));
}

}  // namespace

std::vector<std::uint8_t> SdpSearchRequest(std::uint16_t transaction, const std::vector<std::uint8_t>& continuation) {
  std::vector<std::uint8_t> params = {
      0x35, 0x03, 0x19, static_cast<std::uint8_t>(kL2capUuid >> 8), static_cast<std::uint8_t>(kL2capUuid),
      0xFF, 0xFF,  // maximum attribute bytes per answer
      0x35, 0x0B,                       // the attributes:
      0x09, 0x00, kAttrClassList,       //   class list
      0x09, 0x00, kAttrProtocolList,    //   protocol list
      0x0A, 0x01, 0x00, 0x01, 0x01,     //   name and description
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
  if (params != size - 5 || params < 3) return std::nullopt;
  const std::uint8_t* p = pdu + 5;
  const std::size_t count = static_cast<std::size_t>((p[0] << 8) | p[1]);
  if (count > params - 3) return std::nullopt;
  const std::size_t cont = p[2 + count];
  if (cont > kMaxContinuation || 2 + count + 1 + cont != params) return std::nullopt;
  SdpResponse r;
  r.lists.assign(p + 2, p + 2 + count);
  r.continuation.assign(p + 3 + count, p + 3 + count + cont);
  return r;
}

std::optional<std::vector<SdpRecord>> DecodeSdpRecords(const std::uint8_t* data, std::size_t size) {
  Reader top(data, size);
  Element lists;
  if (!top.Next(&lists) || lists.type != kSeq || !top.Done()) return std::nullopt;
  std::vector<SdpRecord> records;
  Reader r(lists.data, lists.size);
  Element rec;
  while (!r.Done()) {
    if (!r.Next(&rec) || rec.type != kSeq) return std::nullopt;
    SdpRecord out;
    if (!DecodeRecord(rec, &out)) return std::nullopt;
    records.push_back(std::move(out));
  }
  return records;
}

}  // namespace wcl::bluez
