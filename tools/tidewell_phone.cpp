// tidewell-phone: an emulated phone on the command line. Serves a local
// folder as an OBEX File Transfer server on a loopback TCP port, for the
// emulated stack's Tcp services, the benchmarks and other OBEX clients.
//
//   tidewell-phone [-v] [--port N] FOLDER
//
// Prints "listening on 127.0.0.1:PORT" once it accepts connections; with -v
// logs one line per request to standard error; ends on Ctrl+C or SIGTERM.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "kit/obex/server.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tools/stop_request.h"

namespace {

constexpr int kUsageError = 2;

int Usage(const char* why) {
  std::fprintf(stderr, "tidewell-phone: %s\nusage: tidewell-phone [-v] [--refuse-who] [--port N] FOLDER\n", why);
  return kUsageError;
}

// A whole decimal port number, 0 to 65535.
bool ParsePort(const std::string& text, std::uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > 65535) return false;
  *port = static_cast<std::uint16_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  bool refuse_who = false;  // as BlueZ's obexd: Forbidden to a CONNECT with Who
  std::uint16_t port = 0;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-v" || arg == "--verbose") {
      verbose = true;
    } else if (arg == "--refuse-who") {
      refuse_who = true;
    } else if (arg == "--port" || arg == "-p") {
      if (i + 1 >= argc || !ParsePort(argv[++i], &port)) return Usage("--port takes a number from 0 to 65535");
    } else if (arg.rfind("--port=", 0) == 0) {
      if (!ParsePort(arg.substr(7), &port)) return Usage("--port takes a number from 0 to 65535");
    } else if (arg == "-h" || arg == "--help") {
      Usage("serves FOLDER over OBEX File Transfer on 127.0.0.1");
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else if (folder.empty()) {
      folder = arg;
    } else {
      return Usage("only one FOLDER");
    }
  }
  if (folder.empty()) return Usage("no FOLDER given");
  const tw::String root = tw::FromUtf8(folder);
  if (!tw::IsFolder(root)) return Usage(("not a folder: " + folder).c_str());

  tw::tools::InstallStopHandlers();

  tw::obex::ServerOptions options;
  options.refuse_who = refuse_who;
  std::mutex log_lock;
  if (verbose) {
    options.log = [&log_lock](const std::string& line) {
      std::lock_guard<std::mutex> g(log_lock);
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    };
  }
  tw::obex::FolderServer server(root, options);
  if (!server.ListenTcp(port, "127.0.0.1")) {
    std::fprintf(stderr, "tidewell-phone: cannot listen on 127.0.0.1:%u\n", unsigned(port));
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", unsigned(server.Port()));
  std::fflush(stdout);

  while (!tw::tools::StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  if (verbose) std::fprintf(stderr, "tidewell-phone: stopped\n");
  return 0;
}
