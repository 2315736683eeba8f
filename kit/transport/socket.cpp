#include "kit/transport/socket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2bth.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tw::transport {
namespace {

#ifdef _WIN32
using Sock = SOCKET;
constexpr Sock kNoSock = INVALID_SOCKET;
int LastError() { return WSAGetLastError(); }
bool WouldBlock(int e) { return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS; }
void CloseSock(Sock s) { closesocket(s); }
void ShutdownSock(Sock s) { shutdown(s, SD_BOTH); }
bool SetNonBlocking(Sock s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}
int SendSome(Sock s, const char* p, std::size_t n) { return send(s, p, static_cast<int>(std::min<std::size_t>(n, 1 << 20)), 0); }
int RecvSome(Sock s, char* p, std::size_t n) { return recv(s, p, static_cast<int>(std::min<std::size_t>(n, 1 << 20)), 0); }

// Winsock wants one WSAStartup per process before the first socket.
void StartSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// 1 ready, 0 timed out, -1 failed. select, not WSAPoll: WSAPoll misses
// failed connects.
int WaitReady(Sock s, bool for_write, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  fd_set err;
  FD_ZERO(&err);
  FD_SET(s, &err);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  const int r = select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, &err, &tv);
  if (r < 0) return -1;
  return r > 0 ? 1 : 0;
}
#else
using Sock = int;
constexpr Sock kNoSock = -1;
int LastError() { return errno; }
bool WouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS || e == EINTR; }
void CloseSock(Sock s) { ::close(s); }
void ShutdownSock(Sock s) { ::shutdown(s, SHUT_RDWR); }
bool SetNonBlocking(Sock s) {
  const int flags = fcntl(s, F_GETFL, 0);
  return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
int SendSome(Sock s, const char* p, std::size_t n) { return static_cast<int>(::send(s, p, std::min<std::size_t>(n, 1 << 20), MSG_NOSIGNAL)); }
int RecvSome(Sock s, char* p, std::size_t n) { return static_cast<int>(::recv(s, p, std::min<std::size_t>(n, 1 << 20), 0)); }
void StartSockets() {}
int WaitReady(Sock s, bool for_write, int ms) {
  pollfd p{s, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  const int r = ::poll(&p, 1, ms);
  if (r < 0) return errno == EINTR ? 0 : -1;
  return r > 0 ? 1 : 0;
}
#endif

// Waits are cut into slices so that a Close() from another thread is seen
// promptly even where shutdown() does not wake the wait.
constexpr int kSliceMs = 50;

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, kSliceMs));
}

class SocketStream final : public Stream {
 public:
  explicit SocketStream(Sock s) : s_(s) {}
  ~SocketStream() override {
    Close();
    CloseSock(s_);
  }

  Io Send(const void* data, std::size_t size, int timeout_ms) override {
    const char* p = static_cast<const char*>(data);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (size > 0) {
      if (closed_) return Io::kClosed;
      const int n = SendSome(s_, p, size);
      if (n > 0) {
        p += n;
        size -= static_cast<std::size_t>(n);
        continue;
      }
      if (!WouldBlock(LastError())) return closed_ ? Io::kClosed : Io::kError;
      if (Clock::now() >= deadline) return Io::kTimeout;
      if (WaitReady(s_, true, RemainingMs(deadline)) < 0) return Io::kError;
    }
    return Io::kOk;
  }

  Io Receive(void* data, std::size_t size, int timeout_ms, std::size_t* received) override {
    *received = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (closed_) return Io::kClosed;
      const int n = RecvSome(s_, static_cast<char*>(data), size);
      if (n > 0) {
        *received = static_cast<std::size_t>(n);
        return Io::kOk;
      }
      if (n == 0) return Io::kClosed;
      if (!WouldBlock(LastError())) return closed_ ? Io::kClosed : Io::kError;
      if (Clock::now() >= deadline) return Io::kTimeout;
      if (WaitReady(s_, false, RemainingMs(deadline)) < 0) return Io::kError;
    }
  }

  void Close() override {
    if (!closed_.exchange(true)) ShutdownSock(s_);
  }

 private:
  const Sock s_;
  std::atomic<bool> closed_{false};
};

// Finishes a non-blocking connect of `s` to `addr`; on failure `s` is closed.
Connect ConnectRaw(Sock s, const sockaddr* addr, int len, int timeout_ms) {
  if (!SetNonBlocking(s)) {
    CloseSock(s);
    return Connect::kError;
  }
  if (::connect(s, addr, len) != 0) {
    const int e = LastError();
    if (!WouldBlock(e)) {
      CloseSock(s);
      return Connect::kRefused;
    }
    const int r = WaitReady(s, true, timeout_ms);
    int err = 0;
    socklen_t elen = sizeof(err);
    if (r == 0) {
      CloseSock(s);
      return Connect::kTimeout;
    }
    if (r < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &elen) != 0 || err != 0) {
      CloseSock(s);
      return Connect::kRefused;
    }
  }
  return Connect::kOk;
}

