// What only our own implementation promises: a write changes only its own
// lines and keeps the file's encoding and line endings, and it replaces the
// file atomically, never leaving it half-written.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/profile.h"
#include "tests/profile/profile_files.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

// Runs profile reads and writes on real files and compares raw bytes, so that a changed blank,
// line end or encoding shows. A typical test lays down a file with WriteBytes, calls Write, then
// checks the content with ReadBytes and the folder with Names, which exposes leftover temporary
// files. The later tests make saving fail or stop half-way, through a file-size limit, a read-only
// folder or a killed child process, and check that the old or the new content is there whole.
BOOL Write(const String& section, const String& key, const String& value, const fs::path& file) {
  return WriteProfileString(section, &key, &value, test::PathText(file));
}

// The default cannot be mistaken for a stored value in these tests, so getting "(default)" back
// means that the key was not found.
String Read(const String& section, const String& key, const fs::path& file) {
  return GetProfileString(section, key, u"(default)", test::PathText(file));
}

// A byte string literal with its NULs.
template <std::size_t N>
std::string Bytes(const char (&s)[N]) {
  // The explicit length keeps the NULs inside the literal, where a plain conversion would stop at
  // the first one. N counts the terminator too, hence the minus one.
  return std::string(s, N - 1);
}

// Only files the test made itself: no temporary file left behind.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before they are compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ProfileLines, WriteChangesOnlyItsOwnLines) {
  test::TempDir dir;
  const auto file = dir / "Tidewell.ini";
  // A file edited by hand: blanks, blank lines, comments and LF endings.
  WriteBytes(file,
             "; settings\n\n  [ Configuration ]  \n  DiscoveryTimeout = 5  \n\n\n"
             "[Devices]\n(00:11:22:33:44:55) = Office phone\n; the car\n\n");
  // The section is found despite its case and inner blanks, and its header stays as typed. The
  // key's own line is written anew and loses its blanks.
  ASSERT_TRUE(Write(u"configuration", u"DiscoveryTimeout", u"12", file));
  // The new key goes behind the section's last line with text, ahead of the blank line that closes
  // it, and takes over the file's LF ending.
  ASSERT_TRUE(Write(u"Devices", u"(66:77:88:99:AA:BB)", u"Car", file));
  EXPECT_EQ(ReadBytes(file),
            "; settings\n\n  [ Configuration ]  \nDiscoveryTimeout=12\n\n\n"
            "[Devices]\n(00:11:22:33:44:55) = Office phone\n; the car\n(66:77:88:99:AA:BB)=Car\n\n");

  // A null value removes the key's line; the comment that followed it stays.
  const String key = u"(00:11:22:33:44:55)";
  ASSERT_TRUE(WriteProfileString(u"Devices", &key, nullptr, test::PathText(file)));
  EXPECT_EQ(ReadBytes(file),
            "; settings\n\n  [ Configuration ]  \nDiscoveryTimeout=12\n\n\n"
            "[Devices]\n; the car\n(66:77:88:99:AA:BB)=Car\n\n");
}

TEST(ProfileLines, NewFileIsUtf8WithWindowsLineEnds) {
  test::TempDir dir;
  const auto file = dir / "new.ini";
  ASSERT_TRUE(Write(u"Ph\u00F6ne", u"k", u"\u65E5", file));
  EXPECT_EQ(ReadBytes(file), "[Ph\xC3\xB6ne]\r\nk=\xE6\x97\xA5\r\n");
}

TEST(ProfileEncodings, WrittenBackAsRead) {
  // Both texts are raw bytes, marks included, because the test is about bytes and not about
  // characters. In the ANSI case F6 followed by 's' is not valid UTF-8, so the new value is stored
  // as the single byte F6 instead of C3 B6.
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // after setting [a] k=\u00F6
  } cases[] = {
      {"UTF-16LE", Bytes("\xFF\xFE[\0a\0]\0\r\0\n\0"), Bytes("\xFF\xFE[\0a\0]\0\r\0\n\0k\0=\0\xF6\0\r\0\n\0")},
      {"UTF-16BE", Bytes("\xFE\xFF\0[\0a\0]\0\r\0\n"), Bytes("\xFE\xFF\0[\0a\0]\0\r\0\n\0k\0=\0\xF6\0\r\0\n")},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[a]\r\n", "\xEF\xBB\xBF[a]\r\nk=\xC3\xB6\r\n"},
      {"UTF-8", "[a]\r\n", "[a]\r\nk=\xC3\xB6\r\n"},
      // Not UTF-8: an ANSI file from Windows keeps its bytes.
      {"ANSI", "[a]\r\nold=B\xF6se\r\n", "[a]\r\nold=B\xF6se\r\nk=\xF6\r\n"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / (std::string(c.name) + ".ini");
    WriteBytes(file, c.before);
    ASSERT_TRUE(Write(u"a", u"k", u"\u00F6", file));
    EXPECT_EQ(ReadBytes(file), c.after);
    EXPECT_EQ(Read(u"a", u"k", file), u"\u00F6");
  }
}

