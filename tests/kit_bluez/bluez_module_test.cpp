// The kit's loading of tidewell-bluez.so: no module means no stack and a
// trace line; the real module gives a stack whose calls and trace reach the
// plug-in's kit across the boundary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "kit/stacks/bluez_loader.h"
#include "kit/wcl_errors.h"
#include "platform/trace.h"
#include "tests/support/scratch.h"

namespace wcl::bluez {
namespace {

namespace fs = std::filesystem;

struct Traces {
  Traces() {
    tw::SetTraceCapture([this](const tw::String& line) {
      std::lock_guard<std::mutex> g(lock);
      lines.push_back(tw::ToUtf8(line));
    });
  }
  ~Traces() { tw::SetTraceCapture(nullptr); }
  bool Has(const std::string& part) {
    std::lock_guard<std::mutex> g(lock);
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::mutex lock;
  std::vector<std::string> lines;
};

struct Scratch : tw::test::Scratch {
  Scratch() : tw::test::Scratch("tw-bluez-") {}
};

TEST(BluezModule, AFolderWithoutAUsableModuleGivesNoStack) {
  struct Case {
    const char* what;
    const char* module_bytes;  // null: no file at all
    const char* traced;
  };
  const Case cases[] = {
      {"no module", nullptr, "no "},
      // What the loader sees when the module or a library it needs is missing
      // or broken: the system's loader refuses it.
      {"not a shared object", "not an ELF file", "is not loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch folder;
    if (c.module_bytes) std::ofstream(folder.path() / "tidewell-bluez.so") << c.module_bytes;
    Traces traces;
    EXPECT_EQ(LoadStack(tw::FromUtf8(folder.path().string())), nullptr);
    EXPECT_TRUE(traces.Has(c.traced));
    EXPECT_TRUE(traces.Has(folder.path().string()));
  }
}

TEST(BluezModule, TheBuiltModuleGivesAStackWithoutRadioWhenThereIsNoSystemBus) {
  // ctest points DBUS_SYSTEM_BUS_ADDRESS at a socket nobody listens on.
  Traces traces;
  auto stack = LoadStack(tw::FromUtf8(TW_BLUEZ_MODULE_DIR));
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->Api(), kApiBlueZ);
  EXPECT_FALSE(stack->HasRadio());
  String name;
  EXPECT_EQ(stack->RadioName(&name), kApiNotAvailable);
  std::vector<BtAddress> found;
  EXPECT_EQ(stack->Discover(1, false, &found), kApiNotAvailable);
  EXPECT_TRUE(found.empty());
  bool paired = true;
  EXPECT_NE(stack->Paired(0x00A0B0C0D0E0ull, &paired), kOk);
  // The module's own trace goes to the plug-in's.
  EXPECT_TRUE(traces.Has("adapters are not watched"));
  stack.reset();  // made and deleted inside the module

  // A second load finds the module already there and makes a fresh stack.
  EXPECT_NE(LoadStack(tw::FromUtf8(TW_BLUEZ_MODULE_DIR)), nullptr);
}

}  // namespace
}  // namespace wcl::bluez
