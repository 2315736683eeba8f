// Links that break or fall silent in the middle of every kind of request:
// each call ends with its error result, leaves no partial local file and no
// deleted source, and the next call reconnects and works.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bench/link_emulator.h"
#include "kit/obex/client.h"
#include "kit/obex/server.h"
#include "kit/transport/socket.h"
#include "platform/files.h"
#include "tests/e2e/e2e_harness.h"

namespace tw::e2e {
namespace {

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d.WriteFile("phone/Images/a.jpg", std::string(30000, 'a'));
    d.WriteFile("phone/keep.txt", "keep");
    d.WriteFile("local.bin", std::string(30000, 'l'));
    server = std::make_unique<obex::FolderServer>(FromUtf8(d.Local("phone")));
    ASSERT_TRUE(server->ListenTcp());
    link = std::make_unique<bench::LinkEmulator>(server->Port(), Clean());
    ASSERT_TRUE(link->Start());
    d.AddTcpPhone(link->Port());
    ASSERT_NO_FATAL_FAILURE(d.Start());
  }
  void TearDown() override {
    link->Stop();
    server->Stop();
  }
  static bench::LinkProfile Clean() { return bench::LinkProfile{0, 0, 0, 0}; }
  static bench::LinkProfile Cut(std::uint64_t n) { return bench::LinkProfile{0, 0, n, 0}; }
  // Ends the current link so the next call starts with a fresh one.
  void Reset() { d.Run("disconnect =" + std::string(1, static_cast<char>(kSep)) + "Phone"); }

  Drive d;
  std::unique_ptr<obex::FolderServer> server;
  std::unique_ptr<bench::LinkEmulator> link;
};

struct Op {
  const char* name;
  std::string command;
  std::string failure;    // the line a failed call prints
  std::string success;
};

TEST_F(FaultTest, EveryRequestSurvivesALinkCutAtAnyByte) {
  const std::string local_get = d.Local("got.jpg");
  const Op ops[] = {
      {"listing", "ls /Phone/Images", "find -1 error 12", "end 1 close 0"},
      {"get", "get -m /Phone/Images/a.jpg " + local_get, "result 3", "result 0"},
      {"put", "put -m " + d.Local("local.bin") + " /Phone/up.bin", "result 4", "result 0"},
      {"mkdir", "mkdir /Phone/NewFolder", "bool 0", "bool 1"},
      {"delete", "rm /Phone/keep.txt", "bool 0", "bool 1"},
  };
  int cut_points = 0;
  for (const Op& op : ops) {
    // Cut points from the first bytes of the session to the end of the transfer.
    std::vector<std::uint64_t> points;
    for (std::uint64_t n = 1; n < 400; n += 13) points.push_back(n);
    for (std::uint64_t n = 400; n < 40000; n += 2711) points.push_back(n);
    for (std::uint64_t n : points) {
      link->SetProfile(Cut(n));
      const auto lines = d.Run(op.command);
      ++cut_points;
      const bool failed = std::find(lines.begin(), lines.end(), op.failure) != lines.end();
      const bool done = std::find(lines.begin(), lines.end(), op.success) != lines.end();
      ASSERT_TRUE(failed || done) << op.name << " cut at " << n << ": " << ::testing::PrintToString(lines);
      if (failed) {
        // Nothing lost: the moved file is still on the device, the local
        // source still here, no partial download.
        EXPECT_TRUE(d.Exists("phone/Images/a.jpg")) << op.name << " at " << n;
        EXPECT_TRUE(d.Exists("local.bin")) << op.name << " at " << n;
        EXPECT_FALSE(d.Exists("got.jpg")) << op.name << " at " << n;
      }
      // The next call reconnects over a clean link and works.
      link->SetProfile(Clean());
      if (!done) {
        const auto again = d.Run(op.command);
        ASSERT_THAT(again, ::testing::Contains(op.success)) << op.name << " after a cut at " << n;
        if (std::string(op.name) == "get") {
          EXPECT_EQ(d.ReadFile("got.jpg"), std::string(30000, 'a'));
        } else if (std::string(op.name) == "put") {
          EXPECT_EQ(d.ReadFile("phone/up.bin"), std::string(30000, 'l'));
        }
      }
      // Undo the request's effect for the next cut point.
      if (std::string(op.name) == "get") {
        tw::RemoveFile(FromUtf8(local_get));
        d.WriteFile("phone/Images/a.jpg", std::string(30000, 'a'));
      } else if (std::string(op.name) == "put") {
        d.WriteFile("local.bin", std::string(30000, 'l'));
        tw::RemoveFile(FromUtf8(d.Local("phone/up.bin")));
      } else if (std::string(op.name) == "mkdir") {
        tw::RemoveFolder(FromUtf8(d.Local("phone/NewFolder")));
      } else if (std::string(op.name) == "delete") {
        d.WriteFile("phone/keep.txt", "keep");
      }
      Reset();
    }
  }
  std::printf("cut points run: %d\n", cut_points);
}