Connect ConnectSocket(Sock s, const sockaddr* addr, int len, int timeout_ms, std::unique_ptr<Stream>* out) {
  const Connect r = ConnectRaw(s, addr, len, timeout_ms);
  if (r == Connect::kOk) *out = std::make_unique<SocketStream>(s);
  return r;
}

#ifndef _WIN32
// A socket that keeps message bounds (L2CAP, or a local packet socket):
// each Send is one message; a message received is handed out in as many
// Receives as the reader takes to read it.
class PacketSocketStream final : public Stream {
 public:
  PacketSocketStream(Sock s, std::size_t in_mtu, std::size_t out_mtu) : s_(s), in_(in_mtu), out_mtu_(out_mtu) {}
  ~PacketSocketStream() override {
    Close();
    CloseSock(s_);
  }

  Io Send(const void* data, std::size_t size, int timeout_ms) override {
    if (size > out_mtu_) return Io::kError;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (closed_) return Io::kClosed;
      const auto n = ::send(s_, data, size, MSG_NOSIGNAL);
      if (n >= 0) return static_cast<std::size_t>(n) == size ? Io::kOk : Io::kError;
      if (!WouldBlock(LastError())) return closed_ ? Io::kClosed : Io::kError;
      if (Clock::now() >= deadline) return Io::kTimeout;
      if (WaitReady(s_, true, RemainingMs(deadline)) < 0) return Io::kError;
    }
  }

  Io Receive(void* data, std::size_t size, int timeout_ms, std::size_t* received) override {
    *received = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (at_ == len_) {
      if (closed_) return Io::kClosed;
      const auto n = ::recv(s_, in_.data(), in_.size(), 0);
      if (n > 0) {
        at_ = 0;
        len_ = static_cast<std::size_t>(n);
        break;
      }
      if (n == 0) return Io::kClosed;
      if (!WouldBlock(LastError())) return closed_ ? Io::kClosed : Io::kError;
      if (Clock::now() >= deadline) return Io::kTimeout;
      if (WaitReady(s_, false, RemainingMs(deadline)) < 0) return Io::kError;
    }
    const std::size_t n = std::min(size, len_ - at_);
    std::memcpy(data, in_.data() + at_, n);
    at_ += n;
    *received = n;
    return Io::kOk;
  }

  void Close() override {
    if (!closed_.exchange(true)) ShutdownSock(s_);
  }

  std::size_t MaxMessage() const override { return out_mtu_; }
  std::size_t MaxIncoming() const override { return in_.size(); }

 private:
  const Sock s_;
  std::vector<char> in_;
  std::size_t at_ = 0, len_ = 0;
  const std::size_t out_mtu_;
  std::atomic<bool> closed_{false};
};
#endif

bool ParseHost(const std::string& host, std::uint16_t port, sockaddr_storage* ss, int* len) {
  std::memset(ss, 0, sizeof(*ss));
  auto* v4 = reinterpret_cast<sockaddr_in*>(ss);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    *len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(ss);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    *len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

void TuneTcp(Sock s) {
  // OBEX is strictly request and answer: Nagle's delay would stall every
  // small packet for a round trip.
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
}

}  // namespace

Connect TcpConnect(const std::string& host, std::uint16_t port, int timeout_ms, std::unique_ptr<Stream>* out) {
  StartSockets();
  sockaddr_storage ss;
  int len = 0;
  if (!ParseHost(host, port, &ss, &len)) return Connect::kRefused;
  const Sock s = ::socket(ss.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == kNoSock) return Connect::kError;
  TuneTcp(s);
  return ConnectSocket(s, reinterpret_cast<const sockaddr*>(&ss), len, timeout_ms, out);
}

Connect RfcommConnectByClass(std::uint64_t address, const std::array<std::uint8_t, 16>& service_class, int timeout_ms,
                             std::unique_ptr<Stream>* out) {
#ifdef _WIN32
  StartSockets();
  const Sock s = ::socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
  if (s == kNoSock) return Connect::kNotAvailable;
  SOCKADDR_BTH sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.addressFamily = AF_BTH;
  sa.btAddr = address;
  std::memcpy(&sa.serviceClassId, service_class.data(), sizeof(sa.serviceClassId));
  sa.port = 0;
  return ConnectSocket(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa), timeout_ms, out);
