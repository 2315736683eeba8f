// Throughput of our client and of Debian's obexftp client against our
// server through an emulated radio link, the protocol's bound for our packet
// size, what the link emulator's faults turn into, and our peak memory
// while moving a 1 GiB file over loopback.
//   obex_bench [MiB=2] [rtt-ms=40] [rate-kib=266]
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "kit/obex/client.h"
#include "kit/obex/server.h"
#include "bench_util.h"
#include "link_emulator.h"

namespace fs = std::filesystem;
using namespace tw;
using bench::Clock;
using bench::PeakRssKiB;
using bench::SameFile;
using bench::Seconds;

namespace {

std::unique_ptr<obex::Client> Open(std::uint16_t port, obex::ClientOptions o = {}) {
  std::unique_ptr<transport::Stream> link;
  if (transport::TcpConnect("127.0.0.1", port, 5000, &link) != transport::Connect::kOk) return nullptr;
  auto c = std::make_unique<obex::Client>(std::move(link), o);
  if (c->Connect() != 0) return nullptr;
  return c;
}

// Seconds obexftp took for `args`, or -1 when it failed.
double Obexftp(const fs::path& cwd, std::uint16_t port, const std::string& args) {
  const std::string cmd = "cd '" + cwd.string() + "' && timeout 600 obexftp -n 127.0.0.1:" + std::to_string(port) +
                          " " + args + " >/dev/null 2>&1";
  const auto t = Clock::now();
  const int st = std::system(cmd.c_str());
  // obexftp exits with 255 when everything succeeded.
  return (WIFEXITED(st) && WEXITSTATUS(st) == 255) ? Seconds(t) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2;
  bench::LinkProfile profile;
  if (argc > 2) profile.rtt_ms = std::atoi(argv[2]);
  if (argc > 3) profile.bytes_per_s = std::strtoull(argv[3], nullptr, 10) * 1024;
  const std::uint64_t size = mib << 20;

  const fs::path base = fs::temp_directory_path() / ("tw-bench-" + std::to_string(std::random_device{}()));
  const fs::path served = base / "served", local = base / "local", other = base / "obexftp";
  fs::create_directories(served);
  fs::create_directories(local);
  fs::create_directories(other);
  bench::WriteRandom(served / "bench.bin", size);

  obex::FolderServer server(FromUtf8(served.string()));
  if (!server.ListenTcp(0)) return 1;
  bench::LinkEmulator link(server.Port(), profile);
  if (!link.Start()) return 1;

  const double P = 8192, R = double(profile.bytes_per_s), RTT = profile.rtt_ms / 1000.0;
  const double bound = P / (P / R + RTT);
  std::printf("link: RTT %d ms, %.0f KiB/s each way; file %llu MiB; packet %d bytes\n", profile.rtt_ms, R / 1024,
              static_cast<unsigned long long>(mib), int(P));
  std::printf("bound P/(P/R + RTT):        %8.1f KiB/s\n", bound / 1024);

  double ours_get = -1, ours_put = -1;
  if (auto c = Open(link.Port())) {
    auto t = Clock::now();
    if (c->GetFile(u"bench.bin", FromUtf8((local / "bench.bin").string())) == 0 &&
        SameFile(local / "bench.bin", served / "bench.bin"))
      ours_get = size / Seconds(t);
    t = Clock::now();
    if (c->PutFile(u"ours.bin", FromUtf8((local / "bench.bin").string())) == 0 &&
        SameFile(served / "ours.bin", local / "bench.bin"))
      ours_put = size / Seconds(t);
    c->Disconnect();
  }
  double theirs_get = -1, theirs_put = -1;
  if (const double s = Obexftp(other, link.Port(), "-g bench.bin"); s > 0 && SameFile(other / "bench.bin", served / "bench.bin"))
    theirs_get = size / s;
  fs::rename(other / "bench.bin", other / "theirs.bin");
  if (const double s = Obexftp(other, link.Port(), "-p theirs.bin"); s > 0 && SameFile(served / "theirs.bin", other / "theirs.bin"))
    theirs_put = size / s;

  auto show = [&](const char* what, double v) {
    if (v < 0) std::printf("%-27s   failed\n", what);
    else std::printf("%-27s %8.1f KiB/s  (%.0f%% of the bound)\n", what, v / 1024, 100 * v / bound);
  };
  show("our client GET:", ours_get);
  show("our client PUT:", ours_put);
  show("obexftp GET (with start-up):", theirs_get);
  show("obexftp PUT (with start-up):", theirs_put);
  if (ours_get > 0 && theirs_get > 0) std::printf("ratio ours/obexftp GET:     %8.2f\n", ours_get / theirs_get);
  if (ours_put > 0 && theirs_put > 0) std::printf("ratio ours/obexftp PUT:     %8.2f\n", ours_put / theirs_put);
  link.Stop();

  // Faults of the link: a stall ends in a time-out, a cut in a lost link.
  for (const bool stall : {true, false}) {
    bench::LinkProfile f{2, 0, stall ? 0 : 200000u, stall ? 200000u : 0};
    bench::LinkEmulator faulty(server.Port(), f);
    faulty.Start();
    obex::ClientOptions o;
    o.silence_timeout_ms = 2000;
    auto c = Open(faulty.Port(), o);
    const auto t = Clock::now();
    const int r = c ? c->GetFile(u"bench.bin", FromUtf8((local / "fault.bin").string())) : -1;
    std::printf("link %s after 200000 bytes: GET ends with %d (\"%s\") after %.1f s; local file %s\n",
                stall ? "stalled" : "cut", r, ToUtf8(obex::ResultText(r)).c_str(), Seconds(t),
                fs::exists(local / "fault.bin") ? "present (fault!)" : "absent");
  }

  // Memory over loopback, no emulator: 1 GiB each way, from sparse files.
  fs::remove(served / "ours.bin");
  fs::remove(served / "theirs.bin");
  {
    std::ofstream(served / "big.bin", std::ios::binary).close();
    fs::resize_file(served / "big.bin", 1ull << 30);
    std::ofstream(local / "big-up.bin", std::ios::binary).close();
    fs::resize_file(local / "big-up.bin", 1ull << 30);
  }
  const long before = PeakRssKiB();
  if (auto c = Open(server.Port())) {
    auto t = Clock::now();
    const int g = c->GetFile(u"big.bin", FromUtf8((local / "big.bin").string()));
    const double gs = Seconds(t);
    fs::remove(local / "big.bin");
    t = Clock::now();
    const int p = c->PutFile(u"big-up.bin", FromUtf8((local / "big-up.bin").string()));
    const double ps = Seconds(t);
    fs::remove(served / "big-up.bin");
    std::printf("1 GiB on loopback: GET %d in %.1f s (%.0f MiB/s), PUT %d in %.1f s (%.0f MiB/s)\n", g, gs, 1024 / gs, p,
                ps, 1024 / ps);
  }
  std::printf("peak resident memory: %.1f MiB before the 1 GiB transfers, %.1f MiB after (client and server in this process)\n",
              before / 1024.0, PeakRssKiB() / 1024.0);
  server.Stop();
  fs::remove_all(base);
  return 0;
}
