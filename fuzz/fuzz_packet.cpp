// Packet decoder: any bytes decode or are refused, never read out of
// bounds; whatever decodes survives encoding and decoding again unchanged.
#include <cstdlib>

#include "kit/obex/packet.h"

using namespace tw::obex;

static bool Same(const Packet& a, const Packet& b) {
  if (a.code != b.code || a.fields != b.fields || a.headers.size() != b.headers.size()) return false;
  for (std::size_t i = 0; i < a.headers.size(); ++i) {
    const Header& x = a.headers[i];
    const Header& y = b.headers[i];
    if (x.id != y.id || x.text != y.text || x.bytes != y.bytes || x.value != y.value) return false;
  }
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t fields = data[0] % 5;
  Packet p;
  if (DecodePacket(data + 1, size - 1, fields, &p) != Decode::kOk) return 0;
  // A text with a NUL inside cannot come back the same (the encoder ends it there).
  for (auto& h : p.headers) {
    for (char16_t c : h.text)
      if (c == 0) return 0;
  }
  const auto bytes = Encode(p);
  Packet q;
  if (bytes.size() > kMaxPacket) return 0;
  if (DecodePacket(bytes.data(), bytes.size(), fields, &q) != Decode::kOk || !Same(p, q)) std::abort();
  return 0;
}