#else
  (void)address, (void)service_class, (void)timeout_ms, (void)out;
  return Connect::kNotAvailable;
#endif
}

#ifndef _WIN32
namespace {

// A kernel Bluetooth socket address, all else zero, holding `device` least
// significant byte first as the kernel's headers lay it out.
template <typename Address>
Address KernelBtAddress(const std::array<std::uint8_t, 6>& device) {
  Address sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.family = 31;  // AF_BLUETOOTH
  for (int i = 0; i < 6; ++i) sa.bdaddr[i] = device[static_cast<std::size_t>(5 - i)];
  return sa;
}

// Ties the socket to the local adapter, when one is named, so the kernel
// cannot pick another; a socket that cannot be tied is closed.
template <typename Address>
bool BindToAdapter(Sock s, const std::array<std::uint8_t, 6>* local) {
  if (!local) return true;
  const Address sa = KernelBtAddress<Address>(*local);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0) return true;
  CloseSock(s);
  return false;
}

}  // namespace
#endif

Connect RfcommConnect(const std::array<std::uint8_t, 6>& address, std::uint8_t channel, int timeout_ms,
                      std::unique_ptr<Stream>* out, const std::array<std::uint8_t, 6>* local) {
  StartSockets();
#ifdef _WIN32
  const Sock s = ::socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
  if (s == kNoSock) return Connect::kNotAvailable;
  SOCKADDR_BTH sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.addressFamily = AF_BTH;
  for (std::uint8_t b : address) sa.btAddr = (sa.btAddr << 8) | b;
  sa.port = channel;
  (void)local;  // the Microsoft stack has one radio
  return ConnectSocket(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa), timeout_ms, out);
#else
  // The kernel's RFCOMM address, laid out as its headers declare it; the
  // device address is stored least significant byte first.
  struct RfcommAddress {
    sa_family_t family;
    std::uint8_t bdaddr[6];
    std::uint8_t channel;
  };
  constexpr int kAfBluetooth = 31;
  constexpr int kBtProtoRfcomm = 3;
  const Sock s = ::socket(kAfBluetooth, SOCK_STREAM, kBtProtoRfcomm);
  if (s == kNoSock) return Connect::kNotAvailable;
  if (!BindToAdapter<RfcommAddress>(s, local)) return Connect::kError;
  RfcommAddress sa = KernelBtAddress<RfcommAddress>(address);
  sa.channel = channel;
  return ConnectSocket(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa), timeout_ms, out);
#endif
}

Connect L2capConnect(const std::array<std::uint8_t, 6>& address, std::uint16_t psm, int timeout_ms,
                     std::unique_ptr<Stream>* out, const std::array<std::uint8_t, 6>* local) {
#ifdef _WIN32
  (void)address, (void)psm, (void)timeout_ms, (void)out, (void)local;
  return Connect::kNotAvailable;
#else
  // The kernel's L2CAP address and channel options, laid out as its headers
  // declare them; numbers are little-endian on the air and in the address.
  struct L2capAddress {
    sa_family_t family;
    std::uint16_t psm;
    std::uint8_t bdaddr[6];
    std::uint16_t cid;
    std::uint8_t bdaddr_type;
  };
  struct L2capOptions {
    std::uint16_t omtu;
    std::uint16_t imtu;
    std::uint16_t flush_to;
    std::uint8_t mode;
    std::uint8_t fcs;
    std::uint8_t max_tx;
    std::uint16_t txwin_size;
  };
  constexpr int kAfBluetooth = 31;
  constexpr int kBtProtoL2cap = 0;
  constexpr int kSolL2cap = 6;
  constexpr int kL2capOptions = 0x01;
  constexpr std::uint8_t kModeErtm = 0x03;
  // The largest message this end takes in. The sender's kernel keeps a
  // whole message, cut into PDUs of the link's size, within its socket's
  // send buffer until it is acknowledged: over a link with small PDUs (180
  // bytes under an ACL MTU of 192) a 32767-byte message takes more buffer
  // than a default socket has, and obexd's send fails and drops the link.
  // 8 KiB leaves room for a few in flight there and is still twelve times
  // the 672-byte default.
  constexpr std::uint16_t kMtu = 8192;
  const Sock s = ::socket(kAfBluetooth, SOCK_SEQPACKET, kBtProtoL2cap);
  if (s == kNoSock) return Connect::kNotAvailable;
  L2capOptions o{};
  socklen_t olen = sizeof(o);
  if (getsockopt(s, kSolL2cap, kL2capOptions, &o, &olen) != 0) {
    CloseSock(s);
    return Connect::kError;
  }
  o.mode = kModeErtm;
  o.imtu = kMtu;
  o.omtu = kMtu;
  if (setsockopt(s, kSolL2cap, kL2capOptions, &o, sizeof(o)) != 0) {
    CloseSock(s);
    return Connect::kError;
  }
  if (!BindToAdapter<L2capAddress>(s, local)) return Connect::kError;
  L2capAddress sa = KernelBtAddress<L2capAddress>(address);
  {
    const std::uint8_t le[2] = {static_cast<std::uint8_t>(psm), static_cast<std::uint8_t>(psm >> 8)};
    std::memcpy(&sa.psm, le, 2);
  }
  const Connect r = ConnectRaw(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa), timeout_ms);
  if (r != Connect::kOk) return r;
  // The sizes both ends agreed on; the mode must be the one asked for.
  olen = sizeof(o);
  if (getsockopt(s, kSolL2cap, kL2capOptions, &o, &olen) != 0 || o.mode != kModeErtm || o.omtu < 255 || o.imtu < 255) {
    CloseSock(s);
    return Connect::kError;
  }
  *out = std::make_unique<PacketSocketStream>(s, o.imtu, o.omtu);
  return Connect::kOk;
