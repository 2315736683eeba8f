#include "kit/stacks/bluez_loader.h"

#include <dlfcn.h>

#include "kit/bluetooth.h"
#include "kit/stacks/bluez/bluez_module.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/trace.h"

namespace wcl::bluez {

namespace {

void NotifyChanged() { CwclAPI::NotifyChanged(); }
void Trace(const char16_t* line) { tw::TraceLine(line ? tw::String(line) : tw::String()); }

constexpr TwBluezHost kHost{kTwBluezHostVersion, sizeof(TwBluezHost), NotifyChanged, Trace};

}  // namespace

std::unique_ptr<Stack> LoadStack(const tw::String& folder) {
  const tw::String path = folder + tw::kSep + tw::FromUtf8(kTwBluezModuleName);
  if (!tw::PathExists(path)) {
    tw::TraceLine(u"BluezStack: no " + path + u"; no Bluetooth adapters through BlueZ");
    return nullptr;
  }
  // Never closed: the stack's threads and the links it opened run code of
  // the module until the process ends. RTLD_NOW makes a missing library
  // fail here, not at a later call.
  void* module = ::dlopen(tw::ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    tw::TraceLine(u"BluezStack: " + path + u" is not loaded: " + tw::FromUtf8(why ? why : "unknown error"));
    return nullptr;
  }
  auto make = reinterpret_cast<TwMakeBluezStackFn>(::dlsym(module, kTwMakeBluezStackName));
  Stack* stack = make ? make(&kHost) : nullptr;
  if (!stack) tw::TraceLine(u"BluezStack: " + path + u" made no stack (another build of the module?)");
  return std::unique_ptr<Stack>(stack);
}

std::unique_ptr<Stack> LoadStack() {
  tw::String folder = tw::LibraryFolder();
  if (folder.empty()) folder = tw::FolderOf(tw::ModulePath());
  return LoadStack(folder);
}

}  // namespace wcl::bluez
