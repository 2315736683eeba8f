// The daemon's side of the BlueZ stack: org.bluez over the system bus
// through sdbus-c++, and SDP over an L2CAP socket that libbluetooth opens.
// Every D-Bus call carries a time-out; no exception leaves this file.
#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <sdbus-c++/sdbus-c++.h>

#include "kit/stacks/bluez/bluez_stack.h"
#include "kit/stacks/bluez/sdp_records.h"
#include "kit/wcl_errors.h"
#include "platform/trace.h"

namespace wcl::bluez {

namespace {

constexpr char kService[] = "org.bluez";
constexpr char kObjectManager[] = "org.freedesktop.DBus.ObjectManager";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kAdapter1[] = "org.bluez.Adapter1";
constexpr char kDevice1[] = "org.bluez.Device1";
constexpr char kAgentManager1[] = "org.bluez.AgentManager1";
constexpr char kAgent1[] = "org.bluez.Agent1";
constexpr char kAgentPath[] = "/org/tidewell/agent";
constexpr char kRejected[] = "org.bluez.Error.Rejected";

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using Objects = std::map<sdbus::ObjectPath, Interfaces>;

// Applies to every D-Bus call made here except Pair, which waits for a person at the device and so
// gets its time-out from the caller.
const auto kCallTimeout = std::chrono::milliseconds(kCallTimeoutMs);

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The order of the tests matters, because exact names must be tried before the prefixes that also
// cover them. AuthenticationTimeout becomes kTimeout on the first line, while AuthenticationFailed
// falls through to the prefix test and becomes kPairingFailed. Likewise UnknownObject becomes
// kNotFound before the general org.freedesktop.DBus.Error. prefix would turn it into
// kApiNotAvailable, the code on which Call drops its connection. A name that matches nothing gives
// kStackFailure.
int FromDbusError(const std::string& name) {
  if (name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout" ||
      name == "org.freedesktop.DBus.Error.TimedOut" || name == "org.bluez.Error.AuthenticationTimeout")
    return kTimeout;
  if (name == "org.freedesktop.DBus.Error.UnknownObject" || name == "org.freedesktop.DBus.Error.UnknownMethod" ||
      name == "org.freedesktop.DBus.Error.UnknownInterface" || name == "org.bluez.Error.DoesNotExist")
    return kNotFound;
  if (name == "org.bluez.Error.NotReady" || name == "org.bluez.Error.NotAvailable") return kTransportNotAvailable;
  if (name == "org.bluez.Error.InProgress") return kDiscoveryActive;
  if (StartsWith(name, "org.bluez.Error.Authentication")) return kPairingFailed;
  if (name == "org.bluez.Error.ConnectionAttemptFailed") return kConnectFailed;
  if (name == "org.bluez.Error.NotSupported") return kSwitchNotSupported;
  // No bus, no daemon, no permission: the stack is not there for us.
  if (StartsWith(name, "org.freedesktop.DBus.Error.") || StartsWith(name, "org.sdbuscpp.") ||
      StartsWith(name, "org.sdbus-cpp.") || name == "org.bluez.Error.NotAuthorized" ||
      name == "org.bluez.Error.NotPermitted")
    return kApiNotAvailable;
  return kStackFailure;
}

// Runs `fn`, turning every failure into a kit code.
template <typename Fn>
int Guard(Fn&& fn) {
  try {
    fn();
    return kOk;
  } catch (const sdbus::Error& e) {
    return FromDbusError(e.getName());
  } catch (...) {
    return kStackFailure;
  }
}

// Accepts exactly 17 characters: six pairs of hex digits in either case, with colons at indices 2,
// 5, 8, 11 and 14 (i % 3 == 2). Each digit shifts the value left by four bits, so the first pair
// ends up most significant: "00:11:22:33:44:55" gives 0x001122334455. An empty string fails the
// length test, which is how a missing Address property is turned down.
std::optional<BtAddress> ParseBdaddr(const std::string& s) {
  if (s.size() != 17) return std::nullopt;
  BtAddress a = 0;
  for (std::size_t i = 0; i < 17; ++i) {
    const char c = s[i];
    if (i % 3 == 2) {
      if (c != ':') return std::nullopt;
      continue;
    }
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    a = (a << 4) | static_cast<unsigned>(d);
  }
  return a;
}

// A property of an unexpected type counts as absent, just like a missing one. The type is tested
// first because get would throw on a mismatch, and one odd property would then fail the whole
// listing.
template <typename T>
std::optional<T> Prop(const Properties& p, const char* name) {
  const auto it = p.find(name);
  if (it == p.end() || !it->second.containsValueOfType<T>()) return std::nullopt;
  return it->second.get<T>();
}

// Only a readable address is required; without it the object is skipped and `a` is left untouched.
// The alias wins over the name, and missing flags read as false. Connectable gets no default, so
// the caller can tell "off" from "the daemon does not publish it".
bool ToAdapter(const std::string& path, const Properties& p, AdapterState* a) {
  const auto address = ParseBdaddr(Prop<std::string>(p, "Address").value_or(""));
  if (!address) return false;
  a->path = path;
  a->address = *address;
  a->name = Prop<std::string>(p, "Alias").value_or(Prop<std::string>(p, "Name").value_or(""));
  a->powered = Prop<bool>(p, "Powered").value_or(false);
  a->discoverable = Prop<bool>(p, "Discoverable").value_or(false);
  a->connectable = Prop<bool>(p, "Connectable");
  return true;
}

// Follows the rule of ToAdapter: no readable address, no device. A missing name stays absent
// instead of becoming an empty string, and a missing class becomes 0. What counts for `seen` is
// that RSSI is present, not its value.
bool ToDevice(const std::string& path, const Properties& p, DeviceState* d) {
  const auto address = ParseBdaddr(Prop<std::string>(p, "Address").value_or(""));
  if (!address) return false;
  d->path = path;
  d->address = *address;
  d->adapter = Prop<sdbus::ObjectPath>(p, "Adapter").value_or(sdbus::ObjectPath());
  d->name = Prop<std::string>(p, "Name");
  d->cls = Prop<std::uint32_t>(p, "Class").value_or(0);
  d->paired = Prop<bool>(p, "Paired").value_or(false);
  d->seen = p.count("RSSI") != 0;
  return true;
}

std::unique_ptr<sdbus::IConnection> OpenBus() {
  auto bus = sdbus::createSystemBusConnection();
  bus->setMethodCallTimeout(kCallTimeout);
  return bus;
}

// The calls: one connection, one caller at a time (sd-bus is not
// thread-safe), opened on first use and again after it broke.
class DbusClients final : public AdapterClient, public DeviceClient, public AgentClient {
 public:
  // Runs before the members are destroyed, so no signal handler is still running on the loop
  // thread while the object is taken apart.
  ~DbusClients() override { StopWatching(); }

