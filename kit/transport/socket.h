// Socket links: TCP (client and loopback server), RFCOMM and L2CAP (client),
// each a Stream. The Bluetooth sockets need an adapter and the system's
// Bluetooth socket family; without them they say so instead of failing oddly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kit/transport/stream.h"

namespace tw::transport {

enum class Connect {
  kOk,
  kNotAvailable,  // this machine has no such socket family (no Bluetooth)
  kRefused,       // nobody listens there, or the address is unusable
  kTimeout,       // no answer within the time-out
  kError,         // any other failure of the operating system
};

// Connects to `host` (a numeric IPv4 or IPv6 address, e.g. "127.0.0.1") on
// `port` within `timeout_ms`.
Connect TcpConnect(const std::string& host, std::uint16_t port, int timeout_ms, std::unique_ptr<Stream>* out);

// Connects an RFCOMM stream to the device `address` (most significant byte
// first, as the device address text shows it) on `channel` within `timeout_ms`.
// With `local` (Linux), the socket is bound to that adapter's address first,
// so the kernel does not pick another adapter.
Connect RfcommConnect(const std::array<std::uint8_t, 6>& address, std::uint8_t channel, int timeout_ms,
                      std::unique_ptr<Stream>* out, const std::array<std::uint8_t, 6>* local = nullptr);

// Connects an RFCOMM stream to the service of class `service_class` (the
// GUID's 16 bytes in the system's memory layout) on `address` (most
// significant byte first); the system finds the channel. Windows only:
// elsewhere kNotAvailable.
Connect RfcommConnectByClass(std::uint64_t address, const std::array<std::uint8_t, 16>& service_class, int timeout_ms,
                             std::unique_ptr<Stream>* out);

// Connects an L2CAP link in enhanced retransmission mode to the device
// `address` (most significant byte first) on `psm`: a packet link, each
// Send one packet of at most MaxMessage() bytes. Linux only: elsewhere
// kNotAvailable; kError where the system will not set the mode.
// With `local`, the socket is bound to that adapter's address first.
Connect L2capConnect(const std::array<std::uint8_t, 6>& address, std::uint16_t psm, int timeout_ms,
                     std::unique_ptr<Stream>* out, const std::array<std::uint8_t, 6>* local = nullptr);

// Two connected packet sockets of this machine that keep message bounds as
// an L2CAP link does, each refusing messages over `mtu` bytes. Linux only:
// elsewhere two nulls.
std::pair<std::unique_ptr<Stream>, std::unique_ptr<Stream>> MakeLocalPacketPair(std::size_t mtu);
// The same with a size for each direction, as the two ends of an L2CAP
// channel each name the largest message they take in: the first stream
// sends at most `first_sends` bytes a message, the second `second_sends`.
std::pair<std::unique_ptr<Stream>, std::unique_ptr<Stream>> MakeLocalPacketPair(std::size_t first_sends,
                                                                              std::size_t second_sends);

// A listening TCP socket. Servers listen on the loopback address unless told
// otherwise.
class TcpListener {
 public:
  // Listens on `host`:`port` (port 0: any free port). Returns null on failure.
  static std::unique_ptr<TcpListener> Open(std::uint16_t port, const std::string& host = "127.0.0.1");
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::uint16_t Port() const { return port_; }

  // Waits at most `timeout_ms` for a connection. kClosed after Close().
  Io Accept(int timeout_ms, std::unique_ptr<Stream>* out);

  // Stops listening; wakes a blocked Accept. Thread-safe.
  void Close();

 private:
  TcpListener(std::intptr_t fd, std::uint16_t port);
  struct State;
  std::unique_ptr<State> s_;
  std::uint16_t port_;
};

}  // namespace tw::transport
