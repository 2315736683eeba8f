// Test helpers: hex byte strings, a scripted OBEX peer on the far end of an
// in-process pair that records every packet it gets and answers from a list
// of canned packets, and a scratch folder.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kit/obex/object.h"
#include "kit/obex/packet.h"
#include "kit/transport/pipe.h"
#include "kit/transport/stream.h"
#include "platform/text.h"
#include "tests/support/scratch.h"

namespace tw::obex::test {

using Bytes = std::vector<std::uint8_t>;

// "80 00 07" -> {0x80, 0x00, 0x07}; spaces ignored.
inline Bytes Hex(std::string_view s) {
  Bytes out;
  int hi = -1;
  for (char c : s) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

inline std::string ToHex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) s += ' ';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Reads one OBEX packet from `s` within `ms`; empty on time-out or close.
inline Bytes ReadPacket(transport::Stream& s, int ms) {
  Bytes b(3);
  std::size_t have = 0, need = 3;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (have < need) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return {};
    std::size_t got = 0;
    if (s.Receive(b.data() + have, need - have, left, &got) != transport::Io::kOk) return {};
    have += got;
    if (have == 3) {
      need = (std::size_t(b[1]) << 8) | b[2];
      if (need < 3) return {};
      b.resize(need);
    }
  }
  return b;
}

// What the peer does with request number i.
struct Reply {
  enum Kind { kSend, kSilent, kClose } kind = kSend;
  Bytes bytes;
  int delay_ms = 0;  // before a kSend
};
inline Reply Send(Bytes b) { return {Reply::kSend, std::move(b)}; }
inline Reply Silent() { return {Reply::kSilent, {}}; }
inline Reply CloseLink() { return {Reply::kClose, {}}; }

class ScriptedPeer {
 public:
  // Returns the client's end; the peer keeps the other one. Once `replies`
  // are used up, `more(n)` answers the n-th request after them, if given.
  std::unique_ptr<transport::Stream> Start(std::vector<Reply> replies,
                                           std::function<Reply(std::size_t)> more = {}) {
    auto [a, b] = transport::MakePipe();
    end_ = std::move(b);
    replies_ = std::move(replies);
    more_ = std::move(more);
    thread_ = std::thread([this] { Loop(); });
    return std::move(a);
  }
  ~ScriptedPeer() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Bytes> Received() {
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  void Loop() {
    std::size_t i = 0;
    while (!stop_) {
      Bytes p = ReadPacket(*end_, 100);
      if (p.empty()) {
        std::size_t got = 0;
        std::uint8_t probe;
        if (end_->Receive(&probe, 0, 0, &got) == transport::Io::kClosed) return;
        continue;
      }
      {
        std::lock_guard lock(mu_);
        received_.push_back(p);
      }
      if (i >= replies_.size() && !more_) continue;
      const Reply r = i < replies_.size() ? replies_[i] : more_(i - replies_.size());
      ++i;
      if (r.kind == Reply::kSend && r.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.delay_ms));
      if (r.kind == Reply::kSend) end_->Send(r.bytes.data(), r.bytes.size(), 1000);
      if (r.kind == Reply::kClose) {
        end_->Close();
        return;
      }
    }
  }

  std::unique_ptr<transport::Stream> end_;
  std::vector<Reply> replies_;
  std::function<Reply(std::size_t)> more_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Bytes> received_;
};

// A fresh folder for one test.
struct ScratchDir : tw::test::Scratch {
  ScratchDir() : Scratch("tw-obex-") {}
};

}  // namespace tw::obex::test
