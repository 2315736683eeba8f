/*
 * Connects two in-process stream ends through a pair of bounded byte queues. Both ends hold the
 * same shared state: Send on one end appends to the queue that Receive on the other end drains.
 * One mutex guards both queues and the closed flags, and one condition variable signals new data,
 * freed room and closing.
 */
#include "kit/transport/pipe.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>

namespace tw::transport {
namespace {

struct Shared {
  explicit Shared(std::size_t cap) : capacity(cap) {}
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::uint8_t> queue[2];  // queue[i]: bytes travelling towards end i
  bool closed = false;
  const std::size_t capacity;
};

class PipeEnd final : public Stream {
 public:
  PipeEnd(std::shared_ptr<Shared> s, int self) : s_(std::move(s)), self_(self) {}
  ~PipeEnd() override { Close(); }

  Io Send(const void* data, std::size_t size, int timeout_ms) override {
    auto* p = static_cast<const std::uint8_t*>(data);
    // One deadline covers the whole call, so repeated waits for room do not restart the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock lock(s_->mu);
    auto& q = s_->queue[1 - self_];
    while (size > 0) {
      if (s_->closed) return Io::kClosed;
      if (q.size() >= s_->capacity) {
        if (s_->cv.wait_until(lock, deadline) == std::cv_status::timeout && q.size() >= s_->capacity && !s_->closed)
          return Io::kTimeout;
        continue;
      }
      // With capacity 10, 7 bytes queued and 5 to send, 3 go in now and the last 2 wait for the
      // reader.
      const std::size_t n = std::min(size, s_->capacity - q.size());
      q.insert(q.end(), p, p + n);
      p += n;
      size -= n;
      // Waiters for data and for room share this variable, so notify_one could wake the wrong one.
      s_->cv.notify_all();
    }
    return Io::kOk;
  }

  Io Receive(void* data, std::size_t size, int timeout_ms, std::size_t* received) override {
    *received = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock lock(s_->mu);
    auto& q = s_->queue[self_];
    while (q.empty()) {
      if (s_->closed || self_closed_) return Io::kClosed;
      if (s_->cv.wait_until(lock, deadline) == std::cv_status::timeout && q.empty()) {
        return (s_->closed || self_closed_) ? Io::kClosed : Io::kTimeout;
      }
    }
    // The end that closed drops its unread bytes, while its peer, whose own flag is still false,
    // drains its queue first.
    if (self_closed_) return Io::kClosed;
    const std::size_t n = std::min(size, q.size());
    std::copy_n(q.begin(), n, static_cast<std::uint8_t*>(data));
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
    *received = n;
    s_->cv.notify_all();
    return Io::kOk;
  }

  void Close() override {
    std::lock_guard lock(s_->mu);
    s_->closed = true;
    self_closed_ = true;
    s_->cv.notify_all();
  }

 private:
  std::shared_ptr<Shared> s_;
  const int self_;
  bool self_closed_ = false;  // guarded by s_->mu
};

}  // namespace

std::pair<std::unique_ptr<Stream>, std::unique_ptr<Stream>> MakePipe(std::size_t capacity) {
  // A capacity of 0 would leave every non-empty Send waiting for room that never comes.
  auto s = std::make_shared<Shared>(std::max<std::size_t>(capacity, 1));
  return {std::make_unique<PipeEnd>(s, 0), std::make_unique<PipeEnd>(s, 1)};
}

}  // namespace tw::transport
