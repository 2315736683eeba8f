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

#elif defined(__x86_64__)

// 64-bit Windows finds a frame's handler through the unwind tables of the
// image, not through a chain on the stack. GCC has no __try/__except, so the
// guarding frame is written out here, with an unwind entry that names
// TidewellGuardHandler as its handler. The system asks that handler only
// about an exception no frame inside the call took for itself (the system's
// own code may catch its exceptions), as it would ask an __except block. The
// handler then unwinds the call's frames, as __except does, to the landing
// point of the guarding frame, which answers false with the code the unwind
// left in rax. Its prologue keeps the nonvolatile register that holds `code`;
// the unwind gives the frame back its registers as they were at the call.
extern "C" {
bool TidewellGuardedCall(void (*fn)(void*), void* arg, std::uint32_t* code);
extern char TidewellGuardLanding[];
EXCEPTION_DISPOSITION TidewellGuardHandler(EXCEPTION_RECORD* exception, void* frame, CONTEXT*,
                                           DISPATCHER_CONTEXT* dispatch);
}

__asm__(R"(
    .text
    .p2align 4
    .globl TidewellGuardedCall
    .def TidewellGuardedCall; .scl 2; .type 32; .endef
    .seh_proc TidewellGuardedCall
TidewellGuardedCall:
    pushq %rbx
    .seh_pushreg %rbx
    subq $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    .seh_handler TidewellGuardHandler, @except
    movq %r8, %rbx
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    movl $1, %eax
    jmp 1f
    .globl TidewellGuardLanding
TidewellGuardLanding:
    movl %eax, (%rbx)
    xorl %eax, %eax
1:
    addq $32, %rsp
    popq %rbx
    retq
    .seh_endproc
)");

namespace {
constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING, EXCEPTION_EXIT_UNWIND
}  // namespace

extern "C" EXCEPTION_DISPOSITION TidewellGuardHandler(EXCEPTION_RECORD* exception, void* frame, CONTEXT*,
                                                      DISPATCHER_CONTEXT* dispatch) {
  if (exception->ExceptionFlags & kUnwinding) return ExceptionContinueSearch;
  RtlUnwindEx(frame, TidewellGuardLanding, exception,
              reinterpret_cast<void*>(static_cast<std::uintptr_t>(exception->ExceptionCode)),
              dispatch->ContextRecord, dispatch->HistoryTable);
  return ExceptionContinueSearch;  // not reached: the unwind ends at the landing point
}

bool RunGuarded(void (*fn)(void*), void* arg, std::uint32_t* code) { return TidewellGuardedCall(fn, arg, code); }

#else
#error "the guard around the system's calls is written for i686 and x86_64 only"
#endif

}  // namespace wcl::ms
