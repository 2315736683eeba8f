// The connection tests' world: a service thread of our own, emulated devices
// whose folders and request logs live in a scratch folder, a stack wrapper
// that can cut links, hide services and put scripted peers behind devices,
// the host's callbacks recorded, and a watchdog so no test waits for ever.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "service/bt_layer.h"
#include "connections/bt_connection.h"
#include "connections/host_link.h"
#include "kit/bluetooth.h"
#include "kit/stacks/emulated/emulated_stack.h"
#include "platform/text.h"
#include "tests/support/forwarding_stack.h"
#include "tests/support/scratch.h"
#include "tests/obex/peer.h"

namespace tw::conn_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline String Text(const fs::path& p) {
  const std::u8string u8 = p.u8string();
  return FromUtf8(std::string(u8.begin(), u8.end()));
}

// A path written with '/' in the build's separator.
inline String P(std::string_view slashed) {
  String s = FromUtf8(slashed);
  for (char16_t& c : s)
    if (c == u'/') c = kSep;
  return s;
}

// Ends the process when a test runs past its bound: a hang becomes a failure
// with the test's name instead of a stuck ctest.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds bound) {
    thread_ = std::thread([this, bound] {
      std::unique_lock<std::mutex> lk(mu_);
      if (!cv_.wait_for(lk, bound, [this] { return done_; })) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "watchdog: %s.%s did not end in time\n", info ? info->test_suite_name() : "?",
                     info ? info->name() : "?");
        std::fflush(stderr);
        std::_Exit(3);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> g(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A fresh folder for one test.
struct Scratch : tw::test::Scratch {
  Scratch() : tw::test::Scratch("tw-conn-") {}
};

// What the test does to the devices behind the stack, from its own thread.
struct StackControl {
  struct Link {
    std::mutex mu;
    tw::transport::Stream* inner = nullptr;
  };
  std::mutex mu;
  std::vector<std::shared_ptr<Link>> links;
  std::atomic<bool> hide_vendor{false};
  // Devices answered by a scripted peer instead of the emulated one.
  std::map<wcl::BtAddress, std::function<std::unique_ptr<tw::transport::Stream>()>> scripted;
  std::atomic<int> links_opened{0};
  std::atomic<int> vendor_links_asked{0};  // OpenLink calls for the vendor's class

  // Closes every open link, as a device going out of range does.
  void CutAll() {
    std::lock_guard<std::mutex> g(mu);
    for (auto& l : links) {
      std::lock_guard<std::mutex> h(l->mu);
      if (l->inner) l->inner->Close();
    }
  }
};

class CuttableStream final : public tw::transport::Stream {
 public:
  CuttableStream(std::unique_ptr<Stream> inner, std::shared_ptr<StackControl::Link> link)
      : inner_(std::move(inner)), link_(std::move(link)) {
    link_->inner = inner_.get();
  }
  ~CuttableStream() override {
    std::lock_guard<std::mutex> g(link_->mu);
    link_->inner = nullptr;
  }
  tw::transport::Io Send(const void* d, std::size_t n, int ms) override { return inner_->Send(d, n, ms); }
  tw::transport::Io Receive(void* d, std::size_t n, int ms, std::size_t* got) override {
    return inner_->Receive(d, n, ms, got);
  }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<Stream> inner_;
  std::shared_ptr<StackControl::Link> link_;
};

class TestStack final : public tw::test::ForwardingStack {
 public:
  TestStack(std::unique_ptr<wcl::Stack> inner, std::shared_ptr<StackControl> control)
      : ForwardingStack(std::move(inner)), control_(std::move(control)) {}

  int Services(wcl::BtAddress d, const wcl::Uuid* filter, std::vector<wcl::ServiceRecord>* out) override {
    const int r = Inner().Services(d, filter, out);
    if (control_->hide_vendor)
      std::erase_if(*out, [](const wcl::ServiceRecord& s) { return s.service_class == wcl::kVendorObexClass; });
    return r;
  }
  int OpenLink(wcl::BtAddress d, const wcl::Uuid& cls, std::unique_ptr<tw::transport::Stream>* link) override {
    if (cls == wcl::kVendorObexClass) ++control_->vendor_links_asked;
    std::function<std::unique_ptr<tw::transport::Stream>()> script;
    {
      std::lock_guard<std::mutex> g(control_->mu);
      if (auto it = control_->scripted.find(d); it != control_->scripted.end()) script = it->second;
    }
    std::unique_ptr<tw::transport::Stream> raw;
    if (script) {
      raw = script();
    } else if (const int r = Inner().OpenLink(d, cls, &raw)) {
      return r;
    }
    auto handle = std::make_shared<StackControl::Link>();
    *link = std::make_unique<CuttableStream>(std::move(raw), handle);
    std::lock_guard<std::mutex> g(control_->mu);
    control_->links.push_back(std::move(handle));
    ++control_->links_opened;
    return 0;
  }

 private:
  std::shared_ptr<StackControl> control_;
};

// One line the host's log callback got.
struct LogLine {
  int type;
  String text;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const LogLine& l) {
  return os << l.type << " \"" << ToUtf8(l.text) << "\"";
}

// The fixture: devices are described first, then Start() brings up the
// service thread on a stack made of them.
class ConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watchdog_ = std::make_unique<Watchdog>(std::chrono::seconds(120));
    control_ = std::make_shared<StackControl>();
    g_HostLink.log = [this](int type, const String& text) {
      std::lock_guard<std::mutex> g(mu_);
      log_.push_back({type, text});
    };
    g_HostLink.progress = [this](const String&, const String&, int percent) {
      std::lock_guard<std::mutex> g(mu_);
      progress_.push_back(percent);
      return stop_at_progress_ >= 0 && percent >= stop_at_progress_ ? 1 : 0;
    };
  }

  void TearDown() override {
    for (auto& c : connections_)
      if (c->IsConnected() && !c->DisconnectWithin(5000)) ADD_FAILURE() << "no answer to a disconnect";
    if (layer_ && !layer_->Quit(5000)) ADD_FAILURE() << "service thread did not end";
    connections_.clear();
    layer_.reset();
    g_HostLink = {};
    wcl::SetStacksForTesting(nullptr);
    watchdog_.reset();
  }

  static wcl::BtAddress Addr(int n) { return 0x001122334400ull + static_cast<wcl::BtAddress>(n); }

  // A device whose one File Transfer service is folder `name` of the scratch
  // folder, logging its requests to `name`.log.
  wcl::EmulatedDevice& AddDevice(const std::string& name, int n) {
    wcl::EmulatedDevice d;
    d.address = Addr(n);
    d.name = FromUtf8(name);
    d.paired = true;
    d.services.push_back(Service(name, wcl::kObexFileTransferClass));
    fs::create_directories(dir_ / name);
    config_.devices.push_back(std::move(d));
    return config_.devices.back();
  }

  wcl::EmulatedService Service(const std::string& folder, const wcl::Uuid& cls) {
    wcl::EmulatedService s;
    s.record.name = u"OBEX File Transfer";
    s.record.service_class = cls;
    s.folder = Text(dir_ / folder);
    s.log = Text(dir_ / (folder + ".log"));
    fs::create_directories(dir_ / folder);
    return s;
  }

  void Start() {
    wcl::SetStacksForTesting([config = config_, base = Text(dir_.path()), control = control_] {
      std::vector<std::unique_ptr<wcl::Stack>> out;
      out.push_back(std::make_unique<TestStack>(std::make_unique<wcl::EmulatedStack>(config, base), control));
      return out;
    });
    layer_ = std::make_unique<CBTLayer>();
    ASSERT_TRUE(layer_->CreateSuspended());
    layer_->Resume();
    ASSERT_TRUE(layer_->m_hReady.Wait(10000));
    ASSERT_TRUE(layer_->IsRadioPresent());
  }

  // A connection the fixture disconnects and destroys at the end.
  CBTConnection& Connection(int n, const std::string& name) {
    connections_.push_back(std::make_unique<CBTConnection>(wcl::FormatAddress(Addr(n)), FromUtf8(name)));
    return *connections_.back();
  }

  // The requests the device of log `name` served, one line each.
  std::vector<std::string> Requests(const std::string& name) const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / (name + ".log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  int Count(const std::string& name, const std::string& prefix) const {
    int n = 0;
    for (const auto& l : Requests(name))
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  int SetPaths(const std::string& name) const { return Count(name, "SETPATH"); }
  int Listings(const std::string& name) const { return Count(name, "GET x-obex/folder-listing"); }
  void ForgetRequests(const std::string& name) const { std::ofstream(dir_ / (name + ".log"), std::ios::trunc); }

  std::vector<LogLine> HostLog() {
    std::lock_guard<std::mutex> g(mu_);
    return log_;
  }
  void ForgetHostLog() {
    std::lock_guard<std::mutex> g(mu_);
    log_.clear();
  }
  std::vector<int> Progress() {
    std::lock_guard<std::mutex> g(mu_);
    return progress_;
  }
  // Waits (bounded) until the host log holds `line`.
  bool WaitForLog(const LogLine& line, std::chrono::milliseconds bound = 10s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      for (const auto& l : HostLog())
        if (l == line) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);
    }
  }

  Scratch dir_;
  wcl::EmulatedConfig config_;
  std::shared_ptr<StackControl> control_;
  std::unique_ptr<CBTLayer> layer_;
  std::vector<std::unique_ptr<CBTConnection>> connections_;
  std::mutex mu_;
  std::vector<LogLine> log_;
  std::vector<int> progress_;
  int stop_at_progress_ = -1;  // the progress callback asks to stop from this percent on

 private:
  std::unique_ptr<Watchdog> watchdog_;
};

inline String Line(const char* word, const std::string& name) {
  return FromUtf8(word) + u" " + String(1, kSep) + FromUtf8(name);
}

}  // namespace tw::conn_test
