/*
 * Provides auto-reset and manual-reset events, over kernel event objects on Windows and over a
 * mutex with condition variables elsewhere. In the portable version a waiting thread puts a waiter
 * from its own stack on the list of each event it waits for; setting an event raises its flag and
 * wakes the listed waiters, which then try to take the signal. The flags and lists are touched
 * only under the one global lock.
 */
#include "platform/event.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>
#endif

namespace tw {

#ifdef _WIN32

struct Event::Impl {
  HANDLE h;
};

Event::Event(Kind kind, bool initially_set)
    : impl_(new Impl{CreateEventW(nullptr, kind == Kind::kManual, initially_set, nullptr)}) {}
Event::~Event() { CloseHandle(impl_->h); }
void Event::Set() { SetEvent(impl_->h); }
void Event::Reset() { ResetEvent(impl_->h); }
bool Event::IsSet() const {
  // A zero-time wait would consume an auto-reset event; peek by re-setting.
  if (WaitForSingleObject(impl_->h, 0) != WAIT_OBJECT_0) return false;
  SetEvent(impl_->h);
  return true;
}
bool Event::Wait(std::uint32_t timeout_ms) { return WaitForSingleObject(impl_->h, timeout_ms) == WAIT_OBJECT_0; }

WaitResult WaitAny(Event& first, Event& second, std::uint32_t timeout_ms) {
  // With FALSE the call returns on any signalled handle and reports the lowest index, so the array
  // order gives `first` its priority.
  HANDLE hs[2] = {first.impl_->h, second.impl_->h};
  switch (WaitForMultipleObjects(2, hs, FALSE, timeout_ms)) {
    case WAIT_OBJECT_0: return WaitResult::kFirst;
    case WAIT_OBJECT_0 + 1: return WaitResult::kSecond;
    // A failed wait is also reported as kTimeout.
    default: return WaitResult::kTimeout;
  }
}

#else

namespace {
// One lock for every event: waits on two events need one consistent view of
// both, and the plug-in has only a handful of events.
std::mutex g_lock;

struct Waiter {
  std::condition_variable cv;
};
}  // namespace

struct Event::Impl {
  bool manual;
  bool set;
  std::vector<Waiter*> waiters;

  // The caller must hold g_lock. A manual event stays set, so it can satisfy many waits; an auto
  // event satisfies one.
  bool TryConsume() {
    if (!set) return false;
    if (!manual) set = false;
    return true;
  }
  void Remove(Waiter* w) { waiters.erase(std::remove(waiters.begin(), waiters.end(), w), waiters.end()); }
};

Event::Event(Kind kind, bool initially_set) : impl_(new Impl{kind == Kind::kManual, initially_set, {}}) {}
Event::~Event() = default;

void Event::Set() {
  std::lock_guard<std::mutex> g(g_lock);
  impl_->set = true;
  // Every waiter is woken, even for an auto event: the first to regain the lock takes the signal,
  // and the others find the flag cleared and wait on.
  for (Waiter* w : impl_->waiters) w->cv.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(g_lock);
  impl_->set = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> g(g_lock);
  return impl_->set;
}

namespace {

// `ready` may consume a signal, so its first true answer must end the wait. It runs with the lock
// held, since the condition variable retakes the lock before returning.
template <typename Ready>
bool WaitUntil(std::unique_lock<std::mutex>& lk, Waiter& w, std::uint32_t timeout_ms, Ready ready) {
  if (timeout_ms == kInfinite) {
    while (!ready()) w.cv.wait(lk);
    return true;
  }
  // A fixed deadline keeps wake-ups that bring no signal from extending the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ready()) {
    // The event may have been set just as the time ran out, so the signal gets one last check.
    if (w.cv.wait_until(lk, deadline) == std::cv_status::timeout) return ready();
  }
  return true;
}

}  // namespace

bool Event::Wait(std::uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lk(g_lock);
  if (impl_->TryConsume()) return true;
  Waiter w;
  impl_->waiters.push_back(&w);
  const bool ok = WaitUntil(lk, w, timeout_ms, [&] { return impl_->TryConsume(); });
  impl_->Remove(&w);
  return ok;
}

WaitResult WaitAny(Event& first, Event& second, std::uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lk(g_lock);
  WaitResult which = WaitResult::kTimeout;
  auto ready = [&] {
    // The second event is tried only when the first is not set, so a signal on it is kept for a
    // later wait.
    if (first.impl_->TryConsume()) which = WaitResult::kFirst;
    else if (second.impl_->TryConsume()) which = WaitResult::kSecond;
    return which != WaitResult::kTimeout;
  };
  if (ready()) return which;
  Waiter w;
  first.impl_->waiters.push_back(&w);
  second.impl_->waiters.push_back(&w);
  WaitUntil(lk, w, timeout_ms, ready);
  // Both lists must drop the waiter before it goes out of scope, or a later Set would notify a
  // destroyed condition variable.
  first.impl_->Remove(&w);
  second.impl_->Remove(&w);
  return which;
}

#endif

}  // namespace tw
