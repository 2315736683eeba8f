// The system's own Bluetooth and Winsock calls behind ms::System. Every
// call but radio enumeration goes through the structured-exception guard;
// each guarded piece touches only plain data, since the guard skips
// destructors when it trips.
#include <winsock2.h>
#include <ws2bth.h>
#include <windows.h>
#include <bluetoothapis.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "kit/stacks/microsoft/ms_system.h"
#include "kit/transport/socket.h"
#include "kit/stacks/microsoft/ms_values.h"
#include "kit/stacks/microsoft/seh_guard.h"
#include "kit/wcl_errors.h"

namespace wcl::ms {

namespace {

// The SDK's declaration of this callback type puts the calling convention
// where not every compiler applies it; ours is written out.
using AuthCallback = BOOL(CALLBACK*)(LPVOID, PBLUETOOTH_AUTHENTICATION_CALLBACK_PARAMS);

// The Bluetooth calls, found at run time in bthprops.cpl: a Windows without
// it (some server editions) must still load the plug-in, which then has no
// Microsoft stack.
struct BthFunctions {
  // decltype takes only the signature from the SDK's declaration; it does not use the function, so
  // no import is created that would stop the plug-in from loading.
  decltype(&::BluetoothAuthenticateDeviceEx) AuthenticateDeviceEx = nullptr;
  decltype(&::BluetoothEnableDiscovery) EnableDiscovery = nullptr;
  decltype(&::BluetoothEnableIncomingConnections) EnableIncomingConnections = nullptr;
  decltype(&::BluetoothFindDeviceClose) FindDeviceClose = nullptr;
  decltype(&::BluetoothFindFirstDevice) FindFirstDevice = nullptr;
  decltype(&::BluetoothFindFirstRadio) FindFirstRadio = nullptr;
  decltype(&::BluetoothFindNextDevice) FindNextDevice = nullptr;
  decltype(&::BluetoothFindRadioClose) FindRadioClose = nullptr;
  decltype(&::BluetoothGetDeviceInfo) GetDeviceInfo = nullptr;
  decltype(&::BluetoothGetRadioInfo) GetRadioInfo = nullptr;
  decltype(&::BluetoothIsConnectable) IsConnectable = nullptr;
  decltype(&::BluetoothIsDiscoverable) IsDiscoverable = nullptr;
  decltype(&::BluetoothRegisterForAuthenticationEx) RegisterForAuthenticationEx = nullptr;
  decltype(&::BluetoothRemoveDevice) RemoveDevice = nullptr;
  decltype(&::BluetoothSendAuthenticationResponseEx) SendAuthenticationResponseEx = nullptr;
  decltype(&::BluetoothUnregisterAuthentication) UnregisterAuthentication = nullptr;
  // True only when every pointer above was found. FindFirstRadio is where it is tested; the other
  // methods call through the pointers unchecked, so a caller must have obtained a radio first.
  bool loaded = false;
};

template <typename F>
void Get(HMODULE m, const char* name, F* slot) {
  // Through a plain function pointer: the one cast from a FARPROC that
  // does not assert a signature of its own.
  *slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m, name)));
}

