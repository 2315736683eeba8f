/*
 * Turns an ini description into a radio and a set of devices held in memory, then answers the
 * stack's calls from them. FromModuleFolder finds the file, ParseEmulatedConfig checks it whole,
 * and the stack is built only from a description without errors. The radio and device calls share
 * config_, found_at_ and servers_ under lock_, which is released before the slow steps, the
 * discovery wait and the connection. Discover records when a device was first found, and
 * DeviceName relies on that time. OpenLink joins the caller to a folder server or a TCP endpoint,
 * wrapped in a FaultyStream when the service has a byte limit. Changes such as pairing stay in
 * memory and are not written to the file.
 */
#include "kit/stacks/emulated/emulated_stack.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "kit/obex/server.h"
#include "kit/transport/pipe.h"
#include "kit/transport/socket.h"
#include "kit/wcl_errors.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/trace.h"

namespace wcl {

namespace {

// The parser treats an empty result as a key that was not set.
String Read(const String& path, const String& section, const String& key, const String& def = u"") {
  return tw::GetProfileString(section, key, def, path);
}

// A whole decimal or 0x-prefixed hexadecimal number, nothing else.
std::optional<std::int64_t> Number(StringView t) {
  if (t.empty()) return std::nullopt;
  bool neg = false;
  // The sign goes before the prefix is looked for, so "-0x10" gives -16.
  if (t[0] == u'-') neg = true, t.remove_prefix(1);
  int base = 10;
  // At least one digit must follow the prefix: a bare "0x" stays decimal and fails at the x.
  if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) base = 16, t.remove_prefix(2);
  // Fifteen digits cannot overflow the sum: even fifteen hexadecimal F's make 2^60 - 1.
  if (t.empty() || t.size() > 15) return std::nullopt;
  std::int64_t v = 0;
  for (char16_t c : t) {
    int d = (c >= u'0' && c <= u'9') ? c - u'0'
            : (base == 16 && c >= u'a' && c <= u'f') ? c - u'a' + 10
            : (base == 16 && c >= u'A' && c <= u'F') ? c - u'A' + 10
                                                   : -1;
    if (d < 0) return std::nullopt;
    v = v * base + d;
  }
  return neg ? -v : v;
}

// With no section and no key the profile call fills the buffer with the section names, each ended
// by a NUL.
std::vector<String> SectionNames(const String& path) {
  std::vector<WCHAR> buf(4096);
  for (;;) {
    const DWORD n = tw::GetProfileString(nullptr, nullptr, nullptr, buf.data(), static_cast<DWORD>(buf.size()), path);
    // A list that did not fit is reported as the buffer size less 2, so 4094 of 4096 means try
    // again with 8192. Once the buffer has passed 1M characters the names that did fit are taken,
    // which ends the loop.
    if (n + 2 < buf.size() || buf.size() > (1u << 20)) {
      std::vector<String> names;
      // Steps over each name and its NUL: for Radio and Device1, i goes 0, 6, 14.
      for (DWORD i = 0; i < n;) {
        String s = tw::FromW(buf.data() + i);
        i += static_cast<DWORD>(s.size()) + 1;
        if (!s.empty()) names.push_back(std::move(s));
      }
      return names;
    }
    buf.resize(buf.size() * 2);
  }
}

// Reads typed values and remembers failure instead of stopping, so the caller can read straight
// through and test ok once at the end. It holds the path by reference and must not outlive it.
struct Parser {
  const String& path;
  String* error;
  bool ok = true;

