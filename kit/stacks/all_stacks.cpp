// The stacks this build carries, made in the order of their numbers.
#include "kit/stack.h"
#include "kit/stacks/emulated/emulated_stack.h"
#ifdef _WIN32
#include "kit/stacks/microsoft/microsoft_stack.h"
#else
#include "kit/stacks/bluez_loader.h"
#endif

namespace wcl {

std::vector<std::unique_ptr<Stack>> MakeStacks() {
  std::vector<std::unique_ptr<Stack>> stacks;
#ifdef _WIN32
  if (auto microsoft = MicrosoftStack::Create()) stacks.push_back(std::move(microsoft));
#else
  if (auto bluez = bluez::LoadStack()) stacks.push_back(std::move(bluez));
#endif
  if (auto emulated = EmulatedStack::FromModuleFolder()) stacks.push_back(std::move(emulated));
  return stacks;
}

}  // namespace wcl
