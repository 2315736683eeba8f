// Folder-listing decoder: never crashes, and never lets an unsafe name
// through.
#include <cstdlib>
#include <string_view>

#include "kit/obex/listing.h"

using namespace tw::obex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entries = DecodeFolderListing(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& e : entries) {
    if (!IsSafeName(e.name)) std::abort();
    if (e.modified.IsSet() && (e.modified.month < 1 || e.modified.month > 12)) std::abort();
  }
  // What we encode, we read back.
  if (DecodeFolderListing(EncodeFolderListing(entries, true)).size() != entries.size()) std::abort();
  return 0;
}
