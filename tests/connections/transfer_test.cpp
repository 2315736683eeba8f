// Transfers and changes: progress, stopping, the local-file rules, the
// arguments refused before anything is sent, and folder creation.
#include <cstdint>

#include "tests/connections/harness.h"

namespace tw::conn_test {
namespace {

using obex::test::Hex;
using obex::test::ScriptedPeer;

TEST(ProgressPercentTest, StaysInRangeForAnySize) {
  struct Case {
    std::uint64_t position, length;
    int percent;
  };
  const std::uint64_t big = 43'000'000;  // position * 100 passes 2^32
  const Case cases[] = {
      {0, 1, 0},
      {1, 2, 50},
      {7, 7, 100},
      {0, 0, 100},
      {9, 3, 100},
      {big / 2, big, 50},
      {big - 1, big, 99},
      {0xFFFFFFFFull, 0xFFFFFFFFull, 100},
      {0xFFFFFFFEull, 0xFFFFFFFFull, 99},
      {1ull << 40, 1ull << 41, 50},
      {(1ull << 56) - 1, 1ull << 56, 99},
      {(1ull << 62), (1ull << 63), 50},
      {UINT64_MAX - 1, UINT64_MAX, 99},
      {UINT64_MAX / 2, UINT64_MAX, 49},
      {UINT64_MAX / 100 + 1, UINT64_MAX, 1},
      {UINT64_MAX / 100 * 37 + 1000, UINT64_MAX, 37},
  };
  for (const Case& k : cases)
    EXPECT_EQ(ProgressPercent(k.position, k.length), k.percent) << k.position << " of " << k.length;
}

// Without a Length (objects of 4 GiB and more have none) the listed size
// is the measure, and only the end shows 100.
TEST(ProgressPercentTest, WithoutALengthTheListedSizeCounts) {
  const std::uint64_t listed = 5ull << 30;
  struct Case {
    std::uint64_t position, length, expected;
    int percent;
  } cases[] = {
      {listed / 2, 0, listed, 50},
      {listed - 1, 0, listed, 99},
      {listed, 0, listed, 99},
      {listed * 3, 0, listed, 99},  // bigger than listed
      {1ull << 31, 0, 0, 0},        // no size known at all
      {5, 10, listed, 50},          // an announced Length wins
      {10, 10, listed, 100},
  };
  for (const auto& k : cases)
    EXPECT_EQ(TransferPercent(k.position, k.length, k.expected), k.percent)
        << k.position << " of " << k.length << ", listed " << k.expected;
}

class TransferTest : public ConnTest {
 protected:
  void SetUp() override {
    ConnTest::SetUp();
    AddDevice("Phone", 1);
    dir_.Write("Phone/Docs/note.txt", "note");
    dir_.Write("Phone/Docs/mid.bin", std::string(300 * 1024, 'm'));
    fs::create_directories(dir_ / "local");
    Start();
    ASSERT_EQ(c().SetPath(P("Docs")), 0);
    ForgetRequests("Phone");
  }
  CBTConnection& c() {
    if (connections_.empty()) Connection(1, "Phone");
    return *connections_.front();
  }
  String Local(const std::string& name) { return Text(dir_ / ("local/" + name)); }
  std::vector<std::string> LocalFiles() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / "local")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static bool Rises(const std::vector<int>& p) {
    for (std::size_t i = 1; i < p.size(); ++i)
      if (p[i] < p[i - 1] || p[i] > 100 || p[i] < 0) return false;
    return true;
  }
};

// The object's size times 100 does not fit in 32 bits: the percentage still
// rises steadily to 100.
TEST_F(TransferTest, ProgressOfALargeFileRisesTo100) {
  const std::uint64_t size = 43'000'000;
  dir_.WriteSparse("Phone/Docs/large.bin", size);
  ASSERT_EQ(c().GetFile(P("Docs/large.bin"), Local("large.bin")), 0);
  EXPECT_EQ(fs::file_size(dir_ / "local/large.bin"), size);
  const auto p = Progress();
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(Rises(p));
  EXPECT_EQ(p.back(), 100);
  EXPECT_GT(std::count_if(p.begin(), p.end(), [](int v) { return v > 0 && v < 100; }), 0);
}

TEST_F(TransferTest, PutAndGetCarryTheWholeFile) {
  const std::string data(300 * 1024, 'u');
  dir_.Write("local/up.bin", data);
  ASSERT_EQ(c().PutFile(Local("up.bin"), P("Docs/up.bin")), 0);
  EXPECT_EQ(dir_.Read("Phone/Docs/up.bin"), data);
  auto p = Progress();
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(Rises(p));

  ASSERT_EQ(c().GetFile(P("Docs/mid.bin"), Local("mid.bin")), 0);
  EXPECT_EQ(dir_.Read("local/mid.bin"), std::string(300 * 1024, 'm'));
  // An existing local file is replaced.
  ASSERT_EQ(c().GetFile(P("Docs/note.txt"), Local("mid.bin")), 0);
  EXPECT_EQ(dir_.Read("local/mid.bin"), "note");
}

// Stopping from the progress callback: 32, and the local side as before.
TEST_F(TransferTest, StopFromTheProgressCallback) {
  dir_.WriteSparse("Phone/Docs/large.bin", 43'000'000);
  dir_.WriteSparse("local/large-up.bin", 43'000'000);
  stop_at_progress_ = 0;

  EXPECT_EQ(c().GetFile(P("Docs/large.bin"), Local("large.bin")), obex::kCancelled);
  EXPECT_EQ(LocalFiles(), (std::vector<std::string>{"large-up.bin"}));

  dir_.Write("local/kept.bin", "keep me");
  EXPECT_EQ(c().GetFile(P("Docs/large.bin"), Local("kept.bin")), obex::kCancelled);
  EXPECT_EQ(dir_.Read("local/kept.bin"), "keep me");
  EXPECT_EQ(LocalFiles(), (std::vector<std::string>{"kept.bin", "large-up.bin"}));

  EXPECT_EQ(c().PutFile(Local("large-up.bin"), P("Docs/large-up.bin")), obex::kCancelled);
  EXPECT_FALSE(dir_.Exists("Phone/Docs/large-up.bin"));
  EXPECT_EQ(Count("Phone", "ABORT"), 3);

  // The session is still usable afterwards.
  stop_at_progress_ = -1;
  EXPECT_EQ(c().GetFile(P("Docs/note.txt"), Local("note.txt")), 0);
  EXPECT_EQ(dir_.Read("local/note.txt"), "note");
}

// A get that cannot store its file fails, and the device keeps its file.
TEST_F(TransferTest, GetWhoseLocalFileCannotBeWritten) {
  fs::create_directories(dir_ / "local/a-folder");
  const String targets[] = {Local("no-such-folder/note.txt"), Local("a-folder")};
  for (const String& target : targets) {
    SCOPED_TRACE(ToUtf8(target));
    EXPECT_NE(c().GetFile(P("Docs/note.txt"), target), 0);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "local/a-folder"));
  EXPECT_TRUE(dir_.Exists("Phone/Docs/note.txt"));
  EXPECT_EQ(Count("Phone", "DELETE"), 0);
  EXPECT_EQ(c().GetFile(P("Docs/note.txt"), Local("note.txt")), 0);
}

