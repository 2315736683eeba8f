#include "platform/ui/module_icons.h"

#ifdef _WIN32
#include <windows.h>

#include <map>
#include <mutex>
#include <tuple>

#include "platform/module.h"
#endif

namespace tw::ui {

#ifdef _WIN32

HICON ModuleIcon(int id, bool small) {
  // Asked each time: the icon sizes follow the display's settings.
  const int cx = GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
  const int cy = GetSystemMetrics(small ? SM_CYSMICON : SM_CYICON);
  static std::mutex lock;
  static auto* cache = new std::map<std::tuple<int, int, int>, HICON>;
  std::lock_guard<std::mutex> g(lock);
  const auto key = std::make_tuple(id, cx, cy);
  if (auto it = cache->find(key); it != cache->end()) return it->second;
  // The system picks the image nearest the size and scales it when it must.
  HANDLE image = LoadImageW(reinterpret_cast<HINSTANCE>(ThisModule()), MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy,
                            LR_DEFAULTCOLOR);
  HICON icon = static_cast<HICON>(image);
  // A failure is not kept: the next call tries again.
  if (icon) (*cache)[key] = icon;
  return icon;
}

#else

HICON ModuleIcon(int, bool) { return nullptr; }

#endif

}  // namespace tw::ui
