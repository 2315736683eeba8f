// The desktop surface against a scripted helper (fake_helper.py): the
// dialog's own logic runs here while the fake plays the user and, in turn,
// every way a helper can fail.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/message_box.h"
#include "platform/message_thread.h"
#include "platform/ui/desktop_protocol.h"
#include "platform/ui/desktop_surface.h"
#include "platform/ui/dialog.h"
#include "tests/support/scratch.h"

namespace tw::ui {
namespace {

// Runs a small modal dialog and message boxes on DesktopSurface, with a scripted process at the
// other end of the line protocol. Each test picks a scenario, which Fake() puts on the helper's
// command line next to the transcript path. Run() installs the surface, runs TestDlg and puts the
// previous surface back. The tests then judge the dialog's result, the boxes caught by a hook and
// the lines in the transcript, which are read once the helper has finished. The last test checks
// the line format alone, without a helper.
constexpr int kGo = 1000, kNumber = 1001, kList = 1002, kTick = 1003;

// The last entry carries a tab, a backslash and non-ASCII letters, so both the field escaping and
// the UTF-8 conversion are put to work. Its id kNoId travels as -1.
constexpr ControlTemplate kControls[] = {
    {kGo, Kind::kDefPushButton, u"Go", {7, 7, 50, 14}, kWsTabStop},
    {kNumber, Kind::kEdit, u"", {7, 25, 50, 14}, kEsAutoHScroll | kWsBorder},
    {kList, Kind::kListView, u"", {7, 43, 100, 50}, kLvsReport},
    {kTick, Kind::kCheckBox, u"Tick", {7, 100, 50, 10}, kBsAutoCheckBox},
    {kNoId, Kind::kStatic, u"Tab\there \\ \u00fcn\u00ef", {60, 7, 80, 8}, 0},
};
const DialogTemplate kTemplate{500, u"Test dialog", 200, 120, u"MS Shell Dlg", 8, kModalDialogStyle, kControls};

// The button and a double-clicked row end the dialog with kIdOk, the tick limit with kIdCancel, so
// DoModal's result helps to tell which handler ended it.
class TestDlg final : public CDialog {
 public:
  TestDlg() : CDialog(kTemplate) {
    // The box comes before UpdateData, so a helper that dies while the box is up is met in the
    // middle of this handler. The dialog closes only if the exchange succeeds.
    OnCommandMessage(kGo, [this] {
      ShowMessageBox(nullptr, u"Going", u"Tidewell", kMbOk | kMbIconInformation);
      if (UpdateData(true)) EndDialog(kIdOk);
    });
    // A row of -1 is recorded but leaves the dialog open, which lets a single run collect {-1, 0}.
    OnDoubleClickMessage(kList, [this](int row) {
      rows.push_back(row);
      if (row >= 0) EndDialog(kIdOk);
    });
    OnTimerMessage([this](int) {
      // Each tick talks to the helper, also after it has gone.
      Ui().SetText(kNumber, Format(u"%d", ++ticks));
      // With the default of -1 this is never true, because ticks is at least 1 by now.
      if (ticks == end_at_tick) EndDialog(kIdCancel);
    });
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Row 5 is asked for in an empty list. The answer is the place the row really got, which the
    // first test expects to be 0.
    inserted_at = Ui().ListInsertRow(kList, 5, u"first");
    // tick_ms must be set before Run(); at 0 the dialog gets no timer at all.
    if (tick_ms) SetTimer(1, tick_ms);
    return TRUE;
  }
  void DoDataExchange(CDataExchange& dx) override {
    dx.Int(kNumber, value);
    dx.Check(kTick, check);
  }

  // These start values go out to the controls when the dialog opens and come back through
  // UpdateData(true), so 42 has to survive the round trip.
  int value = 42, check = 1;
  unsigned tick_ms = 0;
  int ticks = 0, end_at_tick = -1;
  // Starts at a value that is no row index, so an insert that was not reached cannot pass for one
  // that answered 0.
  int inserted_at = -2;
  std::vector<int> rows;
};

class DesktopSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake needs no display, but the surface looks for one.
    if (!DesktopSurface::HaveDisplay()) setenv("DISPLAY", ":99", 1);
    // Answers each box with OK and keeps its text. A test that wants its boxes to reach the helper
    // replaces this hook with surface.BoxHook().
    SetMessageBoxHook({[this](HWND, const String& text, const String&, unsigned) {
                         boxes_.push_back(ToUtf8(text));
                         return kIdOk;
                       },
                       nullptr});
  }
  // The hook from SetUp captures the fixture, so it must not stay installed longer than the
  // fixture lives.
  void TearDown() override { SetMessageBoxHook({}); }

