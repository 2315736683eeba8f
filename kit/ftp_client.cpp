#include "kit/ftp_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "kit/obex/client.h"
#include "platform/message_thread.h"

namespace wcl {

namespace {

// Watches the link while no request runs, so that a device that goes away
// between requests is noticed at once: one byte is read ahead and kept for
// the session.
class MonitoredStream final : public tw::transport::Stream {
 public:
  explicit MonitoredStream(std::unique_ptr<Stream> inner) : inner_(std::move(inner)) {}
  tw::transport::Io Send(const void* data, std::size_t size, int timeout_ms) override {
    return inner_->Send(data, size, timeout_ms);
  }
  tw::transport::Io Receive(void* data, std::size_t size, int timeout_ms, std::size_t* received) override {
    if (before_receive) before_receive();
    if (has_ahead_ && size > 0) {
      *static_cast<std::uint8_t*>(data) = ahead_;
      has_ahead_ = false;
      *received = 1;
      return tw::transport::Io::kOk;
    }
    return inner_->Receive(data, size, timeout_ms, received);
  }
  void Close() override { inner_->Close(); }
  std::size_t MaxMessage() const override { return inner_->MaxMessage(); }
  std::size_t MaxIncoming() const override { return inner_->MaxIncoming(); }
  // Runs on the session's thread before every wait for the device.
  std::function<void()> before_receive;

  // False when the link has gone down.
  bool StillUp(int timeout_ms) {
    if (has_ahead_) return true;
    std::size_t got = 0;
    const auto r = inner_->Receive(&ahead_, 1, timeout_ms, &got);
    if (r == tw::transport::Io::kOk && got == 1) has_ahead_ = true;
    return r == tw::transport::Io::kOk || r == tw::transport::Io::kTimeout;
  }

 private:
  std::unique_ptr<Stream> inner_;
  std::uint8_t ahead_ = 0;
  bool has_ahead_ = false;
};

constexpr int kIdlePollMs = 200;
constexpr int kAlreadyConnected = 101;

}  // namespace

struct CwclCustomClientConnection::Core {
  std::recursive_mutex deliver_lock;
  CwclCustomClientConnection* owner = nullptr;

  std::mutex lock;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::thread worker;

  std::atomic<int> state{csDisconnected};
  std::atomic<int> obex_state{osClosed};
  std::atomic<bool> busy{false};
  bool link_known_up = false;  // worker only

  std::mutex client_lock;  // guards the pointer; the client itself is worker-only
  std::unique_ptr<tw::obex::Client> client;
  MonitoredStream* monitor = nullptr;

  std::uint32_t event_thread = 0;  // where link events go: the thread that called Connect

  std::atomic<std::uint64_t> progress_pos{0}, progress_total{0};
  std::atomic<bool> progress_pending{false};
  std::atomic<int> pending_notes{0};  // link-down notifications not raised yet
  // Set by Terminate, cleared when a request is accepted: a stop asked for
  // after a transfer was accepted but before its job runs still stops it.
  std::atomic<bool> terminate{false};

  ~Core() = default;

