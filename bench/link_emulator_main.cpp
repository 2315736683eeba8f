// tw-link-emulator: relays 127.0.0.1:LISTEN to 127.0.0.1:TARGET through an
// emulated slow link, until interrupted.
//   tw-link-emulator TARGET [--listen N] [--rtt-ms 40] [--rate-kib 266] [--cut-after N] [--stall-after N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "link_emulator.h"

// Turns the command line into one link profile, relays with it on the emulator's own threads, and
// holds the main thread until a signal sets this flag; leaving main then destroys the emulator,
// which closes its links and joins its threads.
static volatile std::sig_atomic_t g_stop = 0;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TARGET-PORT [--listen N] [--rtt-ms N] [--rate-kib N] [--cut-after N] [--stall-after N]\n", argv[0]);
    return 2;
  }
  tw::bench::LinkProfile p;
  unsigned long listen = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    // Text that is not a number reads as 0, which means no limit for --rate-kib and any free port
    // for --listen; --rate-kib 266 becomes 272384 bytes per second.
    const unsigned long long v = std::strtoull(argv[i + 1], nullptr, 10);
    if (k == "--listen") listen = v;
    else if (k == "--rtt-ms") p.rtt_ms = static_cast<int>(v);
    else if (k == "--rate-kib") p.bytes_per_s = v * 1024;
    else if (k == "--cut-after") p.cut_after = v;
    else if (k == "--stall-after") p.stall_after = v;
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  tw::bench::LinkEmulator e(static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 10)), p);
  if (!e.Start(static_cast<std::uint16_t>(listen))) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", e.Port());
  // Output to a pipe is held in a buffer, so without this a script waiting for the port would see
  // nothing while the relay runs.
  std::fflush(stdout);
  // A handler may do little more than set a flag; the loop below notices it within about 100 ms.
  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