  // A loaded machine may take a while to start the fake; only the test of
  // a silent helper needs a short bound.
  DesktopSurface::Options Fake(const std::string& scenario, unsigned reply_ms = 10000) {
    return {{TW_PYTHON3, TW_FAKE_HELPER, scenario, transcript_}, reply_ms};
  }
  // A transcript that was never created gives an empty list, which is how a test can see that no
  // helper ran.
  std::vector<std::string> Transcript() {
    std::ifstream in(transcript_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  int Run(DesktopSurface& surface, TestDlg& dlg) {
    // SetSurface hands back the surface it replaces; keeping it lets the next run start from the
    // same state.
    Surface* before = SetSurface(&surface);
    const int r = dlg.DoModal();
    SetSurface(before);
    return r;
  }

  test::Scratch scratch_{"tw-desktop-"};
  std::string transcript_ = (scratch_ / "transcript.txt").string();
  std::vector<std::string> boxes_;
};

TEST_F(DesktopSurfaceTest, BuildsTheTemplateRunsTheDialogAndClosesTheHelper) {
  DesktopSurface surface(Fake("click"));
  // From here on the box of the Go handler goes to this surface instead of to boxes_.
  SetMessageBoxHook(surface.BoxHook());
  TestDlg dlg;
  EXPECT_EQ(Run(surface, dlg), kIdOk);
  EXPECT_EQ(dlg.inserted_at, 0);
  const auto t = Transcript();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front(), "hello\t1");
  EXPECT_TRUE(Has(t, "dialog\tTest dialog\t200\t120\tMS Shell Dlg\t8\t" + std::to_string(kModalDialogStyle)));
  // The last field is the control's style in decimal: 65536 is kWsTabStop.
  EXPECT_TRUE(Has(t, "control\t1000\tdefbutton\tGo\t7\t7\t50\t14\t65536"));
  // Text travels escaped and in UTF-8.
  EXPECT_TRUE(Has(t, "control\t-1\tstatic\tTab\\there \\\\ \xc3\xbcn\xc3\xaf\t60\t7\t80\t8\t0"));
  EXPECT_TRUE(Has(t, "text\t1001\t42"));
  EXPECT_TRUE(Has(t, "check\t1003\t1"));
  // The box of the click went through the dialog's own helper.
  EXPECT_TRUE(Has(t, "box\t64\tTidewell\tGoing"));
  EXPECT_EQ(t.back(), "close");
  EXPECT_EQ(std::count(t.begin(), t.end(), "hello\t1"), 1) << "one helper for the dialog and its box";
  EXPECT_EQ(dlg.value, 42);
}

TEST_F(DesktopSurfaceTest, DoubleClicksCarryTheRowAndTimersTick) {
  {
    DesktopSurface surface(Fake("dblclk"));
    TestDlg dlg;
    EXPECT_EQ(Run(surface, dlg), kIdOk);
    // The -1 must not have closed the dialog, or the 0 would be missing.
    EXPECT_EQ(dlg.rows, (std::vector<int>{-1, 0}));
  }
  {
    DesktopSurface surface(Fake("quiet"));
    TestDlg dlg;
    dlg.tick_ms = 10;
    // Ticks 1 and 2 leave the dialog open; tick 3 ends it.
    dlg.end_at_tick = 3;
    EXPECT_EQ(Run(surface, dlg), kIdCancel);
    EXPECT_EQ(dlg.ticks, 3);
  }
  {
    DesktopSurface surface(Fake("close-box"));
    TestDlg dlg;
    // No timer is set here, so this kIdCancel cannot come from the tick limit; it is the dialog's
    // own answer to the scenario.
    EXPECT_EQ(Run(surface, dlg), kIdCancel);
  }
}

TEST_F(DesktopSurfaceTest, TheDialogThreadsOwnQueueRunsWhileTheDialogIsOpen) {
  DesktopSurface surface(Fake("quiet"));
  MessageThread thread;
  TestDlg dlg;
  int result = 0;
  Event done;
  // The thread stays suspended until both tasks are queued. That fixes their order: the first
  // blocks in DoModal, and the second can then be reached only from the loop inside it.
  ASSERT_TRUE(thread.CreateSuspended());
  thread.PostTask([&] {
    result = Run(surface, dlg);
    // Set after Run() has returned, so the test reads result after its last write.
    done.Set();
  });
  // Queued behind the dialog: it runs only if the dialog's loop pumps.
  thread.PostTask([&] { dlg.Ui().EndDialog(7); });
  thread.Resume();
  ASSERT_TRUE(done.Wait(20000)) << "the queue was not run while the dialog was open";
  // No handler of TestDlg ends with 7, so the posted task must have closed the dialog.
  EXPECT_EQ(result, 7);
  thread.Post(kQuitMessage);
  EXPECT_TRUE(thread.WaitForEnd(5000));
}

TEST_F(DesktopSurfaceTest, AHelperThatFailsEndsTheDialogWithMinusOneAndSaysWhy) {
  struct Case {
    const char* scenario;
    const char* said;
  } cases[] = {
      {"die-at-show", "ended unexpectedly"},
      {"die-after-show", "ended unexpectedly"},
      {"silent", "did not answer"},
      {"garbage-event", "answered something it should not"},
      {"endless-line", "a line that is too long"},
      {"garbage-hello", "answered something it should not"},
      {"wrong-hello", "speaks another protocol"},
      {"die-in-box", "ended unexpectedly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    // 500 ms is about 25 ticks of 20 ms, well below the 100 at which the dialog would close
    // itself. The name is compared as a std::string because == on two char pointers would compare
    // addresses.
    DesktopSurface surface(Fake(c.scenario, std::string(c.scenario) == "silent" ? 500 : 10000));
    // The boxes use the same failing helper, so the reason cannot be shown in one and is looked
    // for on stderr instead.
    SetMessageBoxHook(surface.BoxHook());
    TestDlg dlg;
    dlg.tick_ms = 20;
    dlg.end_at_tick = 100;  // two seconds of ticks: far longer than any failure may take
    ::testing::internal::CaptureStderr();
    const int r = Run(surface, dlg);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, -1);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_LT(dlg.ticks, dlg.end_at_tick) << "the dialog waited for a helper that had failed";
    // The cases share one path, so each leaves it empty for the next.
    std::remove(transcript_.c_str());
  }
}

TEST_F(DesktopSurfaceTest, ABoxWithoutADialogHasAHelperOfItsOwn) {
  DesktopSurface surface(Fake("quiet"));
  const MessageBoxHook hook = surface.BoxHook();
  // The helper is started, asked and closed within this call, which is why the transcript is
  // already complete on the next line.
  EXPECT_EQ(hook.box(nullptr, u"No bluetooth adapter found", u"Tidewell", kMbOk), kIdOk);
  EXPECT_EQ(Transcript(), (std::vector<std::string>{"hello\t1", "box\t0\tTidewell\tNo bluetooth adapter found", "close"}));

  // A box no helper can show still reaches the user.
  DesktopSurface broken(Fake("garbage-hello"));
  ::testing::internal::CaptureStderr();
  // The text falls back to stderr in the form "[caption] text".
  broken.BoxHook().box(nullptr, u"Select device to add", u"Tidewell", kMbOk);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[Tidewell] Select device to add"), std::string::npos);
}

TEST_F(DesktopSurfaceTest, NoDisplayOrNoHelperIsToldAndTheDialogIsNotShown) {
  {
    DesktopSurface surface({{"/nonexistent/tidewell-dialogs"}, 500});
    TestDlg dlg;
    EXPECT_EQ(Run(surface, dlg), -1);
  }
  // Copied into strings, since a pointer from getenv may not survive the unsetenv below.
  const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  const std::string wayland = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  {
    // This helper could be started, so the lack of a display alone must stop the dialog.
    DesktopSurface surface(Fake("click"));
    TestDlg dlg;
    EXPECT_EQ(Run(surface, dlg), -1);
  }
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0],
            "The dialog \"Test dialog\" cannot be shown: the dialog helper /nonexistent/tidewell-dialogs is missing.");
  EXPECT_EQ(boxes_[1],
            "The dialog \"Test dialog\" cannot be shown: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set).");
  EXPECT_TRUE(Transcript().empty()) << "no helper was started";
}

