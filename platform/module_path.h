// Which module a piece of code lives in, and that module's file path.
#pragma once

#include <cstddef>

#include "platform/abi.h"
#include "platform/text.h"

namespace tw {

// The module that holds `address`. On Windows its HMODULE; on Linux, where a
// module has no handle of its own, any address inside the module serves as
// one, so this returns `address` itself.
HMODULE ModuleOfAddress(const void* address);

// The full path of `module`, as GetModuleFileNameW would give it into a
// buffer of `bufferChars` characters. A path that needs more (its terminator
// included) gives the empty string rather than a cut one, which would name
// another file.
String ModuleFileName(HMODULE module, std::size_t bufferChars);

}  // namespace tw