  void Fail(const String& what) {
    // The first problem is the one reported; later ones leave the text alone.
    if (ok && error) *error = what;
    ok = false;
  }
  bool Flag(const String& section, const char16_t* key, bool def) {
    const String v = Read(path, section, key);
    if (v.empty()) return def;
    if (v == u"1" || tw::EqualsNoCaseAZ(v, u"true") || tw::EqualsNoCaseAZ(v, u"yes")) return true;
    if (v == u"0" || tw::EqualsNoCaseAZ(v, u"false") || tw::EqualsNoCaseAZ(v, u"no")) return false;
    Fail(u"[" + section + u"] " + key + u": not 0 or 1");
    return def;
  }
  // Both bounds are inclusive. The default is returned unchecked, so it may lie outside them.
  std::int64_t Int(const String& section, const String& key, std::int64_t def, std::int64_t lo, std::int64_t hi) {
    const String v = Read(path, section, key);
    if (v.empty()) return def;
    const auto n = Number(v);
    if (!n || *n < lo || *n > hi) {
      Fail(u"[" + section + u"] " + key + u": not a number in range");
      return def;
    }
    return *n;
  }
  // A missing address fails only when required, while one that does not parse fails either way.
  BtAddress Address(const String& section, const char16_t* key, bool required, BtAddress def) {
    const String v = Read(path, section, key);
    if (v.empty()) {
      if (required) Fail(u"[" + section + u"] " + key + u": missing");
      return def;
    }
    const auto a = ParseAddress(v);
    if (!a) Fail(u"[" + section + u"] " + key + u": not an address like (00:11:22:33:44:55)");
    return a.value_or(def);
  }
};

// Stands between the client and a device whose link breaks or falls silent
// after a number of bytes from the device: the faults real phones have.
class FaultyStream final : public tw::transport::Stream {
 public:
  // A negative limit is off. A limit of 0 takes effect at the first Receive, before any byte is
  // delivered.
  FaultyStream(std::unique_ptr<Stream> inner, std::int64_t cut_after, std::int64_t stall_after)
      : inner_(std::move(inner)), cut_after_(cut_after), stall_after_(stall_after) {}
  tw::transport::Io Send(const void* data, std::size_t size, int timeout_ms) override {
    if (stalled_) return tw::transport::Io::kOk;  // swallowed by the silent device
    return inner_->Send(data, size, timeout_ms);
  }
  tw::transport::Io Receive(void* data, std::size_t size, int timeout_ms, std::size_t* received) override {
    using tw::transport::Io;
    *received = 0;
    if (closed_) return Io::kClosed;
    if (stalled_) {
      // Sleeps at most 50 ms even for a longer time-out, so that a polling caller does not spin
      // and a Close from another thread is soon noticed.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 50)));
      return closed_ ? Io::kClosed : Io::kTimeout;
    }
    std::size_t want = size;
    const std::int64_t limit = Limit();
    if (limit >= 0) {
      if (seen_ >= limit) return Stop();
      // Shortens the read so that the limit is met exactly: with a limit of 1000 and 900 bytes
      // seen, a read of 4096 asks for 100, and the next call stops.
      want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), limit - seen_));
    }
    const Io r = inner_->Receive(data, want, timeout_ms, received);
    // A short read counts only what arrived. Only Receive changes seen_, which is not atomic, so
    // one thread at a time may receive.
    seen_ += static_cast<std::int64_t>(*received);
    return r;
  }
  void Close() override {
    closed_ = true;
    inner_->Close();
  }

 private:
  // The limit that is reached first, with a tie going to the cut: cut 500 and stall 200 give 200,
  // both at -1 give -1 for no limit.
  std::int64_t Limit() const {
    if (cut_after_ >= 0 && (stall_after_ < 0 || cut_after_ <= stall_after_)) return cut_after_;
    return stall_after_;
  }
  tw::transport::Io Stop() {
    if (cut_after_ >= 0 && seen_ >= cut_after_) {
      Close();
      return tw::transport::Io::kClosed;
    }
    // Silence lasts until Close: Receive no longer reaches the inner stream, so a later cut limit
    // is never met.
    stalled_ = true;
    return tw::transport::Io::kTimeout;
  }

  std::unique_ptr<Stream> inner_;
  std::int64_t cut_after_, stall_after_;
  std::int64_t seen_ = 0;
  // Atomic because Send or Close may run on another thread while Receive waits.
  std::atomic<bool> stalled_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace

