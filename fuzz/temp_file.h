// A file of the fuzzer's own for targets whose parser reads a path: each
// input is written to it whole before the parser runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/text.h"

namespace tw::fuzz {

// `name` in a folder made once per process (under /dev/shm when it exists,
// so that the many writes stay in memory).
inline String TempFile(const char* name) {
  static const std::string dir = [] {
    std::string t = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/tidewell-fuzz-XXXXXX");
    if (!mkdtemp(t.data())) std::abort();
    return t;
  }();
  return FromUtf8(dir + "/" + name);
}

inline void WriteWhole(const String& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(ToUtf8(path).c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace tw::fuzz
