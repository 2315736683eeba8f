// The emulated stack's description file: any bytes as
// Tidewell.emulated.ini. The parser either refuses it with a reason or
// gives a description within its stated bounds.
#include <cstdint>
#include <cstdlib>

#include "fuzz/temp_file.h"
#include "kit/stacks/emulated/emulated_stack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tw::String path = tw::fuzz::TempFile("Tidewell.emulated.ini");
  tw::fuzz::WriteWhole(path, data, size);
  tw::String error;
  const auto config = wcl::ParseEmulatedConfig(path, &error);
  if (!config) {
    if (error.empty()) std::abort();  // a refusal says why
    return 0;
  }
  if (config->unit_ms < 0 || config->unit_ms > 10000) std::abort();
  for (const auto& d : config->devices) {
    if (d.cod > 0xFFFFFF || d.name_delay_ms < 0 || d.name_delay_ms > 600000) std::abort();
    if (d.services.size() > 64) std::abort();
  }
  return 0;
}
