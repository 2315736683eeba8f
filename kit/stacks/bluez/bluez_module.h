// The boundary between the plug-in's kit and tidewell-bluez.so, the module
// that carries the BlueZ stack and links the daemon's libraries. The kit
// loads the module only when it is there, so the plug-in runs without those
// libraries. Both sides are built together from these headers.
#pragma once

#include <cstdint>

#include "kit/stack.h"

// What the kit lends the module. The module has its own copies of the kit's
// and the platform's statics, so whatever must reach the plug-in's own
// (the change notice, the trace) goes through here.
struct TwBluezHost {
  std::uint32_t version;  // kTwBluezHostVersion
  std::uint32_t size;     // sizeof(TwBluezHost) of the kit that filled it in
  // Adapters came or went (the kit's CwclAPI::NotifyChanged).
  void (*notify_changed)();
  // One line of the plug-in's trace, NUL-terminated UTF-16.
  void (*trace)(const char16_t* line);
};

inline constexpr std::uint32_t kTwBluezHostVersion = 1;

// The module's one entry point. Returns a stack made inside the module, or
// null when the host's version is not one it knows. The stack is deleted
// through its virtual destructor, which lives in the module too, so memory
// is both taken and given back there. The module must stay loaded while
// the stack, or any link it opened, exists.
extern "C" __attribute__((visibility("default"))) wcl::Stack* TwMakeBluezStack(const TwBluezHost* host);
using TwMakeBluezStackFn = decltype(&TwMakeBluezStack);

inline constexpr char kTwMakeBluezStackName[] = "TwMakeBluezStack";
inline constexpr char kTwBluezModuleName[] = "tidewell-bluez.so";
