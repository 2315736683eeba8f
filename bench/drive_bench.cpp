// The virtual drive as a user drives it, against Debian's obexftp client
// doing the same work: through an emulated radio link, enter a folder three
// levels deep, enter a 1000-entry folder below it and go back up, copy a
// file out and back in, on three links in one run (40 ms and 150 ms at
// 266 KiB/s, 5 ms at 2 MiB/s). Our copies run against a server that takes
// Single Response Mode ("Phone") and one that does not ("Plain"); each
// client's rate is also given as a fraction of the bound of its own way of
// working (the link's rate; P/(P/R + RTT) for 64 KiB or, obexftp's, 1 KiB
// packets). The plug-in is the built module, loaded in this process and
// driven through its exports by the stand-in host, so this process's peak
// memory is the host's.
//   drive_bench [MiB=16] [obexftp-KiB=1024] [big-MiB=256] [plug-in] [rtt-ms rate-kib: one link]
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/plugin.h"
#include "host/shell.h"
#include "kit/obex/server.h"
#include "kit/transport/socket.h"
#include "bench_util.h"
#include "link_emulator.h"

namespace fs = std::filesystem;
using namespace tw;
using bench::Clock;
using bench::PeakRssKiB;
using bench::SameFile;
using bench::Seconds;
using bench::WriteRandom;

namespace {

// What the server saw: requests (one per operation, from its log) and
// response packets (one per request/response exchange on the link).
struct Counts {
  std::atomic<long> requests{0}, packets{0};
  std::atomic<std::uint64_t> bytes_in{0}, bytes_out{0};
  void Clear() {
    requests = 0;
    packets = 0;
    bytes_in = 0;
    bytes_out = 0;
  }
};

// The server's end of a link, counting the response packets it sends by
// their OBEX framing (code, then a two-byte length).
class CountingStream : public transport::Stream {
 public:
  CountingStream(std::unique_ptr<transport::Stream> inner, Counts& counts) : inner_(std::move(inner)), counts_(counts) {}
  transport::Io Send(const void* data, std::size_t size, int timeout_ms) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size;) {
      if (left_ == 0) {
        head_[have_++] = p[i++];
        if (have_ == 3) {
          left_ = ((std::size_t(head_[1]) << 8) | head_[2]);
          left_ = left_ >= 3 ? left_ - 3 : 0;
          have_ = 0;
          ++counts_.packets;
        }
        continue;
      }
      const std::size_t n = std::min(left_, size - i);
      left_ -= n;
      i += n;
    }
    counts_.bytes_out += size;
    return inner_->Send(data, size, timeout_ms);
  }
  transport::Io Receive(void* data, std::size_t size, int timeout_ms, std::size_t* received) override {
    const auto io = inner_->Receive(data, size, timeout_ms, received);
    if (io == transport::Io::kOk) counts_.bytes_in += *received;
    return io;
  }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<transport::Stream> inner_;
  Counts& counts_;
  std::uint8_t head_[3] = {};
  std::size_t have_ = 0, left_ = 0;
};

// A FolderServer behind a loopback listener whose links are counted.
class CountedServer {
 public:
  CountedServer(const fs::path& root, Counts& counts, bool srm)
      : counts_(counts), server_(FromUtf8(root.string()), Options(counts, srm)) {}
  ~CountedServer() {
    stop_ = true;
    if (listener_) listener_->Close();
    if (accept_.joinable()) accept_.join();
    server_.Stop();
  }
  bool Listen() {
    listener_ = transport::TcpListener::Open(0);
    if (!listener_) return false;
    accept_ = std::thread([this] {
      while (!stop_) {
        std::unique_ptr<transport::Stream> link;
        if (listener_->Accept(200, &link) == transport::Io::kOk)
          server_.Serve(std::make_unique<CountingStream>(std::move(link), counts_));
      }
    });
    return true;
  }
  std::uint16_t Port() const { return listener_->Port(); }
  // The server's lines since the last call, for a look at what each side asked.
  std::vector<std::string> TakeLog() {
    std::lock_guard lock(log_mu_);
    return std::exchange(log_, {});
  }

