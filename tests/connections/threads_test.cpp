// Several host threads on two devices at once, and the bounded disconnects
// of unloading.
#include <future>

#include "connections/bt_connections.h"
#include "tests/connections/harness.h"

namespace tw::conn_test {
namespace {

class ThreadsTest : public ConnTest {
 protected:
  void SetUp() override {
    ConnTest::SetUp();
    for (int d = 0; d < 2; ++d) {
      const std::string name = "Phone" + std::to_string(d);
      AddDevice(name, d);
      for (int f = 0; f < 2; ++f)
        dir_.Write(name + "/Dir" + std::to_string(f) + "/file.txt", Content(d, f));
    }
    Start();
    registry_.m_strPath = Text(dir_ / "Tidewell.ini");
    for (int d = 0; d < 2; ++d)
      registry_.Add(wcl::FormatAddress(Addr(d)),
                    std::make_unique<CBTConnection>(wcl::FormatAddress(Addr(d)), FromUtf8("Phone" + std::to_string(d))));
  }
  void TearDown() override {
    registry_.DisconnectAllWithin(5000);
    ConnTest::TearDown();
    registry_.Clear();
  }
  static std::string Content(int device, int folder) {
    return "device " + std::to_string(device) + " folder " + std::to_string(folder) + std::string(20000, 'x');
  }

  CBTConnections registry_;
};

// Each thread walks and fetches on both devices in turn, as host worker
// threads do, holding the device for the whole host call.
TEST_F(ThreadsTest, HostThreadsShareTwoDevices) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 12;
  std::atomic<int> failures{0};
  std::atomic<bool> churn_on{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const int d = (t + round) % 2;
        const int f = (t / 2 + round) % 2;
        CBTConnection* c = registry_.FindByName(FromUtf8("Phone" + std::to_string(d)));
        if (!c) {
          ++failures;
          continue;
        }
        const std::string local = std::to_string(t) + "-local.txt";
        auto hold = c->LockForRequest();
        const int walked = c->SetPath(P("Dir" + std::to_string(f)));
        const int got = walked ? walked : c->GetFile(P("Dir" + std::to_string(f) + "/file.txt"), Text(dir_ / local));
        const bool listed = c->FindEntry(u"file.txt") == 0;
        hold.unlock();
        if (walked || got || !listed || dir_.Read(local) != Content(d, f)) {
          ++failures;
          ADD_FAILURE() << "thread " << t << " round " << round << ": walk " << walked << ", get " << got;
        }
      }
    });
  }
  // Meanwhile the registry changes under the lookups.
  std::thread churn([&] {
    for (int i = 0; churn_on; ++i) {
      const String address = wcl::FormatAddress(0x00FFEE000000ull + static_cast<wcl::BtAddress>(i % 5));
      registry_.Add(address, std::make_unique<CBTConnection>(address, u"extra"));
      registry_.Save();
      for (auto* c : registry_.Snapshot()) static_cast<void>(c->m_strName.size());
      registry_.Remove(address);
      std::this_thread::sleep_for(1ms);
    }
  });
  for (auto& t : threads) t.join();
  churn_on = false;
  churn.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(registry_.GetCount(), 2u);
}

// Two threads that bring up one device at once: one link, one log line, and
// neither waits for ever.
TEST_F(ThreadsTest, TwoThreadsConnectOneDevice) {
  CBTConnection* c = registry_.FindByName(u"Phone0");
  ASSERT_NE(c, nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> results{0};
  for (int t = 0; t < 2; ++t) threads.emplace_back([&] { results += c->Connect() == 0 ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(results, 2);
  EXPECT_EQ(control_->links_opened, 1);
  EXPECT_EQ(HostLog(), (std::vector<LogLine>{{1, Line("CONNECT", "Phone0")}}));
}

// Unloading after the service thread has gone: the disconnects come back
// within their bound instead of waiting for an answer that never comes.
TEST_F(ThreadsTest, DisconnectAllWithinWhenTheServiceThreadIsGone) {
  for (auto* c : registry_.Snapshot()) ASSERT_EQ(c->Connect(), 0);
  ASSERT_TRUE(layer_->Quit(5000));
  auto done = std::async(std::launch::async, [&] { registry_.DisconnectAllWithin(500); });
  EXPECT_EQ(done.wait_for(20s), std::future_status::ready);
}

// The same while the service thread still runs but does not answer.
TEST_F(ThreadsTest, DisconnectAllWithinWhenTheServiceThreadIsBusy) {
  for (auto* c : registry_.Snapshot()) ASSERT_EQ(c->Connect(), 0);
  tw::Event release(tw::Event::Kind::kManual);
  layer_->PostTask([&release] { release.Wait(30000); });
  auto done = std::async(std::launch::async, [&] { registry_.DisconnectAllWithin(300); });
  EXPECT_EQ(done.wait_for(20s), std::future_status::ready);
  release.Set();
  // Once free, the thread carries out the disconnects it was given.
  for (auto* c : registry_.Snapshot()) {
    for (int i = 0; i < 500 && c->IsConnected(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(c->IsConnected());
  }
}

// At exit the host may be torn down already: the disconnects run, and
// nothing reaches the host's log.
TEST_F(ThreadsTest, ADetachedHostHearsNothingOfTheDisconnectsAtExit) {
  for (auto* c : registry_.Snapshot()) ASSERT_EQ(c->Connect(), 0);
  ForgetHostLog();
  DetachHost();
  registry_.DisconnectAllWithin(5000);
  AttachHost();
  for (auto* c : registry_.Snapshot()) EXPECT_FALSE(c->IsConnected());
  std::this_thread::sleep_for(100ms);  // a late notice would land here
  EXPECT_TRUE(HostLog().empty());
}

TEST_F(ThreadsTest, DisconnectAllClosesEveryLink) {
  for (auto* c : registry_.Snapshot()) ASSERT_EQ(c->Connect(), 0);
  registry_.DisconnectAll();
  for (auto* c : registry_.Snapshot()) EXPECT_FALSE(c->IsConnected());
  EXPECT_TRUE(WaitForLog({2, Line("DISCONNECT", "Phone0")}));
  EXPECT_TRUE(WaitForLog({2, Line("DISCONNECT", "Phone1")}));
}

}  // namespace
}  // namespace tw::conn_test
