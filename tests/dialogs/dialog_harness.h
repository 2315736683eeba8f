// The dialogs' world: a service thread over the emulated stack (wrapped so a
// test sees what reaches the stack and when), a settings file in a scratch
// folder, and the headless surface every dialog runs on.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/bt_layer.h"
#include "kit/stacks/emulated/emulated_stack.h"
#include "platform/profile.h"
#include "platform/ui/headless.h"
#include "plugin/app.h"
#include "support/ini_helper.h"
#include "tests/connections/harness.h"

namespace tw::dialog_test {

using conn_test::Scratch;
using conn_test::Watchdog;

// Calls that change something in the stack, in order.
struct StackCalls {
  // Guards `calls`, which Add and Get may touch from different threads. It does not cover on_pair,
  // so set that before the dialog can start to pair.
  std::mutex mu;
  std::vector<std::string> calls;
  // Called by SpyStack::Pair after the call is logged and before the real pairing begins, so a
  // test can look at the dialog at that moment. May be left empty.
  std::function<void(const String& pin)> on_pair;
  void Add(std::string c) {
    std::lock_guard<std::mutex> g(mu);
    calls.push_back(std::move(c));
  }
  // Returns a copy made under the lock, so a test can walk it while further calls come in.
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> g(mu);
    return calls;
  }
};

// Logs a call first and then forwards it, so one that blocks or fails further down still shows.
// Calls without an override here leave no entry.
class SpyStack final : public tw::test::ForwardingStack {
 public:
  SpyStack(std::unique_ptr<wcl::Stack> inner, std::shared_ptr<StackCalls> calls)
      : ForwardingStack(std::move(inner)), calls_(std::move(calls)) {}
  int SetDiscoverable(bool on) override {
    calls_->Add(on ? "visible on" : "visible off");
    return Inner().SetDiscoverable(on);
  }
  int SetConnectable(bool on) override {
    calls_->Add(on ? "connectable on" : "connectable off");
    return Inner().SetConnectable(on);
  }
  int Discover(std::uint8_t t, bool quick, std::vector<wcl::BtAddress>* found) override {
    // A quick discovery with a time-out of 3 is logged as "quick discovery 3".
    calls_->Add(std::string(quick ? "quick" : "fresh") + " discovery " + std::to_string(t));
    return Inner().Discover(t, quick, found);
  }
  int Pair(wcl::BtAddress d, const String& pin) override {
    calls_->Add("pair " + ToUtf8(pin));
    if (calls_->on_pair) calls_->on_pair(pin);
    return Inner().Pair(d, pin);
  }
  int Unpair(wcl::BtAddress d) override {
    calls_->Add("unpair");
    return Inner().Unpair(d);
  }

 private:
  // Shared with the fixture, so the log can still be read when the stack is gone.
  std::shared_ptr<StackCalls> calls_;
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Created first and released last, so set-up and tear-down run under its sixty seconds too.
    watchdog_ = std::make_unique<Watchdog>(std::chrono::seconds(60));
    ini_ = conn_test::Text(dir_ / "Tidewell.ini");
    // The two globals are pointed at a file in the scratch folder, and TearDown sets their paths
    // back from saved_ini_.
    saved_ini_ = g_IniHelper.m_strPath;
    g_IniHelper.m_strPath = ini_;
    theApp.m_Connections.m_strPath = ini_;
    config_.unit_ms = 1;
  }

  void TearDown() override {
    // The connections and the global pointer go before the layer does, so that neither is left
    // pointing at a destroyed object.
    theApp.m_Connections.Clear();
    theApp.m_pBTLayer = nullptr;
    // Records the failure without leaving the function; the steps below must still restore the
    // globals.
    if (layer_ && !layer_->Quit(5000)) ADD_FAILURE() << "service thread did not end";
    layer_.reset();
    wcl::SetStacksForTesting(nullptr);
    g_IniHelper.m_strPath = saved_ini_;
    theApp.m_Connections.m_strPath = saved_ini_;
    watchdog_.reset();
  }

  // Addr(1) is 0x001122334401.
  static wcl::BtAddress Addr(int n) { return 0x001122334400ull + static_cast<wcl::BtAddress>(n); }
  static String AddrText(int n) { return wcl::FormatAddress(Addr(n)); }

  // The reference points into a vector and may be invalid after the next AddDevice. Changes made
  // through it must also come before Start, which copies the configuration.
  wcl::EmulatedDevice& AddDevice(const std::string& name, int n, std::uint32_t cod = 0x5A020C) {
    wcl::EmulatedDevice d;
    d.address = Addr(n);
    d.name = FromUtf8(name);
    d.cod = cod;
    config_.devices.push_back(std::move(d));
    return config_.devices.back();
  }

  // The service thread, over the devices described so far; no stack at all
  // with `radio` false.
  void Start(bool radio = true) {
    // With an empty `make` the list of stacks is empty; it is not a stack that lacks a radio.
    if (!radio) return StartOn(nullptr, false);
    StartOn([config = config_, base = conn_test::Text(dir_.path())] { return std::make_unique<wcl::EmulatedStack>(config, base); },
            true);
  }

  // The service thread over the stack `make` gives (none when it is empty),
  // expecting a radio or not.
  void StartOn(std::function<std::unique_ptr<wcl::Stack>()> make, bool radio) {
    // The lambda holds copies and not the fixture itself, so it does not depend on the fixture's
    // lifetime.
    wcl::SetStacksForTesting([make, calls = calls_] {
      std::vector<std::unique_ptr<wcl::Stack>> out;
      if (make) out.push_back(std::make_unique<SpyStack>(make(), calls));
      return out;
    });
    layer_ = std::make_unique<CBTLayer>();
    ASSERT_TRUE(layer_->CreateSuspended());
    layer_->Resume();
    ASSERT_TRUE(layer_->m_hReady.Wait(10000));
    ASSERT_EQ(layer_->IsRadioPresent(), radio ? TRUE : FALSE);
    // Set last: a failed ASSERT above returns before a layer that is not ready can be reached
    // through theApp.
    theApp.m_pBTLayer = layer_.get();
  }

  void WriteSetting(const std::string& key, const std::string& value) {
    // Named variables, because WriteProfileString takes their addresses.
    const String k = FromUtf8(key), v = FromUtf8(value);
    WriteProfileString(u"Configuration", &k, &v, ini_);
  }
  std::string Setting(const std::string& key) {
    return ToUtf8(GetProfileString(u"Configuration", FromUtf8(key), u"<missing>", ini_));
  }

  Scratch dir_;
  String ini_, saved_ini_;
  wcl::EmulatedConfig config_;
  std::shared_ptr<StackCalls> calls_ = std::make_shared<StackCalls>();
  std::unique_ptr<CBTLayer> layer_;
  ui::HeadlessSurface ui_;

 private:
  std::unique_ptr<Watchdog> watchdog_;
};

// A row that is too short gives an empty string, so the result keeps one entry per row.
inline std::vector<String> Column(const std::vector<std::vector<String>>& rows, std::size_t column) {
  std::vector<String> out;
  for (const auto& r : rows) out.push_back(column < r.size() ? r[column] : String());
  return out;
}

}  // namespace tw::dialog_test
