/*
 * Passes a command to the host's main window: an installed hook takes it, otherwise Windows gets a
 * posted message and other platforms drop it.
 */
#include "platform/ui/host_window.h"

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tw::ui {

namespace {
std::mutex g_lock;
std::function<void(HWND, unsigned)>& Hook() {
  static auto* hook = new std::function<void(HWND, unsigned)>;
  return *hook;
}
}  // namespace

void SetHostCommandHook(std::function<void(HWND, unsigned)> hook) {
  std::lock_guard<std::mutex> g(g_lock);
  Hook() = std::move(hook);
}

void PostHostCommand(HWND main_window, unsigned command) {
  std::function<void(HWND, unsigned)> hook;
  {
    std::lock_guard<std::mutex> g(g_lock);
    // Copied so that the hook runs with the lock released and may itself call SetHostCommandHook
    // without deadlock.
    hook = Hook();
  }
  if (hook) return hook(main_window, command);
#ifdef _WIN32
  if (main_window) PostMessageW(static_cast<HWND>(main_window), kHostCommandMessage, command, 0);
#else
  (void)main_window;
#endif
}

}  // namespace tw::ui