  void Queue(std::function<void()> job) {
    std::lock_guard<std::mutex> g(lock);
    if (!worker.joinable()) worker = std::thread([this] { Run(); });
    jobs.push_back(std::move(job));
    cv.notify_all();
  }

  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lk(lock);
        cv.wait_for(lk, std::chrono::milliseconds(kIdlePollMs), [&] { return stopping || !jobs.empty(); });
        if (stopping) break;
        if (!jobs.empty()) {
          job = std::move(jobs.front());
          jobs.pop_front();
        }
      }
      try {
        if (job) job();
        else WatchIdleLink();
      } catch (...) {
        // A failed job must not end the worker; its event was not raised,
        // so the link is dropped to make the failure visible.
        Drop();
        CheckLink();
      }
    }
    std::lock_guard<std::mutex> g(client_lock);
    client.reset();
  }

  void WatchIdleLink() {
    if (!link_known_up || busy) return;
    if (monitor && monitor->StillUp(0)) return;
    Drop();
    CheckLink();
  }

  void Drop() {
    std::lock_guard<std::mutex> g(client_lock);
    if (client) client->Drop();
  }

  // A link that went down: the states change at once (so that a caller woken
  // by the request's completion already sees it), the events follow, once.
  // Returns whether the link was found down, with the session state it had.
  bool MarkLinkDown(bool* had_session) {
    if (!link_known_up) return false;
    {
      std::lock_guard<std::mutex> g(client_lock);
      if (client && client->LinkUp()) return false;
      client.reset();
      monitor = nullptr;
    }
    link_known_up = false;
    // Counted before the state changes: whoever sees the link down can wait
    // until its notifications have been raised.
    ++pending_notes;
    *had_session = obex_state.exchange(osClosed) != osClosed;
    state = csDisconnected;
    return true;
  }

  // Raises the link-down events (OnOBEXDisconnect when a session was open,
  // then OnDisconnect) as one task, after `before` (a request's completion).
  void NotifyLinkDown(bool had_session, std::function<void(CwclCustomClientConnection&)> before = {}) {
    Core* core = this;
    Deliver(event_thread, [core, had_session, before = std::move(before)](CwclCustomClientConnection& c) {
      if (before) before(c);
      if (had_session) static_cast<CwclCustomOBEXClient&>(c).OnOBEXDisconnect.Raise(&c);
      c.OnDisconnect.Raise(&c);
      --core->pending_notes;
    }, [core] { --core->pending_notes; });
  }

  void CheckLink() {
    bool had_session = false;
    if (MarkLinkDown(&had_session)) NotifyLinkDown(had_session);
  }

  // Raises an event on `thread` while the client object lives; `dropped`
  // runs instead when it cannot be raised.
  void Deliver(std::uint32_t thread, std::function<void(CwclCustomClientConnection&)> raise,
               std::function<void()> dropped = {});
  std::weak_ptr<Core> self;
};

void CwclCustomClientConnection::Core::Deliver(std::uint32_t thread,
                                               std::function<void(CwclCustomClientConnection&)> raise,
                                               std::function<void()> dropped) {
  std::weak_ptr<Core> weak = self;
  const bool posted = tw::PostTaskToThread(thread, [weak, raise = std::move(raise), dropped] {
    auto core = weak.lock();
    if (!core) return;
    std::lock_guard<std::recursive_mutex> g(core->deliver_lock);
    if (core->owner) raise(*core->owner);
    else if (dropped) dropped();
  });
  if (!posted && dropped) dropped();
}

CwclCustomClientConnection::CwclCustomClientConnection() : core_(std::make_shared<Core>()) {
  core_->owner = this;
  core_->self = core_;
}

CwclCustomClientConnection::~CwclCustomClientConnection() {
  {
    std::lock_guard<std::recursive_mutex> g(core_->deliver_lock);
    core_->owner = nullptr;
  }
  {
    std::lock_guard<std::mutex> g(core_->lock);
    core_->stopping = true;
    core_->cv.notify_all();
  }
  core_->Drop();
  if (core_->worker.joinable()) {
    if (core_->worker.get_id() == std::this_thread::get_id()) core_->worker.detach();
    else core_->worker.join();
  }
}

int CwclCustomClientConnection::SetTransport(int transport) {
  return transport == ctBluetooth ? WCL_E_SUCCESS : kTransportNotAvailable;
}

int CwclCustomClientConnection::GetState() const { return core_->state; }

bool CwclCustomClientConnection::LinkEventsPending() const { return core_->pending_notes > 0; }

int CwclBluetoothParams::SetAddress(StringView address) {
  const auto a = ParseAddress(address);
  if (!a) return kInvalidArgument;
  address_ = *a;
  return WCL_E_SUCCESS;
}

