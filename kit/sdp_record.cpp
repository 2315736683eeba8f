#include "kit/sdp_record.h"

#include "kit/sdp_elements.h"

namespace wcl::sdp {

namespace {

// Real records nest three or four levels; anything far deeper is garbage
// that would otherwise cost a stack frame per level.
constexpr int kMaxDepth = 16;

constexpr std::uint16_t kLanguageBaseList = 0x0006;
constexpr std::uint32_t kRfcommProtocol = 0x0003;

// The whole element must hold together, down to its innermost parts.
bool Valid(const Element& e, int depth) {
  if (e.type != kSeq && e.type != kAlt) return true;
  if (depth >= kMaxDepth) return false;
  Reader r(e);
  Element child;
  while (!r.AtEnd())
    if (!r.Next(&child) || !Valid(child, depth + 1)) return false;
  return true;
}

bool ReadClasses(const Element& e, std::vector<Uuid>* out) {
  if (e.type != kSeq) return false;
  Reader r(e);
  Element item;
  while (!r.AtEnd()) {
    if (!r.Next(&item)) return false;
    const auto u = UuidOf(item);
    if (!u) return false;
    out->push_back(*u);
  }
  return true;
}

// One protocol stack: a sequence of (protocol UUID, parameters...) sequences.
// The channel is the parameter after the RFCOMM protocol's UUID.
bool ReadChannel(const Element& stack, std::uint8_t* channel) {
  if (stack.type != kSeq) return false;
  Reader layers(stack);
  Element layer;
  while (!layers.AtEnd()) {
    if (!layers.Next(&layer) || layer.type != kSeq) return false;
    Reader parts(layer);
    Element protocol;
    if (!parts.Next(&protocol)) return false;
    const auto id = UuidOf(protocol);
    if (!id) return false;
    if (*id != Uuid::FromShort(kRfcommProtocol)) continue;
    Element param;
    if (!parts.Next(&param)) return false;
    const auto value = UnsignedOf(param);
    if (!value || *value < 1 || *value > 30) return false;
    *channel = static_cast<std::uint8_t>(*value);
  }
  return true;
}

bool ReadProtocols(const Element& e, std::uint8_t* channel) {
  if (e.type == kSeq) return ReadChannel(e, channel);
  if (e.type != kAlt) return false;
  // Alternatives: the first stack that names a channel.
  Reader r(e);
  Element stack;
  while (!r.AtEnd()) {
    if (!r.Next(&stack) || !ReadChannel(stack, channel)) return false;
    if (*channel) break;
  }
  return true;
}

// The first triplet (language, encoding, base) names the primary language.
bool ReadLanguageBase(const Element& e, std::uint16_t* base) {
  if (e.type != kSeq) return false;
  Reader r(e);
  Element parts[3];
  if (r.AtEnd()) return true;
  std::optional<std::uint64_t> v;
  for (auto& part : parts)
    if (!r.Next(&part) || !(v = UnsignedOf(part))) return false;
  if (parts[2].size != 2) return false;
  *base = static_cast<std::uint16_t>(*v);
  return true;
}

// One record's element, by the rules above.
bool DecodeRecordElement(const Element& record, Record* out) {
  if (record.type != kSeq) return false;

  struct Attribute {
    std::uint16_t id;
    Element value;
  };
  std::vector<Attribute> attributes;
  Reader r(record);
  while (!r.AtEnd()) {
    Element id, value;
    if (!r.Next(&id) || id.size != 2) return false;
    const auto n = UnsignedOf(id);
    if (!n) return false;
    if (!r.Next(&value) || !Valid(value, 1)) return false;
    attributes.push_back({static_cast<std::uint16_t>(*n), value});
  }

  std::uint16_t base = kDefaultLanguageBase;
  for (const auto& a : attributes)
    if (a.id == kLanguageBaseList && !ReadLanguageBase(a.value, &base)) return false;

  Record rec;
  for (const auto& a : attributes) {
    if (a.id == kServiceClassIdList) {
      if (!ReadClasses(a.value, &rec.classes)) return false;
    } else if (a.id == kProtocolDescriptorList) {
      if (!ReadProtocols(a.value, &rec.channel)) return false;
    } else if (a.id == base || a.id == base + 1) {
      if (a.value.type != kText) return false;
      (a.id == base ? rec.name : rec.description) = std::string(TextOf(a.value));
    } else if (a.id == kGoepL2capPsm) {
      // A PSM is 16 bits, odd, with bit 8 clear. Anything else is not one,
      // and the record is still good for RFCOMM.
      const auto psm = UnsignedOf(a.value);
      if (psm && a.value.size == 2 && (*psm & 0x0101) == 0x0001) rec.l2cap_psm = static_cast<std::uint16_t>(*psm);
    }
  }
  *out = std::move(rec);
  return true;
}

}  // namespace

bool DecodeRecord(const std::uint8_t* data, std::size_t size, Record* out) {
  *out = Record{};
  if (!data || size == 0) return false;
  Reader top(data, size);
  Element record;
  return top.Next(&record) && top.AtEnd() && DecodeRecordElement(record, out);
}

std::optional<RecordList> DecodeRecordList(const std::uint8_t* data, std::size_t size) {
  if (!data || size == 0) return std::nullopt;
  Reader top(data, size);
  Element list;
  if (!top.Next(&list) || list.type != kSeq || !top.AtEnd()) return std::nullopt;
  RecordList out;
  Reader r(list);
  Element element;
  while (!r.AtEnd()) {
    // A record whose own length runs past the list leaves no place to go on from.
    if (!r.Next(&element)) return std::nullopt;
    Record rec;
    if (DecodeRecordElement(element, &rec)) out.records.push_back(std::move(rec));
    else ++out.dropped;
  }
  return out;
}

}  // namespace wcl::sdp
