// The dialog helper's line protocol as the plug-in reads it: lines cut at
// any place, fields split, numbers taken. Never crashes, never hands out a
// line over the limit, and what it splits it joins back to the same fields.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/ui/desktop_protocol.h"

using namespace tw::ui::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  LineReader reader;
  // The first byte chooses how the stream is cut into reads.
  const std::size_t step = size ? 1 + data[0] % 64 : 1;
  for (std::size_t at = 0; at < size && !reader.Broken(); at += step) {
    reader.Feed(bytes + at, std::min(step, size - at));
    while (auto line = reader.Next()) {
      if (line->size() > kMaxLine || line->find('\n') != std::string::npos) std::abort();
      const auto fields = Split(*line);
      if (!fields) continue;
      const auto again = Split(Join(*fields));
      if (!again || *again != *fields) std::abort();
      for (const auto& f : *fields) {
        (void)Number(f);
        (void)Bits(f);
      }
    }
  }
  return 0;
}