int CwclCustomClientConnection::Connect() {
  int expected = csDisconnected;
  if (!core_->state.compare_exchange_strong(expected, csConnecting)) return kAlreadyConnected;
  const std::uint32_t starter = tw::CurrentMessageThreadId();
  Stack* stack = bt_params_.GetRadio().GetStack();
  if (!starter || !stack || !stack->HasRadio()) {
    core_->state = csDisconnected;
    return starter ? kApiNotAvailable : kInvalidArgument;
  }
  core_->event_thread = starter;
  std::shared_ptr<Stack> keep;
  for (auto& s : LoadedStacks())
    if (s.get() == stack) keep = s;
  if (!keep) {
    core_->state = csDisconnected;
    return kApiNotAvailable;
  }
  const BtAddress address = bt_params_.GetAddress();
  const Uuid service = bt_params_.GetService();
  tw::obex::ClientOptions options;
  if (auto* self = dynamic_cast<CwclCustomOBEXClient*>(this)) {
    const CwclOBEXParams p = self->GetOBEXParams();
    options.max_packet = p.GetPacketSize() < 255 ? 255 : p.GetPacketSize();
    options.obex_timeout_ms = static_cast<int>(p.GetTimeout());
    const std::string who = tw::ToUtf8(p.GetWho());
    options.who.assign(who.begin(), who.end());
  }
  Core* core = core_.get();
  core->Queue([core, keep, address, service, options, starter] {
    std::unique_ptr<tw::transport::Stream> link;
    int r = kStackFailure;
    try {
      r = keep->OpenLink(address, service, &link);
    } catch (...) {
    }
    if (r == 0 && !link) r = kConnectFailed;
    if (r == 0) {
      auto monitored = std::make_unique<MonitoredStream>(std::move(link));
      // The session clears its stop flag when a transfer begins; a stop
      // asked for since the request was accepted is handed on again.
      monitored->before_receive = [core] {
        if (core->terminate && core->client) core->client->Abort();
      };
      std::lock_guard<std::mutex> g(core->client_lock);
      core->monitor = monitored.get();
      core->client = std::make_unique<tw::obex::Client>(std::move(monitored), options);
      core->link_known_up = true;
      core->state = csConnected;
    } else {
      core->state = csDisconnected;
    }
    core->Deliver(starter, [r](CwclCustomClientConnection& c) { c.OnConnect.Raise(&c, r); });
  });
  return WCL_E_SUCCESS;
}

int CwclCustomClientConnection::Disconnect() {
  int expected = csConnected;
  if (!core_->state.compare_exchange_strong(expected, csDisconnecting)) return kNotConnected;
  // Dropping at once ends a running request (with 47) before the job runs.
  core_->Drop();
  Core* core = core_.get();
  core->Queue([core] {
    core->CheckLink();
    core->state = csDisconnected;  // also when a request's end already reported the loss
  });
  return WCL_E_SUCCESS;
}

// ---- OBEX session

int CwclCustomOBEXClient::SetOBEXParams(const CwclOBEXParams& params) {
  if (params.GetPacketSize() < 255) return kInvalidArgument;
  obex_params_ = params;
  return WCL_E_SUCCESS;
}

int CwclCustomOBEXClient::GetOBEXState() const { return core_->obex_state; }

namespace {

// The checks every OBEX request makes before it starts; 0 when it may.
int BeginRequest(CwclCustomClientConnection::Core& core, bool needs_session) {
  if (core.state != csConnected) return kNotConnected;
  if (needs_session && core.obex_state != osOpen) return kSessionNotActive;
  bool idle = false;
  if (!core.busy.compare_exchange_strong(idle, true)) return kBusy;
  return WCL_E_SUCCESS;
}

}  // namespace

// Runs `work` on the client's thread against its session, then raises the
// completion through `raise` on the calling thread, then reports a link
// that the request found down.
template <typename Work, typename Raise>
static int StartRequest(const std::shared_ptr<CwclCustomClientConnection::Core>& core_ptr, bool needs_session,
                        Work work, Raise raise) {
  auto& core = *core_ptr;
  const std::uint32_t starter = tw::CurrentMessageThreadId();
  if (!starter) return kInvalidArgument;
  if (const int r = BeginRequest(core, needs_session)) return r;
  core.terminate = false;
  CwclCustomClientConnection::Core* c = &core;
  core.Queue([c, starter, work = std::move(work), raise = std::move(raise)]() mutable {
    tw::obex::Client* client;
    {
      std::lock_guard<std::mutex> g(c->client_lock);
      client = c->client.get();
    }
    auto outcome = client ? work(*client) : decltype(work(*client)){};
    // The request was accepted with the link up: a link that went down
    // before its turn came (a Disconnect, a lost device) ends it as one that
    // went down while it ran.
    if (!client || outcome.code == kNotConnected) outcome.code = kLinkLost;
    bool had_session = false;
    const bool down = c->MarkLinkDown(&had_session);
    c->busy = false;
    auto complete = [outcome, raise](CwclCustomClientConnection& owner) mutable { raise(owner, outcome); };
    // A link lost during the request: its end and the link's end arrive
    // together, so nobody acts on the one without the other.
    if (down && starter == c->event_thread) c->NotifyLinkDown(had_session, std::move(complete));
    else {
      c->Deliver(starter, std::move(complete));
      if (down) c->NotifyLinkDown(had_session);
    }
  });
  return WCL_E_SUCCESS;
}

namespace {
struct Code {
  int code = kNotConnected;
};
}  // namespace

