// Every exported function runs its body through Guarded: no exception may
// cross back into the host (on i686 Windows it cannot even unwind through
// the host's frames), so a failure becomes the entry point's failure answer.
#pragma once

#include <exception>

#include "support/debug_trace.h"

template <typename Result, typename Body>
Result Guarded(const char16_t* where, Result on_failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    DebugTrace(u"%s: unexpected failure: %hs\n", where, e.what());
  } catch (...) {
    DebugTrace(u"%s: unexpected failure\n", where);
  }
  return on_failure;
}

template <typename Body>
void GuardedVoid(const char16_t* where, Body&& body) noexcept {
  Guarded(where, 0, [&] {
    body();
    return 0;
  });
}
