// tidewell-bluez.so: makes the BlueZ stack for the plug-in that loaded it.
#include "kit/stacks/bluez/bluez_module.h"

#include <new>

#include "kit/stacks/bluez/bluez_stack.h"
#include "platform/trace.h"

namespace {

TwBluezHost g_host{};

}  // namespace

extern "C" wcl::Stack* TwMakeBluezStack(const TwBluezHost* host) {
  if (!host || host->version != kTwBluezHostVersion || host->size < sizeof(TwBluezHost) || !host->notify_changed ||
      !host->trace)
    return nullptr;
  g_host = *host;
  // This module's trace is its own copy of the platform's; its lines belong
  // in the plug-in's.
  tw::SetTraceCapture([](const tw::String& line) { g_host.trace(line.c_str()); });
  try {
    return wcl::bluez::MakeDaemonStack([] { g_host.notify_changed(); }).release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