// The table is filled on first use, once even when several threads arrive together, and is
// constant from then on. The library is never freed, so the pointers stay good for the life of the
// process.
const BthFunctions& Bth() {
  static const BthFunctions functions = [] {
    BthFunctions f;
    HMODULE m = LoadLibraryW(L"bthprops.cpl");
    if (!m) return f;
  Get(m, "BluetoothAuthenticateDeviceEx", &f.AuthenticateDeviceEx);
  Get(m, "BluetoothEnableDiscovery", &f.EnableDiscovery);
  Get(m, "BluetoothEnableIncomingConnections", &f.EnableIncomingConnections);
  Get(m, "BluetoothFindDeviceClose", &f.FindDeviceClose);
  Get(m, "BluetoothFindFirstDevice", &f.FindFirstDevice);
  Get(m, "BluetoothFindFirstRadio", &f.FindFirstRadio);
  Get(m, "BluetoothFindNextDevice", &f.FindNextDevice);
  Get(m, "BluetoothFindRadioClose", &f.FindRadioClose);
  Get(m, "BluetoothGetDeviceInfo", &f.GetDeviceInfo);
  Get(m, "BluetoothGetRadioInfo", &f.GetRadioInfo);
  Get(m, "BluetoothIsConnectable", &f.IsConnectable);
  Get(m, "BluetoothIsDiscoverable", &f.IsDiscoverable);
  Get(m, "BluetoothRegisterForAuthenticationEx", &f.RegisterForAuthenticationEx);
  Get(m, "BluetoothRemoveDevice", &f.RemoveDevice);
  Get(m, "BluetoothSendAuthenticationResponseEx", &f.SendAuthenticationResponseEx);
  Get(m, "BluetoothUnregisterAuthentication", &f.UnregisterAuthentication);
    // One missing function counts as no Bluetooth support at all, which spares each method a test
    // of its own pointer.
    f.loaded = f.AuthenticateDeviceEx && f.EnableDiscovery && f.EnableIncomingConnections && f.FindDeviceClose && f.FindFirstDevice && f.FindFirstRadio && f.FindNextDevice && f.FindRadioClose && f.GetDeviceInfo && f.GetRadioInfo && f.IsConnectable && f.IsDiscoverable && f.RegisterForAuthenticationEx && f.RemoveDevice && f.SendAuthenticationResponseEx && f.UnregisterAuthentication;
    return f;
  }();
  return functions;
}

constexpr DWORD kGenericFailure = ERROR_GEN_FAILURE;

// Must run directly after the call that failed, before another system call replaces the thread's
// last error. A last error of 0 becomes ERROR_GEN_FAILURE, so that a failure can never be mistaken
// for success.
DWORD Failed() {
  const DWORD e = GetLastError();
  return e ? e : kGenericFailure;
}

BLUETOOTH_ADDRESS SystemAddress(BtAddress a) {
  BLUETOOTH_ADDRESS s;
  s.ullLong = AddressToSystem(a);
  return s;
}

// GuidBytes has already put the bytes in memory order, so a plain copy is right: a UUID that
// begins 00 00 11 01 is stored as 01 11 00 00, which the machine reads back as Data1 = 0x00001101.
GUID SystemGuid(const Uuid& uuid) {
  GUID g;
  const auto bytes = GuidBytes(uuid);
  static_assert(sizeof(g) == 16);
  std::memcpy(&g, bytes.data(), sizeof(g));
  return g;
}

// Makes a String, which has a destructor, so it is called on the filled structure after the
// guarded call and not inside it.
DeviceInfo FromSystem(const BLUETOOTH_DEVICE_INFO& d) {
  DeviceInfo info;
  info.address = AddressFromSystem(d.Address.ullLong);
  info.name = tw::FromW(d.szName, BLUETOOTH_MAX_NAME_SIZE);
  info.cod = CodFromSystem(d.ulClassofDevice);
  info.connected = d.fConnected != FALSE;
  info.remembered = d.fRemembered != FALSE;
  info.authenticated = d.fAuthenticated != FALSE;
  return info;
}

// The system checks dwSize before it uses the structure, so each one passed to it starts here. The
// zero fill also keeps an earlier device's name or flags from showing through.
BLUETOOTH_DEVICE_INFO EmptyDevice(BtAddress a) {
  BLUETOOTH_DEVICE_INFO d;
  std::memset(&d, 0, sizeof(d));
  d.dwSize = sizeof(d);
  d.Address = SystemAddress(a);
  return d;
}

// Winsock must be started before a service lookup. Later callers pass straight through, and
// callers that arrive during the first start wait for it. The outcome is not kept here: if the
// start fails, the lookup that follows reports the error.
void StartSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

AuthMethod MethodOf(BLUETOOTH_AUTHENTICATION_METHOD m) {
  switch (m) {
    case BLUETOOTH_AUTHENTICATION_METHOD_LEGACY: return AuthMethod::kLegacyPin;
    case BLUETOOTH_AUTHENTICATION_METHOD_NUMERIC_COMPARISON: return AuthMethod::kNumericComparison;
    case BLUETOOTH_AUTHENTICATION_METHOD_PASSKEY: return AuthMethod::kPasskey;
    default: return AuthMethod::kOther;
  }
}

