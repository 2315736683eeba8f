/*
 * Finds the handle of its own module from a constant's address.
 */
#include "tests/version/probe.h"

#include "platform/module_path.h"

namespace {
const int kAnchor = 0;
}

TW_EXPORT HMODULE TW_API TwVersionProbeModule() { return tw::ModuleOfAddress(&kAnchor); }