std::optional<EmulatedConfig> ParseEmulatedConfig(const String& path, String* error) {
  if (!tw::PathExists(path)) {
    if (error) *error = u"no such file";
    return std::nullopt;
  }
  // The initial values of the structure serve as the defaults for keys that are absent.
  EmulatedConfig c;
  Parser p{path, error};
  const String radio = u"Radio";
  c.radio_name = Read(path, radio, u"Name", c.radio_name);
  c.radio_address = p.Address(radio, u"Address", false, c.radio_address);
  c.discoverable = p.Flag(radio, u"Discoverable", c.discoverable);
  c.connectable = p.Flag(radio, u"Connectable", c.connectable);
  c.stand_alone = p.Flag(radio, u"StandAlone", c.stand_alone);
  c.unit_ms = static_cast<int>(p.Int(radio, u"DiscoveryUnitMs", c.unit_ms, 0, 10000));

  const String base = tw::FolderOf(path);
  for (const String& section : SectionNames(path)) {
    // Any section whose name begins with Device, in any case, describes one device; the rest of
    // the name is free.
    if (section.size() < 6 || !tw::EqualsNoCaseAZ(section.substr(0, 6), u"Device")) continue;
    EmulatedDevice d;
    d.address = p.Address(section, u"Address", true, 0);
    d.name = Read(path, section, u"Name");
    d.name_delay_ms = static_cast<int>(p.Int(section, u"NameDelayMs", 0, 0, 600000));
    d.cod = static_cast<std::uint32_t>(p.Int(section, u"Class", 0, 0, 0xFFFFFF));
    d.known = p.Flag(section, u"Known", true);
    d.in_range = p.Flag(section, u"InRange", true);
    d.paired = p.Flag(section, u"Paired", false);
    d.pairable = p.Flag(section, u"Pairable", true);
    d.pin = Read(path, section, u"Pin", u"*");
    // Services are numbered from 1, and those numbered above this count are not read.
    const int count = static_cast<int>(p.Int(section, u"Services", 0, 0, 64));
    for (int i = 1; i <= count; ++i) {
      // For the second service the prefix is "Service2.", which makes keys such as Service2.Name.
      const String k = tw::Format(u"Service%d.", i);
      EmulatedService s;
      s.record.name = Read(path, section, k + u"Name");
      s.record.comment = Read(path, section, k + u"Comment");
      const String cls = Read(path, section, k + u"Class", kObexFileTransferClass.ToString());
      const auto uuid = Uuid::Parse(cls);
      if (!uuid) p.Fail(u"[" + section + u"] " + k + u"Class: not a UUID");
      s.record.service_class = uuid.value_or(kObexFileTransferClass);
      s.record.channel = static_cast<std::uint8_t>(p.Int(section, k + u"Channel", 0, 0, 30));
      String folder = Read(path, section, k + u"Folder");
      // A relative folder is taken from the description's own folder. A leading slash or
      // backslash, or a colon in second place as in C:, marks a path to keep as it is.
      if (!folder.empty() && folder[0] != u'/' && folder[0] != u'\\' && !(folder.size() > 1 && folder[1] == u':'))
        folder = base + tw::kSep + folder;
      s.folder = folder;
      const String tcp = Read(path, section, k + u"Tcp");
      if (!tcp.empty()) {
        // The last colon splits host from port, so "::1:650" gives host ::1 and port 650. The port
        // stays 0 without a valid entry, and OpenLink reads 0 as no endpoint.
        const auto colon = tcp.rfind(u':');
        const auto port = colon == String::npos ? std::nullopt : Number(StringView(tcp).substr(colon + 1));
        if (!port || *port < 1 || *port > 65535) {
          p.Fail(u"[" + section + u"] " + k + u"Tcp: not host:port");
        } else {
          s.host = tw::ToUtf8(tcp.substr(0, colon));
          s.port = static_cast<std::uint16_t>(*port);
        }
      }
      s.log = Read(path, section, k + u"Log");
      if (!s.log.empty() && s.log[0] != u'/' && s.log[0] != u'\\' && !(s.log.size() > 1 && s.log[1] == u':'))
        s.log = base + tw::kSep + s.log;
      s.refuse_who = p.Int(section, k + u"RefuseWho", 0, 0, 1) != 0;
      // -1, the default, turns the fault off; 0 is a real limit.
      s.cut_after = p.Int(section, k + u"CutAfterBytes", -1, -1, INT64_C(1) << 40);
      s.stall_after = p.Int(section, k + u"StallAfterBytes", -1, -1, INT64_C(1) << 40);
      s.refuses_parent = p.Int(section, k + u"RefusesParent", 0, 0, 1) != 0;
      d.services.push_back(std::move(s));
    }
    c.devices.push_back(std::move(d));
  }
  // One bad value rejects the whole description, even though parsing went on with defaults.
  if (!p.ok) return std::nullopt;
  return c;
}

