// The surface of the Windows build: real modal dialogs made from the
// module's own dialog resources, with the system's list view, buttons,
// statics and edits behind the Surface calls.
#pragma once

#include "platform/ui/surface.h"

namespace tw::ui {

// The one Win32 surface; the default surface of the Windows build.
Surface& Win32Surface();

}  // namespace tw::ui
