// Runs a call into the system's Bluetooth code so that a structured
// exception it raises (wine's stubs raise one; a fault inside a driver's
// helper would too) ends only that call instead of the host's process.
// Windows builds only.
#pragma once

#include <cstdint>
#include <type_traits>

namespace wcl::ms {

// Runs fn(arg); false, with the exception's code, when it raised one. What
// runs inside must hold no objects with destructors: they are skipped.
bool RunGuarded(void (*fn)(void*), void* arg, std::uint32_t* code);

// Runs `call` (returning a number) under the guard; `tripped` when it raised.
template <typename Result, typename Call>
Result Guarded(Call&& call, Result tripped) {
  struct Frame {
    std::remove_reference_t<Call>* call;
    Result result;
  } frame{&call, tripped};
  std::uint32_t code = 0;
  const bool ok = RunGuarded(
      [](void* p) noexcept {
        auto* f = static_cast<Frame*>(p);
        f->result = static_cast<Result>((*f->call)());
      },
      &frame, &code);
  return ok ? frame.result : tripped;
}

}  // namespace wcl::ms
