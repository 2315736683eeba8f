// A link whose far end says exactly the fuzzer's bytes and then hangs up;
// what is sent to it is dropped.
#pragma once

#include <algorithm>
#include <cstring>

#include "kit/transport/stream.h"

class FeedStream final : public tw::transport::Stream {
 public:
  FeedStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  tw::transport::Io Send(const void*, std::size_t, int) override {
    return closed_ ? tw::transport::Io::kClosed : tw::transport::Io::kOk;
  }
  tw::transport::Io Receive(void* out, std::size_t n, int, std::size_t* got) override {
    *got = 0;
    if (closed_ || pos_ >= size_) return tw::transport::Io::kClosed;
    // Small pieces, as a real link hands them out.
    const std::size_t k = std::min({n, size_ - pos_, std::size_t(1) + data_[pos_] % 61});
    std::memcpy(out, data_ + pos_, k);
    pos_ += k;
    *got = k;
    return tw::transport::Io::kOk;
  }
  void Close() override { closed_ = true; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool closed_ = false;
};
