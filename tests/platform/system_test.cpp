/*
 * These tests run the platform layer against the real system: clock and calendar conversion,
 * files, module paths, the last-error value and trace output. Most of them are round trips, where
 * a value is written or converted, read back through the matching call and compared. The file test
 * works in the current directory, so that folder has to be writable. The trace tests change state
 * that the whole process shares (the capture hook, an environment variable, descriptor 2), so each
 * one puts it back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/module.h"
#include "platform/time.h"
#include "platform/trace.h"

namespace tw {
namespace {

// Ticks are 100-nanosecond steps since 1 January 1601 UTC, so the first row is 0 and 1970 is
// 11644473600 seconds times 10,000,000. The third row sits one millisecond, or 10,000 ticks,
// before 1 March 2024.
TEST(Time, CalendarToFileTimeTable) {
  struct Case {
    SYSTEMTIME st;
    bool ok;
    std::uint64_t ticks;
  } cases[] = {
      {{1601, 1, 0, 1, 0, 0, 0, 0}, true, 0},
      {{1970, 1, 0, 1, 0, 0, 0, 0}, true, 116444736000000000ull},
      {{2024, 2, 0, 29, 23, 59, 59, 999}, true, 133537247999990000ull},
#ifndef _WIN32
      // Not a leap year. Windows refuses it; wine's conversion lets it through.
      {{2023, 2, 0, 29, 0, 0, 0, 0}, false, 0},
#endif
      {{0, 0, 0, 0, 0, 0, 0, 0}, false, 0},       // empty listing time
      {{2024, 13, 0, 1, 0, 0, 0, 0}, false, 0},
      {{2024, 1, 0, 1, 24, 0, 0, 0}, false, 0},
      {{1600, 12, 0, 31, 0, 0, 0, 0}, false, 0},
  };
  for (const auto& c : cases) {
    // A pattern no row expects, so a refused date can be seen to leave the output alone.
    FILETIME ft{7, 7};
    EXPECT_EQ(SystemTimeToFileTime(c.st, ft), c.ok) << c.st.wYear << "-" << c.st.wMonth << "-" << c.st.wDay;
    if (c.ok) {
      EXPECT_EQ(FileTimeValue(ft), c.ticks) << c.st.wYear;
      SYSTEMTIME back{};
      ASSERT_TRUE(FileTimeToSystemTime(ft, back));
      EXPECT_EQ(back.wYear, c.st.wYear);
      EXPECT_EQ(back.wMonth, c.st.wMonth);
      EXPECT_EQ(back.wDay, c.st.wDay);
      EXPECT_EQ(back.wSecond, c.st.wSecond);
    } else {
      EXPECT_EQ(ft.dwLowDateTime, 7u);  // untouched
    }
  }
}

TEST(Time, NowIsUtcAndConsistent) {
  // The calendar time is read before the tick count below. Its milliseconds are cut, not rounded
  // up, so the difference cannot be negative unless the clock is set back between the two reads.
  const SYSTEMTIME st = SystemTimeNow();
  EXPECT_GE(st.wYear, 2024);
  FILETIME a;
  ASSERT_TRUE(SystemTimeToFileTime(st, a));
  const auto diff = static_cast<std::int64_t>(FileTimeValue(FileTimeNow()) - FileTimeValue(a));
  EXPECT_GE(diff, 0);
  EXPECT_LT(diff, 600'000'000LL);  // a minute: catches a time-zone shift, not speed
}

TEST(Files, CreateWriteReadReplace) {
  const String dir = CurrentDirectory();
  ASSERT_FALSE(dir.empty());
  const String a = dir + kSep + u"tw_files_test_a.bin";
  const String b = dir + kSep + u"tw_files_test_\u00E4.bin";
  // Clears what an interrupted run may have left. The results are ignored because normally neither
  // file exists.
  RemoveFile(a);
  RemoveFile(b);
  {
    // The inner block ends the life of f before the file is sized and renamed.
    File f = File::CreateAlways(a);
    ASSERT_TRUE(f.IsOpen());
    ASSERT_TRUE(f.Write("hello", 5));
    EXPECT_TRUE(f.Flush());
  }
  EXPECT_TRUE(PathExists(a));
  EXPECT_FALSE(IsFolder(a));
  EXPECT_EQ(FileSize(a), 5u);
  // CreateNew refuses a path that exists and leaves its content alone: the same five bytes are
  // read back from b further down.
  EXPECT_FALSE(File::CreateNew(a).IsOpen());
  ASSERT_TRUE(MoveReplacing(a, b));
  EXPECT_FALSE(PathExists(a));
  File r = File::OpenRead(b);
  ASSERT_TRUE(r.IsOpen());
  // Zero filled and longer than the five bytes read, so the text is terminated when it is turned
  // into a string.
  char buf[8] = {};
  EXPECT_EQ(r.Read(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf), "hello");
  // At the end of the file Read gives 0, which is not an error.
  EXPECT_EQ(r.Read(buf, sizeof buf), 0);
  r.Close();
  EXPECT_TRUE(RemoveFile(b));
  EXPECT_FALSE(FileSize(b).has_value());
  EXPECT_FALSE(File::OpenRead(b).IsOpen());
  EXPECT_TRUE(IsFolder(dir));
  // A folder has no size, so the result is empty instead of 0.
  EXPECT_FALSE(FileSize(dir).has_value());
}

TEST(Module, PathNamesTheRunningProgram) {
  const String path = ModulePath();
  ASSERT_FALSE(path.empty());
  // Ties the test to the name of its program: a renamed binary fails here.
  EXPECT_NE(NameOf(path).find(u"platform_tests"), String::npos);
  EXPECT_TRUE(PathExists(path));
  EXPECT_TRUE(ModulePath(4).empty());  // too small a buffer: no path, not a cut one
  EXPECT_NE(ThisModule(), nullptr);
  EXPECT_TRUE(KeepModuleLoaded());
  EXPECT_TRUE(SetLibraryFolder(FolderOf(path)));
  EXPECT_EQ(LibraryFolder(), FolderOf(path));
}

TEST(LastError, RoundTrips) {
  SetLastErrorValue(18);
  EXPECT_EQ(GetLastErrorValue(), 18u);
  SetLastErrorValue(0);
  EXPECT_EQ(GetLastErrorValue(), 0u);
}

TEST(Trace, CaptureSeesLines) {
  String got;
  SetTraceCapture([&](const String& s) { got += s; });
  TraceLine(u"CTidewellApp::Init start\n");
  // The hook refers to the local string, so it has to be removed before that string goes out of
  // scope.
  SetTraceCapture(nullptr);
  EXPECT_EQ(got, u"CTidewellApp::Init start\n");
}

#ifndef _WIN32
// The trace shares the host's standard error: it speaks there only when the
// user asks for it.
TEST(Trace, StandardErrorOnlyWhenAsked) {
  struct Case {
    const char* value;  // null: not set
    bool written;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"yes", false}, {"1", true}};
  const char* saved = std::getenv("TIDEWELL_TRACE");
  // Copied because setenv and unsetenv may invalidate the pointer that getenv returned.
  const std::string saved_value = saved ? saved : "";
  // The variable changes between rounds of one process, so the rows pass only if TraceLine follows
  // its current value. Only the exact text "1" turns the output on.
  for (const Case& c : cases) {
    if (c.value) setenv("TIDEWELL_TRACE", c.value, 1);
    else unsetenv("TIDEWELL_TRACE");
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    // Pushes out earlier buffered text first, or it would land in the sink and spoil the
    // comparison.
    std::fflush(stderr);
    const int kept = dup(2);
    dup2(fileno(sink), 2);
    TraceLine(u"CBTConnection::SetPath start\n");
    std::fflush(stderr);
    dup2(kept, 2);
    close(kept);
    std::string text(256, '\0');
    // The duplicated descriptor shares its file position with the sink, which now stands after the
    // written text. Without the rewind the read would find nothing.
    std::rewind(sink);
    text.resize(std::fread(text.data(), 1, text.size(), sink));
    std::fclose(sink);
    EXPECT_EQ(text, c.written ? "tidewell: CBTConnection::SetPath start\n" : "") << (c.value ? c.value : "(unset)");
  }
  if (saved) setenv("TIDEWELL_TRACE", saved_value.c_str(), 1);
  else unsetenv("TIDEWELL_TRACE");
}
#endif

}  // namespace
}  // namespace tw