  void StopWatching() override {
    // Leaving the loop waits for a handler that runs.
    watch_proxies_.clear();
    watch_bus_.reset();
  }

  int Adapters(std::vector<AdapterState>* out) override {
    Objects objects;
    const int r = ManagedObjects(&objects);
    if (r != kOk) return r;
    // Objects is a sorted map, so adapters come out in object path order, with hci0 before hci1.
    // Entries are appended and `out` is not cleared. The tree also holds devices and other
    // objects, which lack the Adapter1 interface and are passed over.
    for (const auto& [path, ifs] : objects) {
      const auto it = ifs.find(kAdapter1);
      AdapterState a;
      if (it != ifs.end() && ToAdapter(path, it->second, &a)) out->push_back(std::move(a));
    }
    return kOk;
  }

  int SetProperty(const std::string& adapter, const std::string& property, bool value) override {
    return Call(adapter, [&](sdbus::IProxy& p) {
      p.callMethod("Set").onInterface(kProperties).withTimeout(kCallTimeout).withArguments(std::string(kAdapter1), property,
                                                                                       sdbus::Variant(value));
    });
  }

  int SetDiscoveryFilterBredr(const std::string& adapter) override {
    return Call(adapter, [&](sdbus::IProxy& p) {
      Properties filter{{"Transport", sdbus::Variant(std::string("bredr"))}};
      p.callMethod("SetDiscoveryFilter").onInterface(kAdapter1).withTimeout(kCallTimeout).withArguments(filter);
    });
  }
  int StartDiscovery(const std::string& adapter) override {
    return Call(adapter, [&](sdbus::IProxy& p) { p.callMethod("StartDiscovery").onInterface(kAdapter1).withTimeout(kCallTimeout); });
  }
  int StopDiscovery(const std::string& adapter) override {
    return Call(adapter, [&](sdbus::IProxy& p) { p.callMethod("StopDiscovery").onInterface(kAdapter1).withTimeout(kCallTimeout); });
  }
  int RemoveDevice(const std::string& adapter, const std::string& device) override {
    return Call(adapter, [&](sdbus::IProxy& p) {
      // The argument must travel as a D-Bus object path. A plain string has another type signature
      // and would not match the daemon's method.
      p.callMethod("RemoveDevice").onInterface(kAdapter1).withTimeout(kCallTimeout).withArguments(sdbus::ObjectPath(device));
    });
  }

