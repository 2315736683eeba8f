/*
 * Steers a mocked BlueZ daemon over the system bus so that tests can give it adapters, devices and
 * pairing behaviour. The helpers make blocking D-Bus calls, mostly through Call, which turns a
 * D-Bus error into a test failure and a false result. What the mock's own methods do not offer is
 * sent to it as Python text and runs inside the mock on the object concerned. Discovering and
 * Exists catch errors themselves, because for them an error is an answer. InquiryWatch polls
 * Discovering on its own thread and runs a test's callbacks when an inquiry starts or stops.
 */
#include "tests/kit_bluez/mock_bluez.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>

namespace wcl::bluez::test {

namespace {

// The mock's general control interface, for adding methods and reading calls; the next one belongs
// to its BlueZ template and adds adapters and devices.
constexpr char kMock[] = "org.freedesktop.DBus.Mock";
constexpr char kBluezMock[] = "org.bluez.Mock";
constexpr char kDevice1[] = "org.bluez.Device1";
// Where the test's own snippets of Python run inside the mock.
constexpr char kScript[] = "org.tidewell.MockScript";
// Applies to each call separately, so a mock that hangs ends in a reported error instead of a
// stuck test run.
const auto kTimeout = std::chrono::milliseconds(5000);

// Writes the highest octet first: 0x00A0B0C0D0E0 becomes 00:A0:B0:C0:D0:E0. That is 17 characters,
// and the buffer has one more for the terminating zero.
std::string AddressText(BtAddress a) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>((a >> 40) & 0xFF),
                static_cast<unsigned>((a >> 32) & 0xFF), static_cast<unsigned>((a >> 24) & 0xFF),
                static_cast<unsigned>((a >> 16) & 0xFF), static_cast<unsigned>((a >> 8) & 0xFF),
                static_cast<unsigned>(a & 0xFF));
  return buf;
}

// A Python string literal of `s`.
std::string PyText(const std::string& s) {
  // Escapes backslashes and single quotes, so it's becomes 'it\'s'. Nothing else is escaped, so
  // the text has to stay on one line.
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// Decides by the path alone: anything with /dev_ in it is a device and all else counts as an
// adapter, so other objects must not be passed to the property helpers.
std::string InterfaceOf(const std::string& path) {
  return path.find("/dev_") != std::string::npos ? kDevice1 : "org.bluez.Adapter1";
}

}  // namespace

// Builds the path BlueZ gives a device, with underscores for colons: dev_00_A0_B0_C0_D0_E0 below
// the adapter's path.
std::string DeviceOf(BtAddress address) {
  std::string a = AddressText(address);
  for (char& c : a)
    if (c == ':') c = '_';
  return std::string(kAdapterPath) + "/dev_" + a;
}

// If the connection fails, the failure is recorded and bus_ stays null. The methods test it first
// and then return false or an empty result.
MockBluez::MockBluez() {
  Call("connecting to the mock's bus", [&] { bus_ = sdbus::createSystemBusConnection(); });
}

// ADD_FAILURE marks the test as failed but does not stop it, so callers still have to look at the
// result. Only sdbus errors are caught; any other exception passes through.
template <typename Fn>
bool MockBluez::Call(const std::string& what, Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const sdbus::Error& e) {
    ADD_FAILURE() << what << ": " << e.getName() << ": " << e.getMessage();
    return false;
  }
}

bool MockBluez::Reset() {
  // The temporary proxy lives until the end of the statement. With no storeResultsTo, the call is
  // sent as the statement ends, which is still inside Call's try block.
  return bus_ && Call("Reset", [&] {
           sdbus::createProxy(*bus_, "org.bluez", "/")->callMethod("Reset").onInterface(kMock).withTimeout(kTimeout);
         });
}

bool MockBluez::AddAdapter(const std::string& name, const std::string& alias) {
  return bus_ && Call("AddAdapter " + name, [&] {
           sdbus::createProxy(*bus_, "org.bluez", "/")
               ->callMethod("AddAdapter")
               .onInterface(kBluezMock)
               .withTimeout(kTimeout)
               .withArguments(name, alias);
         });
}

bool MockBluez::RemoveAdapter(const std::string& name) {
  return bus_ && Call("RemoveAdapter " + name, [&] {
           sdbus::createProxy(*bus_, "org.bluez", "/")
               ->callMethod("RemoveAdapter")
               .onInterface(kBluezMock)
               .withTimeout(kTimeout)
               .withArguments(name);
         });
}

