#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

#include "host/native.h"

namespace tw::host::native {

void* OpenModule(const std::string& path, std::string& error) {
  // A path without a slash would make dlopen search the library path instead
  // of loading the file the user named.
  std::string name = path.find('/') == std::string::npos ? "./" + path : path;
  void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    error = why ? why : "dlopen failed";
  }
  return module;
}

void* ModuleSymbol(void* module, const char* name) { return dlsym(module, name); }

void CloseModule(void* module) { dlclose(module); }

int ThreadLastError() { return errno; }
void SetThreadLastError(int value) { errno = value; }

bool IsTerminal(int fd) { return isatty(fd) == 1; }
void PrepareStdout() {}

HWND MainWindow() { return nullptr; }
std::vector<PostedMessage> TakePostedMessages() { return {}; }
void PostToWindow(HWND, unsigned, std::uintptr_t, std::intptr_t) {}

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace tw::host::native