#endif
}

std::pair<std::unique_ptr<Stream>, std::unique_ptr<Stream>> MakeLocalPacketPair(std::size_t mtu) {
  return MakeLocalPacketPair(mtu, mtu);
}

std::pair<std::unique_ptr<Stream>, std::unique_ptr<Stream>> MakeLocalPacketPair(std::size_t first_sends,
                                                                              std::size_t second_sends) {
#ifdef _WIN32
  (void)first_sends, (void)second_sends;
  return {};
#else
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) return {};
  // A sender waits as on a link: the system's buffers take a few messages.
  const std::size_t sends[2] = {first_sends, second_sends};
  for (int i = 0; i < 2; ++i) {
    int buf = static_cast<int>(4 * sends[i]);
    setsockopt(fds[i], SOL_SOCKET, SO_SNDBUF, &buf, sizeof(buf));
    SetNonBlocking(fds[i]);
  }
  return {std::make_unique<PacketSocketStream>(fds[0], second_sends, first_sends),
          std::make_unique<PacketSocketStream>(fds[1], first_sends, second_sends)};
#endif
}

struct TcpListener::State {
  Sock s;
  std::atomic<bool> closed{false};
};

TcpListener::TcpListener(std::intptr_t fd, std::uint16_t port)
    : s_(std::make_unique<State>()), port_(port) {
  s_->s = static_cast<Sock>(fd);
}

TcpListener::~TcpListener() {
  Close();
  CloseSock(s_->s);
}

std::unique_ptr<TcpListener> TcpListener::Open(std::uint16_t port, const std::string& host) {
  StartSockets();
  sockaddr_storage ss;
  int len = 0;
  if (!ParseHost(host, port, &ss, &len)) return nullptr;
  const Sock s = ::socket(ss.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == kNoSock) return nullptr;
#ifndef _WIN32
  // A restarted server must get its port back while old links linger in
  // TIME_WAIT. (On Windows the same option would let two servers share it.)
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
#endif
  if (::bind(s, reinterpret_cast<const sockaddr*>(&ss), len) != 0 || ::listen(s, 8) != 0 || !SetNonBlocking(s)) {
    CloseSock(s);
    return nullptr;
  }
  sockaddr_storage bound;
  socklen_t blen = sizeof(bound);
  if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &blen) != 0) {
    CloseSock(s);
    return nullptr;
  }
  const std::uint16_t actual = bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                                          : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return std::unique_ptr<TcpListener>(new TcpListener(static_cast<std::intptr_t>(s), actual));
}

Io TcpListener::Accept(int timeout_ms, std::unique_ptr<Stream>* out) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (s_->closed) return Io::kClosed;
    const Sock c = ::accept(s_->s, nullptr, nullptr);
    if (c != kNoSock) {
      if (!SetNonBlocking(c)) {
        CloseSock(c);
        continue;
      }
      TuneTcp(c);
      *out = std::make_unique<SocketStream>(c);
      return Io::kOk;
    }
    if (!WouldBlock(LastError())) {
#ifndef _WIN32
      // A client that gave up before we took it is no failure of ours.
      if (LastError() == ECONNABORTED) continue;
#endif
      return s_->closed ? Io::kClosed : Io::kError;
    }
    if (Clock::now() >= deadline) return Io::kTimeout;
    if (WaitReady(s_->s, false, RemainingMs(deadline)) < 0) return Io::kError;
  }
}

void TcpListener::Close() {
  s_->closed = true;
}

}  // namespace tw::transport