// The reverse of MethodOf for the three named methods. kOther stands for several system methods at
// once, so it has no exact counterpart and is sent as a passkey notification.
BLUETOOTH_AUTHENTICATION_METHOD SystemMethod(AuthMethod m) {
  switch (m) {
    case AuthMethod::kLegacyPin: return BLUETOOTH_AUTHENTICATION_METHOD_LEGACY;
    case AuthMethod::kNumericComparison: return BLUETOOTH_AUTHENTICATION_METHOD_NUMERIC_COMPARISON;
    case AuthMethod::kPasskey: return BLUETOOTH_AUTHENTICATION_METHOD_PASSKEY;
    default: return BLUETOOTH_AUTHENTICATION_METHOD_PASSKEY_NOTIFICATION;
  }
}

// Lives on the heap because its address serves twice: the system passes it to OnAuthentication
// with each request, and the caller holds it as the registration number. It must therefore neither
// move nor go away while registered.
struct Registration {
  HBLUETOOTH_AUTHENTICATION_REGISTRATION handle = nullptr;
  System::AuthHandler on_request;
};

// Runs on a thread of the system's. It only passes the method on; the request itself is answered
// through SendAuthResponse, not by the value returned here.
BOOL CALLBACK OnAuthentication(LPVOID param, PBLUETOOTH_AUTHENTICATION_CALLBACK_PARAMS request) {
  auto* reg = static_cast<Registration*>(param);
  if (reg && request) reg->on_request(MethodOf(request->authenticationMethod));
  return TRUE;
}

// Holds no state of its own: radios and registrations belong to the caller, and the methods share
// only the function table.
class Win32System final : public System {
 public:
  RadioHandle FindFirstRadio(std::uint32_t* error) override {
    if (!Bth().loaded) {
      *error = ERROR_MOD_NOT_FOUND;  // no Bluetooth support here: no radio
      return {};
    }
    BLUETOOTH_FIND_RADIO_PARAMS params{sizeof(params)};
    HANDLE radio = nullptr;
    // Kept apart from the guarded result, which says only whether a radio was found. Failed()
    // never gives 0, so an `e` still at 0 after a failure means that the guard tripped before an
    // error could be read.
    DWORD e = 0;
    const DWORD r = Guarded([&]() -> DWORD {
      HBLUETOOTH_RADIO_FIND find = Bth().FindFirstRadio(&params, &radio);
      // The comma stores the error in `e` and then answers 0, for not found.
      if (!find) return e = Failed(), 0;
      // Ends the search only. The radio's handle stays open and now belongs to the caller, who
      // gives it back through CloseRadio.
      Bth().FindRadioClose(find);
      return 1;
    }, DWORD(0));
    if (!r) {
      *error = e ? e : kGuardTripped;
      return 0;
    }
    return reinterpret_cast<RadioHandle>(radio);
  }

  void CloseRadio(RadioHandle radio) override {
    if (radio) CloseHandle(reinterpret_cast<HANDLE>(radio));
  }

  std::uint32_t GetRadioInfo(RadioHandle radio, RadioInfo* info) override {
    BLUETOOTH_RADIO_INFO raw;
    std::memset(&raw, 0, sizeof(raw));
    raw.dwSize = sizeof(raw);
    // The guarded part fills only the plain structure; the name becomes a String afterwards, and
    // `info` is left untouched on any failure.
    const DWORD r = Guarded([&] { return Bth().GetRadioInfo(Handle(radio), &raw); }, DWORD(kGuardTripped));
    if (r != ERROR_SUCCESS) return r;
    info->address = AddressFromSystem(raw.address.ullLong);
    info->name = tw::FromW(raw.szName, BLUETOOTH_MAX_NAME_SIZE);
    return ERROR_SUCCESS;
  }

  std::uint32_t IsDiscoverable(RadioHandle radio, bool* on) override {
    return Query([&] { return Bth().IsDiscoverable(Handle(radio)); }, on);
  }
  std::uint32_t EnableDiscovery(RadioHandle radio, bool on) override {
    return Switch([&] { return Bth().EnableDiscovery(Handle(radio), on); });
  }
  std::uint32_t IsConnectable(RadioHandle radio, bool* on) override {
    return Query([&] { return Bth().IsConnectable(Handle(radio)); }, on);
  }
  std::uint32_t EnableIncomingConnections(RadioHandle radio, bool on) override {
    return Switch([&] { return Bth().EnableIncomingConnections(Handle(radio), on); });
  }

