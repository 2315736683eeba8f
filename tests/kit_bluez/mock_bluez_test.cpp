// The BlueZ stack on its real D-Bus side against python3-dbusmock's BlueZ
// (mock_bluez.sh starts it with adapter hci0 and one known phone). The mock
// pairs without asking the agent and finds nothing by StartDiscovery; the
// stack is not bent to it, the cases simply stop short of those parts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kit/stacks/bluez/bluez_stack.h"
#include "kit/wcl_errors.h"

namespace wcl::bluez {
namespace {

constexpr BtAddress kPhone = 0x00A0B0C0D0E0ull;

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int Mock(const std::string& call) {
  return std::system(("dbus-send --system --print-reply --reply-timeout=3000 --dest=org.bluez / org.bluez.Mock." + call +
                      " >/dev/null")
                         .c_str());
}

TEST(MockBluez, RadioDevicesPairingAndTheAdapterGoing) {
  std::atomic<int> notices{0};
  auto stack = MakeDaemonStack([&] { ++notices; });
  ASSERT_TRUE(stack->HasRadio());

  String name;
  ASSERT_EQ(stack->RadioName(&name), kOk);
  EXPECT_EQ(name, u"tidewell-box");
  BtAddress radio = 0;
  ASSERT_EQ(stack->RadioAddress(&radio), kOk);
  EXPECT_EQ(radio, 0x000102030405ull);
  bool on = true;
  ASSERT_EQ(stack->GetDiscoverable(&on), kOk);
  EXPECT_FALSE(on);
  ASSERT_EQ(stack->SetDiscoverable(true), kOk);
  ASSERT_EQ(stack->GetDiscoverable(&on), kOk);
  EXPECT_TRUE(on);

  std::vector<BtAddress> found;
  ASSERT_EQ(stack->Discover(1, true, &found), kOk);
  EXPECT_EQ(found, std::vector<BtAddress>{kPhone});
  ASSERT_EQ(stack->DeviceName(kPhone, &name), kOk);
  EXPECT_EQ(name, u"Nokia 6230i");
  EXPECT_EQ(stack->DeviceName(0x1, &name), kNotFound);

  bool paired = true;
  ASSERT_EQ(stack->Paired(kPhone, &paired), kOk);
  EXPECT_FALSE(paired);
  ASSERT_EQ(stack->Pair(kPhone, u"1234"), kOk);
  ASSERT_EQ(stack->Paired(kPhone, &paired), kOk);
  EXPECT_TRUE(paired);
  ASSERT_EQ(stack->Unpair(kPhone), kOk);
  ASSERT_EQ(stack->Paired(kPhone, &paired), kOk);
  EXPECT_FALSE(paired);

  ASSERT_EQ(Mock("RemoveAdapter string:hci0"), 0);
  EXPECT_TRUE(WaitFor([&] { return notices > 0; }));
  EXPECT_FALSE(stack->HasRadio());
  EXPECT_EQ(stack->RadioName(&name), kTransportNotAvailable);

  const int before = notices;
  ASSERT_EQ(Mock("AddAdapter string:hci0 string:tidewell-box"), 0);
  EXPECT_TRUE(WaitFor([&] { return notices > before; }));
  EXPECT_TRUE(stack->HasRadio());
}

}  // namespace
}  // namespace wcl::bluez
