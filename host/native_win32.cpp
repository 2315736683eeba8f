// windows.h first: shellapi.h builds on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "host/native.h"
#include "platform/text.h"

namespace tw::host::native {

// The path is UTF-8 like the rest of the host's text, so it is widened for the W call; the narrow
// loader would read it in the system code page.
void* OpenModule(const std::string& path, std::string& error) {
  const String wide = FromUtf8(path);
  HMODULE module = LoadLibraryW(AsW(wide));
  if (!module) error = "LoadLibraryW failed, error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(module);
}

void* ModuleSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

int ThreadLastError() { return static_cast<int>(GetLastError()); }
void SetThreadLastError(int value) { SetLastError(static_cast<DWORD>(value)); }

bool IsTerminal(int fd) { return _isatty(fd) != 0; }
// Binary mode keeps the C runtime from turning each '\n' into "\r\n".
void PrepareStdout() { _setmode(_fileno(stdout), _O_BINARY); }

HWND MainWindow() {
  // Created on the first call and reused from then on, a failed null result included. HWND_MESSAGE
  // makes it message-only: never shown, yet able to receive posted messages.
  static const HWND window = CreateWindowExW(0, L"STATIC", L"tidewell-host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                             GetModuleHandleW(nullptr), nullptr);
  return window;
}

std::vector<PostedMessage> TakePostedMessages() {
  std::vector<PostedMessage> taken;
  MSG msg;
  // The null check matters: PeekMessageW with a null window would take messages of any window on
  // this thread.
  while (MainWindow() && PeekMessageW(&msg, MainWindow(), 0, 0, PM_REMOVE)) {
    taken.push_back({msg.message, static_cast<std::uintptr_t>(msg.wParam), static_cast<std::intptr_t>(msg.lParam)});
  }
  return taken;
}

void PostToWindow(HWND window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  PostMessageW(window, message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  // argv is in the system code page and may have lost characters, so the wide command line is
  // split again; argv serves only when that fails.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(ToUtf8(FromW(wide[i])));
  // The array and its strings are one block, released by one call.
  LocalFree(wide);
  return args;
}

}  // namespace tw::host::native