  // Appends to `out` without clearing it. When the search breaks off part way, the devices found
  // so far stay there and the error is returned beside them.
  std::uint32_t FindDevices(RadioHandle radio, const DeviceQuery& query, std::vector<DeviceInfo>* out) override {
    BLUETOOTH_DEVICE_SEARCH_PARAMS params;
    std::memset(&params, 0, sizeof(params));
    params.dwSize = sizeof(params);
    params.fReturnAuthenticated = query.authenticated;
    params.fReturnRemembered = query.remembered;
    params.fReturnUnknown = query.unknown;
    params.fReturnConnected = query.connected;
    params.fIssueInquiry = query.issue_inquiry;
    // Passed on as given, so the caller keeps it within the range that InquiryUnits yields, 1 to
    // 48. A value of 8 makes the inquiry last 10.24 s.
    params.cTimeoutMultiplier = query.inquiry_units;
    params.hRadio = Handle(radio);
    BLUETOOTH_DEVICE_INFO device = EmptyDevice(0);
    HBLUETOOTH_DEVICE_FIND find = nullptr;
    const DWORD first = Guarded([&]() -> DWORD {
      find = Bth().FindFirstDevice(&params, &device);
      return find ? ERROR_SUCCESS : Failed();
    }, DWORD(kGuardTripped));
    // A search that matches nothing leaves here too, with the system's error number. There is no
    // search handle to close yet.
    if (first != ERROR_SUCCESS) return first;
    DWORD r = ERROR_SUCCESS;
    for (;;) {
      // The first call has already delivered a device, so each round stores one before it asks for
      // the next.
      out->push_back(FromSystem(device));
      // Reset for each round, since the system needs dwSize set and may not write every field.
      device = EmptyDevice(0);
      const DWORD next = Guarded([&]() -> DWORD { return Bth().FindNextDevice(find, &device) ? ERROR_SUCCESS : Failed(); },
                                 DWORD(kGuardTripped));
      // The normal end of the list, and so not an error; any other number is kept for the caller
      // while the search is still closed below.
      if (next == ERROR_NO_MORE_ITEMS) break;
      if (next != ERROR_SUCCESS) {
        r = next;
        break;
      }
    }
    Guarded([&] { return Bth().FindDeviceClose(find); }, FALSE);
    return r;
  }

  // The address in `info` is the input. On success the whole structure is replaced, address
  // included; on failure it stays as it was.
  std::uint32_t GetDeviceInfo(RadioHandle radio, DeviceInfo* info) override {
    BLUETOOTH_DEVICE_INFO device = EmptyDevice(info->address);
    const DWORD r = Guarded([&] { return Bth().GetDeviceInfo(Handle(radio), &device); }, DWORD(kGuardTripped));
    if (r != ERROR_SUCCESS) return r;
    *info = FromSystem(device);
    return ERROR_SUCCESS;
  }