// Returns the path the mock chose, or an empty string if adding failed. A later failure to set a
// property is reported to the test, but the path is still returned.
std::string MockBluez::AddDevice(BtAddress address, const std::string& name, std::uint32_t cls) {
  std::string path;
  const bool added = bus_ && Call("AddDevice " + AddressText(address), [&] {
                       sdbus::createProxy(*bus_, "org.bluez", "/")
                           ->callMethod("AddDevice")
                           .onInterface(kBluezMock)
                           .withTimeout(kTimeout)
                           .withArguments(std::string(kAdapterName), AddressText(address), name)
                           .storeResultsTo(path);
                     });
  if (!added) return {};
  // The template gives every device a signal strength and a name.
  DropProperty(path, "RSSI");
  // Without the property the device looks like one whose name is not resolved yet, which is
  // different from having an empty name.
  if (name.empty()) DropProperty(path, "Name");
  // The value is Python text with an explicit D-Bus type: class 0x5A020C is sent as
  // dbus.UInt32(5898764).
  SetProperty(path, "Class", "dbus.UInt32(" + std::to_string(cls) + ")");
  return path;
}

// Works in two steps: AddMethod attaches the code as Run to the object at path, and calling Run
// executes it there with self as that object. A Python exception comes back as a D-Bus error and
// so fails the test with the code in the message.
bool MockBluez::Python(const std::string& path, const std::string& code) {
  return bus_ && Call("running in the mock at " + path + ":\n" + code, [&] {
           auto p = sdbus::createProxy(*bus_, "org.bluez", path);
           p->callMethod("AddMethod")
               .onInterface(kMock)
               .withTimeout(kTimeout)
               .withArguments(std::string(kScript), std::string("Run"), std::string(), std::string(), code);
           p->callMethod("Run").onInterface(kScript).withTimeout(kTimeout);
         });
}

// python_value is an expression evaluated inside the mock, such as dbus.Int16(-52), and should
// name its D-Bus type. The value is stored before the signal goes out, so a listener that reads
// back gets the new one. A property that was absent is created.
bool MockBluez::SetProperty(const std::string& path, const std::string& property, const std::string& python_value) {
  const std::string iface = PyText(InterfaceOf(path)), name = PyText(property);
  return Python(path, "value = " + python_value + "\n" +
                          "self.props[" + iface + "][" + name + "] = value\n" +
                          "self.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [" + iface +
                          ", dbus.Dictionary({" + name + ": value}, signature='sv'), dbus.Array([], signature='s')])\n");
}

// Sends the name in the signal's list of invalidated properties, with no new value. The property
// must exist, since Python's del raises an error for a missing key.
bool MockBluez::DropProperty(const std::string& path, const std::string& property) {
  const std::string iface = PyText(InterfaceOf(path)), name = PyText(property);
  return Python(path, "del self.props[" + iface + "][" + name + "]\n" +
                          "self.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [" + iface +
                          ", dbus.Dictionary({}, signature='sv'), dbus.Array([" + name + "], signature='s')])\n");
}

bool MockBluez::ScriptPairing(const std::string& device_path, Ask ask, const std::string& expected) {
  struct Request {
    const char* method;
    const char* signature;
    const char* extra_args;
    const char* check;  // Python: true when the answer bonds
  };
  // Indexed by the value of Ask, so the rows must stay in the order of that enum. The passkey row
  // compares plain numbers: a passkey of 42 needs expected to be "42", not "0042". For the last
  // two, an answer without an error is enough.
  const Request requests[] = {
      {"RequestPinCode", "o", "", "str(answer) == expected"},
      {"RequestPasskey", "o", "", "str(int(answer)) == expected"},
      {"RequestConfirmation", "ou", ", dbus.UInt32(123456)", "True"},
      {"RequestAuthorization", "o", "", "True"},
  };
  const Request& r = requests[static_cast<int>(ask)];
  // dbusmock hands a method neither the caller nor the message, and the
  // template's RegisterAgent keeps only the agent's path; the caller of Pair
  // (whose agent the daemon asks) is found in the frame of dbus-python's
  // dispatcher.
  const std::string code =
      "import sys\n"
      "expected = " + PyText(expected) + "\n"
      "frame = sys._getframe()\n"
      "while frame is not None and frame.f_code.co_name != '_message_cb':\n"
      "    frame = frame.f_back\n"
      "caller = frame.f_locals['message'].get_sender()\n"
      "manager = objects['/org/bluez']\n"
      "if not manager.agent_paths:\n"
      "    raise dbus.exceptions.DBusException('no agent', name='org.bluez.Error.AuthenticationFailed')\n"
      "agent = manager.default_agent or manager.agent_paths[-1]\n"
      "try:\n"
      "    answer = self.connection.call_blocking(caller, agent, 'org.bluez.Agent1', '" + r.method + "', '" +
      r.signature + "',\n"
      "                                           [dbus.ObjectPath(self.path)" + r.extra_args + "], timeout=10)\n"
      "except dbus.exceptions.DBusException:\n"
      "    raise dbus.exceptions.DBusException('refused', name='org.bluez.Error.AuthenticationRejected')\n"
      "if not (" + r.check + "):\n"
      "    raise dbus.exceptions.DBusException('wrong answer', name='org.bluez.Error.AuthenticationFailed')\n"
      "self.PairDevice(" + PyText(kAdapterName) + ", self.props['org.bluez.Device1']['Address'], 0)\n";
  // Replaces Pair on this one device. The new Pair asks the caller's agent and bonds the device
  // only if the check holds. A refusal, or no answer within 10 seconds, becomes
  // AuthenticationRejected; a wrong answer or no registered agent becomes AuthenticationFailed.
  // The caller must therefore be able to serve its agent while its own Pair is still pending.
  return bus_ && Call("scripting Pair on " + device_path, [&] {
           sdbus::createProxy(*bus_, "org.bluez", device_path)
               ->callMethod("AddMethod")
               .onInterface(kMock)
               .withTimeout(kTimeout)
               .withArguments(std::string(kDevice1), std::string("Pair"), std::string(), std::string(), code);
         });
}

