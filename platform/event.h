// Events as Windows has them: auto-reset (a successful wait consumes the
// signal) and manual-reset, set and reset from any thread, and waits on one
// event or on two with the first taking priority when both are set.
#pragma once

#include <cstdint>
#include <memory>

namespace tw {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { kFirst = 0, kSecond = 1, kTimeout = 2 };

class Event {
 public:
  enum class Kind { kAuto, kManual };
  explicit Event(Kind kind = Kind::kAuto, bool initially_set = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;

  // True when the event was signalled within `timeout_ms` (kInfinite: no limit).
  bool Wait(std::uint32_t timeout_ms = kInfinite);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend WaitResult WaitAny(Event& first, Event& second, std::uint32_t timeout_ms);
};

// Waits until either event is set. When both are, `first` wins, and only the
// winner is consumed (if auto-reset).
WaitResult WaitAny(Event& first, Event& second, std::uint32_t timeout_ms = kInfinite);

}  // namespace tw