EmulatedStack::EmulatedStack(EmulatedConfig config, String base_folder)
    : config_(std::move(config)), base_(std::move(base_folder)) {}

// Servers are stopped while the map and the configuration still exist.
EmulatedStack::~EmulatedStack() {
  for (auto& [svc, server] : servers_) server->Stop();
}

std::unique_ptr<Stack> EmulatedStack::FromModuleFolder() {
  const String module = tw::ModulePath();
  if (module.empty()) return nullptr;
  const String folder = tw::FolderOf(module);
  const String path = folder + tw::kSep + kEmulatedFileName;
  // A missing file gives null without a trace line; a malformed one is traced below.
  if (!tw::PathExists(path)) return nullptr;
  String error;
  auto config = ParseEmulatedConfig(path, &error);
  if (!config) {
    tw::TraceLine(u"Emulated stack: " + path + u" is malformed: " + error + u"\n");
    return nullptr;
  }
  return std::make_unique<EmulatedStack>(std::move(*config), folder);
}

// The caller must hold lock_, both here and while it uses the result; the mutex is not recursive,
// so this must not take it. The first device with the address wins.
EmulatedDevice* EmulatedStack::Find(BtAddress a) {
  for (auto& d : config_.devices)
    if (d.address == a) return &d;
  return nullptr;
}

int EmulatedStack::RadioName(String* name) {
  std::lock_guard<std::mutex> g(lock_);
  *name = config_.radio_name;
  return 0;
}
int EmulatedStack::RadioAddress(BtAddress* address) {
  std::lock_guard<std::mutex> g(lock_);
  *address = config_.radio_address;
  return 0;
}
int EmulatedStack::GetDiscoverable(bool* on) {
  std::lock_guard<std::mutex> g(lock_);
  *on = config_.discoverable;
  return 0;
}
// Only stores what GetDiscoverable returns; discovery and links here do not consult it.
// SetConnectable works the same way.
int EmulatedStack::SetDiscoverable(bool on) {
  std::lock_guard<std::mutex> g(lock_);
  config_.discoverable = on;
  return 0;
}
int EmulatedStack::GetConnectable(bool* on) {
  std::lock_guard<std::mutex> g(lock_);
  *on = config_.connectable;
  return 0;
}
int EmulatedStack::SetConnectable(bool on) {
  std::lock_guard<std::mutex> g(lock_);
  config_.connectable = on;
  return 0;
}

int EmulatedStack::Discover(std::uint8_t timeout, bool quick, std::vector<BtAddress>* found) {
  int unit_ms;
  {
    // The unit is copied so that the wait below does not hold the lock and block every other call.
    std::lock_guard<std::mutex> g(lock_);
    unit_ms = config_.unit_ms;
  }
  // A time-out of 10 with the default unit of 100 ms waits one second. A quick discovery does not
  // wait.
  if (!quick) std::this_thread::sleep_for(std::chrono::milliseconds(timeout * unit_ms));
  std::lock_guard<std::mutex> g(lock_);
  const auto now = std::chrono::steady_clock::now();
  for (const auto& d : config_.devices) {
    // A quick discovery lists known devices even when out of range; a full one lists those in
    // range even when not known.
    if (quick ? !d.known : !d.in_range) continue;
    found->push_back(d.address);
    // Keeps the time of the first find, so repeating a discovery does not restart the name delay.
    found_at_.try_emplace(d.address, now);
  }
  return 0;
}

int EmulatedStack::DeviceName(BtAddress device, String* name) {
  std::lock_guard<std::mutex> g(lock_);
  const EmulatedDevice* d = Find(device);
  if (!d) return kNotFound;
  name->clear();
  // With a delay of 2000 ms, asking 500 ms after the find times out with an empty name. A device
  // no discovery has found times out however long one waits. Without a delay the name is given at
  // once.
  if (d->name_delay_ms > 0) {
    auto it = found_at_.find(device);
    if (it == found_at_.end() ||
        std::chrono::steady_clock::now() - it->second < std::chrono::milliseconds(d->name_delay_ms))
      return kTimeout;  // not resolved yet
  }
  *name = d->name;
  return 0;
}

int EmulatedStack::DeviceClass(BtAddress device, std::uint32_t* cod) {
  std::lock_guard<std::mutex> g(lock_);
  const EmulatedDevice* d = Find(device);
  if (!d) return kNotFound;
  *cod = d->cod;
  return 0;
}

