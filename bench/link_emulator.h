// A loopback TCP relay that behaves like a slow radio link: it adds a
// round-trip delay and a bandwidth limit (with a window that holds a fast
// sender back), delivers what one end sent before it closed, and can cut
// (losing what is in flight) or stall the link after a number of bytes, for
// benchmarks and for fault tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/transport/socket.h"

namespace tw::bench {

struct LinkProfile {
  int rtt_ms = 40;                 // round trip: each direction gets half
  std::uint64_t bytes_per_s = 266 * 1024;  // per direction; 0 = unlimited
  std::uint64_t cut_after = 0;     // close the link after this many bytes (both directions together); 0 = never
  std::uint64_t stall_after = 0;   // stop passing bytes on, link kept open; 0 = never
};

class LinkEmulator {
 public:
  LinkEmulator(std::uint16_t target_port, LinkProfile profile);
  ~LinkEmulator();
  // Listens on 127.0.0.1 (port 0: any free port).
  bool Start(std::uint16_t port = 0);
  std::uint16_t Port() const { return listener_ ? listener_->Port() : 0; }
  void Stop();
  // The profile of links made from now on (those up keep theirs).
  void SetProfile(const LinkProfile& profile);

 private:
  struct Pair;
  void Relay(std::unique_ptr<transport::Stream> client);

  const std::uint16_t target_;
  LinkProfile profile_;  // guarded by mu_
  std::unique_ptr<transport::TcpListener> listener_;
  std::thread accept_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::shared_ptr<Pair>> pairs_;
};

}  // namespace tw::bench