int CwclCustomOBEXClient::OpenOBEXSession() {
  if (core_->state != csConnected) return kNotConnected;
  if (core_->obex_state != osClosed) return kBusy;
  auto* core = core_.get();
  // The Who of the parameters as they are now: a caller may change it
  // between two session opens on one link.
  const std::string who = tw::ToUtf8(obex_params_.GetWho());
  return StartRequest(
      core_, false,
      [core, who](tw::obex::Client& client) {
        core->obex_state = osOpening;
        client.SetWho(std::vector<std::uint8_t>(who.begin(), who.end()));
        Code o{client.Connect()};
        core->obex_state = o.code == 0 ? osOpen : osClosed;
        return o;
      },
      [](CwclCustomClientConnection& c, Code o) {
        static_cast<CwclCustomOBEXClient&>(c).OnOBEXConnect.Raise(&c, o.code);
      });
}

int CwclCustomOBEXClient::CloseOBEXSession() {
  auto* core = core_.get();
  return StartRequest(
      core_, true,
      [core](tw::obex::Client& client) {
        core->obex_state = osClosing;
        Code o{client.Disconnect()};
        core->obex_state = osClosed;
        return o;
      },
      [](CwclCustomClientConnection& c, Code) { static_cast<CwclCustomOBEXClient&>(c).OnOBEXDisconnect.Raise(&c); });
}

// ---- transfers

namespace {

// The session reports every packet; the thread that shows the progress
// hears of it only when the whole percent changes, or a quarter second has
// passed (so a stop the user asks for is seen soon), and at the end.
constexpr auto kProgressQuietTime = std::chrono::milliseconds(250);

tw::obex::Progress ProgressTo(CwclCustomClientConnection::Core* core, std::uint32_t starter) {
  struct Last {
    bool any = false;
    std::uint64_t percent = 0;
    std::chrono::steady_clock::time_point when;
  };
  auto last = std::make_shared<Last>();
  return [core, starter, last](std::uint64_t pos, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // Without a known size (no Length, a listing) only the time says when.
    const std::uint64_t percent = total == 0 ? 0 : (pos >= total ? 100 : pos / (total / 100 + 1));
    const bool same = total == 0 || (percent == last->percent && pos < total);
    if (last->any && same && now - last->when < kProgressQuietTime) return;
    last->any = true;
    last->percent = percent;
    last->when = now;
    core->progress_pos = pos;
    core->progress_total = total;
    // One report in the queue at a time, carrying the latest values: a fast
    // link does not flood the thread that shows the progress.
    if (core->progress_pending.exchange(true)) return;
    core->Deliver(starter, [core](CwclCustomClientConnection& c) {
      core->progress_pending = false;
      static_cast<CwclOPPClient&>(c).OnOBEXProgress.Raise(&c, core->progress_pos.load(), core->progress_total.load());
    });
  };
}

}  // namespace

int CwclOPPClient::Get(const String& name, const String& /*type*/, const String& local_path) {
  if (name.empty() || local_path.empty()) return kInvalidArgument;
  auto* core = core_.get();
  const std::uint32_t starter = tw::CurrentMessageThreadId();
  struct Outcome {
    int code = kNotConnected;
    std::shared_ptr<CwclFileStream> stream;
  };
  return StartRequest(
      core_, true,
      [core, starter, name, local_path](tw::obex::Client& client) {
        Outcome o;
        if (core->terminate) {
          o.code = kCancelled;
          return o;
        }
        o.code = client.GetFile(name, local_path, ProgressTo(core, starter));
        if (o.code == 0) o.stream = std::make_shared<CwclFileStream>(local_path, kGenericRead, kFileShareRead, kOpenExisting);
        return o;
      },
      [](CwclCustomClientConnection& c, Outcome o) {
        static_cast<CwclOPPClient&>(c).OnOBEXGetComplete.Raise(&c, o.code, o.stream.get());
      });
}

int CwclOPPClient::Put(const String& name, const CwclFileStream& stream, const String& /*type*/) {
  if (name.empty() || !stream.IsValid() || stream.GetSize() == 0) return kInvalidArgument;
  auto* core = core_.get();
  const std::uint32_t starter = tw::CurrentMessageThreadId();
  const String path = stream.GetPath();
  return StartRequest(
      core_, true,
      [core, starter, name, path](tw::obex::Client& client) {
        if (core->terminate) return Code{kCancelled};
        return Code{client.PutFile(name, path, ProgressTo(core, starter))};
      },
      [](CwclCustomClientConnection& c, Code o) { static_cast<CwclOPPClient&>(c).OnOBEXPutComplete.Raise(&c, o.code); });
}

