#include "kit/stacks/microsoft/seh_guard.h"

#include <windows.h>

namespace wcl::ms {

#if defined(__i386__)

// On 32-bit Windows the handlers of a thread form a chain of records on its
// stack, headed at fs:[0]. A record of ours goes in front for the length
// of the call; its handler jumps back to RunGuarded, which takes the record
// (and whatever the dispatcher put in front of it) off the chain again.
// GCC's own exceptions on this target do not use the chain, so nothing
// else of ours is in it.
namespace {

struct Record {
  Record* next;
  void* handler;
  void* resume[5];  // __builtin_setjmp's buffer
  DWORD code;
};

constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING, EXCEPTION_EXIT_UNWIND

extern "C" EXCEPTION_DISPOSITION __cdecl TidewellGuardHandler(EXCEPTION_RECORD* exception, void* frame, CONTEXT*,
                                                              void*) {
  if (exception->ExceptionFlags & kUnwinding) return ExceptionContinueSearch;
  auto* record = static_cast<Record*>(frame);
  record->code = exception->ExceptionCode;
  __builtin_longjmp(record->resume, 1);
}

}  // namespace

__attribute__((noinline)) bool RunGuarded(void (*fn)(void*), void* arg, std::uint32_t* code) {
  Record record{};
  Record* volatile self = &record;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(record.next));
  record.handler = reinterpret_cast<void*>(&TidewellGuardHandler);
  if (__builtin_setjmp(self->resume) != 0) {
    __asm__ volatile("movl %0, %%fs:0" : : "r"(self->next) : "memory");
    *code = self->code;
    return false;
  }
  __asm__ volatile("movl %0, %%fs:0" : : "r"(self) : "memory");
  fn(arg);
  __asm__ volatile("movl %0, %%fs:0" : : "r"(self->next) : "memory");
  return true;
}

#else

// 64-bit Windows finds handlers through tables in the image, not a chain
// on the stack; that build has no guard of its own and relies on never
// calling the stack without a radio.
bool RunGuarded(void (*fn)(void*), void* arg, std::uint32_t*) {
  fn(arg);
  return true;
}

#endif

}  // namespace wcl::ms
