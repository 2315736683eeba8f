/*
 * Checks a plug-in host from loading a module up to whole program runs, against a fake plug-in
 * that records the calls it receives. Most of the tests feed command lines to a Shell writing into
 * string streams, then compare the printed lines with the calls logged since the previous command
 * line. The fixture keeps one loaded plug-in per test and can rebuild the shell over it with other
 * options, which also resets the fake and the position in its log. Loader, time text and exit
 * status are tested without the fixture.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "host/shell.h"

namespace tw::host {
namespace {

// A constant rather than #if at each use, so the expectations for both platforms are compiled in
// every build.
constexpr bool kWindowsBuild = TW_WINDOWS_BUILD;

// Expected texts are written with '/'; the host uses its own separator.
std::string S(std::string text) {
  // Replaces each '/', so text in which a slash must survive cannot go through here. S("/a.txt")
  // gives "\a.txt" where kSep is a backslash and is unchanged where it is '/'.
  for (char& c : text) {
    if (c == '/') c = static_cast<char>(kSep);
  }
  return text;
}
// Callers spell out std::vector<std::string>: a bare braced pair of literals would also fit
// std::string's iterator-pair constructor and make the call ambiguous.
std::vector<std::string> S(std::vector<std::string> lines) {
  for (std::string& l : lines) l = S(l);
  return lines;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline takes the newline as an end mark, so "a\nb\n" gives two lines, not three, and empty
  // text gives none. An empty line in the middle is kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(HostLoader, ResolvesEveryEntryPointAndRefusesModulesWithoutTheRequiredOnes) {
  std::string error;
  auto full = Plugin::Load(TW_FAKE_PLUGIN, error);
  ASSERT_TRUE(full) << error;
  // The table lists entry points whether found or not, so this number changes with the host's
  // table, not with the module loaded.
  EXPECT_EQ(full->Exports().size(), 28u);
  for (const Export& e : full->Exports()) EXPECT_TRUE(e.found) << e.name;

  auto minimal = Plugin::Load(TW_FAKE_MINIMAL, error);
  ASSERT_TRUE(minimal) << error;
  // Equality works both ways: a required entry point that is missing fails, and so does an
  // optional one that is reported as found.
  for (const Export& e : minimal->Exports()) EXPECT_EQ(e.found, e.required) << e.name;
  EXPECT_EQ(minimal->FsGetFileW, nullptr);

  // The string is shared with the loads above; cleared, it can only be non-empty below if the
  // failed load wrote a message.
  error.clear();
  EXPECT_FALSE(Plugin::Load(std::string(TW_FAKE_PLUGIN) + ".missing", error));
  EXPECT_FALSE(error.empty());

  full->Unload();
  // Unloading has to null the resolved pointers as well, since the addresses they held belong to a
  // module that may no longer be mapped.
  EXPECT_EQ(full->FsInitW, nullptr);
  EXPECT_EQ(full->Symbol("FsInitW"), nullptr);
}

// A shell over the recording fake: each Run gives the lines printed and the
// calls the plug-in received since the last Run.
class HostShell : public ::testing::Test {
 protected:
  void SetUp() override { Open({}); }

  void Open(ShellOptions options) {
    // The old shell refers to the plug-in and the streams, so it goes before either is reset.
    shell_.reset();
    std::string error;
    // Loaded once per test. A second Open() keeps the module, which is why the fake's state has to
    // be reset by hand.
    if (!plugin_) plugin_ = Plugin::Load(TW_FAKE_PLUGIN, error);
    ASSERT_TRUE(plugin_) << error;
    reinterpret_cast<void(TW_API*)()>(plugin_->Symbol("FakeReset"))();
    // Goes together with FakeReset: the log starts again from nothing, and an old count would put
    // the start of the range in Calls() past its end.
    seen_ = 0;
    out_.str("");
    shell_ = std::make_unique<Shell>(*plugin_, out_, err_, options);
    shell_->Start();
    // Swallows the start-up output and calls, so that the first Run of a test reports its own and
    // nothing else.
    Run("");
  }

  // Scripts what `entry` returns from now on. BOOLs, result codes and plain numbers all travel as
  // int: 9 for FsFindClose shows up as "close 9" at the end of a listing.
  void Answer(const char* entry, int value) {
    reinterpret_cast<void(TW_API*)(const char*, int)>(plugin_->Symbol("FakeSetAnswer"))(entry, value);
  }

  std::vector<std::string> Calls() {
    auto calls = reinterpret_cast<int(TW_API*)(char*, int)>(plugin_->Symbol("FakeCalls"));
    // The call without a buffer gives the length without the terminator; one more byte makes room
    // for it, and pop_back() drops it again after the second call has filled the text.
    std::string text(static_cast<std::size_t>(calls(nullptr, 0)) + 1, '\0');
    calls(text.data(), static_cast<int>(text.size()));
    text.pop_back();
    auto all = Lines(text);
    // The fake's log is cumulative. With five lines logged and two handed out before, this returns
    // the last three and moves seen_ to five.
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  // Runs one command line, which may hold several commands split by ';'. The printed lines are
  // returned, while the success flag and the calls are left in ok_ and calls_ until the next Run
  // replaces them.
  std::vector<std::string> Run(const std::string& commands) {
    ok_ = shell_->RunLine(commands);
    auto lines = Lines(out_.str());
    out_.str("");
    calls_ = Calls();
    return lines;
  }

  // Members are destroyed in reverse order, so the shell goes first, while the plug-in and the
  // streams it refers to still exist.
  std::unique_ptr<Plugin> plugin_;
  std::ostringstream out_, err_;
  std::unique_ptr<Shell> shell_;
  std::vector<std::string> calls_;
  std::size_t seen_ = 0;
  bool ok_ = false;
};

TEST_F(HostShell, StartsWithTheHostsNumberAndCallbacks) {
  std::ostringstream out, err;
  // A second shell with its own streams, because Open() has already discarded what the fixture's
  // shell printed while starting.
  Shell shell(*plugin_, out, err, {});
  shell.Start();
  EXPECT_EQ(Lines(out.str()), (std::vector<std::string>{"init 0", "root Fake"}));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"FsInitW 7 1 1 1", "FsGetDefRootName 260"}));
  EXPECT_EQ(shell.Cwd(), String(1, kSep));
}

TEST_F(HostShell, CommandsCallTheirEntryPointsWithTheirArgumentsAndFlags) {
  // The copy flags in the expected calls add up: get -o gives 1, put -o -m gives 5 and get -mr
  // gives 6, so -o is 1, -m is 4 and -r is 2. Remote names are resolved against the current
  // folder, local ones pass as typed, and a target left out takes the last part of the source.
  struct Case {
    std::string commands;
    std::vector<std::string> output;
    std::vector<std::string> calls;
  } cases[] = {
      {"get -o a.txt out.txt",
       {"progress /a.txt -> out.txt 0%", "progress /a.txt -> out.txt 50%", "progress /a.txt -> out.txt 100%",
        "result 0"},
       {"FsGetFileW /a.txt out.txt 1 1"}},
      {"cd Phone; get -mr Sub/b.txt",
       {"cwd /Phone", "progress /Phone/Sub/b.txt -> b.txt 0%", "progress /Phone/Sub/b.txt -> b.txt 50%",
        "progress /Phone/Sub/b.txt -> b.txt 100%", "result 0"},
       {"FsGetFileW /Phone/Sub/b.txt b.txt 6 1"}},
      {"put -o -m local.bin",
       {"progress local.bin -> /local.bin 0%", "progress local.bin -> /local.bin 50%",
        "progress local.bin -> /local.bin 100%", "result 0"},
       {"FsPutFileW local.bin /local.bin 5"}},
      {"put x.bin \"/Phone/new name.bin\"",
       {"progress x.bin -> /Phone/new name.bin 0%", "progress x.bin -> /Phone/new name.bin 50%",
        "progress x.bin -> /Phone/new name.bin 100%", "result 0"},
       {"FsPutFileW x.bin /Phone/new name.bin 0"}},
      {"mkdir Phone/New", {"bool 1"}, {"FsMkDirW /Phone/New"}},
      {"cd Phone; rm a.txt",
       {"cwd /Phone", "bool 1"},
       {"FsStatusInfoW /Phone 0 8", "FsDeleteFileW /Phone/a.txt", "FsStatusInfoW /Phone 1 8"}},
      {"rmdir Phone", {"bool 1"}, {"FsStatusInfoW / 0 8", "FsRemoveDirW /Phone", "FsStatusInfoW / 1 8"}},
      // A host deletes a folder's contents first, inside one delete operation.
      {"rm -r Phone",
       {"rm /Phone/a.txt bool 1", "rm /Phone/Sub/b.txt bool 1", "rmdir /Phone/Sub bool 1", "bool 1"},
       {"FsStatusInfoW / 0 8", "FsFindFirstW /Phone", "FsFindClose", "FsDeleteFileW /Phone/a.txt",
        "FsFindFirstW /Phone/Sub", "FsFindClose", "FsDeleteFileW /Phone/Sub/b.txt", "FsRemoveDirW /Phone/Sub",
        "FsRemoveDirW /Phone", "FsStatusInfoW / 1 8"}},
      {"mv -o a b; ren c d; cp e f",
       {"result 0", "result 0", "result 0"},
       {"FsRenMovFileW /a /b 1 1 1", "FsRenMovFileW /c /d 1 0 1", "FsRenMovFileW /e /f 0 0 1"}},
      {"open \"Add Device\"; exec quote =x",
       {"result 0", "result 0"},
       {"FsExecuteFileW /Add Device open", "FsExecuteFileW x quote"}},
      {"disconnect /Phone", {"log 2 /Phone", "bool 1"}, {"FsDisconnectW /Phone"}},
      {"icon /; icon Phone small",
       {"result 1 icon set", "result 1 icon set"},
       {"FsExtractCustomIconW / 0", "FsExtractCustomIconW /Phone 1"}},
      {"status start delete Phone; status end 8", {"done", "done"}, {"FsStatusInfoW /Phone 0 8", "FsStatusInfoW / 1 8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    // Cases such as "cd Phone; rm a.txt" leave the shell in another folder. Going back in a Run of
    // its own also keeps this command's output out of the comparison.
    Run("cd /");
    EXPECT_EQ(Run(S(c.commands)), S(c.output));
    EXPECT_TRUE(ok_);
    EXPECT_EQ(calls_, S(c.calls));
  }
}

TEST_F(HostShell, ShowsWhatThePluginPostsToTheMainWindow) {
  std::vector<std::string> want{"result 0"};
  // The posted message is expected in Windows builds alone; elsewhere props prints just its
  // result.
  if (kWindowsBuild) want.push_back("message 1075 540 0");
  EXPECT_EQ(Run("props /"), want);
  EXPECT_EQ(calls_, S(std::vector<std::string>{"FsExecuteFileW / properties"}));
  // Nothing is left over from the command before: a message is shown once, with the command that
  // caused it.
  EXPECT_EQ(Run("open x"), (std::vector<std::string>{"result 0"}));
}

TEST_F(HostShell, PrintsThePluginsScriptedAnswers) {
  Answer("FsGetFileW", wfx::kFileWriteError);
  Answer("FsMkDirW", FALSE);
  Answer("FsExtractCustomIconW", wfx::kIconUseDefault);
  Answer("FsExecuteFileW", wfx::kExecYourself);
  Answer("FsFindClose", 9);
  // Progress lines come first, so the result is looked for in the last line.
  EXPECT_EQ(Run("get a b").back(), "result 4");
  EXPECT_EQ(Run("mkdir x"), (std::vector<std::string>{"bool 0"}));
  EXPECT_EQ(Run("icon x"), (std::vector<std::string>{"result 0 icon untouched"}));
  EXPECT_EQ(Run("open x"), (std::vector<std::string>{"result -1"}));
  EXPECT_EQ(Run("ls Phone/Sub").back(), "end 1 close 9");
}

TEST_F(HostShell, ListingLinesCarryEveryFieldAndTheEndState) {
  const auto lines = Run("ls");
  ASSERT_EQ(lines.size(), 3u);
  const std::regex entry(
      R"(entry ([d-][r-]) 0x([0-9a-f]{8}) (\d+) (-|\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (-|\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (.+))");
  // Attribute 0x10 marks a directory and gives 'd'; 0x21 is read-only (0x01) plus archive (0x20)
  // and gives 'r'. The size 4294967301 is 2^32 + 5, so it comes out right only if both 32-bit
  // halves are used.
  struct Want {
    const char *flags, *attr, *size, *write, *create, *name;
  } want[] = {{"d-", "00000010", "0", "2024-03-01 12:34:56", "-", "Phone"},
              {"-r", "00000021", "4294967301", "-", "2000-01-02 03:04:05", "big file.bin"}};
  for (int i = 0; i < 2; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, entry)) << lines[i];
    EXPECT_EQ(m[1], want[i].flags);
    EXPECT_EQ(m[2], want[i].attr);
    EXPECT_EQ(m[3], want[i].size);
    EXPECT_EQ(m[4], want[i].write);
    EXPECT_EQ(m[5], want[i].create);
    EXPECT_EQ(m[6], want[i].name);
  }
  EXPECT_EQ(lines[2], "end 2 close 0");
  EXPECT_EQ(calls_, S(std::vector<std::string>{"FsFindFirstW /", "FsFindClose"}));

  // The long form shows what the plug-in left in the rest of the record.
  EXPECT_EQ(Run("ls -l Phone/Sub"),
            (std::vector<std::string>{"entry -- 0x00000000 1 - - - 0x00000000 0x00000000 \"\" b.txt", "end 1 close 0"}));

  // Failed finds print the thread's last error the plug-in set.
  EXPECT_EQ(Run("ls empty"), (std::vector<std::string>{"find -1 error 18"}));
  EXPECT_EQ(Run("ls nowhere"), (std::vector<std::string>{"find -1 error 12"}));
  // A find that failed has no handle to close, so no FsFindClose may follow.
  EXPECT_EQ(calls_, S(std::vector<std::string>{"FsFindFirstW /nowhere"}));
}

TEST(HostText, FileTimesAsUtcText) {
  // Ticks are 100 ns steps since 1601 in UTC. Zero means no time, while one tick is already a
  // date. A day is 86400 * 10000000 ticks, which takes 1 March 2024 back to 29 February; values
  // with the top bit set are out of range.
  struct Case {
    std::uint64_t ticks;
    const char* text;
  } cases[] = {
      {0, "-"},
      {1, "1601-01-01 00:00:00"},
      {116444736000000000ULL, "1970-01-01 00:00:00"},
      {0x1da6bd4ddd7d800ULL, "2024-03-01 12:34:56"},
      {0x1da6bd4ddd7d800ULL - 86400ULL * 10000000, "2024-02-29 12:34:56"},  // leap day
      {0x7FFFFFFFFFFFFFFFULL, "30828-09-14 02:48:05"},  // the last one Windows converts
      {0x8000000000000000ULL, "?"},
  };
  for (const Case& c : cases) {
    // FILETIME keeps the value in two halves: 0x1da6bd4ddd7d800 becomes low 0xddd7d800 and high
    // 0x1da6bd4.
    const FILETIME ft{static_cast<DWORD>(c.ticks), static_cast<DWORD>(c.ticks >> 32)};
    EXPECT_EQ(FileTimeText(ft), c.text) << c.ticks;
  }
}

TEST_F(HostShell, AbortAtAnswersAbortFromThatPercentage) {
  Open({.abort_at = 50});
  // The fake reports 0, 50 and 100 percent. The answer at 50 stops the copy, so there is no line
  // for 100 and the result is 5.
  EXPECT_EQ(Run("get a b"), S(std::vector<std::string>{"progress /a -> b 0%", "progress /a -> b 50% abort", "result 5"}));
  EXPECT_EQ(calls_, S(std::vector<std::string>{"FsGetFileW /a b 0 1", "abort 50"}));
  EXPECT_EQ(Run("abort off; put b").back(), "result 0");
}

TEST_F(HostShell, ProgressBarRedrawsOneLineAndEndsIt) {
  Open({.progress_bar = true});
  Run("");
  // Calls RunLine directly, since Run would split the output into lines and clear it, and this
  // test needs the raw text with its carriage returns.
  EXPECT_TRUE(shell_->RunLine("get a b"));
  const std::string out = out_.str();
  EXPECT_EQ(out.rfind("\r[", 0), 0u) << out;
  // The bar has 20 cells of 5% each, so 50% fills ten.
  EXPECT_NE(out.find("\r[##########..........] " + S("/a") + " -> b 50%"), std::string::npos) << out;
  // The escape sequence clears the rest of the line, and the newline after it keeps the result off
  // the bar's line.
  EXPECT_NE(out.find("100%\033[K\nresult 0\n"), std::string::npos) << out;
}

TEST_F(HostShell, RootNameIntoShortBuffers) {
  // The size counts the terminator: 3 leaves room for "Fa", 5 fits "Fake" exactly, and with 0 not
  // even a terminator may be written.
  EXPECT_EQ(Run("root; root 3; root 0; root 5"),
            (std::vector<std::string>{"root Fake", "root size 3 text \"Fa\" terminated 1 overrun 0",
                                      "root size 0 text \"\" terminated 0 overrun 0",
                                      "root size 5 text \"Fake\" terminated 1 overrun 0"}));
}

TEST_F(HostShell, NarrowCallsEachStubAndPrintsItsAnswer) {
  EXPECT_EQ(Run("narrow"), (std::vector<std::string>{
                               "narrow FsInit result 1",
                               "narrow FsFindFirst handle -1 error 0",
                               "narrow FsFindNext bool 0",
                               "narrow FsMkDir bool 0",
                               "narrow FsRemoveDir bool 0",
                               "narrow FsDeleteFile bool 0",
                               "narrow FsDisconnect bool 0",
                               "narrow FsRenMovFile result 3",
                               "narrow FsGetFile result 3",
                               "narrow FsPutFile result 3",
                               "narrow FsExecuteFile result 0",
                               "narrow FsExtractCustomIcon result 0",
                               "narrow FsStatusInfo done",
                           }));
  // The ends of the log match the first and last printed lines, which shows that the answers came
  // from calls into the plug-in.
  EXPECT_EQ(calls_.front(), "FsInit");
  EXPECT_EQ(calls_.back(), "FsStatusInfo 1");
}

TEST_F(HostShell, PathsUseTheBuildsSeparator) {
  EXPECT_EQ(kSep, kWindowsBuild ? u'\\' : u'/');
  const String sep(1, kSep);
  Run("cd Phone");
  // Resolved from the Phone folder. Going up stops at the root however many ".." follow, and a
  // leading '=' switches resolving off, so its slashes stay as typed even on Windows.
  struct Case {
    const char* arg;
    String path;
  } cases[] = {
      {"Sub", sep + u"Phone" + sep + u"Sub"},
      {"..", sep},
      {"../../..", sep},
      {"./Sub/../a.txt", sep + u"Phone" + sep + u"a.txt"},
      {"/", sep},
      {"=Phone", u"Phone"},           // passed as it stands
      {"=/Phone/", String(u"/Phone/")},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_->Resolve(c.arg), c.path) << c.arg;
  // '/' is a separator in commands on Windows too, so scripts serve both
  // builds; on Linux '\' is an ordinary character of a name.
  EXPECT_EQ(shell_->Resolve("/a\\b"), kWindowsBuild ? u"\\a\\b" : u"/a\\b");
}

TEST(HostProgram, ExitStatusTellsWhetherEveryCommandRan) {
  const std::string fake = TW_FAKE_PLUGIN, minimal = TW_FAKE_MINIMAL;
  // Status 0 means the commands could be carried out, even if the plug-in answered with a failure
  // or lacks the entry point. 1 is a bad command or script, 2 wrong arguments and 3 a module that
  // does not load.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // expected tail of the output
  } cases[] = {
      {{"-c", "ls empty; quit; ls", fake}, 0, "find -1 error 18\n"},
      {{"-c", "bogus", fake}, 1, "root Fake\n"},
      {{"-c", "get", fake}, 1, "root Fake\n"},
      {{"-c", "cd \"unterminated", fake}, 1, "root Fake\n"},
      {{"-s", fake + ".no-script", fake}, 1, "root Fake\n"},
      {{"-c", "mkdir x; get a; root; icon x", minimal}, 0,
       "unsupported FsMkDirW\nunsupported FsGetFileW\nunsupported FsGetDefRootName\nunsupported FsExtractCustomIconW\n"},
      {{"--abort-at", "0", "-c", "get a b", fake}, 0, "0% abort\nresult 5\n"},
      {{fake}, 0, "init 0\nroot Fake\n"},  // commands from the (empty) input
      {{"-c", "ls"}, 2, ""},
      {{"--bogus", fake}, 2, ""},
      {{"--abort-at", "x", fake}, 2, ""},
      {{fake, fake}, 2, ""},
      {{fake + ".missing"}, 3, ""},
      {{minimal + ".missing"}, 3, ""},
  };
  for (const Case& c : cases) {
    // The first argument is the program's own name, as in main().
    std::vector<std::string> args{"tidewell-host"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::istringstream in;
    std::ostringstream out, err;
    const int status = RunHost(args, {in, out, err});
    SCOPED_TRACE(args[1] + " " + (args.size() > 2 ? args[2] : ""));
    EXPECT_EQ(status, c.status) << err.str();
    const std::string text = out.str();
    // The length is compared first: with output shorter than the expected tail the subtraction
    // would wrap around and compare() would throw. An empty tail matches whatever was printed.
    EXPECT_TRUE(text.size() >= c.out.size() && text.compare(text.size() - c.out.size(), c.out.size(), c.out) == 0)
        << text;
    // Error text and a non-zero status must come together, neither without the other.
    EXPECT_EQ(err.str().empty(), c.status == 0) << err.str();
  }
}

}  // namespace
}  // namespace tw::host