  std::uint32_t LookupServices(BtAddress device, const Uuid& service_class, std::vector<ServiceEntry>* out) override {
    StartSockets();
    GUID cls = SystemGuid(service_class);
    // The query holds bare pointers to this string and to `cls`, so both must stay in place until
    // the lookup has begun.
    String context = FormatAddress(device);
    WSAQUERYSETW query;
    std::memset(&query, 0, sizeof(query));
    query.dwSize = sizeof(query);
    query.lpServiceClassId = &cls;
    query.dwNameSpace = NS_BTH;
    query.lpszContext = const_cast<LPWSTR>(tw::AsW(context));
    // LUP_FLUSHCACHE makes the system ask the device instead of answering from its cache, and
    // LUP_RETURN_BLOB brings the raw record that ParseSdpRecord reads.
    const DWORD flags = LUP_FLUSHCACHE | LUP_RETURN_NAME | LUP_RETURN_COMMENT | LUP_RETURN_BLOB;
    HANDLE lookup = nullptr;
    const DWORD begin = Guarded([&]() -> DWORD {
      return WSALookupServiceBeginW(&query, flags, &lookup) == 0 ? ERROR_SUCCESS : DWORD(WSAGetLastError());
    }, DWORD(kGuardTripped));
    if (begin != ERROR_SUCCESS) return begin;
    // Whole DWORDs keep the result's pointers aligned.
    std::vector<DWORD> buffer(4096);
    DWORD r = ERROR_SUCCESS;
    for (;;) {
      auto* result = reinterpret_cast<WSAQUERYSETW*>(buffer.data());
      // Set again each round, because the call overwrites it with the size it needs when the
      // buffer is too small.
      DWORD length = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
      const DWORD next = Guarded([&]() -> DWORD {
        return WSALookupServiceNextW(lookup, flags, &length, result) == 0 ? ERROR_SUCCESS : DWORD(WSAGetLastError());
      }, DWORD(kGuardTripped));
      // The same result is asked for again with a larger buffer: if 20000 bytes are needed and
      // there are 16384, it grows to 5001 DWORDs, or 20004 bytes. Since the size asked for must
      // exceed the present one, each retry grows the buffer, and the limit of 1 MiB ends the
      // retries.
      if (next == WSAEFAULT && length > buffer.size() * sizeof(DWORD) && length <= (1u << 20)) {
        buffer.resize(length / sizeof(DWORD) + 1);
        continue;
      }
      // Winsock has two numbers for the end of a lookup, and either may come.
      if (next == WSA_E_NO_MORE || next == WSAENOMORE) break;
      if (next != ERROR_SUCCESS) {
        r = next;
        break;
      }
      // The result's pointers lead into `buffer`, which the next round overwrites, so the texts
      // and the record are copied now.
      ServiceEntry entry;
      if (result->lpszServiceInstanceName) entry.name = tw::FromW(result->lpszServiceInstanceName, 256);
      if (result->lpszComment) entry.comment = tw::FromW(result->lpszComment, 256);
      if (result->lpBlob && result->lpBlob->pBlobData) {
        const BYTE* p = result->lpBlob->pBlobData;
        // No more than `length` bytes are taken, whatever size the blob states.
        entry.record.assign(p, p + std::min<ULONG>(result->lpBlob->cbSize, length));
      }
      out->push_back(std::move(entry));
    }
    Guarded([&] { return WSALookupServiceEnd(lookup); }, 0);
    // A lookup that found nothing is the device saying it has no such service.
    if (r == ERROR_SUCCESS && out->empty()) return kErrServiceNotFound;
    return r;
  }

  std::uint32_t RegisterAuthentication(BtAddress device, AuthHandler on_request, std::uintptr_t* registration) override {
    auto reg = std::make_unique<Registration>();
    // Set before the call, because a request can arrive on another thread before the registration
    // has returned.
    reg->on_request = std::move(on_request);
    const BLUETOOTH_DEVICE_INFO info = EmptyDevice(device);
    // The system and the guarded code get the plain pointer while `reg` keeps ownership. A failed
    // registration therefore frees the object on return, and a successful one releases it to the
    // caller.
    Registration* raw = reg.get();
    const HRESULT r = Guarded([&] {
      return Bth().RegisterForAuthenticationEx(&info, &raw->handle,
                                                  reinterpret_cast<PFN_AUTHENTICATION_CALLBACK_EX>(
                                                      reinterpret_cast<void*>(AuthCallback(&OnAuthentication))),
                                                  raw);
    }, HRESULT(kGuardTripped));
    // These calls answer system error numbers, not HRESULTs.
    if (static_cast<DWORD>(r) != ERROR_SUCCESS) return static_cast<DWORD>(r);
    *registration = reinterpret_cast<std::uintptr_t>(reg.release());
    return ERROR_SUCCESS;
  }

  // Takes back the object that RegisterAuthentication released; a registration of 0 is ignored. If
  // the system does not confirm the removal, the object is left allocated, since a late request
  // would still use it.
  void UnregisterAuthentication(std::uintptr_t registration) override {
    auto* reg = reinterpret_cast<Registration*>(registration);
    if (!reg) return;
    // No callback runs after this returns: only then may the handler go.
    const BOOL done = Guarded([&] { return Bth().UnregisterAuthentication(reg->handle); }, FALSE);
    if (done) delete reg;
  }