// U+65E5 has no place in the ANSI encoding, so the whole file is converted: a mark goes in front
// and the old F6 becomes C3 B6. The old value must read the same before and after.
TEST(ProfileEncodings, AnsiFileTakingAWiderCharacterBecomesUtf8) {
  test::TempDir dir;
  const auto file = dir / "ansi.ini";
  WriteBytes(file, "[a]\r\nold=B\xF6se\r\n");
  EXPECT_EQ(Read(u"a", u"old", file), u"B\u00F6se");
  ASSERT_TRUE(Write(u"a", u"k", u"\u65E5", file));
  EXPECT_EQ(ReadBytes(file), "\xEF\xBB\xBF[a]\r\nold=B\xC3\xB6se\r\nk=\xE6\x97\xA5\r\n");
  EXPECT_EQ(Read(u"a", u"old", file), u"B\u00F6se");
}

// Settings files are outside input: no read of any file content may reach
// outside the buffer, whatever the buffer's size.
TEST(ProfileHostile, ReadsOfGarbageStayInsideTheirBuffers) {
  test::TempDir dir;
  const auto file = dir / "garbage.ini";
  const String path = test::PathText(file);
  // A fixed seed produces the same files in each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  const char alphabet[] = "[]=;\"' \t\r\nab\xFF\xFE\xEF\xBB\xBF\x00\x1A";
  const String keys[] = {u"a", u"b", u"ab", u""};
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    // Lengths run from 0 to 63 and start over, so rounds 0, 64, 128 and 192 test an empty file.
    const int len = round % 64;
    for (int i = 0; i < len; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The upper bits are used because the low bits of such a generator repeat after a few steps.
      // The minus one drops the literal's terminator but keeps the NUL written inside it.
      bytes.push_back(alphabet[(seed >> 16) % (sizeof alphabet - 1)]);
    }
    WriteBytes(file, bytes);
    for (DWORD size = 1; size <= 8; ++size) {
      // The buffer has exactly the size passed on, so a write beyond it leaves the allocation,
      // where a memory checker can see it.
      std::vector<WCHAR> buf(size);
      for (const String& k : keys) {
        EXPECT_LE(GetProfileString(&k, &k, &k, buf.data(), size, path), size);
        EXPECT_LE(GetProfileString(&k, nullptr, nullptr, buf.data(), size, path), size);
      }
      EXPECT_LE(GetProfileString(nullptr, nullptr, nullptr, buf.data(), size, path), size);
    }
    // The result does not matter here; the call just has to come back from any of these contents.
    GetProfileInt(u"a", u"a", 0, path);
  }
}

TEST(ProfileAtomic, TargetIsReplacedNotRewritten) {
  test::TempDir dir;
  const auto file = dir / "Tidewell.ini";
  const auto keep = dir / "old-copy";
  WriteBytes(file, "[a]\r\nx=1\r\n");
  // A second name for the old file shows that its content is never touched:
  // the new content arrives in a new file that takes over the name.
  fs::create_hard_link(file, keep);
  ASSERT_TRUE(Write(u"a", u"x", u"2", file));
  EXPECT_EQ(ReadBytes(file), "[a]\r\nx=2\r\n");
  EXPECT_EQ(ReadBytes(keep), "[a]\r\nx=1\r\n");
  // Capitals sort before small letters, so "Tidewell.ini" comes first.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"Tidewell.ini", "old-copy"}));
}

TEST(ProfileAtomic, FullDiskLeavesTheOldFile) {
  test::TempDir dir;
  const auto file = dir / "Tidewell.ini";
  const std::string old = "[Devices]\r\n(00:11:22:33:44:55)=Office phone\r\n";
  WriteBytes(file, old);

  // A file-size limit makes every write past it fail as a full disk does.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // The old file has 45 bytes and fits; with the new line of 222 bytes it would have 267, so the
  // save hits the limit. Only the soft limit is lowered, which lets the process raise it again.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const BOOL ok = Write(u"Devices", u"(66:77:88:99:AA:BB)", String(200, u'n'), file);
  // Limit and signal handling are put back before the checks, since test output going to a file
  // would hit the same limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadBytes(file), old);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Tidewell.ini"});
}

TEST(ProfileAtomic, ReadOnlyFolderFailsAndKeepsTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  test::TempDir dir;
  const auto sub = dir / "ro";
  fs::create_directory(sub);
  const auto file = sub / "Tidewell.ini";
  WriteBytes(file, "[a]\r\nx=1\r\n");
  // The folder can be listed and entered, but no file can be created in it. The file itself stays
  // writable, so a save that wrote in place would succeed and fail the test.
  fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(Write(u"a", u"x", u"2", file));
  // Write access must return before the test ends, or the folder's content could not be removed.
  fs::permissions(sub, fs::perms::owner_all);
  EXPECT_EQ(ReadBytes(file), "[a]\r\nx=1\r\n");
  EXPECT_EQ(Names(sub), std::vector<std::string>{"Tidewell.ini"});
}