int CwclOPPClient::Terminate() {
  std::lock_guard<std::mutex> g(core_->client_lock);
  if (!core_->client) return kNotConnected;
  core_->terminate = true;
  core_->client->Abort();
  return WCL_E_SUCCESS;
}

// ---- folder requests

int CwclFTPClient::SetPath(const String& path) {
  if (path.empty()) return kInvalidArgument;
  return StartRequest(
      core_, true,
      [path](tw::obex::Client& client) {
        if (path == u"\\" || path == u"/") return Code{client.SetPathRoot()};
        if (path == u"..") return Code{client.SetPathUp()};
        return Code{client.SetPathDown(path)};
      },
      [](CwclCustomClientConnection& c, Code o) {
        static_cast<CwclFTPClient&>(c).OnOBEXSetPathComplete.Raise(&c, o.code);
      });
}

int CwclFTPClient::Dir() {
  struct Outcome {
    int code = kNotConnected;
    std::shared_ptr<CwclFileSystemObjects> objects;
  };
  auto* core = core_.get();
  const std::uint32_t starter = tw::CurrentMessageThreadId();
  return StartRequest(
      core_, true,
      [core, starter](tw::obex::Client& client) {
        Outcome o;
        if (core->terminate) {
          o.code = kCancelled;
          return o;
        }
        std::vector<tw::obex::ListingEntry> entries;
        // Progress carries the bytes so far, so a slow listing can be shown
        // and stopped (Terminate) like a transfer.
        o.code = client.ListFolder(&entries, ProgressTo(core, starter));
        if (o.code != 0) return o;
        o.objects = std::make_shared<CwclFileSystemObjects>();
        o.objects->Reserve(static_cast<int>(std::min<std::size_t>(entries.size(), INT32_MAX)));
        for (auto& e : entries) {
          CwclFileSystemObject obj;
          obj.SetName(std::move(e.name));  // a big listing is not held twice
          obj.SetType(e.folder ? ftFolder : ftFile);
          obj.SetSize(e.size);
          auto conv = [](const tw::obex::DateTime& t) {
            return CwclDateTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
          };
          obj.SetModified(conv(e.modified));
          obj.SetCreated(conv(e.created));
          obj.SetPermissions(e.perms & tw::obex::kPermRead, e.perms & tw::obex::kPermWrite,
                             e.perms & tw::obex::kPermDelete);
          o.objects->Add(std::move(obj));
        }
        return o;
      },
      [](CwclCustomClientConnection& c, Outcome o) {
        static_cast<CwclFTPClient&>(c).OnOBEXDirComplete.Raise(&c, o.objects.get(), o.code);
      });
}

int CwclFTPClient::MakeDir(const String& name) {
  if (name.empty()) return kInvalidArgument;
  return StartRequest(
      core_, true, [name](tw::obex::Client& client) { return Code{client.SetPathCreate(name)}; },
      [](CwclCustomClientConnection& c, Code o) {
        static_cast<CwclFTPClient&>(c).OnOBEXMakeDirComplete.Raise(&c, o.code);
      });
}

int CwclFTPClient::Delete(const String& name) {
  if (name.empty()) return kInvalidArgument;
  return StartRequest(
      core_, true, [name](tw::obex::Client& client) { return Code{client.Delete(name)}; },
      [](CwclCustomClientConnection& c, Code o) {
        static_cast<CwclFTPClient&>(c).OnOBEXDeleteComplete.Raise(&c, o.code);
      });
}

int CwclFTPClient::Move(const String& name, const String& dest_name) {
  if (name.empty() || dest_name.empty()) return kInvalidArgument;
  return StartRequest(
      core_, true, [name, dest_name](tw::obex::Client& client) { return Code{client.Move(name, dest_name)}; },
      [](CwclCustomClientConnection& c, Code o) {
        static_cast<CwclFTPClient&>(c).OnOBEXMoveComplete.Raise(&c, o.code);
      });
}

int CwclFTPClient::Copy(const String& name, const String& dest_name) {
  if (name.empty() || dest_name.empty()) return kInvalidArgument;
  return StartRequest(
      core_, true, [name, dest_name](tw::obex::Client& client) { return Code{client.Copy(name, dest_name)}; },
      [](CwclCustomClientConnection& c, Code o) {
        static_cast<CwclFTPClient&>(c).OnOBEXCopyComplete.Raise(&c, o.code);
      });
}

}  // namespace wcl
