// The version resource of a real module built with tw_attach_version: what
// CFileVersionInfo reads from it, and that its bytes are the resource
// compiler's layout.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/module_path.h"
#include "support/file_version_info.h"
#include "support/module_version_resource.h"
#include "tests/version/probe.h"
#include "tests/version/version_fixtures.h"

namespace tw::test {
namespace {

namespace v = module_version;

String ProbePath() { return ModuleFileName(TwVersionProbeModule(), MAX_PATH); }

String ExpectedString(StringView name) {
  for (const v::StringValue& s : v::kStrings) {
    if (name == s.name) return s.text;
  }
  return {};
}

void ExpectProjectVersion(const CFileVersionInfo& info) {
  EXPECT_EQ(info.m_FixedInfo.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.m_FixedInfo.dwFileVersionMS, (DWORD(v::kMajor) << 16) | v::kMinor);
  EXPECT_EQ(info.m_FixedInfo.dwFileVersionLS, (DWORD(v::kPatch) << 16) | v::kTweak);
  EXPECT_EQ(info.m_FixedInfo.dwProductVersionMS, info.m_FixedInfo.dwFileVersionMS);
  EXPECT_EQ(info.m_FixedInfo.dwProductVersionLS, info.m_FixedInfo.dwFileVersionLS);
  EXPECT_EQ(info.m_FixedInfo.dwFileType, 2u);  // VFT_DLL
  EXPECT_EQ(info.m_strFileVersion, Format(u"%u.%u.%u.%u", v::kMajor, v::kMinor, v::kPatch, v::kTweak));
  EXPECT_EQ(info.m_strProductVersion, info.m_strFileVersion);
  EXPECT_EQ(info.m_strCompanyName, u"Tidewell");
  EXPECT_EQ(info.m_strProductName, u"Tidewell");
  EXPECT_EQ(info.m_strOriginalFileName, u"" TW_PLUGIN_FILE_NAME);
  EXPECT_EQ(info.m_strFileDescription, u"Tidewell Bluetooth file system plug-in");
  EXPECT_EQ(info.m_strSpecialBuild, ExpectedString(u"SpecialBuild"));
  EXPECT_TRUE(info.m_strLegalCopyright.empty());
}

TEST(ModuleVersion, ProjectVersionIsOneZeroZeroOne) {
  // The project's version as this tree states it; a new release changes
  // both this and the top-level project().
  EXPECT_EQ((DWORD(v::kMajor) << 16) | v::kMinor, 0x00010000u);
  EXPECT_EQ((DWORD(v::kPatch) << 16) | v::kTweak, 0x00000001u);
}

TEST(ModuleVersion, CreateFromModuleReadsTheProjectVersion) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.CreateFromModule(TwVersionProbeModule()));
  ExpectProjectVersion(info);
}

TEST(ModuleVersion, CreateFromPathReadsTheSame) {
  const String path = ProbePath();
  ASSERT_FALSE(path.empty());
  CFileVersionInfo info;
  ASSERT_TRUE(info.Create(path));
  ExpectProjectVersion(info);
}

// The module's block is the writer's, byte for byte: on Windows that makes
// the writer's layout the resource compiler's as the system reads it back.
TEST(ModuleVersion, BlockIsTheWritersBlock) {
  const VersionBlock block = VersionBlock::ReadFromFile(ProbePath());
  const std::vector<std::uint8_t> expected = WriteVersionBlock(ModuleVersionResource());
  ASSERT_GE(block.Bytes().size(), expected.size());
  // Past the block's own length the system and the section may add padding.
  const std::vector<std::uint8_t> own(block.Bytes().begin(), block.Bytes().begin() + expected.size());
  EXPECT_EQ(own, expected);
}

// The RT_VERSION resource of a compiled .res file.
std::vector<std::uint8_t> VersionResourceOf(const std::vector<std::uint8_t>& res) {
  const auto u32 = [&res](std::size_t at) {
    return std::uint32_t(res[at] | res[at + 1] << 8 | res[at + 2] << 16 | std::uint32_t(res[at + 3]) << 24);
  };
  for (std::size_t at = 0; at + 12 <= res.size();) {
    const std::size_t dataSize = u32(at), headerSize = u32(at + 4);
    if (headerSize < 12 || at + headerSize + dataSize > res.size()) break;
    const bool numericType = res[at + 8] == 0xFF && res[at + 9] == 0xFF;
    if (numericType && (res[at + 10] | res[at + 11] << 8) == 16) {
      return {res.begin() + long(at + headerSize), res.begin() + long(at + headerSize + dataSize)};
    }
    at = (at + headerSize + dataSize + 3) & ~std::size_t(3);
  }
  return {};
}

TEST(ModuleVersion, WriterMatchesTheResourceCompiler) {
  const std::string resFile = TW_VERSION_RES_FILE;
  if (resFile.empty()) GTEST_SKIP() << "no resource compiler on this build";
  std::ifstream in(resFile, std::ios::binary);
  ASSERT_TRUE(in) << resFile;
  const std::vector<std::uint8_t> res{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(VersionResourceOf(res), WriteVersionBlock(ModuleVersionResource()));
}

TEST(ModuleVersion, ModulePathThatDoesNotFitIsNotCut) {
  const String path = ProbePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(ModuleFileName(TwVersionProbeModule(), path.size() + 1), path);
  EXPECT_TRUE(ModuleFileName(TwVersionProbeModule(), path.size()).empty());
  EXPECT_TRUE(ModuleFileName(TwVersionProbeModule(), 0).empty());
}

}  // namespace
}  // namespace tw::test
