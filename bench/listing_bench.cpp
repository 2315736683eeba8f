// Big folders: how long our client takes to fetch and decode the listing of
// a folder of 100,000 and of 200,000 files, how much memory it needs for it
// at its peak against the listing's size, the same for the whole plug-in
// (the built module, read through FsFindFirstW and FsFindNextW as a host
// reads a folder), and how long Debian's obexftp takes for the same
// listing. The server runs in a process of its own and every measurement in
// a fresh one, so each peak is the reader's alone.
//   listing_bench [entries ...]   (default: 100000 200000)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "kit/obex/client.h"
#include "kit/obex/server.h"
#include "bench_util.h"

namespace fs = std::filesystem;
using namespace tw;
using bench::Clock;
using bench::PeakRssKiB;
using bench::Seconds;

namespace {

long RssKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Starts the peak resident set afresh from the current one.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.close();
  return !out.fail();
}

// A folder of `n` empty files with names as cameras give them.
void MakeFolder(const fs::path& dir, int n) {
  fs::create_directories(dir);
  char name[96];
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof(name), "IMG_20240612_%06d_Holiday_at_the_seaside_%06d.jpg", i, n - i);
    std::ofstream(dir / name).close();
  }
}

// Serves `dir` on a free port in a child process; the port, or 0.
std::uint16_t ServeInChild(const fs::path& dir, pid_t* child) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  *child = fork();
  if (*child == 0) {
    close(fds[0]);
    obex::FolderServer server(FromUtf8(dir.string()));
    std::uint16_t port = server.ListenTcp(0) ? server.Port() : 0;
    if (write(fds[1], &port, sizeof(port)) != sizeof(port)) _exit(1);
    close(fds[1]);
    for (;;) pause();
  }
  close(fds[1]);
  std::uint16_t port = 0;
  if (read(fds[0], &port, sizeof(port)) != sizeof(port)) port = 0;
  close(fds[0]);
  return port;
}

struct Measured {
  int result = -1;
  std::uint64_t entries = 0, bytes = 0;
  double seconds = 0;
  long peak_kib = 0, held_kib = 0;
};

