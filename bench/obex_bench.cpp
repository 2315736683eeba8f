// Throughput of our client and of Debian's obexftp client against our
// server through an emulated radio link, on three links in one run, each
// client measured against the bound of its own way of working: ours in
// Single Response Mode against the link's rate, ours packet by packet
// (64 KiB) and obexftp (1 KiB packets) against the stop-and-wait bound
// P/(P/R + RTT) of their packet size. Then what the link emulator's faults
// turn into, and our peak memory while moving a 1 GiB file over loopback.
//   obex_bench [MiB=16] [obexftp-KiB=1024] [rtt-ms rate-kib: one link instead of the three]
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

// Gives a client that is ready for transfers, or null when either the TCP connect or the OBEX
// CONNECT fails, so callers test the pointer before use. The client takes ownership of the stream.
std::unique_ptr<obex::Client> Open(std::uint16_t port, obex::ClientOptions o = {}) {
  std::unique_ptr<transport::Stream> link;
  if (transport::TcpConnect("127.0.0.1", port, 5000, &link) != transport::Connect::kOk) return nullptr;
  auto c = std::make_unique<obex::Client>(std::move(link), o);
  if (c->Connect() != 0) return nullptr;
  return c;
}

// Seconds obexftp took for `args`, or -1 when it failed.
double Obexftp(const fs::path& cwd, std::uint16_t port, const std::string& args) {
  // The working directory is quoted for the shell, while `args` is left bare so that it splits
  // into option and file name. A run that hangs is ended by `timeout` with status 124, which is
  // not 255 and so counts as failed.
  const std::string cmd = "cd '" + cwd.string() + "' && timeout 900 obexftp -n 127.0.0.1:" + std::to_string(port) +
                          " " + args + " >/dev/null 2>&1";
  const auto t = Clock::now();
  const int st = std::system(cmd.c_str());
  // obexftp exits with 255 when everything succeeded.
  return (WIFEXITED(st) && WEXITSTATUS(st) == 255) ? Seconds(t) : -1;
}

// Each packet costs its sending time plus one round trip. With 1 KiB packets at 266 KiB/s and 40
// ms: 1/266 s + 0.04 s = 0.0438 s per packet, about 22.9 KiB/s; 64 KiB packets on the same link
// reach about 228 KiB/s.
double StopAndWaitBound(double packet, double rate, double rtt) { return packet / (packet / rate + rtt); }

struct Row {
  std::string what;
  // Times are in seconds and the bound in bytes per second. A time still at -1 was never measured,
  // and Print shows such a row as failed.
  double bytes = 0, with_startup = -1, without_startup = -1, bound = 0;
};

