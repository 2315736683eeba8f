// The guard and the system's real calls on a machine without Bluetooth
// (wine here): the stack loads, has no radio, and nothing it does can fault.
#include <windows.h>

#include <gtest/gtest.h>

#include "kit/bluetooth.h"
#include "kit/stacks/microsoft/microsoft_stack.h"
#include "kit/stacks/microsoft/seh_guard.h"

namespace wcl {
namespace {

TEST(SehGuard, EndsOnlyTheCallThatRaised) {
  const struct {
    const char* what;
    void (*fn)(void*);
    bool ok;
    std::uint32_t code;
  } cases[] = {
      {"returns", [](void*) {}, true, 0},
      // An exception the called code handles itself is none of the guard's business.
      {"catches its own",
       [](void*) {
         try {
           throw 7;
         } catch (int) {
         }
       },
       true, 0},
      {"raises", [](void*) { RaiseException(0xE0001234, EXCEPTION_NONCONTINUABLE, 0, nullptr); }, false, 0xE0001234},
      {"faults",
       [](void*) {
         volatile int* nowhere = nullptr;
         *nowhere = 1;
       },
       false, EXCEPTION_ACCESS_VIOLATION},
  };
  for (int round = 0; round < 2; ++round) {  // a tripped guard leaves the next one working
    for (const auto& c : cases) {
      std::uint32_t code = 0;
      EXPECT_EQ(ms::RunGuarded(c.fn, nullptr, &code), c.ok) << c.what;
      EXPECT_EQ(code, c.code) << c.what;
    }
  }
  EXPECT_EQ(ms::Guarded([] { return 42; }, -1), 42);
  EXPECT_EQ(ms::Guarded([]() -> int {
    RaiseException(0xE0004321, 0, 0, nullptr);
    return 1;
  }, -1), -1);
}

TEST(Win32System, WithoutAdapterTheStackLoadsAndHasNoRadio) {
  auto system = ms::MakeWin32System();
  std::uint32_t error = 0;
  EXPECT_EQ(system->FindFirstRadio(&error), 0u);
  EXPECT_NE(error, 0u);

  MicrosoftStack stack(ms::MakeWin32System());
  EXPECT_FALSE(stack.HasRadio());
  String name;
  std::vector<BtAddress> found;
  std::vector<ServiceRecord> services;
  EXPECT_EQ(stack.RadioName(&name), kApiNotAvailable);
  EXPECT_EQ(stack.Discover(1, false, &found), kApiNotAvailable);
  EXPECT_EQ(stack.Services(0x001122334455ull, nullptr, &services), kApiNotAvailable);
  EXPECT_EQ(stack.Pair(0x001122334455ull, u"1234"), kApiNotAvailable);
  EXPECT_FALSE(stack.CheckRadio());
}

TEST(Win32System, TheKitListsTheStackButNoRadio) {
  auto stacks = MakeStacks();
  ASSERT_FALSE(stacks.empty());
  EXPECT_EQ(stacks.front()->Api(), kApiMicrosoft);
  EXPECT_FALSE(stacks.front()->HasRadio());

  CwclAPI api;
  EXPECT_EQ(api.Load(), 0);
  CwclBluetoothDiscovery discovery;
  CwclBluetoothRadios radios;
  discovery.EnumRadios(radios);
  EXPECT_EQ(radios.GetCount(), 0);
  EXPECT_EQ(api.Unload(), 0);  // the watcher ends with the stack, promptly
}

}  // namespace
}  // namespace wcl