  void WatchAdapters(std::function<void()> changed) override {
    // A connection of its own whose loop thread runs the signal handlers;
    // nothing but signals travels on it.
    const int r = Guard([&] {
      // The connection and both proxies stay local until every step has succeeded. If one throws,
      // they are destroyed here and the members keep their former state. The handlers are
      // registered before the loop starts, and each holds its own copy of `changed`, which
      // therefore runs on the loop thread and not on the caller's.
      auto bus = OpenBus();
      auto om = sdbus::createProxy(*bus, kService, "/");
      om->uponSignal("InterfacesAdded").onInterface(kObjectManager).call([changed](const sdbus::ObjectPath&, const Interfaces& ifs) {
        if (ifs.count(kAdapter1)) changed();
      });
      om->uponSignal("InterfacesRemoved")
          .onInterface(kObjectManager)
          .call([changed](const sdbus::ObjectPath&, const std::vector<std::string>& ifs) {
            if (std::find(ifs.begin(), ifs.end(), kAdapter1) != ifs.end()) changed();
          });
      om->finishRegistration();
      auto owner = sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
      owner->uponSignal("NameOwnerChanged")
          .onInterface("org.freedesktop.DBus")
          .call([changed](const std::string& name, const std::string&, const std::string&) {
            // Covers a daemon that starts, stops or crashes. One that dies cannot announce the
            // removal of its adapters, but the bus still reports that the name changed hands. The
            // old and new owners are ignored, since either direction changes which adapters exist.
            if (name == kService) changed();
          });
      owner->finishRegistration();
      bus->enterEventLoopAsync();
      watch_proxies_.push_back(std::move(om));
      watch_proxies_.push_back(std::move(owner));
      watch_bus_ = std::move(bus);
    });
    if (r != kOk) tw::TraceLine(tw::Format(u"BluezStack: adapters are not watched (%d)", r));
  }

  int Devices(std::vector<DeviceState>* out) override {
    Objects objects;
    const int r = ManagedObjects(&objects);
    if (r != kOk) return r;
    for (const auto& [path, ifs] : objects) {
      const auto it = ifs.find(kDevice1);
      DeviceState d;
      if (it != ifs.end() && ToDevice(path, it->second, &d)) out->push_back(std::move(d));
    }
    return kOk;
  }

  // Asks for one object instead of fetching the whole tree as Devices does. A device the daemon
  // has forgotten gives kNotFound by way of FromDbusError, and so does an object whose properties
  // hold no readable address.
  int Device(const std::string& path, DeviceState* out) override {
    Properties props;
    const int r = Call(path, [&](sdbus::IProxy& p) {
      p.callMethod("GetAll").onInterface(kProperties).withTimeout(kCallTimeout).withArguments(std::string(kDevice1)).storeResultsTo(props);
    });
    if (r != kOk) return r;
    return ToDevice(path, props, out) ? kOk : kNotFound;
  }

