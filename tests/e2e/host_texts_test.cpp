// Paths and names from the host that the requests cannot carry as they are:
// longer than an argument buffer, or not well-formed UTF-16. Each is refused
// with the call's error answer before the device is asked or a local file is
// touched; a cut or mended text would name another file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/e2e/e2e_harness.h"

namespace tw::e2e {
namespace {

using ::testing::IsEmpty;

constexpr std::size_t kCut = 1023;  // what a cut path kept

std::string S() { return std::string(1, static_cast<char>(kSep)); }

class HostTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d.AddPhone();
    d.WriteFile("phone/top.txt", "top file");
    ASSERT_NO_FATAL_FAILURE(d.Start());
    // Connected and listed once, so that what follows is only the call's own.
    d.Run("ls /Phone");
    d.Requests();
  }

  // A folder below the drive's own, `length` characters from the root of
  // the file system, of names no file system refuses for their length.
  std::string DeepLocalFolder(std::size_t length) {
    std::string relative = "deep";
    std::size_t at = d.folder.size() + 1 + relative.size();
    for (; length - at > 250; at += 151) relative += S() + std::string(150, 'd');
    return relative + S() + std::string(length - at - 1, 'e');
  }

  Drive d;
};

TEST_F(HostTextsTest, PathsPastTheRequestBuffersAreRefusedNotCut) {
  // Windows hosts hand over paths of at most MAX_PATH characters, and wine
  // cannot clear away a test folder this deep.
  if (kSep == u'\\') GTEST_SKIP() << "no host path of the Windows build is this long";
  // A local path whose first 1023 characters name another file beside it.
  const std::string folder = DeepLocalFolder(kCut - 7);
  const std::string victim = folder + S() + "victim";  // 1023 characters in all
  const std::string longer = victim + std::string(40, 'x');
  ASSERT_EQ(d.Local(victim).size(), kCut);
  d.WriteFile(victim, "keep me");
  d.WriteFile(longer, "the file to send");

  // A remote path cut in the middle of a name: the cut names another file.
  std::string remote_folder = "Deep";
  while (7 + remote_folder.size() + 2 + 200 < kCut) remote_folder += S() + std::string(200, 'r');
  remote_folder += S() + std::string(kCut - 7 - remote_folder.size() - 3, 'q');
  const std::string remote_short = "Phone" + S() + remote_folder + S() + "t";
  ASSERT_EQ(remote_short.size() + 1, kCut);
  d.WriteFile("phone" + S() + remote_folder + S() + "t", "the short name");
  d.WriteFile("phone" + S() + remote_folder + S() + "t" + std::string(50, 'x'), "the long name");
  d.Requests();
  const std::string remote_long = S() + remote_short + std::string(50, 'x');
  const std::string long_name = S() + "Phone" + S() + std::string(1100, 'n');

  struct Case {
    const char* what;
    std::string command, prefix, answer;
  } cases[] = {
      {"get to a long local path", "get /Phone/top.txt " + d.Local(longer) + "2", "result", "result 3"},
      {"get -o to a long local path", "get -o /Phone/top.txt " + d.Local(longer), "result", "result 3"},
      {"get of a long remote path", "get " + remote_long + " " + d.Local("right.txt"), "result", "result 3"},
      {"put from a long local path", "put " + d.Local(longer) + " /Phone/sent.txt", "result", "result 4"},
      {"put to a long remote path", "put " + d.Local(victim) + " " + remote_long + "y", "result", "result 4"},
      {"mkdir of a long name", "mkdir " + long_name, "bool", "bool 0"},
      {"rm of a long name", "rm " + long_name, "bool", "bool 0"},
      {"rmdir of a long name", "rmdir " + long_name, "bool", "bool 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(d.First(c.command, c.prefix), c.answer);
    EXPECT_THAT(d.Requests(), IsEmpty());
  }
  EXPECT_EQ(d.ReadFile(victim), "keep me");
  EXPECT_EQ(d.ReadFile(longer), "the file to send");
  EXPECT_FALSE(d.Exists(longer + "2"));
  EXPECT_FALSE(d.Exists("right.txt"));
  EXPECT_FALSE(d.Exists("phone/sent.txt"));

  // A folder name past the buffer in a listing's path is refused too; a
  // path of 1023 characters in many names still fits and is walked.
  EXPECT_EQ(d.First("ls /Phone/" + std::string(1100, 'f'), "find"), "find -1 error 12");
  EXPECT_THAT(d.Requests(), IsEmpty());
  EXPECT_EQ(d.First("get " + S() + remote_short + " " + d.Local("short.txt"), "result"), "result 0");
  EXPECT_EQ(d.ReadFile("short.txt"), "the short name");
}

TEST_F(HostTextsTest, LoneSurrogatesAreRefusedAndPairsAccepted) {
  d.WriteFile("up.txt", "first");
  const String lead(1, char16_t(0xD800)), trail(1, char16_t(0xDC00));
  const String local = FromUtf8(d.Local("up.txt"));
  host::Plugin& p = d.Entries();
  auto put = [&](const String& l, const String& r) {
    String a = l, b = r;
    return p.FsPutFileW(AsW(a.data()), AsW(b.data()), 0);
  };
  auto get = [&](const String& r, const String& l) {
    String a = r, b = l;
    return p.FsGetFileW(AsW(a.data()), AsW(b.data()), 0, nullptr);
  };
  auto path_call = [&](auto* entry, const String& path) {
    String a = path;
    return static_cast<int>(entry(AsW(a.data())));
  };
  const String phone = String(1, kSep) + u"Phone" + kSep;
  struct Case {
    const char* what;
    std::function<int()> call;
    int answer;
  } cases[] = {
      {"put to a name with a lone lead", [&] { return put(local, phone + u"a" + lead + u".txt"); }, 4},
      {"put to a name with a lone trail", [&] { return put(local, phone + u"a" + trail + u".txt"); }, 4},
      {"put from a local name with one", [&] { return put(local + lead, phone + u"b.txt"); }, 4},
      {"get of a name with one", [&] { return get(phone + u"top" + lead + u".txt", local + u"2"); }, 3},
      {"get to a local name with one", [&] { return get(phone + u"top.txt", local + trail); }, 3},
      {"mkdir", [&] { return path_call(p.FsMkDirW, phone + lead); }, FALSE},
      {"rm", [&] { return path_call(p.FsDeleteFileW, phone + u"top" + trail + u".txt"); }, FALSE},
      {"ls of a folder named with one", [&] {
         String a = phone + lead;
         WIN32_FIND_DATAW data{};
         return p.FsFindFirstW(AsW(a.data()), &data) == INVALID_HANDLE_VALUE ? 0 : 1;
       }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.answer);
    EXPECT_THAT(d.Requests(), IsEmpty());
  }
  EXPECT_EQ(d.ReadFile("phone/top.txt"), "top file");

  // A pair is one character, sent as it is.
  const String pair = u"\U0001F4F1";
  EXPECT_EQ(put(local, phone + pair + u".txt"), 0);
  EXPECT_EQ(d.ReadFile("phone/" + ToUtf8(pair) + ".txt"), "first");
}

}  // namespace
}  // namespace tw::e2e
