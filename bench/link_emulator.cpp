#include "kit/transport/socket.h"
#include "link_emulator.h"

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <deque>

namespace tw::bench {

using Clock = std::chrono::steady_clock;

// One relayed connection: two directions, each a reader that stamps every
// piece with the moment it may leave (after its turn on the limited link
// plus half the round trip) and a writer that sends it then.
struct LinkEmulator::Pair {
  std::unique_ptr<transport::Stream> a, b;
  LinkProfile profile;
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> passed{0};
  std::vector<std::thread> threads;

  struct Piece {
    Clock::time_point due;
    std::vector<char> bytes;
  };
  struct Direction {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Piece> queue;
    std::size_t queued = 0;  // bytes in `queue`
    bool eof = false;        // the sending end closed: what is queued still goes
    Clock::time_point line_free = Clock::now();
  } dir[2];

  // The bytes a direction holds before its sender has to wait, as a radio
  // link's window holds the sender back: enough for the link's rate over
  // two round trips, at least 64 KiB; 1 MiB without a rate limit, so that a
  // sender that never waits for answers does not pile up the relay's memory.
  std::size_t Window() const {
    if (!profile.bytes_per_s) return 1 << 20;
    return std::max<std::size_t>(64 * 1024, static_cast<std::size_t>(profile.bytes_per_s * profile.rtt_ms * 2 / 1000));
  }

  void End() {
    done = true;
    a->Close();
    b->Close();
    for (auto& d : dir) d.cv.notify_all();
  }

  void Reader(transport::Stream& from, Direction& d) {
    char buf[1460];
    const std::size_t window = Window();
    while (!done) {
      {
        std::unique_lock lock(d.mu);
        d.cv.wait(lock, [&] { return done || d.queued < window; });
        if (done) break;
      }
      std::size_t got = 0;
      const auto io = from.Receive(buf, sizeof buf, 200, &got);
      if (io == transport::Io::kTimeout) continue;
      if (io != transport::Io::kOk) {
        // One end closed: what it sent before is still delivered, then the
        // writer ends the link. A disconnect's answer is not lost on the way.
        std::lock_guard lock(d.mu);
        d.eof = true;
        d.cv.notify_all();
        return;
      }
      const std::uint64_t total = passed += got;
      if (profile.cut_after && total > profile.cut_after) break;  // the fault: everything in flight is lost
      if (profile.stall_after && total > profile.stall_after) continue;  // swallowed
      std::lock_guard lock(d.mu);
      const auto now = Clock::now();
      auto start = std::max(now, d.line_free);
      if (profile.bytes_per_s)
        start += std::chrono::microseconds(got * 1000000 / profile.bytes_per_s);
      d.line_free = start;
      d.queue.push_back({start + std::chrono::microseconds(profile.rtt_ms * 500), std::vector<char>(buf, buf + got)});
      d.queued += got;
      d.cv.notify_all();
    }
    End();
  }

  void Writer(transport::Stream& to, Direction& d) {
    std::unique_lock lock(d.mu);
    while (!done) {
      if (d.queue.empty()) {
        if (d.eof) break;
        d.cv.wait_for(lock, std::chrono::milliseconds(200));
        continue;
      }
      const auto due = d.queue.front().due;
      if (Clock::now() < due) {
        d.cv.wait_until(lock, due);
        continue;
      }
      Piece p = std::move(d.queue.front());
      d.queue.pop_front();
      d.queued -= p.bytes.size();
      d.cv.notify_all();
      lock.unlock();
      if (to.Send(p.bytes.data(), p.bytes.size(), 30000) != transport::Io::kOk) {
        End();
        return;
      }
      lock.lock();
    }
    const bool drained = d.eof;
    lock.unlock();
    if (drained) End();
  }
};

LinkEmulator::LinkEmulator(std::uint16_t target_port, LinkProfile profile) : target_(target_port), profile_(profile) {}

LinkEmulator::~LinkEmulator() { Stop(); }

bool LinkEmulator::Start(std::uint16_t port) {
  listener_ = transport::TcpListener::Open(port, "127.0.0.1");
  if (!listener_) return false;
  accept_ = std::thread([this] {
    while (!stop_) {
      std::unique_ptr<transport::Stream> c;
      if (listener_->Accept(200, &c) == transport::Io::kOk) Relay(std::move(c));
    }
  });
  return true;
}

void LinkEmulator::SetProfile(const LinkProfile& profile) {
  std::lock_guard lock(mu_);
  profile_ = profile;
}

void LinkEmulator::Relay(std::unique_ptr<transport::Stream> client) {
  std::unique_ptr<transport::Stream> server;
  if (transport::TcpConnect("127.0.0.1", target_, 5000, &server) != transport::Connect::kOk) return;
  auto p = std::make_shared<Pair>();
  p->a = std::move(client);
  p->b = std::move(server);
  {
    std::lock_guard lock(mu_);
    p->profile = profile_;
  }
  Pair* raw = p.get();
  p->threads.emplace_back([raw] { raw->Reader(*raw->a, raw->dir[0]); });
  p->threads.emplace_back([raw] { raw->Writer(*raw->b, raw->dir[0]); });
  p->threads.emplace_back([raw] { raw->Reader(*raw->b, raw->dir[1]); });
  p->threads.emplace_back([raw] { raw->Writer(*raw->a, raw->dir[1]); });
  std::lock_guard lock(mu_);
  pairs_.push_back(std::move(p));
}

void LinkEmulator::Stop() {
  stop_ = true;
  if (listener_) listener_->Close();
  if (accept_.joinable()) accept_.join();
  std::lock_guard lock(mu_);
  for (auto& p : pairs_) {
    p->End();
    for (auto& t : p->threads) t.join();
  }
  pairs_.clear();
}

}  // namespace tw::bench