bool MockBluez::StallObjects(int ms) {
  // Divides by 1000.0 to keep fractions, so 1500 ms sleeps for 1.5 seconds. After the sleep the
  // reply is an empty dictionary, as if the daemon had no objects.
  const std::string code = "import time\ntime.sleep(" + std::to_string(ms / 1000.0) + ")\n" +
                           "ret = dbus.Dictionary({}, signature='oa{sa{sv}}')\n";
  // Only installs the slow method and returns; the delay falls on whoever calls GetManagedObjects
  // afterwards.
  return bus_ && Call("stalling GetManagedObjects", [&] {
           sdbus::createProxy(*bus_, "org.bluez", "/")
               ->callMethod("AddMethod")
               .onInterface(kMock)
               .withTimeout(kTimeout)
               .withArguments(std::string("org.freedesktop.DBus.ObjectManager"), std::string("GetManagedObjects"),
                              std::string(), std::string("a{oa{sa{sv}}}"), code);
         });
}

std::vector<std::vector<sdbus::Variant>> MockBluez::Calls(const std::string& path, const std::string& method) {
  // Each entry is a time stamp and the arguments of one call; only the arguments are passed on. An
  // empty result can also mean that the query failed, which Call has then reported.
  std::vector<sdbus::Struct<std::uint64_t, std::vector<sdbus::Variant>>> calls;
  if (bus_)
    Call("GetMethodCalls " + method, [&] {
      sdbus::createProxy(*bus_, "org.bluez", path)
          ->callMethod("GetMethodCalls")
          .onInterface(kMock)
          .withTimeout(kTimeout)
          .withArguments(method)
          .storeResultsTo(calls);
    });
  std::vector<std::vector<sdbus::Variant>> out;
  for (auto& c : calls) out.push_back(std::move(std::get<1>(c)));
  return out;
}

bool MockBluez::Discovering() {
  sdbus::Variant v;
  if (!bus_) return false;
  try {
    sdbus::createProxy(*bus_, "org.bluez", kAdapterPath)
        ->callMethod("Get")
        .onInterface("org.freedesktop.DBus.Properties")
        .withTimeout(kTimeout)
        .withArguments(std::string("org.bluez.Adapter1"), std::string("Discovering"))
        .storeResultsTo(v);
  } catch (const sdbus::Error&) {
    return false;  // no adapter: nothing discovers
  }
  // The type is checked first because get throws when the variant holds something else.
  return v.containsValueOfType<bool>() && v.get<bool>();
}

// Asks for all properties and ignores them; only whether the call succeeds counts. Any D-Bus
// error, a timeout included, reads as not existing.
bool MockBluez::Exists(const std::string& path) {
  if (!bus_) return false;
  try {
    std::map<std::string, sdbus::Variant> props;
    sdbus::createProxy(*bus_, "org.bluez", path)
        ->callMethod("GetAll")
        .onInterface("org.freedesktop.DBus.Properties")
        .withTimeout(kTimeout)
        .withArguments(InterfaceOf(path))
        .storeResultsTo(props);
    return true;
  } catch (const sdbus::Error&) {
    return false;
  }
}

InquiryWatch::InquiryWatch(std::function<void(MockBluez&)> started, std::function<void(MockBluez&)> stopped)
    : thread_([this, started = std::move(started), stopped = std::move(stopped)] {
        // The watcher has its own connection, so its polling does not share one with the test's
        // thread.
        MockBluez mock;
        bool was = false;
        while (!stop_) {
          const bool now = mock.Discovering();
          // Acts on changes only, and an inquiry already running at the first poll counts as a
          // start. The callbacks run on this thread, so polling pauses while one works. An inquiry
          // has to last longer than the gap between two polls to be noticed.
          if (now != was) {
            if (now && started) started(mock);
            if (!now && stopped) stopped(mock);
            was = now;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }) {}

InquiryWatch::~InquiryWatch() {
  // The flag must be set before the join, or the loop would never end. The join waits for a
  // running callback, so whatever the callbacks use has to live until then. An inquiry still
  // running at this point gets no stopped callback.
  stop_ = true;
  thread_.join();
}

}  // namespace wcl::bluez::test