// Runs `work` in a fresh process, so its peak memory is its own, and hands
// back what it measured; nothing when the child fails.
template <typename Work>
Measured InChild(Work work) {
  int fds[2];
  Measured m;
  if (pipe(fds) != 0) return m;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const Measured out = work();
    if (write(fds[1], &out, sizeof(out)) != sizeof(out)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  if (read(fds[0], &m, sizeof(m)) != sizeof(m)) m = {};
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return m;
}

// Lists the server's root in a fresh process: the listing's time, its peak
// memory above what the process held before, and what the entries hold.
Measured MeasureInChild(std::uint16_t port) {
  return InChild([port] {
    Measured out;
    std::unique_ptr<transport::Stream> link;
    if (transport::TcpConnect("127.0.0.1", port, 5000, &link) == transport::Connect::kOk) {
      obex::Client c(std::move(link));
      if (c.Connect() == 0) {
        std::vector<obex::ListingEntry> entries;
        ResetPeak();
        const long before = RssKiB();
        const auto t = Clock::now();
        out.result = c.ListFolder(&entries);
        out.seconds = Seconds(t);
        out.peak_kib = PeakRssKiB() - before;
        out.held_kib = RssKiB() - before;
        out.entries = entries.size();
        entries = {};
        std::string xml;
        if (c.GetListing(&xml) == 0) out.bytes = xml.size();
      }
    }
    return out;
  });
}

int TW_API NoProgress(int, WCHAR*, WCHAR*, int) { return 0; }
void TW_API NoLog(int, int, WCHAR*) {}
BOOL TW_API NoRequest(int, int, WCHAR*, WCHAR*, WCHAR*, int) { return FALSE; }

// Reads the phone's top folder through the plug-in in a fresh process: the
// time and peak memory of FsFindFirstW up to the last FsFindNextW.
Measured MeasurePluginInChild(const fs::path& folder, std::uint16_t port) {
  return InChild([&folder, port] {
    Measured out;
    std::error_code ec;
    fs::create_directories(folder);
    fs::copy_file(TW_PLUGIN_FILE, folder / "tidewell.wfx", fs::copy_options::overwrite_existing, ec);
    std::ofstream(folder / "Tidewell.ini", std::ios::binary) << "[Devices]\r\n(00:1A:7D:DA:71:13)=Phone\r\n";
    std::ofstream(folder / "Tidewell.emulated.ini", std::ios::binary)
        << "[Radio]\r\nDiscoveryUnitMs=1\r\n[Device1]\r\nAddress=(00:1A:7D:DA:71:13)\r\nName=Phone\r\n"
           "Services=1\r\nService1.Tcp=127.0.0.1:"
        << port << "\r\n";
    std::string error;
    auto plugin = ec ? nullptr : host::Plugin::Load((folder / "tidewell.wfx").string(), error);
    if (!plugin) std::fprintf(stderr, "plug-in not loaded: %s\n", error.c_str());
    if (plugin && plugin->FsInitW(1, NoProgress, NoLog, NoRequest) == 0) {
      String path = String(1, kSep) + u"Phone";
      WIN32_FIND_DATAW found{};
      ResetPeak();
      const long before = RssKiB();
      const auto t = Clock::now();
      HANDLE h = plugin->FsFindFirstW(reinterpret_cast<WCHAR*>(path.data()), &found);
      if (h == INVALID_HANDLE_VALUE) std::fprintf(stderr, "the phone's folder could not be read\n");
      if (h != INVALID_HANDLE_VALUE) {
        out.result = 0;
        do ++out.entries;
        while (plugin->FsFindNextW(h, &found));
        plugin->FsFindClose(h);
      }
      out.seconds = Seconds(t);
      out.peak_kib = PeakRssKiB() - before;
      out.held_kib = RssKiB() - before;
    }
    return out;  // the plug-in's exit processing is not measured
  });
}

// Seconds obexftp took to list the server's root, or -1 when it failed.
double ObexftpList(std::uint16_t port) {
  const std::string cmd = "timeout 600 obexftp -n 127.0.0.1:" + std::to_string(port) + " -l >/dev/null 2>&1";
  const auto t = Clock::now();
  const int st = std::system(cmd.c_str());
  // obexftp exits with 255 when everything succeeded.
  return (WIFEXITED(st) && WEXITSTATUS(st) == 255) ? Seconds(t) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {100000, 200000};
  const fs::path base = fs::temp_directory_path() / ("tw-listing-bench-" + std::to_string(std::random_device{}()));
  std::printf("listing limit %zu MiB; peak = the client's resident memory at its highest above where it began\n",
              obex::kMaxListingBytes >> 20);
  int status = 0;
  for (const int n : counts) {
    const fs::path dir = base / std::to_string(n);
    MakeFolder(dir, n);
    pid_t server = 0;
    const std::uint16_t port = ServeInChild(dir, &server);
    if (port == 0) {
      std::printf("%d entries: the server did not start\n", n);
      status = 1;
      continue;
    }
    const Measured m = MeasureInChild(port);
    const Measured drive = MeasurePluginInChild(base / "host", port);
    const double theirs = ObexftpList(port);
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    fs::remove_all(dir);
    if (m.result != 0 || m.entries != std::uint64_t(n)) {
      std::printf("%d entries: our listing ended with %d and %llu entries\n", n, m.result,
                  static_cast<unsigned long long>(m.entries));
      status = 1;
      continue;
    }
    const double mib = m.bytes / 1048576.0;
    std::printf("%d entries, listing %.1f MiB: ours %.2f s, peak %.1f MiB (%.2f x the listing), entries hold %.1f MiB",
                n, mib, m.seconds, m.peak_kib / 1024.0, m.peak_kib * 1024.0 / double(m.bytes), m.held_kib / 1024.0);
    if (theirs > 0) std::printf("; obexftp %.2f s, time ratio ours/obexftp %.2f\n", theirs, m.seconds / theirs);
    else std::printf("; obexftp failed\n");
    // The host's panel shows the ".." entry too.
    if (drive.result == 0 && drive.entries >= std::uint64_t(n))
      std::printf("  through the plug-in: %.2f s, peak %.1f MiB (%.2f x the listing), the cached listing holds %.1f MiB\n",
                  drive.seconds, drive.peak_kib / 1024.0, drive.peak_kib * 1024.0 / double(m.bytes),
                  drive.held_kib / 1024.0);
    else
      std::printf("  through the plug-in: failed (%llu entries)\n", static_cast<unsigned long long>(drive.entries));
  }
  fs::remove_all(base);
  return status;
}