 private:
  obex::ServerOptions Options(Counts& counts, bool srm) {
    obex::ServerOptions o;
    o.srm = srm;
    o.log = [this, &counts](const std::string& line) {
      ++counts.requests;
      std::lock_guard lock(log_mu_);
      log_.push_back(line);
    };
    return o;
  }

  Counts& counts_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
  obex::FolderServer server_;
  std::unique_ptr<transport::TcpListener> listener_;
  std::thread accept_;
  std::atomic<bool> stop_{false};
};

struct Measure {
  double seconds = -1;  // -1: failed
  long requests = 0, packets = 0;
  std::vector<std::string> log;
};

// The host's output, kept only as far as the benchmark needs it: whether a
// line starts with the expected text, and the last lines for a failure. A
// file copy prints a progress line per packet, which must not count as the
// host's memory.
class LineWatch : public std::streambuf {
 public:
  void Expect(std::string prefix) {
    prefix_ = std::move(prefix);
    seen_ = false;
    line_.clear();
    tail_.clear();
  }
  bool Seen() const { return seen_; }
  std::string Tail() const {
    std::string all;
    for (const auto& l : tail_) all += l + "\n";
    return all + line_;
  }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    if (c != '\n') {
      line_.push_back(static_cast<char>(c));
      return c;
    }
    if (line_.rfind(prefix_, 0) == 0) seen_ = true;
    tail_.push_back(std::move(line_));
    if (tail_.size() > 8) tail_.pop_front();
    line_.clear();
    return c;
  }

 private:
  std::string prefix_, line_;
  std::deque<std::string> tail_;
  bool seen_ = false;
};

// The stand-in host over a copy of the plug-in in `folder`, whose one
// registered phone is the TCP endpoint `port`.
class Host {
 public:
  bool Start(const fs::path& plugin_file, const fs::path& folder, std::uint16_t port, std::uint16_t plain_port,
             std::string& error) {
    const fs::path copy = folder / "tidewell.wfx";
    std::error_code ec;
    fs::copy_file(plugin_file, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "cannot copy " + plugin_file.string() + ": " + ec.message();
      return false;
    }
    std::ofstream(folder / "Tidewell.ini", std::ios::binary)
        << "[Devices]\r\n(00:1A:7D:DA:71:13)=Phone\r\n(00:1A:7D:DA:71:14)=Plain\r\n";
    std::ofstream(folder / "Tidewell.emulated.ini", std::ios::binary)
        << "[Radio]\r\nDiscoveryUnitMs=1\r\n[Device1]\r\nAddress=(00:1A:7D:DA:71:13)\r\nName=Phone\r\n"
           "Services=1\r\nService1.Tcp=127.0.0.1:"
        << port << "\r\n[Device2]\r\nAddress=(00:1A:7D:DA:71:14)\r\nName=Plain\r\nServices=1\r\nService1.Tcp=127.0.0.1:"
        << plain_port << "\r\n";
    plugin_ = host::Plugin::Load(copy.string(), error);
    if (!plugin_) return false;
    shell_ = std::make_unique<host::Shell>(*plugin_, out_, err_, host::ShellOptions{});
    shell_->Start();
    return true;
  }
  // Runs `command`; true when it ran and printed a line starting with `ok`.
  bool Run(const std::string& command, const std::string& ok) {
    watch_.Expect(ok);
    err_.str("");
    const bool ran = shell_->RunLine(command);
    out_.flush();
    if (ran && watch_.Seen()) return true;
    std::fprintf(stderr, "%s:\n%s\n%s", command.c_str(), watch_.Tail().c_str(), err_.str().c_str());
    return false;
  }

