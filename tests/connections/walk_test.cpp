// Folder walks: what each SetPath costs on the device, what it remembers,
// and how a failed step and a dropped link are handled.
#include "tests/connections/harness.h"

namespace tw::conn_test {
namespace {

class WalkTest : public ConnTest {
 protected:
  void SetUp() override {
    ConnTest::SetUp();
    AddDevice("Phone", 1);
    dir_.Write("Phone/top.txt", "top");
    dir_.Write("Phone/A/B/inner.txt", "inner");
    AddDevice("Odd", 2).services.back().refuses_parent = true;
    dir_.Write("Odd/A/B/inner.txt", "inner");
    Start();
  }
};

TEST_F(WalkTest, RequestsPerWalk) {
  struct Case {
    const char* what;
    const char* before;  // walked first, its requests not counted; null: a fresh connection
    const char* path;
    int result;
    int set_paths;
    int listings;
    const char* remembered;
    const char* entry;  // a name the listing then holds, if any
  };
  const Case cases[] = {
      {"first walk", nullptr, "A/B", 0, 3, 1, "A/B", "inner.txt"},
      {"same folder in other case", "A/B", "a/B", 0, 0, 0, "A/B", "inner.txt"},
      // From where the session is when that is shorter than from the root.
      {"top folder again: the session is there", "", "", 0, 0, 1, "", "top.txt"},
      {"child of the current folder", "A", "A/B", 0, 1, 1, "A/B", "inner.txt"},
      {"parent of the current folder", "A/B", "A", 0, 1, 1, "A", "B"},
      {"top folder from two levels down: from the root", "A/B", "", 0, 1, 1, "", "top.txt"},
      {"top folder from one level down: from the root", "A", "", 0, 1, 1, "", "A"},
      {"lone separator", "A", "/", 0, 1, 1, "/", "top.txt"},
      {"doubled and trailing separators", "A", "A//B/", 0, 1, 1, "A//B/", "inner.txt"},
      {"the same folder written otherwise", "A//B/", "A/B", 0, 0, 1, "A/B", "inner.txt"},
      {"leading separator", "A/B", "/A", 0, 1, 1, "/A", "B"},
      // The relative step fails, then the walk from the root does too.
      {"missing folder", "A", "A/Missing/B", obex::kNotFound, 4, 0, "", nullptr},
      {"after a missing folder: from the root", "A/Missing", "A", 0, 2, 1, "A", "B"},
  };
  int n = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CBTConnection& c = Connection(1, "Phone" + std::to_string(n++));
    if (k.before) c.SetPath(P(k.before));
    ForgetRequests("Phone");
    EXPECT_EQ(c.SetPath(P(k.path)), k.result);
    EXPECT_EQ(SetPaths("Phone"), k.set_paths);
    EXPECT_EQ(Listings("Phone"), k.listings);
    EXPECT_EQ(c.GetCurrentPath(), P(k.remembered));
    if (k.entry) {
      EXPECT_GE(c.FindEntry(FromUtf8(k.entry)), 0);
    }
    EXPECT_EQ(c.Disconnect(), 1);
  }
}

// A device that refuses "parent" still gets where it is asked to, walked
// from the root after the failed step.
TEST_F(WalkTest, AFailedRelativeStepFallsBackToTheWalkFromTheRoot) {
  CBTConnection& c = Connection(2, "Odd");
  ASSERT_EQ(c.SetPath(P("A/B")), 0);
  ForgetRequests("Odd");
  EXPECT_EQ(c.SetPath(P("A")), 0);
  EXPECT_EQ(Count("Odd", "SETPATH .. -> C4"), 1);
  EXPECT_EQ(SetPaths("Odd"), 3);  // the refused step, then the root and A
  EXPECT_EQ(Listings("Odd"), 1);
  EXPECT_EQ(c.GetCurrentPath(), P("A"));
  EXPECT_GE(c.FindEntry(u"B"), 0);
  // Down from there needs no parent: relative again.
  ForgetRequests("Odd");
  EXPECT_EQ(c.SetPath(P("A/B")), 0);
  EXPECT_EQ(SetPaths("Odd"), 1);
  EXPECT_GE(c.FindEntry(u"inner.txt"), 0);
}

// A failed step must not leave the previous folder's listing standing in
// for the folder asked for.
TEST_F(WalkTest, MissingFolderListsNothing) {
  CBTConnection& c = Connection(1, "Phone");
  ASSERT_EQ(c.SetPath(P("A/B")), 0);
  ASSERT_GE(c.FindEntry(u"inner.txt"), 0);
  ForgetRequests("Phone");
  EXPECT_EQ(c.SetPath(P("Missing")), obex::kNotFound);
  EXPECT_EQ(Listings("Phone"), 0);
  EXPECT_EQ(c.GetCurrentPath(), u"");
  // Asked again, the folder that was current before is walked to afresh.
  ForgetRequests("Phone");
  EXPECT_EQ(c.SetPath(P("A/B")), 0);
  EXPECT_EQ(SetPaths("Phone"), 3);
  EXPECT_EQ(Listings("Phone"), 1);
}

TEST_F(WalkTest, FindEntryIgnoresCaseOfAToZOnly) {
  dir_.Write("Phone/C/Ärger.txt", "x");
  CBTConnection& c = Connection(1, "Phone");
  EXPECT_EQ(c.FindEntry(u"anything"), -1);  // nothing listed yet
  ASSERT_EQ(c.SetPath(P("C")), 0);
  EXPECT_EQ(c.FindEntry(u"ärger.TXT"), -1);
  EXPECT_EQ(c.FindEntry(u"Ärger.TXT"), 0);
}

// After the link drops, the next walk connects again and starts at the root.
TEST_F(WalkTest, ReconnectsAndWalksFromTheRootAfterTheLinkDrops) {
  CBTConnection& c = Connection(1, "Phone");
  ASSERT_EQ(c.SetPath(P("A/B")), 0);
  control_->CutAll();
  ASSERT_TRUE(WaitForLog({2, Line("Lost Connection to", "Phone")}));
  EXPECT_EQ(c.GetCurrentPath(), u"");
  EXPECT_FALSE(c.IsConnected());

  ForgetRequests("Phone");
  ForgetHostLog();
  EXPECT_EQ(c.SetPath(P("A/B")), 0);
  EXPECT_EQ(Count("Phone", "CONNECT"), 1);
  EXPECT_EQ(SetPaths("Phone"), 3);
  EXPECT_EQ(Listings("Phone"), 1);
  EXPECT_EQ(HostLog(), (std::vector<LogLine>{{1, Line("CONNECT", "Phone")}}));
  EXPECT_GE(c.FindEntry(u"inner.txt"), 0);
}

// A link that ends in the middle of a request ends it with 47, and the
// notifications that follow do not overwrite that code.
TEST_F(WalkTest, LinkLostDuringATransferEndsItWith47) {
  dir_.WriteSparse("Phone/A/big.bin", 50'000'000);
  dir_.Write("Phone/A/small.txt", "small");
  CBTConnection& c = Connection(1, "Phone");
  struct Case {
    const char* what;
    std::function<void()> end_link;
  };
  const Case cases[] = {
      {"the device goes away", [this] { control_->CutAll(); }},
      // The session cannot be closed while the get runs: the link is
      // dropped instead of the disconnect waiting behind the transfer.
      {"a disconnect while the get runs",
       [this, &c] {
         layer_->Post(WM_BT_DISCONNECT, reinterpret_cast<tw::MsgParam>(static_cast<IBTRequestTarget*>(&c)), 0);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ForgetHostLog();
    ASSERT_EQ(c.SetPath(P("A")), 0);
    std::atomic<bool> once{false};
    g_HostLink.progress = [&](const String&, const String&, int) {
      if (!once.exchange(true)) k.end_link();
      return 0;
    };
    EXPECT_EQ(c.GetFile(P("A/big.bin"), Text(dir_ / "big.bin")), obex::kLinkLost);
    EXPECT_FALSE(dir_.Exists("big.bin"));
    ASSERT_TRUE(WaitForLog({2, Line("Lost Connection to", "Phone")}));
    EXPECT_EQ(c.GetCurrentPath(), u"");
    EXPECT_FALSE(c.IsConnected());
    g_HostLink.progress = nullptr;
    EXPECT_EQ(c.SetPath(P("A")), 0);
    EXPECT_EQ(c.GetFile(P("A/small.txt"), Text(dir_ / "small.txt")), 0);
    EXPECT_EQ(dir_.Read("small.txt"), "small");
  }
}

// A link that drops between two requests of one host call (after the walk,
// before the get): the get must fail, not report the walk's success.
TEST_F(WalkTest, RequestAfterAnIdleLossFails) {
  CBTConnection& c = Connection(1, "Phone");
  ASSERT_EQ(c.SetPath(P("A/B")), 0);
  control_->CutAll();
  ASSERT_TRUE(WaitForLog({2, Line("Lost Connection to", "Phone")}));
  const String local = Text(dir_ / "inner.txt");
  EXPECT_EQ(c.GetFile(P("A/B/inner.txt"), local), obex::kNotConnected);
  EXPECT_FALSE(dir_.Exists("inner.txt"));
  EXPECT_NE(c.Delete(u"inner.txt"), 0);
  EXPECT_NE(c.MakeDir(u"New"), 0);
  EXPECT_TRUE(dir_.Exists("Phone/A/B/inner.txt"));
}

// The link drops and the host calls again at once, before the notifications
// of the loss have been handled: the walk reconnects and succeeds.
TEST_F(WalkTest, WalkRightAfterALoss) {
  CBTConnection& c = Connection(1, "Phone");
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(c.SetPath(P(i % 2 ? "A" : "A/B")), 0);
    control_->CutAll();
    while (c.IsConnected()) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(c.SetPath(P(i % 2 ? "A/B" : "A")), 0);
    ASSERT_TRUE(c.IsConnected());
    ASSERT_GE(c.FindEntry(i % 2 ? u"inner.txt" : u"B"), 0);
  }
}

}  // namespace
}  // namespace tw::conn_test
