/*
 * Maps the lock onto the platform's own primitive, which Windows needs set up and torn down by
 * explicit calls.
 */
#include "platform/sync.h"

namespace tw {

#ifdef _WIN32
CriticalSection::CriticalSection() { InitializeCriticalSection(&cs_); }
CriticalSection::~CriticalSection() { DeleteCriticalSection(&cs_); }
void CriticalSection::Lock() { EnterCriticalSection(&cs_); }
void CriticalSection::Unlock() { LeaveCriticalSection(&cs_); }
// A thread that already holds the lock succeeds again and then owes one more Unlock.
bool CriticalSection::TryLock() { return TryEnterCriticalSection(&cs_) != 0; }
#else
CriticalSection::CriticalSection() = default;
CriticalSection::~CriticalSection() = default;
void CriticalSection::Lock() { m_.lock(); }
void CriticalSection::Unlock() { m_.unlock(); }
bool CriticalSection::TryLock() { return m_.try_lock(); }
#endif

}  // namespace tw
