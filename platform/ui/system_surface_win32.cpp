// Windows shows dialogs from the module's own resources.
#include "platform/ui/win32_surface.h"

namespace tw::ui {

Surface& SystemSurface() { return Win32Surface(); }

}  // namespace tw::ui
