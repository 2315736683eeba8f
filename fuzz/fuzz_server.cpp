// Server session fed with arbitrary requests: nothing crashes and nothing
// is ever written outside the served folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/obex/server.h"
#include "stream_feed.h"

namespace fs = std::filesystem;
using namespace tw::obex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path base = fs::temp_directory_path() / ("tw-fuzz-server-" + std::to_string(getpid()));
  static const fs::path root = base / "root";
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(root / "Sub", ec);
  FeedStream link(data, size);
  ServerSession session(link, tw::FromUtf8(root.string()), {});
  session.Run();
  // Only the served folder may exist beside nothing else.
  int n = 0;
  for (const auto& e : fs::directory_iterator(base)) {
    (void)e;
    ++n;
  }
  if (n != 1 || !fs::is_directory(root)) std::abort();
  return 0;
}