  // On a connection of its own: the daemon asks the agent of the caller of
  // Pair, so that connection must serve the agent while Pair runs.
  int PairWithAgent(const std::string& device, Agent& agent, int timeout_ms) override {
    int result = kStackFailure;
    // Two outcomes are kept apart: `r` tells whether the setup threw (no bus, agent not
    // registered), and `result` holds what became of the pairing. The setup error wins at the end,
    // because `result` then still has its initial kStackFailure.
    const int r = Guard([&] {
      auto bus = OpenBus();
      auto object = sdbus::createObject(*bus, kAgentPath);
      RegisterAgentMethods(*object, agent);
      object->finishRegistration();
      auto manager = sdbus::createProxy(*bus, kService, "/org/bluez");
      manager->callMethod("RegisterAgent").onInterface(kAgentManager1).withTimeout(kCallTimeout)
          .withArguments(sdbus::ObjectPath(kAgentPath), std::string("KeyboardDisplay"));
      // Not the default agent: the daemon asks the caller's agent about its
      // own Pair, while the default one answers everything else (another
      // adapter's side of a pairing, a desktop's pairing), which ours
      // would refuse.
      auto dev = sdbus::createProxy(*bus, kService, device);
      // A plain bool is enough: the reply handler runs inside processPendingRequest below, on this
      // same thread.
      bool done = false;
      // Asynchronous, so that this thread can go on serving the connection. The daemon calls the
      // agent methods before it answers Pair, and those calls are dispatched by the same loop that
      // awaits the reply.
      dev->callMethodAsync("Pair").onInterface(kDevice1).withTimeout(std::chrono::milliseconds(timeout_ms))
          .uponReplyInvoke([&](const sdbus::Error* e) {
            done = true;
            // AlreadyExists means the device is paired already, which is what the caller wanted.
            // Other errors are narrowed to two codes, kTimeout or kPairingFailed, so
            // ConnectionAttemptFailed is reported here as kPairingFailed and not as
            // kConnectFailed.
            if (!e) result = kOk;
            else if (e->getName() == "org.bluez.Error.AlreadyExists") result = kOk;
            else result = FromDbusError(e->getName()) == kTimeout ? kTimeout : kPairingFailed;
          });
      // One second longer than the time-out of the call itself, so that the library's own time-out
      // error normally arrives first and ends the loop. With timeout_ms = 60000 the call expires
      // at 60 s and the loop gives up at 61 s.
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms + 1000);
      while (!done && std::chrono::steady_clock::now() < end) {
        // Empties the queue before sleeping. Messages already read into the connection's queue do
        // not make the descriptor readable again, so polling with some left over would delay them.
        while (!done && bus->processPendingRequest()) {
        }
        if (done) break;
        const auto pd = bus->getEventLoopPollData();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        // A negative value means the bus has no deadline of its own, so the time left is used
        // instead, never less than 0. The sleep is further capped at 200 ms, after which the loop
        // looks at the queue and the deadline again.
        int wait = pd.getPollTimeout();
        if (wait < 0 || wait > left) wait = static_cast<int>(std::max<std::int64_t>(left, 0));
        pollfd fd{pd.fd, pd.events, 0};
        ::poll(&fd, 1, std::min(wait, 200));
      }
      if (!done) {
        result = kTimeout;
        // Has a Guard of its own so that a failing cancel neither replaces kTimeout nor skips the
        // unregistering below. The next Guard likewise keeps a failed UnregisterAgent from
        // spoiling a successful pairing.
        Guard([&] { dev->callMethod("CancelPairing").onInterface(kDevice1).withTimeout(kCallTimeout); });
      }
      Guard([&] {
        manager->callMethod("UnregisterAgent").onInterface(kAgentManager1).withTimeout(kCallTimeout)
            .withArguments(sdbus::ObjectPath(kAgentPath));
      });
    });
    return r != kOk ? r : result;
  }