// The device answers DISCONNECT and closes its end at once: the answer
// still on the link reaches the client, as it would over a radio link.
TEST_F(FaultTest, ADisconnectsAnswerIsNotLostWhenTheDeviceClosesBehindIt) {
  for (const int rtt : {0, 60}) {
    link->SetProfile(bench::LinkProfile{rtt, 0, 0, 0});
    std::unique_ptr<transport::Stream> stream;
    ASSERT_EQ(transport::TcpConnect("127.0.0.1", link->Port(), 2000, &stream), transport::Connect::kOk);
    obex::Client c(std::move(stream));
    ASSERT_EQ(c.Connect(), 0) << rtt;
    EXPECT_EQ(c.Disconnect(), 0) << rtt;
  }
}

TEST_F(FaultTest, ASilentDeviceEndsThePutWithinTheObexTimeOut) {
  d.Run("ls /Phone");  // the listing passes
  link->SetProfile(bench::LinkProfile{0, 0, 0, 2000});
  Reset();
  // The session opens in the first 2000 bytes; the put's data then goes nowhere.
  const auto lines = d.Run("put -m " + d.Local("local.bin") + " /Phone/up.bin");
  EXPECT_THAT(lines, ::testing::Contains("result 4"));
  EXPECT_TRUE(d.Exists("local.bin"));
  link->SetProfile(Clean());
  EXPECT_THAT(d.Run("put -m " + d.Local("local.bin") + " /Phone/up.bin"), ::testing::Contains("result 0"));
}

TEST_F(FaultTest, ASilentDeviceEndsTheGetWithinTheSilenceTimeOut) {
  d.Run("ls /Phone/Images");
  Reset();
  // The session and the walk pass; the file's answer never comes.
  link->SetProfile(bench::LinkProfile{0, 0, 0, 1200});
  const auto lines = d.Run("get -m /Phone/Images/a.jpg " + d.Local("got.jpg"));
  EXPECT_THAT(lines, ::testing::Contains("result 3"));
  EXPECT_FALSE(d.Exists("got.jpg"));
  EXPECT_TRUE(d.Exists("phone/Images/a.jpg"));
  link->SetProfile(Clean());
  EXPECT_THAT(d.Run("get -m /Phone/Images/a.jpg " + d.Local("got.jpg")), ::testing::Contains("result 0"));
  EXPECT_FALSE(d.Exists("phone/Images/a.jpg"));
}

// The device falls silent in the middle of a download and the user presses
// Cancel: the host keeps hearing of the waiting transfer (same percentage),
// so the Cancel is seen, and the download ends as aborted, leaving nothing.
TEST_F(FaultTest, ACancelWhileTheDeviceIsSilentEndsTheGetAsAborted) {
  d.Run("ls /Phone/Images");
  Reset();
  link->SetProfile(bench::LinkProfile{0, 0, 0, 1200});
  const auto lines = d.Run("abort call 3; get /Phone/Images/a.jpg " + d.Local("got.jpg"));
  // "progress SOURCE -> TARGET PERCENT%[ abort]": what follows the target.
  std::vector<std::string> progress;
  const std::string target = " -> " + d.Local("got.jpg") + " ";
  for (const auto& l : lines)
    if (l.rfind("progress ", 0) == 0 && l.find(target) != std::string::npos)
      progress.push_back(l.substr(l.find(target) + target.size()));
  // The call before the transfer, then the waiting one's, the last answered
  // with the abort; none after it.
  EXPECT_THAT(progress, ::testing::ElementsAre("0%", "0%", "0% abort"));
  EXPECT_THAT(lines, ::testing::Contains("result 5"));
  EXPECT_FALSE(d.Exists("got.jpg"));
  link->SetProfile(Clean());
  d.Run("abort off");
  EXPECT_THAT(d.Run("get /Phone/Images/a.jpg " + d.Local("got.jpg")), ::testing::Contains("result 0"));
  EXPECT_EQ(d.ReadFile("got.jpg"), std::string(30000, 'a'));
}

}  // namespace
}  // namespace tw::e2e
