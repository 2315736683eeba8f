// A small shared library that carries the module's version resource, so
// tests can read a real module's block the way the plug-in reads its own.
#pragma once

#include "platform/abi.h"

// The probe's own module handle, as the plug-in would pass it to
// CFileVersionInfo::CreateFromModule.
TW_EXPORT HMODULE TW_API TwVersionProbeModule();
