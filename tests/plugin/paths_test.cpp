/*
 * Checks how a host path is read: ClassifyPath says what kind of place it names, and SplitHostPath
 * cuts it into device, folder and item. Both are driven by tables, and P turns inputs and expected
 * parts alike into the build's separator.
 */
#include <gtest/gtest.h>

#include "plugin/vfs/paths.h"

namespace {

// The tables are written with '\' and run with the build's separator.
tw::String P(const char16_t* text) {
  tw::String s(text);
  for (auto& c : s)
    if (c == u'\\') c = tw::kSep;
  return s;
}

// One separator at the end does not change the class of a device path, while a further name after
// it does. A single name starting with two dots also counts as inside a device.
TEST(ClassifyPath, Table) {
  struct Case {
    const char16_t* path;
    PathClass cls;
  } cases[] = {
      {u"\\", kPathRoot},
      {u"\\Phone", kPathDevice},
      {u"\\Phone\\", kPathDevice},
      {u"\\Add Device\\", kPathAddDevice},
      {u"\\Add Device", kPathAddDevice},
      {u"\\add device", kPathDevice},  // exact text only
      {u"\\Phone\\Music", kPathInsideDevice},
      {u"\\..x", kPathInsideDevice},
      {u"\\\\", kPathDevice},  // an empty device name
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyPath(P(c.path)), c.cls) << tw::ToUtf8(P(c.path));
  EXPECT_EQ(ClassifyHostPath(nullptr), kPathNotRooted);
  const tw::String relative = u"Phone";
  EXPECT_EQ(ClassifyHostPath(tw::AsW(relative)), kPathNotRooted);
  // Longer than the work buffer: never a device folder.
  EXPECT_EQ(ClassifyPath(P(u"\\") + tw::String(2000, u'x')), kPathInsideDevice);
}

// The first part is the device, the text after the last separator is the item, and what lies
// between is the folder, which may have several levels. So "\Phone\Images\" has a folder and no
// item, while "\Phone\a.jpg" has an item and no folder.
TEST(SplitHostPath, Table) {
  struct Case {
    const char16_t* path;
    const char16_t* device;
    const char16_t* folder;
    const char16_t* item;
  } cases[] = {
      {u"\\Phone", u"Phone", u"", u""},
      {u"\\Phone\\", u"Phone", u"", u""},
      {u"\\Phone\\a.jpg", u"Phone", u"", u"a.jpg"},
      {u"\\Phone\\Images\\a.jpg", u"Phone", u"Images", u"a.jpg"},
      {u"\\Phone\\Card\\Images\\a.jpg", u"Phone", u"Card\\Images", u"a.jpg"},
      {u"\\Phone\\Images\\", u"Phone", u"Images", u""},
      {u"\\", u"", u"", u""},
      {u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    const HostPathParts parts = SplitHostPath(P(c.path));
    EXPECT_EQ(parts.device, P(c.device)) << tw::ToUtf8(P(c.path));
    EXPECT_EQ(parts.folder, P(c.folder)) << tw::ToUtf8(P(c.path));
    EXPECT_EQ(parts.item, P(c.item)) << tw::ToUtf8(P(c.path));
    // DeviceNameOf has to agree with the full split on each row, the empty path included.
    EXPECT_EQ(DeviceNameOf(P(c.path)), P(c.device));
  }
}

}  // namespace
