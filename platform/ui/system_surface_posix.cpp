// Linux shows dialogs through the desktop helper beside the module.
#include "platform/ui/desktop_surface.h"

namespace tw::ui {

Surface& SystemSurface() { return DesktopDefault(); }

}  // namespace tw::ui
