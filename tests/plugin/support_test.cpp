#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "plugin/app.h"
#include "plugin/settings.h"
#include "plugin/wfx.h"
#include "support/debug_trace.h"
#include "support/ini_helper.h"
#include "tests/support/scratch.h"

TW_EXPORT void TW_API FsSetDefaultParams(FsDefaultParamStruct* dps);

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

// The host's struct is outside input: a name is taken only when it ends
// inside the size the host gave, and nothing past that size is read (a
// heap block of exactly that size lets the sanitiser see any read past it).
TEST(Settings, TheHostsSettingsFileIsTakenOnlyWhenItsNameEndsInsideItsStruct) {
  if (theApp.m_szModulePath[0] == 0) theApp.InitInstance();
  constexpr std::size_t kNameAt = offsetof(FsDefaultParamStruct, DefaultIniName);
  const auto call = [](std::size_t bytes, int size, const std::string& name) {
    std::vector<char> block(bytes, 'a');
    FsDefaultParamStruct* dps = reinterpret_cast<FsDefaultParamStruct*>(block.data());
    std::memcpy(&dps->size, &size, sizeof size);
    std::memcpy(block.data() + kNameAt, name.data(), std::min(name.size(), bytes - kNameAt));
    FsSetDefaultParams(dps);
  };
  const struct {
    const char* what;
    std::size_t bytes;
    int size;
    std::string name;
    const char16_t* taken;
  } cases[] = {
      {"whole struct", sizeof(FsDefaultParamStruct), static_cast<int>(sizeof(FsDefaultParamStruct)),
       std::string("wfx.ini", 8), u"wfx.ini"},
      {"name without its end", kNameAt + 4, static_cast<int>(kNameAt + 4), "abcd", u"wfx.ini"},
      {"size short of the name", kNameAt + 4, static_cast<int>(kNameAt), std::string("x", 2), u"wfx.ini"},
      {"negative size", kNameAt + 4, -1, std::string("x", 2), u"wfx.ini"},
      {"short name in a short struct", kNameAt + 4, static_cast<int>(kNameAt + 4), std::string("b.i", 4), u"b.i"},
  };
  for (const auto& c : cases) {
    call(c.bytes, c.size, c.name);
    EXPECT_EQ(tw::ToUtf8(theApp.m_strHostIni), tw::ToUtf8(c.taken)) << c.what;
  }
  FsSetDefaultParams(nullptr);
  EXPECT_EQ(theApp.m_strHostIni, u"b.i");
  // The module's folder here can be written: the settings stay beside it.
  EXPECT_EQ(g_IniHelper.m_strPath, tw::FromW(theApp.m_szIniPath));
}

}  // namespace
