// Locks: a critical section (re-entrant, as on Windows) and its scoped guard.
// Values shared between threads outside a lock are std::atomic.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

namespace tw {

class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Lock();
  void Unlock();
  bool TryLock();

 private:
#ifdef _WIN32
  CRITICAL_SECTION cs_;
#else
  std::recursive_mutex m_;
#endif
};

class Locked {
 public:
  explicit Locked(CriticalSection& cs) : cs_(cs) { cs_.Lock(); }
  ~Locked() { cs_.Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CriticalSection& cs_;
};

}  // namespace tw
