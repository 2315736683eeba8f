// The Microsoft stack over a bthprops.cpl (faulting_bthprops.cpp, beside
// this program) whose radio is there and whose every other call raises a
// structured exception or faults: each call the kit makes comes back as a
// failure of the stack, and the process and the stack go on.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kit/stacks/microsoft/microsoft_stack.h"
#include "kit/wcl_errors.h"

namespace wcl {
namespace {

TEST(GuardedCalls, EveryFaultOfTheSystemsCodeIsAStackFailure) {
  HMODULE fake = LoadLibraryW(L"bthprops.cpl");
  ASSERT_NE(fake, nullptr);
  auto* set_fault = reinterpret_cast<void (*)(int)>(reinterpret_cast<void (*)()>(GetProcAddress(fake, "FakeSetFault")));
  ASSERT_NE(set_fault, nullptr) << "the system's bthprops.cpl was loaded, not the one beside this program";

  MicrosoftStack stack(ms::MakeWin32System());
  ASSERT_TRUE(stack.HasRadio());
  String name;
  ASSERT_EQ(stack.RadioName(&name), 0);
  EXPECT_EQ(name, u"Faulty");

  constexpr BtAddress kPhone = 0x001A7DDA7113ull;
  const struct {
    const char* what;
    std::function<int()> call;
  } calls[] = {
      {"GetDiscoverable", [&] { bool on; return stack.GetDiscoverable(&on); }},
      {"SetDiscoverable", [&] { return stack.SetDiscoverable(true); }},
      {"GetConnectable", [&] { bool on; return stack.GetConnectable(&on); }},
      {"SetConnectable", [&] { return stack.SetConnectable(false); }},
      {"Discover", [&] { std::vector<BtAddress> found; return stack.Discover(1, false, &found); }},
      {"DeviceName", [&] { String n; return stack.DeviceName(kPhone, &n); }},
      {"Pair", [&] { return stack.Pair(kPhone, u"1234"); }},
      {"Unpair", [&] { return stack.Unpair(kPhone); }},
  };
  for (const char* kind : {"raises", "faults"}) {
    set_fault(kind[0] == 'r' ? 0 : 1);
    for (const auto& c : calls) EXPECT_EQ(c.call(), kStackFailure) << c.what << " " << kind;
  }
  // The radio's own calls still answer.
  stack.CheckRadio();
  EXPECT_TRUE(stack.HasRadio());
  EXPECT_EQ(stack.RadioName(&name), 0);
}

}  // namespace
}  // namespace wcl