// Appends to out. A null filter takes every service, and no match is still success. A service with
// neither folder nor endpoint is listed too, although OpenLink answers kNotFound for it.
int EmulatedStack::Services(BtAddress device, const Uuid* filter, std::vector<ServiceRecord>* out) {
  std::lock_guard<std::mutex> g(lock_);
  const EmulatedDevice* d = Find(device);
  if (!d || !d->in_range) return kNotFound;
  for (const auto& s : d->services)
    if (!filter || s.record.service_class == *filter) out->push_back(s.record);
  return 0;
}

int EmulatedStack::Paired(BtAddress device, bool* paired) {
  std::lock_guard<std::mutex> g(lock_);
  const EmulatedDevice* d = Find(device);
  if (!d) return kNotFound;
  *paired = d->paired;
  return 0;
}

int EmulatedStack::Pair(BtAddress device, const String& pin) {
  std::lock_guard<std::mutex> g(lock_);
  EmulatedDevice* d = Find(device);
  if (!d || !d->in_range) return kNotFound;
  // A PIN other than "*" must match exactly, and a device already paired is checked again.
  if (!d->pairable || (d->pin != u"*" && d->pin != pin)) return kPairingFailed;
  d->paired = true;
  return 0;
}

// Unlike Pair, this works for a device out of range.
int EmulatedStack::Unpair(BtAddress device) {
  std::lock_guard<std::mutex> g(lock_);
  EmulatedDevice* d = Find(device);
  if (!d) return kNotFound;
  d->paired = false;
  return 0;
}

int EmulatedStack::OpenLink(BtAddress device, const Uuid& service_class, std::unique_ptr<tw::transport::Stream>* link) {
  // Both pointers are used after the lock is released. That holds because the device and service
  // lists do not change after construction and servers stay in the map until the stack goes.
  const EmulatedService* svc = nullptr;
  tw::obex::FolderServer* server = nullptr;
  {
    std::lock_guard<std::mutex> g(lock_);
    const EmulatedDevice* d = Find(device);
    if (!d || !d->in_range) return kNotFound;
    // The loop runs to the end, so the last usable service of the class is chosen.
    for (const auto& s : d->services)
      if (s.record.service_class == service_class && (!s.folder.empty() || s.port)) svc = &s;
    if (!svc) return kNotFound;
    // A folder takes precedence over a TCP endpoint when both are set.
    if (!svc->folder.empty()) {
      // The service's address is the key, so each service gets one server, made at its first link
      // and shared by later ones.
      auto& slot = servers_[svc];
      if (!slot) {
        tw::obex::ServerOptions options;
        options.refuse_parent = svc->refuses_parent;
        options.refuse_who = svc->refuse_who;
        if (!svc->log.empty()) {
          const String log_path = svc->log;
          // Captures the path by value, and opens the file anew for each line.
          options.log = [log_path](const std::string& line) {
            const std::string text = line + "\n";
            tw::File::OpenAppend(log_path).Write(text.data(), text.size());
          };
        }
        slot = std::make_unique<tw::obex::FolderServer>(svc->folder, options);
      }
      server = slot.get();
    }
  }
  std::unique_ptr<tw::transport::Stream> raw;
  if (server) {
    auto [client_end, server_end] = tw::transport::MakePipe();
    // The server takes its end of the pipe before the caller gets the other, so requests have a
    // reader.
    server->Serve(std::move(server_end));
    raw = std::move(client_end);
  } else {
    // Made outside the lock, as connecting may take up to 10 seconds. On failure link is left
    // untouched.
    const auto r = tw::transport::TcpConnect(svc->host, svc->port, 10000, &raw);
    if (r != tw::transport::Connect::kOk) return r == tw::transport::Connect::kTimeout ? kTimeout : kConnectFailed;
  }
  // Applies to folders and endpoints alike. Each link gets its own wrapper, so the byte count
  // starts at zero every time.
  if (svc->cut_after >= 0 || svc->stall_after >= 0)
    raw = std::make_unique<FaultyStream>(std::move(raw), svc->cut_after, svc->stall_after);
  *link = std::move(raw);
  return 0;
}

}  // namespace wcl