// Refused before anything reaches the device.
TEST_F(TransferTest, ArgumentsRefusedWithoutTraffic) {
  dir_.Write("local/empty.txt", "");
  dir_.Write("local/some.txt", "some");
  struct Case {
    const char* what;
    std::function<int(CBTConnection&)> run;
    int result;  // -1: any non-zero code
  };
  const Case cases[] = {
      {"get, remote path without separator",
       [&](CBTConnection& k) { return k.GetFile(u"note.txt", Local("x.txt")); }, 5},
      {"put, remote path without separator",
       [&](CBTConnection& k) { return k.PutFile(Local("some.txt"), u"some.txt"); }, 5},
      {"put of an empty file", [&](CBTConnection& k) { return k.PutFile(Local("empty.txt"), P("Docs/empty.txt")); },
       5},
      {"put of a missing file",
       [&](CBTConnection& k) { return k.PutFile(Local("missing.txt"), P("Docs/missing.txt")); }, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const int r = k.run(c());
    if (k.result < 0) {
      EXPECT_NE(r, 0);
    } else {
      EXPECT_EQ(r, k.result);
    }
  }
  EXPECT_EQ(Requests("Phone"), std::vector<std::string>{});
  EXPECT_FALSE(dir_.Exists("local/x.txt"));
  EXPECT_TRUE(c().IsConnected());
}

TEST_F(TransferTest, MakeDirForgetsTheRememberedFolder) {
  ASSERT_EQ(c().MakeDir(u"New"), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "Phone/Docs/New"));
  EXPECT_EQ(c().GetCurrentPath(), u"");
  ForgetRequests("Phone");
  ASSERT_EQ(c().SetPath(P("Docs")), 0);
  EXPECT_EQ(Requests("Phone"), (std::vector<std::string>{"SETPATH .. -> A0", "GET x-obex/folder-listing -> A0"}));
  EXPECT_GE(c().FindEntry(u"New"), 0);

  // A failed one leaves the remembered folder alone.
  dir_.Write("Phone/Docs/file", "x");
  ASSERT_EQ(c().SetPath(P("Docs/New")), 0);
  ASSERT_EQ(c().SetPath(P("Docs")), 0);
  EXPECT_NE(c().MakeDir(u"file"), 0);
  EXPECT_EQ(c().GetCurrentPath(), P("Docs"));
}