 private:
  // The handlers hold `agent` by reference, so it must outlive the D-Bus object; PairWithAgent
  // ensures this by destroying the object before it returns. A refusal is a thrown sdbus::Error,
  // which the library sends back as the error reply. Since reject() always throws, `*pin` and
  // `*key` are read only when they hold a value.
  static void RegisterAgentMethods(sdbus::IObject& o, Agent& agent) {
    auto reject = [] { throw sdbus::Error(kRejected, "Refused by Tidewell"); };
    o.registerMethod("Release").onInterface(kAgent1).implementedAs([] {});
    o.registerMethod("Cancel").onInterface(kAgent1).implementedAs([] {});
    o.registerMethod("RequestPinCode").onInterface(kAgent1).implementedAs([&agent, reject](const sdbus::ObjectPath& d) {
      auto pin = agent.RequestPinCode(d);
      if (!pin) reject();
      return *pin;
    });
    o.registerMethod("RequestPasskey").onInterface(kAgent1).implementedAs([&agent, reject](const sdbus::ObjectPath& d) {
      auto key = agent.RequestPasskey(d);
      if (!key) reject();
      return *key;
    });
    // The display methods answer with an empty success, because an error reply would tell the
    // daemon that the agent refused.
    o.registerMethod("DisplayPinCode").onInterface(kAgent1).implementedAs([](const sdbus::ObjectPath&, const std::string&) {});
    o.registerMethod("DisplayPasskey").onInterface(kAgent1).implementedAs(
        [](const sdbus::ObjectPath&, std::uint32_t, std::uint16_t) {});
    o.registerMethod("RequestConfirmation").onInterface(kAgent1).implementedAs(
        [&agent, reject](const sdbus::ObjectPath& d, std::uint32_t passkey) {
          if (!agent.RequestConfirmation(d, passkey)) reject();
        });
    o.registerMethod("RequestAuthorization").onInterface(kAgent1).implementedAs([&agent, reject](const sdbus::ObjectPath& d) {
      if (!agent.RequestAuthorization(d)) reject();
    });
    // We offer no services of our own to authorize.
    o.registerMethod("AuthorizeService").onInterface(kAgent1).implementedAs(
        [reject](const sdbus::ObjectPath&, const std::string&) { reject(); });
  }

  int ManagedObjects(Objects* objects) {
    return Call("/", [&](sdbus::IProxy& p) {
      p.callMethod("GetManagedObjects").onInterface(kObjectManager).withTimeout(kCallTimeout).storeResultsTo(*objects);
    });
  }

  // Holds lock_ for the whole round trip, so a slow call makes the other callers wait. The mutex
  // is not recursive: `fn` must not use another method that goes through Call, or it deadlocks.
  // The proxy lives for this one call only, so dropping bus_ afterwards leaves no proxy pointing
  // at it.
  template <typename Fn>
  int Call(const std::string& path, Fn&& fn) {
    std::lock_guard<std::mutex> g(lock_);
    int r = Guard([&] {
      if (!bus_) bus_ = OpenBus();
      auto proxy = sdbus::createProxy(*bus_, kService, path);
      fn(*proxy);
    });
    // A lost bus is opened anew next time (the daemon or bus may come back).
    if (r == kApiNotAvailable) bus_.reset();
    return r;
  }