TEST(ProfileAtomic, UnreadableFileIsNotOverwritten) {
  test::TempDir dir;
  const auto file = dir / "Tidewell.ini";
  fs::create_directory(file);  // something that is there but is no file
  EXPECT_FALSE(Write(u"a", u"x", u"2", file));
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(Read(u"a", u"x", file), u"(default)");
}

TEST(ProfileAtomic, KeepsLinkAndPermissions) {
  test::TempDir dir;
  const auto real = dir / "real.ini";
  const auto link = dir / "Tidewell.ini";
  WriteBytes(real, "[a]\r\nx=1\r\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  // The target is a bare name, which is resolved from the link's own folder.
  fs::create_symlink(real.filename(), link);
  ASSERT_TRUE(Write(u"a", u"x", u"2", link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), "[a]\r\nx=2\r\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A process id that was in use a moment ago and is free now.
pid_t EndedProcess() {
  // The child leaves through _exit, which skips the exit handlers and output buffers copied from
  // the parent. Waiting for it matters: until then the ended child still occupies its process id.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ProfileAtomic, ASaveRemovesOnlyTheTempFilesOfEndedSaves) {
  test::TempDir dir;
  const auto file = dir / "Tidewell.ini";
  WriteBytes(file, "[a]\r\nx=1\r\n");
  const std::string dead = std::to_string(EndedProcess());
  const std::string stale[] = {".Tidewell.ini." + dead + "-0-123.tmp", ".Tidewell.ini." + dead + "-17-9.tmp"};
  // Each name breaks one condition for removal. The last three have text after ".tmp", no process
  // id, and no leading dot.
  const std::vector<std::string> kept = {
      ".Tidewell.ini." + std::to_string(getpid()) + "-0-1.tmp",   // this process may be saving
      ".Tidewell.ini." + std::to_string(getppid()) + "-0-1.tmp",  // a running process may be
      ".other.ini." + dead + "-0-1.tmp",                          // another file's
      ".Tidewell.ini." + dead + "-x-1.tmp",                       // not a name we make
      ".Tidewell.ini." + dead + "-0-1.tmp.keep",
      ".Tidewell.ini.-0-1.tmp",
      "Tidewell.ini." + dead + "-0-1.tmp",
  };
  for (const auto& name : stale) WriteBytes(dir / name, "[a]\r\nx=");
  for (const auto& name : kept) WriteBytes(dir / name, "x");
  ASSERT_TRUE(Write(u"a", u"x", u"2", file));
  std::vector<std::string> expected = kept;
  expected.push_back("Tidewell.ini");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.path()), expected);
  EXPECT_EQ(ReadBytes(file), "[a]\r\nx=2\r\n");
}

TEST(ProfileAtomic, SavesKilledMidWayLeaveAWholeFileAndNoTempAfterTheNextSave) {
  test::TempDir dir;
  const auto file = dir / "Tidewell.ini";
  ASSERT_TRUE(Write(u"a", u"x", u"start", file));
  for (int run = 0; run < 20; ++run) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child saves without end, with values of 1 to 50 characters, until it is killed.
      for (int i = 0;; ++i) Write(u"a", u"x", String(static_cast<std::size_t>(i % 50 + 1), u'v'), file);
    }
    // The delay grows from 2 to 7.7 milliseconds, so the kills land at different points of a save.
    usleep(static_cast<useconds_t>(2000 + 300 * run));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string text = ReadBytes(file);
    // A whole file has the 7 bytes up to '=', at least one character of the value and a CR LF, so
    // 10 bytes or more.
    ASSERT_TRUE(text.rfind("[a]\r\nx=", 0) == 0 && text.size() >= 10 && text.substr(text.size() - 2) == "\r\n") << text;
  }
  // The killed children have been waited for, so this save can take their temporary files for
  // abandoned ones.
  ASSERT_TRUE(Write(u"a", u"x", u"end", file));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Tidewell.ini"});
}

TEST(ProfileAtomic, WriteFileAtomicFailsCleanly) {
  test::TempDir dir;
  EXPECT_FALSE(WriteFileAtomic((dir / "none" / "x").string(), "x"));
  EXPECT_FALSE(WriteFileAtomic("", "x"));
  // Empty content is no error: the file is created with no bytes.
  EXPECT_TRUE(WriteFileAtomic((dir / "x").string(), ""));
  EXPECT_EQ(ReadBytes(dir / "x"), "");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace tw