TEST(DesktopProtocolTest, FieldsSurviveTheTripAndMalformedLinesAreRefused) {
  // Holds the four characters that need an escape (tab, backslash, newline, carriage return), an
  // empty field and a two-byte letter.
  const std::vector<std::string> fields{"text", "1", "a\tb\\c\nd\re", "", "\xc3\xbc"};
  const std::string line = wire::Join(fields);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(wire::Split(line), fields);
  // In turn: an escape cut off at the end, an unknown escape, and two raw line breaks.
  for (const char* bad : {"a\\", "a\\x", "a\nb", "a\rb"}) EXPECT_FALSE(wire::Split(bad)) << bad;
  EXPECT_FALSE(wire::Split(std::string(wire::kMaxLine + 1, 'a')));

  EXPECT_EQ(wire::Number("-12"), -12);
  for (const char* bad : {"", "+", "1x", " 1", "99999999999", "0x10"}) EXPECT_FALSE(wire::Number(bad)) << bad;
  // This value is above 2147483647, so it needs the unsigned parser. The refused 4294967296 is
  // 2^32, one past the largest 32-bit value.
  EXPECT_EQ(wire::Bits("2160591040"), 2160591040u);
  for (const char* bad : {"-1", "4294967296", ""}) EXPECT_FALSE(wire::Bits(bad)) << bad;

  wire::LineReader reader;
  // The seven bytes are one whole line of five and the start "ev" of the next, which is held back
  // until its newline arrives.
  reader.Feed("ok\t1\nev", 7);
  EXPECT_EQ(reader.Next(), "ok\t1");
  EXPECT_FALSE(reader.Next());
  reader.Feed("ent\n", 4);
  EXPECT_EQ(reader.Next(), "event");
  // There is no newline in this data: the reader has to give up on length alone rather than wait
  // for an end that may not come.
  const std::string endless(wire::kMaxLine + 2, 'x');
  reader.Feed(endless.data(), endless.size());
  EXPECT_TRUE(reader.Broken());
}

}  // namespace
}  // namespace tw::ui