  // Guards bus_ and its use. WatchAdapters and StopWatching do not take it for the two watch
  // members, so their callers must not run them at the same time.
  std::mutex lock_;
  std::unique_ptr<sdbus::IConnection> bus_;
  std::unique_ptr<sdbus::IConnection> watch_bus_;
  // The proxies refer to watch_bus_ and must go first. Being declared after it, they are also
  // destroyed before it.
  std::vector<std::unique_ptr<sdbus::IProxy>> watch_proxies_;
};

// SDP over the L2CAP socket libbluetooth opens without blocking; the
// exchange itself is ours, bounded by a time-out per answer.
class L2capSdp final : public SdpClient {
 public:
  int Records(BtAddress local, BtAddress device, std::vector<SdpRecord>* out) override {
    // bdaddr_t stores the address in reverse of its written form: 00:11:22:33:44:55 gives b[0] =
    // 0x55 and b[5] = 0x00.
    bdaddr_t src{}, dst{};
    for (int i = 0; i < 6; ++i) {  // least significant byte first
      src.b[i] = static_cast<std::uint8_t>(local >> (8 * i));
      dst.b[i] = static_cast<std::uint8_t>(device >> (8 * i));
    }
    // From the stack's adapter, not whichever the kernel would pick.
    sdp_session_t* session = sdp_connect(&src, &dst, SDP_NON_BLOCKING);
    // errno has to be read before any other call can overwrite it. The two "not supported" values
    // mean that this system has no Bluetooth sockets, so trying another device would not help.
    if (!session) return errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT ? kTransportNotAvailable : kConnectFailed;
    const int r = Exchange(sdp_get_socket(session), out);
    sdp_close(session);
    return r;
  }

 private:
  static constexpr int kConnectMs = 15000;
  static constexpr int kAnswerMs = 10000;
  static constexpr std::size_t kMaxTotal = 256 * 1024;

  static int Exchange(int fd, std::vector<SdpRecord>* out) {
    // The connect is still under way here. The socket turns writable when it ends, whether well or
    // badly, so SO_ERROR must be read afterwards to learn which.
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kConnectMs) <= 0) return kTimeout;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return kConnectFailed;
    std::vector<std::uint8_t> lists, continuation;
    std::vector<std::uint8_t> buf(65536);
    // Each round sends one request and reads one answer. The first request carries an empty
    // continuation, and each later one returns the bytes the device sent last. The number of
    // rounds is bounded, so a device that keeps announcing more ends in kProtocolError after 255
    // answers.
    for (std::uint16_t tid = 1; tid < 256; ++tid) {
      const auto req = SdpSearchRequest(tid, continuation);
      if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return kConnectFailed;
      pollfd in{fd, POLLIN, 0};
      if (::poll(&in, 1, kAnswerMs) <= 0) return kTimeout;
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) return kConnectFailed;
      const auto resp = ParseSdpResponse(buf.data(), static_cast<std::size_t>(n), tid);
      if (!resp) return kProtocolError;
      lists.insert(lists.end(), resp->lists.begin(), resp->lists.end());
      // The device decides how much it sends, so the total is capped at 262144 bytes across all
      // parts.
      if (lists.size() > kMaxTotal) return kProtocolError;
      if (resp->continuation.empty()) {
        // Decoded only once all parts are joined, since a part may end in the middle of a record.
        // `out` is written on success alone.
        auto records = DecodeSdpRecords(lists.data(), lists.size());
        if (!records) return kProtocolError;
        *out = std::move(*records);
        return kOk;
      }
      continuation = resp->continuation;
    }
    return kProtocolError;
  }
};

}  // namespace

std::unique_ptr<Stack> MakeDaemonStack(std::function<void()> changed) {
  Clients c;
  auto dbus = std::make_shared<DbusClients>();
  // The three interfaces share one object, and with it one connection and one lock. SDP has its
  // own client, so a slow device query does not hold up D-Bus calls.
  c.adapters = dbus;
  c.devices = dbus;
  c.agent = dbus;
  c.sdp = std::make_shared<L2capSdp>();
  c.changed = std::move(changed);
  const char* link = std::getenv("TIDEWELL_BLUEZ_LINK");
  // Only the exact value "rfcomm" switches L2CAP links off. An unset variable, or another spelling
  // such as "RFCOMM", leaves them on.
  c.l2cap_links = !(link && std::string_view(link) == "rfcomm");
  return std::make_unique<BluezStack>(std::move(c));
}

}  // namespace wcl::bluez