TEST_F(TransferTest, DeleteAndMove) {
  EXPECT_EQ(c().Delete(u"note.txt"), 0);
  EXPECT_FALSE(dir_.Exists("Phone/Docs/note.txt"));
  EXPECT_EQ(c().Delete(u"note.txt"), obex::kNotFound);
  EXPECT_EQ(c().Move(u"mid.bin", u"moved.bin"), 0);
  EXPECT_TRUE(dir_.Exists("Phone/Docs/moved.bin"));
}

// A device that sends no Length (as for files of 4 GiB and more): the size
// the listing gave stands in, and the percentage stays below 100 until the
// end, also when the file turns out bigger than listed.
TEST_F(ConnTest, GetWithoutAnnouncedLengthUsesTheListedSize) {
  AddDevice("Plain", 1);
  ScriptedPeer peer;
  const auto piece = [](const char* bytes) { return obex::test::Send(Hex(std::string("90 00 09 48 00 06 ") + bytes)); };
  const auto last = [](const char* bytes) { return obex::test::Send(Hex(std::string("A0 00 09 49 00 06 ") + bytes)); };
  const std::string listing = "<file name=\"abc.txt\" size=\"12\"/><file name=\"big.txt\" size=\"4\"/>";
  obex::Packet answer{0xA0, {}, {obex::Header::Bytes(obex::hi::kEndOfBody, listing)}};
  control_->scripted[Addr(1)] = [&] {
    return peer.Start({obex::test::Send(Hex("A0 00 07 10 00 20 00")),  // session opened
                       obex::test::Send(Hex("A0 00 03")), obex::test::Send(Hex("A0 00 03")),  // to the root, to x
                       obex::test::Send(obex::Encode(answer)),
                       piece("61 62 63"), piece("64 65 66"), last("67 68 69"),  // abc.txt: 9 of 12 bytes
                       piece("61 62 63"), piece("64 65 66"), last("67 68 69"),  // big.txt: 9 of 4 bytes
                       obex::test::Send(Hex("A0 00 03"))});  // session closed
  };
  Start();
  CBTConnection& c = Connection(1, "Plain");
  ASSERT_EQ(c.SetPath(u"x"), 0);
  ASSERT_EQ(c.GetFile(P("x/abc.txt"), Text(dir_ / "abc.txt")), 0);
  EXPECT_EQ(dir_.Read("abc.txt"), "abcdefghi");
  auto p = Progress();
  ASSERT_FALSE(p.empty());
  for (int v : p) EXPECT_TRUE(v >= 25 && v <= 75) << v;

  {
    std::lock_guard<std::mutex> g(mu_);
    progress_.clear();
  }
  ASSERT_EQ(c.GetFile(P("x/big.txt"), Text(dir_ / "big.txt")), 0);
  p = Progress();
  ASSERT_FALSE(p.empty());
  for (int v : p) EXPECT_TRUE(v == 75 || v == 99) << v;  // 3 of 4 bytes, then more than listed
  EXPECT_EQ(c.Disconnect(), 1);
}

// A listing that goes on and on is shown to the host once it is slow, and
// the host's stop ends it (the host's thread is not held for good).
TEST_F(ConnTest, SlowListingIsShownAndCanBeStopped) {
  AddDevice("Slow", 1);
  ScriptedPeer peer;
  obex::Packet more{obex::rsp::kContinue, {}, {obex::Header::Bytes(obex::hi::kBody, std::string(2000, ' '))}};
  control_->scripted[Addr(1)] = [&] {
    return peer.Start({obex::test::Send(Hex("A0 00 07 10 00 20 00")), obex::test::Send(Hex("A0 00 03")),
                       obex::test::Send(Hex("A0 00 03"))},
                      [more](std::size_t) {
                        auto r = obex::test::Send(obex::Encode(more));
                        r.delay_ms = 50;
                        return r;
                      });
  };
  std::vector<std::pair<String, String>> shown;
  g_HostLink.progress = [&](const String& source, const String& target, int percent) {
    shown.emplace_back(source, target);
    EXPECT_EQ(percent, 0);
    return 1;
  };
  Start();
  CBTConnection& c = Connection(1, "Slow");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.SetPath(u"x"), obex::kCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), (std::pair<String, String>{P("/Slow/x"), u""}));
  EXPECT_EQ(c.GetCurrentPath(), u"");
}

}  // namespace
}  // namespace tw::conn_test