void Print(const Row& r) {
  auto rate = [&](double s) { return s > 0 ? r.bytes / s / 1024 : -1.0; };
  if (r.with_startup < 0 || r.without_startup < 0) {
    std::printf("  %-34s  failed\n", r.what.c_str());
    return;
  }
  // The last columns are fractions of the bound: 16 MiB in 64 s is 256 KiB/s, which against a
  // bound of 266 KiB/s prints as 0.96.
  std::printf("  %-34s %8.1f %8.1f KiB/s  %5.2f %5.2f of %8.1f KiB/s\n", r.what.c_str(), rate(r.with_startup),
              rate(r.without_startup), r.bytes / r.with_startup / r.bound, r.bytes / r.without_startup / r.bound,
              r.bound / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 16;
  const std::uint64_t theirs_kib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  // Round trip in ms, bytes per second, then the byte counts after which the link is cut or
  // stalls; the zeros here leave both faults out.
  std::vector<bench::LinkProfile> links = {{40, 266 * 1024, 0, 0}, {150, 266 * 1024, 0, 0}, {5, 2048 * 1024, 0, 0}};
  // Both values are needed to replace the three links; a round trip given without a rate is
  // ignored.
  if (argc > 4) links = {{std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10) * 1024, 0, 0}};
  const std::uint64_t size = mib << 20, theirs_size = theirs_kib << 10;

  const fs::path base = fs::temp_directory_path() / ("tw-bench-" + std::to_string(std::random_device{}()));
  // One folder for each party: the server's root, our client's local files, and the directory
  // obexftp runs in.
  const fs::path served = base / "served", local = base / "local", other = base / "obexftp";
  fs::create_directories(served);
  fs::create_directories(local);
  fs::create_directories(other);
  bench::WriteRandom(served / "bench.bin", size);
  bench::WriteRandom(served / "small.bin", theirs_size);

  obex::FolderServer server(FromUtf8(served.string()));
  // Port 0 lets the system pick a free port, which is read back through Port().
  if (!server.ListenTcp(0)) return 1;
  int status = 0;

  std::printf("our file %llu MiB, obexftp's %llu KiB; rates with and without start-up (connect, or obexftp's\n"
              "process, connect and disconnect), and each as a fraction of its own bound\n",
              static_cast<unsigned long long>(mib), static_cast<unsigned long long>(theirs_kib));
  for (const auto& profile : links) {
    // Both clients connect to the emulator's port, and it passes the traffic on to the server, so
    // they meet the same delay and rate.
    bench::LinkEmulator link(server.Port(), profile);
    if (!link.Start()) return 1;
    const double R = double(profile.bytes_per_s), RTT = profile.rtt_ms / 1000.0;
    std::printf("\nlink: RTT %d ms, %.0f KiB/s each way\n", profile.rtt_ms, R / 1024);
    std::vector<Row> rows;
    for (const bool srm : {true, false}) {
      obex::ClientOptions o;
      o.srm = srm;
      // In Single Response Mode packets do not wait for an answer each, so only the link's rate
      // limits them.
      const double bound = srm ? R : StopAndWaitBound(obex::kMaxPacket, R, RTT);
      Row get{srm ? "ours GET, Single Response Mode" : "ours GET, 64 KiB stop-and-wait", double(size), -1, -1, bound};
      // Copied while the times are still -1, so a GET's result never shows up in the PUT row.
      Row put = get;
      put.what = srm ? "ours PUT, Single Response Mode" : "ours PUT, 64 KiB stop-and-wait";
      auto t0 = Clock::now();
      if (auto c = Open(link.Port(), o)) {
        const double connect = Seconds(t0);
        auto t = Clock::now();
        // A time counts only if the content matches and the transfer ran in the mode asked for; a
        // fallback to the other mode would be measured against the wrong bound.
        if (c->GetFile(u"bench.bin", FromUtf8((local / "bench.bin").string())) == 0 &&
            SameFile(local / "bench.bin", served / "bench.bin") && c->LastTransferUsedSrm() == srm) {
          get.without_startup = Seconds(t);
          get.with_startup = get.without_startup + connect;
        }
        t = Clock::now();
        // This uploads the file that the GET above has just stored, so it depends on that GET
        // having worked.
        if (c->PutFile(u"ours.bin", FromUtf8((local / "bench.bin").string())) == 0 &&
            SameFile(served / "ours.bin", local / "bench.bin") && c->LastTransferUsedSrm() == srm) {
          put.without_startup = Seconds(t);
          put.with_startup = put.without_startup + connect;
        }
        c->Disconnect();
      }
      // Without these removals the second mode could be compared with files left by the first.
      fs::remove(served / "ours.bin");
      fs::remove(local / "bench.bin");
      rows.push_back(get);
      rows.push_back(put);
    }
    // obexftp: its start-up is what a listing of the (two-entry) top folder costs it.
    const double startup = Obexftp(other, link.Port(), "-l");
    const double bound = StopAndWaitBound(1024, R, RTT);
    Row get{"obexftp GET, 1 KiB stop-and-wait", double(theirs_size), -1, -1, bound};
    Row put = get;
    put.what = "obexftp PUT, 1 KiB stop-and-wait";
    if (const double s = Obexftp(other, link.Port(), "-g small.bin");
        s > 0 && startup > 0 && SameFile(other / "small.bin", served / "small.bin")) {
      // The total already holds process start, connect and disconnect. A run of 50 s with a
      // start-up of 0.5 s leaves 49.5 s for the transfer.
      get.with_startup = s;
      get.without_startup = s - startup;
    }
    // Under a new name the upload creates its own object in the served folder and leaves small.bin
    // there for the next link's GET.
    fs::rename(other / "small.bin", other / "theirs.bin");
    if (const double s = Obexftp(other, link.Port(), "-p theirs.bin");
        s > 0 && startup > 0 && SameFile(served / "theirs.bin", other / "theirs.bin")) {
      put.with_startup = s;
      put.without_startup = s - startup;
    }
    fs::remove(served / "theirs.bin");
    fs::remove(other / "theirs.bin");
    rows.push_back(get);
    rows.push_back(put);
    std::printf("  %-34s %8s %8s        %5s %5s\n", "", "with", "without", "with", "without");
    for (const auto& r : rows) {
      Print(r);
      // One failed row makes the exit code 1, but the remaining rows and links are still run.
      if (r.with_startup < 0) status = 1;
    }
    std::printf("  obexftp's start-up (process, connect, top listing, disconnect): %.3f s\n", startup);
    link.Stop();
  }

  // Faults of the link: a stall ends in a time-out, a cut in a lost link.
  std::printf("\n");
  for (const bool stall : {true, false}) {
    // With the default 16 MiB file, 200000 bytes fall well inside the transfer, so the fault
    // strikes a GET under way.
    bench::LinkProfile f{2, 0, stall ? 0 : 200000u, stall ? 200000u : 0};
    bench::LinkEmulator faulty(server.Port(), f);
    faulty.Start();
    obex::ClientOptions o;
    // Limits how long the client puts up with silence, which is what ends the GET on the stalled
    // link.
    o.silence_timeout_ms = 2000;
    auto c = Open(faulty.Port(), o);
    // Started after Open, so the time printed leaves out the connect.
    const auto t = Clock::now();
    const int r = c ? c->GetFile(u"bench.bin", FromUtf8((local / "fault.bin").string())) : -1;
    std::printf("link %s after 200000 bytes: GET ends with %d (\"%s\") after %.1f s; local file %s\n",
                stall ? "stalled" : "cut", r, ToUtf8(obex::ResultText(r)).c_str(), Seconds(t),
                fs::exists(local / "fault.bin") ? "present (fault!)" : "absent");
  }
  {
    bench::LinkEmulator clean(server.Port(), bench::LinkProfile{40, 266 * 1024, 0, 0});
    clean.Start();
    auto c = Open(clean.Port());
    std::printf("DISCONNECT over the emulated link answers %d\n", c ? c->Disconnect() : -1);
  }

  // Memory over loopback, no emulator: 1 GiB each way, from sparse files.
  {
    // resize_file needs an existing file; growing an empty one gives 1 GiB of zeros without
    // writing them.
    std::ofstream(served / "big.bin", std::ios::binary).close();
    fs::resize_file(served / "big.bin", 1ull << 30);
    std::ofstream(local / "big-up.bin", std::ios::binary).close();
    fs::resize_file(local / "big-up.bin", 1ull << 30);
  }
  // A peak never falls, so the reading has to be taken before the transfers for the difference to
  // show what they added.
  const long before = PeakRssKiB();
  if (auto c = Open(server.Port())) {
    auto t = Clock::now();
    const int g = c->GetFile(u"big.bin", FromUtf8((local / "big.bin").string()));
    const double gs = Seconds(t);
    // Frees the downloaded gigabyte before the upload stores another.
    fs::remove(local / "big.bin");
    t = Clock::now();
    const int p = c->PutFile(u"big-up.bin", FromUtf8((local / "big-up.bin").string()));
    const double ps = Seconds(t);
    fs::remove(served / "big-up.bin");
    // 1 GiB is 1024 MiB, so 8 s would print as 128 MiB/s.
    std::printf("1 GiB on loopback: GET %d in %.1f s (%.0f MiB/s), PUT %d in %.1f s (%.0f MiB/s)\n", g, gs, 1024 / gs, p,
                ps, 1024 / ps);
  }
  std::printf("peak resident memory: %.1f MiB before the 1 GiB transfers, %.1f MiB after (client and server in this process)\n",
              before / 1024.0, PeakRssKiB() / 1024.0);
  // The server stops before the folder it serves is deleted.
  server.Stop();
  fs::remove_all(base);
  return status;
}