 private:
  std::unique_ptr<host::Plugin> plugin_;
  LineWatch watch_;
  std::ostream out_{&watch_};
  std::ostringstream err_;
  std::unique_ptr<host::Shell> shell_;
};

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int CountOf(const fs::path& file, const std::string& what) {
  const std::string s = Contents(file);
  int n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

double StopAndWaitBound(double packet, double rate, double rtt) { return packet / (packet / rate + rtt); }

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 16;
  const std::uint64_t theirs_kib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const std::uint64_t big_mib = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 256;
  const fs::path plugin_file = argc > 4 ? fs::path(argv[4]) : fs::path(TW_PLUGIN_FILE);
  std::vector<bench::LinkProfile> links = {{40, 266 * 1024, 0, 0}, {150, 266 * 1024, 0, 0}, {5, 2048 * 1024, 0, 0}};
  if (argc > 6) links = {{std::atoi(argv[5]), std::strtoull(argv[6], nullptr, 10) * 1024, 0, 0}};
  constexpr int kEntries = 1000;

  const fs::path base = fs::temp_directory_path() / ("tw-drive-bench-" + std::to_string(std::random_device{}()));
  const fs::path served = base / "phone", deep = served / "a" / "b" / "c", many = deep / "many";
  const fs::path drive = base / "drive", other = base / "obexftp";
  for (const auto& d : {many, drive, other}) fs::create_directories(d);
  for (int i = 0; i < kEntries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo-%04d.jpg", i);
    std::ofstream(many / name, std::ios::binary) << name;
  }
  WriteRandom(deep / "bench.bin", mib << 20);
  WriteRandom(deep / "small.bin", theirs_kib << 10);

  Counts counts;
  const long peak_before = PeakRssKiB();
  int status = 0;
  {
    CountedServer server(served, counts, true), plain(served, counts, false);
    if (!server.Listen() || !plain.Listen()) return 1;
    bench::LinkEmulator link(server.Port(), links[0]), plain_link(plain.Port(), links[0]);
    if (!link.Start() || !plain_link.Start()) return 1;

    auto measure = [&](auto&& op) {
      counts.Clear();
      server.TakeLog();
      plain.TakeLog();
      Measure m;
      const auto t = Clock::now();
      const bool ok = op();
      const double s = Seconds(t);
      m.seconds = ok ? s : -1;
      m.requests = counts.requests;
      m.packets = counts.packets;
      m.log = server.TakeLog();
      for (auto& l : plain.TakeLog()) m.log.push_back(std::move(l));
      return m;
    };

    Host host;
    std::string error;
    if (!host.Start(plugin_file, drive, link.Port(), plain_link.Port(), error)) {
      std::fprintf(stderr, "drive_bench: %s\n", error.c_str());
      return 3;
    }
    const long peak_loaded = PeakRssKiB();
    const std::string local_get = (drive / "bench.bin").string();
    const std::string end_many = "end " + std::to_string(kEntries) + " close 0";
    const std::string end_deep = "end 3 close 0";  // many, bench.bin, small.bin

    // obexftp, one process per operation as its users run it.
    auto obexftp = [&](const std::string& args) {
      const std::string cmd = "cd '" + other.string() + "' && timeout 900 obexftp -n 127.0.0.1:" +
                              std::to_string(link.Port()) + " " + args + " >listing.xml 2>obexftp.err";
      const int st = std::system(cmd.c_str());
      // obexftp 0.24 exits with 255 when everything succeeded.
      if (WIFEXITED(st) && WEXITSTATUS(st) == 255) return true;
      std::fprintf(stderr, "obexftp %s: status %d\n%s\n", args.c_str(), st, Contents(other / "obexftp.err").c_str());
      return false;
    };
    const fs::path listing = other / "listing.xml";
    // The entries obexftp printed, or false after telling what it printed.
    auto listed = [&](int expected) {
      const int n = CountOf(listing, "<folder ") + CountOf(listing, "<file ");
      if (n != expected) std::fprintf(stderr, "obexftp listed %d entries, not %d:\n%s\n", n, expected, Contents(listing).c_str());
      return n == expected;
    };

    std::printf("our file %llu MiB, obexftp's %llu KiB; a folder of %d entries three levels down\n",
                static_cast<unsigned long long>(mib), static_cast<unsigned long long>(theirs_kib), kEntries);
    bool first_link = true;
    for (const auto& profile : links) {
      link.SetProfile(profile);
      plain_link.SetProfile(profile);
      // New links take the new profile.
      host.Run("disconnect =/Phone", "bool");
      host.Run("disconnect =/Plain", "bool");
      const double R = double(profile.bytes_per_s), RTT = profile.rtt_ms / 1000.0;
      std::printf("\nlink: RTT %d ms, %.0f KiB/s each way\n", profile.rtt_ms, R / 1024);

      const char* names[] = {"connect, enter a/b/c", "enter child (1000 entries)", "go up to a/b/c"};
      const Measure nav[] = {
          measure([&] { return host.Run("ls /Phone/a/b/c", end_deep); }),
          measure([&] { return host.Run("ls /Phone/a/b/c/many", end_many); }),
          measure([&] { return host.Run("ls /Phone/a/b/c", end_deep); }),
      };
      fs::remove(local_get);
      const Measure srm_get = measure([&] {
        return host.Run("get /Phone/a/b/c/bench.bin " + local_get, "result 0") && SameFile(local_get, deep / "bench.bin");
      });
      const Measure srm_put = measure([&] {
        return host.Run("put " + local_get + " /Phone/a/b/c/ours.bin", "result 0") && SameFile(deep / "ours.bin", local_get);
      });
      fs::remove(deep / "ours.bin");
      host.Run("ls /Plain/a/b/c", end_deep);
      fs::remove(local_get);
      const Measure plain_get = measure([&] {
        return host.Run("get /Plain/a/b/c/bench.bin " + local_get, "result 0") && SameFile(local_get, deep / "bench.bin");
      });
      const Measure plain_put = measure([&] {
        return host.Run("put " + local_get + " /Plain/a/b/c/ours.bin", "result 0") && SameFile(deep / "ours.bin", local_get);
      });
      fs::remove(deep / "ours.bin");
      fs::remove(local_get);

      const Measure theirs_nav[] = {
          measure([&] { return obexftp("-c a/b/c -l") && listed(3); }),
          measure([&] { return obexftp("-c a/b/c -l many") && listed(kEntries); }),
          Measure{},
      };
      const Measure startup = measure([&] { return obexftp("-c a/b/c"); });
      const Measure theirs_get =
          measure([&] { return obexftp("-c a/b/c -g small.bin") && SameFile(other / "small.bin", deep / "small.bin"); });
      fs::rename(other / "small.bin", other / "theirs.bin");
      const Measure theirs_put =
          measure([&] { return obexftp("-c a/b/c -p theirs.bin") && SameFile(deep / "theirs.bin", other / "theirs.bin"); });
      fs::remove(deep / "theirs.bin");
      fs::remove(other / "theirs.bin");

      std::printf("  %-28s %9s %9s   %-13s %-13s\n", "navigation", "ours s", "obexftp s", "requests o/x", "packets o/x");
      for (int i = 0; i < 3; ++i) {
        const Measure &o = nav[i], &x = theirs_nav[i];
        char os[16] = "failed", xs[16] = "-";
        if (o.seconds >= 0) std::snprintf(os, sizeof os, "%.3f", o.seconds);
        if (i < 2) std::snprintf(xs, sizeof xs, x.seconds >= 0 ? "%.3f" : "failed", x.seconds);
        std::printf("  %-28s %9s %9s   %4ld / %-6ld %4ld / %-6ld\n", names[i], os, xs, o.requests, i < 2 ? x.requests : 0L,
                    o.packets, i < 2 ? x.packets : 0L);
        if (o.seconds < 0 || (i < 2 && x.seconds < 0)) status = 1;
      }
      std::printf("  (requests: operations the server saw, CONNECT and DISCONNECT included; packets: its answers)\n");

      std::printf("  %-34s %9s %9s %9s   %s\n", "transfer", "with", "without", "KiB/s", "fraction of its bound (with / without start-up)");
      struct Line {
        const char* what;
        const Measure& m;
        double bytes, startup, bound;
      } lines[] = {
          {"ours GET, Single Response Mode", srm_get, double(mib << 20), nav[0].seconds, R},
          {"ours PUT, Single Response Mode", srm_put, double(mib << 20), nav[0].seconds, R},
          {"ours GET, 64 KiB stop-and-wait", plain_get, double(mib << 20), nav[0].seconds, StopAndWaitBound(0xFFFF, R, RTT)},
          {"ours PUT, 64 KiB stop-and-wait", plain_put, double(mib << 20), nav[0].seconds, StopAndWaitBound(0xFFFF, R, RTT)},
          {"obexftp GET, 1 KiB stop-and-wait", theirs_get, double(theirs_kib << 10), -startup.seconds, StopAndWaitBound(1024, R, RTT)},
          {"obexftp PUT, 1 KiB stop-and-wait", theirs_put, double(theirs_kib << 10), -startup.seconds, StopAndWaitBound(1024, R, RTT)},
      };
      for (const auto& l : lines) {
        if (l.m.seconds < 0 || startup.seconds < 0) {
          std::printf("  %-34s failed\n", l.what);
          status = 1;
          continue;
        }
        // Ours: the copy itself, and with the connect and walk before it;
        // obexftp's process does both: without them is less its start-up.
        const double with = l.startup >= 0 ? l.m.seconds + l.startup : l.m.seconds;
        const double without = l.startup >= 0 ? l.m.seconds : l.m.seconds + l.startup;
        std::printf("  %-34s %8.2fs %8.2fs %9.1f   %.2f / %.2f of %.1f KiB/s\n", l.what, with, without,
                    l.bytes / without / 1024, l.bytes / with / l.bound, l.bytes / without / l.bound, l.bound / 1024);
      }
      std::printf("  obexftp's start-up (process, connect, walk to a/b/c, disconnect): %.3f s\n", startup.seconds);

      if (first_link) {
        first_link = false;
        std::printf("\n  requests the server saw per navigation step, ours | obexftp:\n");
        for (int i = 0; i < 3; ++i) {
          std::printf("    %s\n", names[i]);
          const std::size_t rows = std::max(nav[i].log.size(), theirs_nav[i].log.size());
          for (std::size_t r = 0; r < rows; ++r)
            std::printf("      %-40s | %s\n", r < nav[i].log.size() ? nav[i].log[r].c_str() : "",
                        r < theirs_nav[i].log.size() ? theirs_nav[i].log[r].c_str() : "");
        }
      }
    }

    const long peak_ours = PeakRssKiB();
    std::printf("\npeak resident memory (VmHWM, host with plug-in, servers and links in this process):\n");
    std::printf("  before loading the plug-in:           %8.1f MiB\n", peak_before / 1024.0);
    std::printf("  after loading the plug-in:            %8.1f MiB\n", peak_loaded / 1024.0);
    std::printf("  after the operations above:           %8.1f MiB\n", peak_ours / 1024.0);

    // Memory with a larger file: the same link without its limits, so a new
    // connection (the old one keeps its profile) moves it in seconds.
    if (big_mib > 0) {
      {
        std::ofstream(deep / "big.bin", std::ios::binary).close();
        fs::resize_file(deep / "big.bin", big_mib << 20);
      }
      host.Run("disconnect =/Phone", "bool");
      link.SetProfile(bench::LinkProfile{0, 0, 0, 0});
      const std::string local_big = (drive / "big.bin").string();
      const Measure g = measure([&] { return host.Run("get /Phone/a/b/c/big.bin " + local_big, "result 0"); });
      fs::remove(deep / "big.bin");
      const Measure p = measure([&] { return host.Run("put " + local_big + " /Phone/a/b/c/big-up.bin", "result 0"); });
      fs::remove(local_big);
      fs::remove(deep / "big-up.bin");
      std::printf("  after a %llu MiB get and put (%s %.1f s, %s %.1f s, no link limits): %.1f MiB\n",
                  static_cast<unsigned long long>(big_mib), g.seconds >= 0 ? "get" : "get FAILED", g.seconds,
                  p.seconds >= 0 ? "put" : "put FAILED", p.seconds, PeakRssKiB() / 1024.0);
      if (g.seconds < 0 || p.seconds < 0) status = 1;
    }
    link.Stop();
    plain_link.Stop();
  }
  fs::remove_all(base);
  return status;
}
