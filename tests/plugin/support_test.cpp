#include <gtest/gtest.h>

#include <filesystem>

#include "platform/trace.h"
#include "plugin/app.h"
#include "plugin/settings.h"
#include "support/debug_trace.h"
#include "support/ini_helper.h"
#include "tests/support/scratch.h"

namespace {

TEST(DebugTrace, FormatsAndCutsLongLinesAt511Characters) {
  std::vector<tw::String> lines;
  tw::SetTraceCapture([&](const tw::String& s) { lines.push_back(s); });
  DebugTrace(u"CBTLayer::InitInstance() cur dir:<%s>\n", u"/tmp");
  const tw::String long_dir(2000, u'd');
  DebugTrace(u"CBTLayer::InitInstance() cur dir:<%s>\n", long_dir.c_str());
  tw::SetTraceCapture(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], u"CBTLayer::InitInstance() cur dir:</tmp>\n");
  EXPECT_EQ(lines[1].size(), 511u);
  EXPECT_EQ(lines[1].substr(0, 34), u"CBTLayer::InitInstance() cur dir:<");
}

// The module here is the test program: its settings file lies beside it.
TEST(Settings, PathIsBesideTheModuleInBothCarriers) {
  // A shared object runs it at load; a program linking the code (Windows
  // runs it from DllMain, which a program has not) runs it here.
  if (theApp.m_szModulePath[0] == 0) theApp.InitInstance();
  const tw::String module = tw::FromW(theApp.m_szModulePath);
  ASSERT_FALSE(module.empty());
  const tw::String ini = tw::FromW(theApp.m_szIniPath);
  EXPECT_EQ(ini, module.substr(0, module.rfind(tw::kSep) + 1) + u"Tidewell.ini");
  EXPECT_EQ(g_IniHelper.m_strPath, ini);
  EXPECT_EQ(theApp.m_Connections.m_strPath, ini);
  EXPECT_EQ(SettingsPathFor(u"noseparator.wfx"), u"");
}

// Where the settings go when the module's folder cannot be written. A
// folder that is a file stands for one nobody may write, administrators
// included; the user's folder may be missing (it is made at the first write).
TEST(Settings, PlaceIsTheFirstFolderThatTakesFiles) {
  tw::test::Scratch dir;
  std::filesystem::create_directories(dir / "module");
  std::filesystem::create_directories(dir / "host");
  dir.Write("closed", "");
  const tw::String open_module = dir.Str("module/Tidewell.ini");
  const tw::String closed_module = dir.Str("closed/Tidewell.ini");
  const tw::String host_ini = dir.Str("host/wfx.ini");
  const tw::String closed_host = dir.Str("closed/wfx.ini");
  const tw::String user = dir.Str("config/tidewell");
  const tw::String closed_user = dir.Str("closed/config/tidewell");
  const struct {
    const char* what;
    tw::String module, host, user, expected;
  } cases[] = {
      {"module folder open", open_module, host_ini, user, open_module},
      {"beside the host's settings", closed_module, host_ini, user, dir.Str("host/Tidewell.ini")},
      {"host names none", closed_module, u"", user, dir.Str("config/tidewell/Tidewell.ini")},
      {"host's folder closed", closed_module, closed_host, user, dir.Str("config/tidewell/Tidewell.ini")},
      {"no user folder either", closed_module, closed_host, closed_user, closed_module},
      {"system names no user folder", closed_module, u"", u"", closed_module},
  };
  for (const auto& c : cases) {
    const SettingsPlace place = ChooseSettingsPlace(c.module, c.host, c.user);
    EXPECT_EQ(tw::ToUtf8(place.path), tw::ToUtf8(c.expected)) << c.what;
    EXPECT_TRUE(place.carry_from.empty()) << c.what << ": nothing beside the module to carry over";
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "config")) << "nothing is made before a write";
  std::size_t left = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "host")) left += e.path().empty() ? 0 : 1;
  EXPECT_EQ(left, 0u) << "the probe of a folder leaves nothing behind";
}

}  // namespace
