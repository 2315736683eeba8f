// Small helpers the benchmarks share: timing, peak memory, test files and
// their comparison.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace tw::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// VmHWM: the peak resident set of this process, in KiB.
inline long PeakRssKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

inline bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

// `size` bytes that no link can compress, the same on every run.
inline void WriteRandom(const std::filesystem::path& path, std::uint64_t size) {
  std::mt19937_64 rng(42);
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t i = 0; i < size; i += 8) {
    const std::uint64_t v = rng();
    out.write(reinterpret_cast<const char*>(&v), 8);
  }
}

}  // namespace tw::bench