  std::uint32_t SendAuthResponse(RadioHandle radio, BtAddress device, AuthMethod method, const std::string& pin,
                                 bool accept) override {
    BLUETOOTH_AUTHENTICATE_RESPONSE response;
    std::memset(&response, 0, sizeof(response));
    response.bthAddressRemote = SystemAddress(device);
    response.authMethod = SystemMethod(method);
    if (method == AuthMethod::kLegacyPin) {
      // A longer PIN is cut to the system's maximum of 16 bytes. The length is sent separately, so
      // "0000" goes out as four bytes with pinLength 4 and needs no terminating zero.
      const std::size_t n = std::min<std::size_t>(pin.size(), BTH_MAX_PIN_SIZE);
      std::memcpy(response.pinInfo.pin, pin.data(), n);
      response.pinInfo.pinLength = static_cast<UCHAR>(n);
    }
    // The system's flag has the opposite sense: nonzero refuses the request.
    response.negativeResponse = accept ? 0 : 1;
    const HRESULT r = Guarded([&] { return Bth().SendAuthenticationResponseEx(Handle(radio), &response); },
                              HRESULT(kGuardTripped));
    return static_cast<DWORD>(r);
  }

  std::uint32_t AuthenticateDevice(RadioHandle radio, BtAddress device) override {
    BLUETOOTH_DEVICE_INFO info = EmptyDevice(device);
    // The answer is deliberately not tested: without the system's details, the size and address
    // from EmptyDevice are still enough to name the device.
    Guarded([&] { return Bth().GetDeviceInfo(Handle(radio), &info); }, DWORD(kGuardTripped));
    // Written again so that pairing goes to the requested device, whatever the query left in the
    // structure.
    info.Address = SystemAddress(device);
    const HRESULT r = Guarded([&] {
      // Requests raised while this blocks come to OnAuthentication on another thread, so the
      // handler has to be registered before pairing starts. The null arguments mean no parent
      // window and no out-of-band data.
      return Bth().AuthenticateDeviceEx(nullptr, Handle(radio), &info, nullptr, MITMProtectionNotRequiredBonding);
    }, HRESULT(kGuardTripped));
    return static_cast<DWORD>(r);
  }

  std::uint32_t RemoveDevice(BtAddress device) override {
    BLUETOOTH_ADDRESS a = SystemAddress(device);
    return Guarded([&] { return Bth().RemoveDevice(&a); }, DWORD(kGuardTripped));
  }

  // Answers in the kit's result codes, not the system's numbers. It is not run under the guard,
  // which would skip the destructors of the objects used to make the stream.
  int ConnectRfcomm(BtAddress device, const Uuid& service_class, int timeout_ms,
                    std::unique_ptr<tw::transport::Stream>* out) override {
    // Only reached with a radio, so the socket family exists.
    switch (tw::transport::RfcommConnectByClass(AddressToSystem(device), GuidBytes(service_class), timeout_ms, out)) {
      case tw::transport::Connect::kOk: return 0;
      case tw::transport::Connect::kNotAvailable: return kTransportNotAvailable;
      case tw::transport::Connect::kTimeout: return kTimeout;
      default: return kConnectFailed;
    }
  }

 private:
  static HANDLE Handle(RadioHandle radio) { return reinterpret_cast<HANDLE>(radio); }

  // For calls whose FALSE is an answer and not a failure, so the last error is not read. The call
  // is reduced to 1 or 0, which leaves -1 to mean that the guard tripped; `on` is then not
  // written.
  template <typename Call>
  static std::uint32_t Query(Call call, bool* on) {
    const int r = Guarded([&]() -> int { return call() ? 1 : 0; }, -1);
    if (r < 0) return kGuardTripped;
    *on = r == 1;
    return ERROR_SUCCESS;
  }
  // For calls whose FALSE does mean failure. The last error is read inside the guarded piece,
  // directly after the call, so that nothing in between can change it.
  template <typename Call>
  static std::uint32_t Switch(Call call) {
    return Guarded([&]() -> DWORD { return call() ? ERROR_SUCCESS : Failed(); }, DWORD(kGuardTripped));
  }
};

}  // namespace

// Loads nothing yet: the Bluetooth library is looked for at the first use of the function table,
// so this succeeds on a Windows without it, and FindFirstRadio then reports that there is no
// radio.
std::unique_ptr<System> MakeWin32System() { return std::make_unique<Win32System>(); }

}  // namespace wcl::ms
