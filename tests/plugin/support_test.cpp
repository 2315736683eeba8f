#include <gtest/gtest.h>

#include "platform/trace.h"
#include "plugin/app.h"
#include "support/debug_trace.h"
#include "support/ini_helper.h"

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

}  // namespace
