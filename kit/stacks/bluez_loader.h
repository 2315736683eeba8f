// Finds and loads tidewell-bluez.so, the module that carries the BlueZ
// stack, so that the plug-in itself needs none of the daemon's libraries.
#pragma once

#include <memory>

#include "kit/stack.h"
#include "platform/text.h"

namespace wcl::bluez {

// The stack of the module in `folder`; null (and one trace line) when the
// module or a library it needs is missing.
std::unique_ptr<Stack> LoadStack(const tw::String& folder);
// The same from the process's library folder, or the folder of this module
// when none is set.
std::unique_ptr<Stack> LoadStack();

}  // namespace wcl::bluez
