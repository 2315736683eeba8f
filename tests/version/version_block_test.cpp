// The walker over version blocks: lookups in sound blocks, and damaged,
// truncated and random blocks that must never make it read outside.
#include <gtest/gtest.h>

#include <random>

#include "tests/version/version_fixtures.h"

namespace tw::test {
namespace {

TEST(VersionWalker, FindsFixedInfoTranslationAndStrings) {
  const std::vector<std::uint8_t> block = WriteVersionBlock(SampleResource());

  const auto root = WalkVersionBlock(block, u"\\");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->bytes.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, root->bytes.data(), sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);

  const auto table = WalkVersionBlock(block, u"\\VarFileInfo\\Translation");
  ASSERT_TRUE(table);
  EXPECT_FALSE(table->isText);
  ASSERT_EQ(table->bytes.size(), 4u);
  EXPECT_EQ(table->bytes[0] | table->bytes[1] << 8, 0x0409);
  EXPECT_EQ(table->bytes[2] | table->bytes[3] << 8, 0x04B0);
}

TEST(VersionWalker, PathsAreReadAsVerQueryValueReadsThem) {
  const std::vector<std::uint8_t> block = WriteVersionBlock(SampleResource());
  const struct {
    const char16_t* path;
    std::optional<String> text;
  } cases[] = {
      {u"\\StringFileInfo\\040904B0\\CompanyName", u"Tidewell"},
      {u"\\stringfileinfo\\040904b0\\COMPANYNAME", u"Tidewell"},
      {u"\\\\StringFileInfo\\\\040904B0\\CompanyName\\", u"Tidewell"},
      {u"StringFileInfo\\040904B0\\CompanyName", u"Tidewell"},
      {u"\\StringFileInfo\\040904B0\\SpecialBuild", u""},
      {u"\\StringFileInfo\\040904B0\\Company", std::nullopt},
      {u"\\StringFileInfo\\040904B0\\CompanyNameX", std::nullopt},
      {u"\\StringFileInfo\\040904E4\\CompanyName", std::nullopt},
      {u"\\StringFileInfo\\CompanyName", std::nullopt},
      {u"\\VarFileInfo\\Translation\\More", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    const auto value = WalkVersionBlock(block, c.path);
    ASSERT_EQ(value.has_value(), c.text.has_value());
    if (value) {
      EXPECT_TRUE(value->isText);
      EXPECT_EQ(VersionText(*value), *c.text);
    }
  }
  EXPECT_EQ(WalkVersionBlock(block, u"")->bytes.size(), sizeof(VS_FIXEDFILEINFO));
}

// The system's VerQueryValueW, where the block goes through it, answers as
// the walker does.
TEST(VersionWalker, BlockQueryAgreesWithWalker) {
  const std::vector<std::uint8_t> bytes = WriteVersionBlock(SampleResource());
  const VersionBlock block(bytes);
  for (const String& path : ProbePaths()) {
    SCOPED_TRACE(ToUtf8(path));
    const auto walked = WalkVersionBlock(block.Bytes(), path);
    const auto queried = block.Query(path);
    ASSERT_EQ(walked.has_value(), queried.has_value());
    if (!walked) continue;
    EXPECT_EQ(queried->bytes.data(), walked->bytes.data());
    EXPECT_EQ(queried->bytes.size(), walked->bytes.size());
    EXPECT_EQ(queried->isText, walked->isText);
  }
}

// Blocks whose lengths or keys are wrong: the damaged node and everything
// under it are not found, its sound elder siblings still are.
TEST(VersionWalker, DamagedNodes) {
  const VersionNode tree = VersionNode::Binary(
      u"VS_VERSION_INFO", {}, {VersionNode::Text(u"A", u"first"), VersionNode::Text(u"B", u"second")});
  const std::vector<std::uint8_t> sound = WriteVersionNode(tree);
  const std::size_t nodeB = NodeOffset(sound, u"B");
  const std::size_t rootLength = sound.size();

  const struct {
    const char* what;
    std::size_t at;
    std::uint16_t value;
    bool rootFound, aFound, bFound;
  } cases[] = {
      {"root length 0", 0, 0, false, false, false},
      {"root shorter than a header", 0, 4, false, false, false},
      {"root longer than the block", 0, std::uint16_t(rootLength + 4), false, false, false},
      {"root of unknown type", 4, 2, false, false, false},
      {"child length 0", nodeB, 0, true, true, false},
      {"child past its parent", nodeB, std::uint16_t(rootLength - nodeB + 2), true, true, false},
      {"child too short for its key", nodeB, 7, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> block = sound;
    Put16(block, c.at, c.value);
    EXPECT_EQ(WalkVersionBlock(block, u"\\").has_value(), c.rootFound);
    EXPECT_EQ(WalkVersionBlock(block, u"\\A").has_value(), c.aFound);
    EXPECT_EQ(WalkVersionBlock(block, u"\\B").has_value(), c.bFound);
  }
}

TEST(VersionWalker, KeyWithoutTerminatorIsNotRead) {
  // wLength 10, no value, type 1, key "AB" with no NUL before the node's end.
  const std::vector<std::uint8_t> block = {10, 0, 0, 0, 1, 0, 'A', 0, 'B', 0, 0, 0};
  EXPECT_FALSE(WalkVersionBlock(block, u"\\"));
}

// A text value whose wValueLength overstates it (some tools count bytes) is
// cut at its node's end.
TEST(VersionWalker, OverlongValueIsCutAtItsNode) {
  VersionNode tree = VersionNode::Binary(u"VS_VERSION_INFO", {},
                                         {VersionNode::Text(u"A", u"abc"), VersionNode::Text(u"B", u"xyz")});
  tree.children[0].valueLength = 200;
  const std::vector<std::uint8_t> block = WriteVersionNode(tree);
  const auto a = WalkVersionBlock(block, u"\\A");
  ASSERT_TRUE(a);
  EXPECT_EQ(VersionText(*a), u"abc");
  // Header and key take 12 bytes, the node holds 8 bytes of value.
  EXPECT_EQ(a->bytes.data() + a->bytes.size(), block.data() + NodeOffset(block, u"A") + 12 + 8);
  EXPECT_EQ(VersionText(*WalkVersionBlock(block, u"\\B")), u"xyz");
}

// Every prefix of a sound block, held in a buffer of exactly that size so
// the sanitizer sees any read beyond it; once as cut, once with the root
// length mended to the cut so the walk reaches the cut children.
TEST(VersionWalker, TruncatedBlocksStayInside) {
  const std::vector<std::uint8_t> sound = WriteVersionBlock(SampleResource());
  for (std::size_t n = 0; n < sound.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> cut(sound.begin(), sound.begin() + n);
    for (const String& path : ProbePaths()) EXPECT_FALSE(WalkVersionBlock(cut, path));
    if (n < 2) continue;
    Put16(cut, 0, std::uint16_t(n));
    for (const String& path : ProbePaths()) ExpectInside(WalkVersionBlock(cut, path), cut);
  }
}

TEST(VersionWalker, RandomDamageStaysInside) {
  const std::vector<std::uint8_t> sound = WriteVersionBlock(SampleResource());
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> block = sound;
    const int flips = 1 + int(random() % 8);
    for (int i = 0; i < flips; ++i) block[random() % block.size()] = std::uint8_t(random());
    block.resize(random() % (block.size() + 1));
    for (const String& path : ProbePaths()) ExpectInside(WalkVersionBlock(block, path), block);
  }
}

TEST(VersionWalker, WriterRefusesNodesBeyond16Bits) {
  const VersionNode big = VersionNode::Binary(u"X", std::vector<std::uint8_t>(0x10000));
  EXPECT_THROW(WriteVersionNode(big), std::length_error);
}

}  // namespace
}  // namespace tw::test
