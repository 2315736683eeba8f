/*
 * Decodes one service record in two stages. A reader steps through a buffer's tagged elements as
 * views into it, and each attribute value is checked down to its innermost level before anything
 * is taken from it. The attributes are gathered first and interpreted afterwards, because the ids
 * of the name and description depend on another attribute. The result reaches the caller only once
 * all of it has been read; on failure the caller is left with an empty record.
 */
#include "kit/stacks/microsoft/sdp_record.h"

#include <string_view>

namespace wcl::ms {

namespace {

enum Type : std::uint8_t { kNil = 0, kUint = 1, kInt = 2, kUuid = 3, kText = 4, kBool = 5, kSeq = 6, kAlt = 7, kUrl = 8 };

// Real records nest three or four levels; anything far deeper is garbage
// that would otherwise cost a stack frame per level.
constexpr int kMaxDepth = 16;

constexpr std::uint16_t kServiceClassIdList = 0x0001;
constexpr std::uint16_t kProtocolDescriptorList = 0x0004;
constexpr std::uint16_t kLanguageBaseList = 0x0006;
constexpr std::uint16_t kDefaultLanguageBase = 0x0100;
constexpr std::uint32_t kRfcommProtocol = 0x0003;

// A view, not a copy: `data` points into the caller's buffer just past the header, so it lives no
// longer than that buffer. A container's bytes are its children, one after the other.
struct Element {
  Type type = kNil;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Holds for up to 8 bytes; with more, the leading ones would be shifted out. The bytes 01 00 give
// 256.
std::uint64_t BigEndian(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Walks the elements of one container (or the whole record buffer).
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  explicit Reader(const Element& container) : Reader(container.data, container.size) {}

  // Loops ask this first, because Next answers false at a plain end as well as for a broken
  // element.
  bool AtEnd() const { return p_ == end_; }

  // The next element; false when its header or body runs past the end or
  // its size descriptor is not one its type allows.
  bool Next(Element* e) {
    if (p_ == end_) return false;
    // The type is in the upper five bits, the size index in the lower three: 0x35 is type 6, a
    // sequence, with index 5, so one length byte follows; 0x09 is type 1 with index 1, a two-byte
    // unsigned number.
    const std::uint8_t header = *p_++;
    const auto type = static_cast<std::uint8_t>(header >> 3);
    const unsigned index = header & 7u;
    if (type > kUrl) return false;
    std::size_t size = 0;
    if (index <= 4) {
      static constexpr std::size_t kFixed[] = {1, 2, 4, 8, 16};
      size = type == kNil ? 0 : kFixed[index];
      if (type == kNil && index != 0) return false;
      if (type == kBool && index != 0) return false;
      if (type == kUuid && index != 1 && index != 2 && index != 4) return false;
      if (type == kText || type == kSeq || type == kAlt || type == kUrl) return false;
    } else {
      if (type != kText && type != kSeq && type != kAlt && type != kUrl) return false;
      const std::size_t n = std::size_t{1} << (index - 5);  // 1, 2 or 4 length bytes
      if (static_cast<std::size_t>(end_ - p_) < n) return false;
      size = static_cast<std::size_t>(BigEndian(p_, n));
      p_ += n;
    }
    // Compared with what is left, not added to p_, since a four-byte length could carry the
    // pointer out of range.
    if (static_cast<std::size_t>(end_ - p_) < size) return false;
    *e = Element{static_cast<Type>(type), p_, size};
    p_ += size;
    return true;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// The whole element must hold together, down to its innermost parts.
bool Valid(const Element& e, int depth) {
  if (e.type != kSeq && e.type != kAlt) return true;
  // An attribute's value is level 1, so containers pass at levels 1 to 15 and one at level 16
  // fails the record.
  if (depth >= kMaxDepth) return false;
  Reader r(e);
  Element child;
  while (!r.AtEnd())
    if (!r.Next(&child) || !Valid(child, depth + 1)) return false;
  return true;
}

bool UnsignedOf(const Element& e, std::uint64_t* v) {
  if (e.type != kUint || e.size > 8) return false;
  *v = BigEndian(e.data, e.size);
  return true;
}

// Two- and four-byte forms are widened to 128 bits, so that a UUID compares equal however the
// device wrote it.
bool UuidOf(const Element& e, Uuid* u) {
  if (e.type != kUuid) return false;
  if (e.size == 16) {
    for (std::size_t i = 0; i < 16; ++i) u->bytes[i] = e.data[i];
  } else {
    *u = Uuid::FromShort(static_cast<std::uint32_t>(BigEndian(e.data, e.size)));
  }
  return true;
}

// Many devices count the terminating zero in the text's length.
String TextOf(const Element& e) {
  std::string_view s(reinterpret_cast<const char*>(e.data), e.size);
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  return tw::FromUtf8(s);
}

bool ReadClasses(const Element& e, std::vector<Uuid>* out) {
  if (e.type != kSeq) return false;
  Reader r(e);
  Element item;
  while (!r.AtEnd()) {
    Uuid u;
    if (!r.Next(&item) || !UuidOf(item, &u)) return false;
    out->push_back(u);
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
    Uuid id;
    if (!parts.Next(&protocol) || !UuidOf(protocol, &id)) return false;
    // Other layers are passed over: (L2CAP), (RFCOMM, 5) yields 5. A stack without RFCOMM still
    // succeeds and leaves the channel as it was.
    if (id != Uuid::FromShort(kRfcommProtocol)) continue;
    Element param;
    std::uint64_t value = 0;
    if (!parts.Next(&param) || !UnsignedOf(param, &value) || value < 1 || value > 30) return false;
    *channel = static_cast<std::uint8_t>(value);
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
    // Zero means that this stack named no channel, which holds because the caller starts the
    // channel at 0.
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
  // Overwritten by each of the three numbers, so it ends as the third, the base. An empty list has
  // already returned with the default base kept.
  std::uint64_t v = 0;
  for (auto& part : parts)
    if (!r.Next(&part) || !UnsignedOf(part, &v)) return false;
  if (parts[2].size != 2) return false;
  *base = static_cast<std::uint16_t>(v);
  return true;
}

}  // namespace

bool ParseSdpRecord(const std::uint8_t* data, std::size_t size, SdpRecord* out) {
  *out = SdpRecord{};
  if (!data || size == 0) return false;
  Reader top(data, size);
  Element record;
  if (!top.Next(&record) || record.type != kSeq || !top.AtEnd()) return false;

  struct Attribute {
    std::uint16_t id;
    Element value;
  };
  std::vector<Attribute> attributes;
  Reader r(record);
  while (!r.AtEnd()) {
    Element id, value;
    std::uint64_t n = 0;
    if (!r.Next(&id) || id.size != 2 || !UnsignedOf(id, &n)) return false;
    if (!r.Next(&value) || !Valid(value, 1)) return false;
    attributes.push_back({static_cast<std::uint16_t>(n), value});
  }

  std::uint16_t base = kDefaultLanguageBase;
  // A pass of its own, so that the base is known before ids are matched against it, wherever the
  // list stands in the record.
  for (const auto& a : attributes)
    if (a.id == kLanguageBaseList && !ReadLanguageBase(a.value, &base)) return false;

  SdpRecord rec;
  for (const auto& a : attributes) {
    if (a.id == kServiceClassIdList) {
      if (!ReadClasses(a.value, &rec.classes)) return false;
    } else if (a.id == kProtocolDescriptorList) {
      if (!ReadProtocols(a.value, &rec.rfcomm_channel)) return false;
    } else if (a.id == base || a.id == base + 1) {
      // With the default base the name is attribute 0x0100 and the description 0x0101. The sum is
      // an int, so a base of 0xFFFF does not wrap round to attribute 0.
      if (a.value.type != kText) return false;
      (a.id == base ? rec.name : rec.description) = TextOf(a.value);
    }
  }
  *out = std::move(rec);
  return true;
}

}  // namespace wcl::ms
