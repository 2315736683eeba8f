// Test helpers for the kit: a message thread where operations start and
// events arrive (as on the plug-in's service thread), a log of the events
// with the thread each one came on, and a client whose every event goes to
// that log.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/ftp_client.h"
#include "platform/message_thread.h"

namespace wcl::test {

// Every wait of these tests is bounded by this; none should come near it.
inline constexpr int kWaitMs = 20000;

// A thread with a message queue, running until the object goes.
class StarterThread {
 public:
  StarterThread() {
    EXPECT_TRUE(thread_.CreateSuspended());
    thread_.Resume();
  }
  ~StarterThread() {
    thread_.Post(tw::kQuitMessage);
    EXPECT_TRUE(thread_.WaitForEnd(kWaitMs));
  }
  StarterThread(const StarterThread&) = delete;
  StarterThread& operator=(const StarterThread&) = delete;

  std::uint32_t Id() const { return thread_.ThreadId(); }

  // Runs `fn` on the thread and hands back what it returned.
  template <typename Fn>
  auto Run(Fn fn) -> decltype(fn()) {
    using R = decltype(fn());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto result = task->get_future();
    if (!thread_.PostTask([task] { (*task)(); }) ||
        result.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready) {
      ADD_FAILURE() << "the starter thread did not run the task";
      return R();
    }
    return result.get();
  }

 private:
  tw::MessageThread thread_;
};

struct Seen {
  std::string what;
  int code = 0;
  bool on_starter = false;
  std::string detail;
  std::uint64_t position = 0, total = 0;
};

// The events in the order they came, each marked with whether it came on
// the starter thread.
class EventLog {
 public:
  // The thread the events should come on.
  void SetStarter(std::uint32_t starter) { starter_ = starter; }

  void Add(Seen s) {
    s.on_starter = tw::CurrentMessageThreadId() == starter_;
    std::lock_guard<std::mutex> g(lock_);
    seen_.push_back(std::move(s));
    cv_.notify_all();
  }
  void Add(std::string what, int code = 0, std::string detail = {}) {
    Seen s;
    s.what = std::move(what);
    s.code = code;
    s.detail = std::move(detail);
    Add(std::move(s));
  }

  // The next event named `what` after the last one waited for; fails the
  // test (and gives an event named "(none)") when it does not come.
  Seen WaitFor(const std::string& what, int ms = kWaitMs) {
    std::unique_lock<std::mutex> lk(lock_);
    std::size_t at = cursor_;
    const bool came = cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] {
      for (at = cursor_; at < seen_.size(); ++at)
        if (seen_[at].what == what) return true;
      return false;
    });
    if (!came) {
      ADD_FAILURE() << "no " << what << " event; seen: " << NamesLocked();
      Seen none;
      none.what = "(none)";
      none.code = -1;
      return none;
    }
    cursor_ = at + 1;
    return seen_[at];
  }

  std::vector<Seen> All() {
    std::lock_guard<std::mutex> g(lock_);
    return seen_;
  }
  // The names of the events, progress left out, as one line.
  std::string Names() {
    std::lock_guard<std::mutex> g(lock_);
    return NamesLocked();
  }
  // Forgets what came so far.
  void Clear() {
    std::lock_guard<std::mutex> g(lock_);
    seen_.clear();
    cursor_ = 0;
  }

 private:
  std::string NamesLocked() const {
    std::string out;
    for (const auto& s : seen_) {
      if (s.what == "Progress") continue;
      if (!out.empty()) out += ' ';
      out += s.what + "(" + std::to_string(s.code) + ")";
    }
    return out;
  }

  std::atomic<std::uint32_t> starter_{0};
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
  std::size_t cursor_ = 0;
};

// An FTP client whose every event goes to the log, with what it carried.
class LoggedClient {
 public:
  explicit LoggedClient(EventLog& log) : log_(log) {
    client.OnConnect.Hook(this, &LoggedClient::Connected);
    client.OnDisconnect.Hook(this, &LoggedClient::Disconnected);
    client.OnOBEXConnect.Hook(this, &LoggedClient::SessionOpened);
    client.OnOBEXDisconnect.Hook(this, &LoggedClient::SessionClosed);
    client.OnOBEXSetPathComplete.Hook(this, &LoggedClient::PathSet);
    client.OnOBEXDirComplete.Hook(this, &LoggedClient::Listed);
    client.OnOBEXMakeDirComplete.Hook(this, &LoggedClient::FolderMade);
    client.OnOBEXDeleteComplete.Hook(this, &LoggedClient::Deleted);
    client.OnOBEXMoveComplete.Hook(this, &LoggedClient::Moved);
    client.OnOBEXCopyComplete.Hook(this, &LoggedClient::Copied);
    client.OnOBEXPutComplete.Hook(this, &LoggedClient::Put);
    client.OnOBEXGetComplete.Hook(this, &LoggedClient::Got);
    client.OnOBEXProgress.Hook(this, &LoggedClient::Progress);
  }

  CwclFTPClient client;

 private:
  void Connected(void*, int e) { log_.Add("Connect", e); }
  void Disconnected(void*) { log_.Add("Disconnect"); }
  void SessionOpened(void*, int e) { log_.Add("OBEXConnect", e); }
  void SessionClosed(void*) { log_.Add("OBEXDisconnect"); }
  void PathSet(void*, int e) { log_.Add("SetPath", e); }
  void Listed(void*, CwclFileSystemObjects* objects, int e) {
    std::string detail = objects ? "" : "(no list)";
    for (int i = 0; objects && i < objects->GetCount(); ++i) {
      const CwclFileSystemObject* o = objects->GetItems(i);
      if (!detail.empty()) detail += ' ';
      detail.append(o->GetType() == ftFolder ? "d:" : "f:").append(tw::ToUtf8(o->GetName()));
      if (o->GetType() == ftFile) detail.append("(").append(std::to_string(o->GetSize64())).append(")");
    }
    log_.Add("Dir", e, detail);
  }
  void FolderMade(void*, int e) { log_.Add("MakeDir", e); }
  void Deleted(void*, int e) { log_.Add("Delete", e); }
  void Moved(void*, int e) { log_.Add("Move", e); }
  void Copied(void*, int e) { log_.Add("Copy", e); }
  void Put(void*, int e) { log_.Add("Put", e); }
  void Got(void*, int e, CwclStream* stream) {
    log_.Add("Get", e, stream ? std::string("stream of ").append(std::to_string(stream->GetSize())) : "(no stream)");
  }
  void Progress(void*, std::uint64_t position, std::uint64_t total) {
    Seen s;
    s.what = "Progress";
    s.position = position;
    s.total = total;
    log_.Add(std::move(s));
  }

  EventLog& log_;
};

}  // namespace wcl::test
