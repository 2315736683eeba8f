#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kit/transport/pipe.h"
#include "kit/transport/socket.h"

namespace tw::transport {
namespace {

std::string Recv(Stream& s, std::size_t n, int ms) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
    char buf[4096];
    std::size_t got = 0;
    if (s.Receive(buf, std::min(sizeof buf, n - out.size()), 100, &got) == Io::kOk) out.append(buf, got);
  }
  return out;
}

// The same contract for each kind of link.
void Contract(std::unique_ptr<Stream> a, std::unique_ptr<Stream> b) {
  char c;
  std::size_t got = 0;
  EXPECT_EQ(a->Receive(&c, 1, 50, &got), Io::kTimeout);

  // More than any buffer holds, while the other end reads.
  const std::string big(3 * 1024 * 1024, 'z');
  std::thread sender([&] { EXPECT_EQ(a->Send(big.data(), big.size(), 10000), Io::kOk); });
  EXPECT_EQ(Recv(*b, big.size(), 10000), big);
  sender.join();

  // Nobody reads: the send times out instead of blocking.
  const std::string huge(32 * 1024 * 1024, 'h');
  EXPECT_EQ(a->Send(huge.data(), huge.size(), 200), Io::kTimeout);

  // Close from another thread wakes a blocked receive.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    a->Close();
  });
  Io io;
  do {
    io = a->Receive(&c, 1, 5000, &got);
  } while (io == Io::kOk);
  EXPECT_EQ(io, Io::kClosed);
  closer.join();
  EXPECT_EQ(a->Send("x", 1, 100), Io::kClosed);
  // The other end sees the close once it has drained what was sent.
  do {
    char buf[65536];
    io = b->Receive(buf, sizeof buf, 2000, &got);
  } while (io == Io::kOk);
  EXPECT_EQ(io, Io::kClosed);
}

TEST(Transport, PipeContract) {
  auto [a, b] = MakePipe();
  Contract(std::move(a), std::move(b));
}

TEST(Transport, TcpContract) {
  auto listener = TcpListener::Open(0);
  ASSERT_NE(listener, nullptr);
  std::unique_ptr<Stream> a, b;
  ASSERT_EQ(TcpConnect("127.0.0.1", listener->Port(), 2000, &a), Connect::kOk);
  ASSERT_EQ(listener->Accept(2000, &b), Io::kOk);
  Contract(std::move(a), std::move(b));
}

TEST(Transport, TcpConnectFailures) {
  std::uint16_t port;
  {
    auto l = TcpListener::Open(0);
    ASSERT_NE(l, nullptr);
    port = l->Port();
  }
  std::unique_ptr<Stream> s;
  EXPECT_EQ(TcpConnect("127.0.0.1", port, 2000, &s), Connect::kRefused);
  EXPECT_EQ(TcpConnect("not an address", 1, 2000, &s), Connect::kRefused);
  EXPECT_EQ(s, nullptr);
}

TEST(Transport, ListenerCloseWakesAccept) {
  auto l = TcpListener::Open(0);
  ASSERT_NE(l, nullptr);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    l->Close();
  });
  std::unique_ptr<Stream> s;
  EXPECT_EQ(l->Accept(10000, &s), Io::kClosed);
  closer.join();
}

TEST(Transport, RfcommWithoutBluetoothSaysSo) {
  // On a machine without an adapter: not available (no socket family) or a
  // refused connect; never a hang or a crash.
  std::unique_ptr<Stream> s;
  const auto r = RfcommConnect({0, 0, 0, 0, 0, 0}, 1, 2000, &s);
  EXPECT_TRUE(r == Connect::kNotAvailable || r == Connect::kRefused || r == Connect::kTimeout) << int(r);
}

// A packet link keeps message bounds: one Send is one message, read in as
// many pieces as the reader asks for, never run into the next one; a
// message over the link's size is refused, not cut.
TEST(Transport, PacketLinkKeepsMessagesWhole) {
  auto [a, b] = MakeLocalPacketPair(1000);
  if (!a) GTEST_SKIP() << "this system has no local packet sockets";
  EXPECT_EQ(a->MaxMessage(), 1000u);
  const std::string too_big(1001, 'x');
  EXPECT_EQ(a->Send(too_big.data(), too_big.size(), 100), Io::kError);
  ASSERT_EQ(a->Send("abcdef", 6, 100), Io::kOk);
  ASSERT_EQ(a->Send("gh", 2, 100), Io::kOk);
  char buf[16];
  std::size_t got = 0;
  ASSERT_EQ(b->Receive(buf, 3, 100, &got), Io::kOk);
  EXPECT_EQ(std::string(buf, got), "abc");
  ASSERT_EQ(b->Receive(buf, sizeof buf, 100, &got), Io::kOk);
  EXPECT_EQ(std::string(buf, got), "def");
  ASSERT_EQ(b->Receive(buf, sizeof buf, 100, &got), Io::kOk);
  EXPECT_EQ(std::string(buf, got), "gh");
  EXPECT_EQ(b->Receive(buf, sizeof buf, 50, &got), Io::kTimeout);
  a->Close();
  EXPECT_EQ(b->Receive(buf, sizeof buf, 1000, &got), Io::kClosed);
}

// Each direction of a packet link has its own size, as each end of an
// L2CAP channel names what it takes in: a message that fits one way may be
// too large the other.
TEST(Transport, PacketLinkSizesPerDirection) {
  auto [a, b] = MakeLocalPacketPair(1000, 300);
  if (!a) GTEST_SKIP() << "this system has no local packet sockets";
  EXPECT_EQ(a->MaxMessage(), 1000u);
  EXPECT_EQ(a->MaxIncoming(), 300u);
  EXPECT_EQ(b->MaxMessage(), 300u);
  EXPECT_EQ(b->MaxIncoming(), 1000u);
  const std::string big(1000, 'x'), small(300, 'y');
  EXPECT_EQ(b->Send(big.data(), 301, 100), Io::kError);
  ASSERT_EQ(b->Send(small.data(), small.size(), 100), Io::kOk);
  ASSERT_EQ(a->Send(big.data(), big.size(), 100), Io::kOk);
  std::string got_a(2000, 0), got_b(2000, 0);
  std::size_t n = 0;
  ASSERT_EQ(b->Receive(got_b.data(), got_b.size(), 1000, &n), Io::kOk);
  EXPECT_EQ(got_b.substr(0, n), big);
  ASSERT_EQ(a->Receive(got_a.data(), got_a.size(), 1000, &n), Io::kOk);
  EXPECT_EQ(got_a.substr(0, n), small);
}

TEST(Transport, L2capWithoutBluetoothSaysSo) {
  std::unique_ptr<Stream> s;
  const auto r = L2capConnect({0, 0, 0, 0, 0, 0}, 0x1005, 2000, &s);
  EXPECT_TRUE(r == Connect::kNotAvailable || r == Connect::kRefused || r == Connect::kTimeout || r == Connect::kError)
      << int(r);
  EXPECT_EQ(s, nullptr);
}

}  // namespace
}  // namespace tw::transport
