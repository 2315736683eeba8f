// The stacks this build carries, made in the order of their numbers.
#include "kit/stack.h"
#include "kit/stacks/bluez/bluez_stack.h"
#include "kit/stacks/emulated/emulated_stack.h"

namespace wcl {

std::vector<std::unique_ptr<Stack>> MakeStacks() {
  std::vector<std::unique_ptr<Stack>> stacks;
  if (auto bluez = MakeBluezStack()) stacks.push_back(std::move(bluez));
  if (auto emulated = EmulatedStack::FromModuleFolder()) stacks.push_back(std::move(emulated));
  return stacks;
}

}  // namespace wcl
