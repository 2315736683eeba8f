// Interop with OBEX programs nobody here wrote: Debian's obexftp client
// against our server, and our client against obexftpd. Linux only.
//
// obexftpd listens on every interface, so its tests run only inside a
// private network namespace (run-in-netns.sh sets TW_NETNS=1); there the
// only interface is loopback.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kit/obex/client.h"
#include "kit/obex/server.h"
#include "kit/transport/socket.h"
#include "peer.h"

namespace tw::obex {
namespace {

using namespace test;

// Runs a command (bounded by `timeout`) in `cwd`; returns its exit status
// and fills `out` with its output.
int RunIn(const std::string& cwd, const std::string& cmd, std::string* out) {
  const std::string full = "cd '" + cwd + "' && timeout 20 " + cmd + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  out->clear();
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class ObexftpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ListenTcp(0, "127.0.0.1"));
    base_ = "obexftp -n 127.0.0.1:" + std::to_string(server_.Port()) + " ";
  }
  // True when obexftp did all it was asked. obexftp 0.24 exits with 255
  // after a run in which everything succeeded, and with the OBEX response
  // code of the first failure otherwise (68 = 0x44 Not Found).
  bool Obexftp(const std::string& args, std::string* out) {
    return RunIn(local_.path().string(), base_ + args, out) == 255 && out->find("failed") == std::string::npos;
  }

  ScratchDir served_, local_;
  FolderServer server_{served_.Str()};
  std::string base_;
};

TEST_F(ObexftpClient, ListsTheServedFolder) {
  served_.Write("a.txt", "hello");
  served_.Write("Pictures/p.jpg", "jpg");
  std::string out;
  ASSERT_TRUE(Obexftp("-l", &out)) << out;
  EXPECT_NE(out.find("<file name=\"a.txt\" size=\"5\""), std::string::npos) << out;
  EXPECT_NE(out.find("<folder name=\"Pictures\""), std::string::npos) << out;
  ASSERT_TRUE(Obexftp("-c Pictures -l", &out)) << out;
  EXPECT_NE(out.find("<file name=\"p.jpg\""), std::string::npos) << out;
  EXPECT_NE(out.find("<parent-folder/>"), std::string::npos) << out;
}

TEST_F(ObexftpClient, GetsPutsAndDeletes) {
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  served_.Write("big.bin", big);
  std::string out;
  ASSERT_TRUE(Obexftp("-g big.bin", &out)) << out;
  EXPECT_TRUE(local_.Read("big.bin") == big);

  local_.Write("up.bin", big.substr(1000));
  ASSERT_TRUE(Obexftp("-p up.bin", &out)) << out;
  EXPECT_TRUE(served_.Read("up.bin") == big.substr(1000));

  ASSERT_TRUE(Obexftp("-k up.bin", &out)) << out;
  EXPECT_FALSE(served_.Exists("up.bin"));

  ASSERT_TRUE(Obexftp("-C NewFolder", &out)) << out;
  EXPECT_TRUE(std::filesystem::is_directory(served_.path() / "NewFolder"));

  std::string missing;
  EXPECT_FALSE(Obexftp("-g missing.bin", &missing)) << missing;
  EXPECT_FALSE(local_.Exists("missing.bin"));
}

