// The module's entry, settings and fixed answers, seen from a host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/e2e_harness.h"

namespace tw::e2e {
namespace {

using ::testing::ElementsAre;

TEST(PluginEntry, RootListsAddDeviceAloneWithoutSettings) {
  for (const char* ini : {"", "\r\n", "[Configuration]\r\nUseModTime=1\r\n"}) {
    Drive d;
    d.WriteSettings(ini);
    ASSERT_NO_FATAL_FAILURE(d.Start());
    const auto lines = d.Run("ls");
    EXPECT_THAT(Names(lines), ElementsAre("Add Device")) << "settings: " << ini;
    // A file, not a folder, with the current time.
    EXPECT_EQ(lines[0].substr(0, 20), "entry -- 0x00000000 ");
    EXPECT_EQ(lines.back(), "end 1 close 0");
  }
}

TEST(PluginEntry, RootNameFitsAnyBuffer) {
  Drive d;
  ASSERT_NO_FATAL_FAILURE(d.Start());
  EXPECT_EQ(d.First("root", "root"), "root Tidewell");
  EXPECT_EQ(d.First("root 260", "root"), "root size 260 text \"Tidewell\" terminated 1 overrun 0");
  EXPECT_EQ(d.First("root 4", "root"), "root size 4 text \"Tid\" terminated 1 overrun 0");
  EXPECT_EQ(d.First("root 0", "root").find("overrun 0") != std::string::npos, true);
}

TEST(PluginEntry, NarrowEntryPointsGiveTheirFixedAnswers) {
  Drive d;
  ASSERT_NO_FATAL_FAILURE(d.Start());
  EXPECT_THAT(d.Run("narrow"),
              ElementsAre("narrow FsInit result 1", "narrow FsFindFirst handle -1 error 0", "narrow FsFindNext bool 0",
                          "narrow FsMkDir bool 0", "narrow FsRemoveDir bool 0", "narrow FsDeleteFile bool 0",
                          "narrow FsDisconnect bool 0", "narrow FsRenMovFile result 3", "narrow FsGetFile result 3",
                          "narrow FsPutFile result 3", "narrow FsExecuteFile result 0",
                          "narrow FsExtractCustomIcon result 0", "narrow FsStatusInfo done"));
}

TEST(PluginEntry, RegisteredDevicesComeFromTheSettingsBesideTheModule) {
  Drive d;
  d.AddPhone("Phone");
  d.AddPhone("Tablet", "(00:1A:7D:DA:71:14)", "tablet");
  ASSERT_NO_FATAL_FAILURE(d.Start());
  const auto names = Names(d.Run("ls"));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "Add Device");
  EXPECT_THAT(std::vector<std::string>(names.begin() + 1, names.end()),
              ::testing::UnorderedElementsAre("Phone", "Tablet"));
}

// No stack with a radio here (on Windows the system's stack is loaded and
// finds none): the commands that need one say so and the drive goes on.
TEST(PluginEntry, CommandsThatNeedARadioAnswerWithoutOne) {
  Drive d;
  ASSERT_NO_FATAL_FAILURE(d.Start());
  EXPECT_EQ(d.First("open \"=" + std::string(1, static_cast<char>(kSep)) + "Add Device\"", "result"), "result 0");
  EXPECT_EQ(d.First("props =" + std::string(1, static_cast<char>(kSep)) + "Nobody", "result"), "result 0");
  EXPECT_THAT(Names(d.Run("ls")), ElementsAre("Add Device"));
}

// The listing's creation time follows "UseModTime": the emulated phone
// gives modification times only.
TEST(PluginEntry, UseModTimeFillsTheCreationTime) {
  struct Case {
    const char* settings;
    bool creation_shown;
  } cases[] = {
      {"", false},
      {"[Configuration]\r\nUseModTime=1\r\n", true},
      {"[Configuration]\r\nUseModTime=2\r\n", true},
      {"[Configuration]\r\nUseModTime=-1\r\n", true},
      {"[Configuration]\r\nUseModTime=0\r\nUseCreateTime=1\r\n", false},
  };
  for (const auto& c : cases) {
    Drive d;
    d.WriteSettings(c.settings);
    d.AddPhone();
    d.WriteFile("phone/a.txt", "hello");
    ASSERT_NO_FATAL_FAILURE(d.Start());
    const std::string line = d.First("ls /Phone", "entry");
    // entry -- 0x........ 5 DATE TIME CREATE...
    std::istringstream in(line);
    std::string w[7];
    for (auto& x : w) in >> x;
    EXPECT_NE(w[4], "-") << line;
    if (c.creation_shown) {
      EXPECT_EQ(w[6], w[4]) << c.settings << line;
    } else {
      EXPECT_EQ(w[6], "-") << c.settings << line;
    }
  }
}

}  // namespace
}  // namespace tw::e2e