// One obexftpd per test: it serves its working directory, takes one client
// and may spin after that client has left, so it is killed by its PID.
class Obexftpd : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kPort = 650;

  void SetUp() override {
    if (!std::getenv("TW_NETNS")) GTEST_SKIP() << "obexftpd listens on every interface: run in a private network namespace";
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (chdir(served_.path().c_str()) != 0) _exit(127);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      execlp("obexftpd", "obexftpd", "-n", std::to_string(kPort).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait for it to listen.
    std::unique_ptr<transport::Stream> link;
    for (int i = 0; i < 100 && !link; ++i) {
      if (transport::TcpConnect("127.0.0.1", kPort, 500, &link) != transport::Connect::kOk) {
        link.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    ASSERT_NE(link, nullptr) << "obexftpd did not start";
    ClientOptions o;
    o.silence_timeout_ms = 5000;
    o.obex_timeout_ms = 5000;
    client_ = std::make_unique<Client>(std::move(link), o);
    ASSERT_EQ(client_->Connect(), 0);
  }

  void TearDown() override {
    client_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::vector<String> Names() {
    std::vector<ListingEntry> entries;
    EXPECT_EQ(client_->ListFolder(&entries), 0);
    std::vector<String> out;
    for (const auto& e : entries) out.push_back((e.folder ? u"d:" : u"f:") + e.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  ScratchDir served_, local_;
  pid_t pid_ = -1;
  std::unique_ptr<Client> client_;
};

TEST_F(Obexftpd, ListsAndGets) {
  // The files are made before the first request; obexftpd reads the folder per request.
  served_.Write("a.txt", "hello");
  std::string big(100000, 'g');
  served_.Write("big.bin", big);
  std::filesystem::create_directory(served_.path() / "Sub");
  EXPECT_EQ(Names(), (std::vector<String>{u"d:Sub", u"f:a.txt", u"f:big.bin"}));
  std::vector<ListingEntry> entries;
  ASSERT_EQ(client_->ListFolder(&entries), 0);
  for (const auto& e : entries)
    if (e.name == u"a.txt") {
      EXPECT_EQ(e.size, 5u);
    }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  ASSERT_EQ(client_->GetFile(u"big.bin", local_.Str("big.bin"),
                             [&](std::uint64_t p, std::uint64_t t) { progress.emplace_back(p, t); }),
            0);
  EXPECT_TRUE(local_.Read("big.bin") == big);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t(100000), std::uint64_t(100000)));
  EXPECT_EQ(client_->GetFile(u"missing", local_.Str("missing")), kNotFound);
  EXPECT_FALSE(local_.Exists("missing"));
}

TEST_F(Obexftpd, Deletes) {
  served_.Write("gone.txt", "bye");
  ASSERT_EQ(client_->Delete(u"gone.txt"), 0);
  EXPECT_FALSE(served_.Exists("gone.txt"));
  EXPECT_EQ(client_->Disconnect(), 0);
}

// obexftpd 0.24 is broken here: it answers every PUT with success, takes
// the request for "a PUT without a body" and deletes the file instead of
// writing it. Its own obexftp client ("obexftp -p") fails the same way.
// The test passes should a fixed obexftpd store the file, and otherwise
// checks what can be checked: the request is accepted and answered.
TEST_F(Obexftpd, Puts) {
  const std::string data(50000, 'u');
  local_.Write("up.bin", data);
  ASSERT_EQ(client_->PutFile(u"up.bin", local_.Str("up.bin")), 0);
  if (!served_.Exists("up.bin")) GTEST_SKIP() << "obexftpd answered the PUT but stored nothing (obexftpd fault)";
  EXPECT_TRUE(served_.Read("up.bin") == data);
}

// obexftpd 0.24 answers every SETPATH with 0xD1 Not Implemented (its own
// client's "-c" and "-C" fail the same way), so walking and making folders
// cannot be tried against it; the codes must still come through as such.
TEST_F(Obexftpd, WalksAndMakesFolders) {
  served_.Write("Sub/inner.txt", "in");
  const int root = client_->SetPathRoot();
  if (root == kDeviceNotImplemented) {
    EXPECT_EQ(client_->SetPathDown(u"Sub"), kDeviceNotImplemented);
    EXPECT_EQ(client_->SetPathCreate(u"Made"), kDeviceNotImplemented);
    EXPECT_TRUE(client_->SessionOpen());
    GTEST_SKIP() << "obexftpd does not implement SETPATH (obexftpd fault)";
  }
  ASSERT_EQ(root, 0);
  ASSERT_EQ(client_->SetPathDown(u"Sub"), 0);
  EXPECT_EQ(Names(), std::vector<String>{u"f:inner.txt"});
  ASSERT_EQ(client_->SetPathCreate(u"Made"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(served_.path() / "Sub" / "Made"));
}

}  // namespace
}  // namespace tw::obex
