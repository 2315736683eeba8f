// A stand-in for the system's bthprops.cpl whose radio is there but whose
// every other call goes wrong the way a broken driver's helper would: it
// raises a structured exception or touches memory it has no right to, as
// FakeSetFault chose. The stack must answer each such call as a failure of
// the stack and go on working.
#include <windows.h>
#include <bluetoothapis.h>

#include <cstring>

namespace {

int fault_kind = 0;  // 0: raise, 1: access violation
constexpr DWORD kRaised = 0xE0001234;

// Not declared noreturn: a call that ends its function would leave a return
// address past the function's end, which the unwinder cannot place.
__attribute__((noinline)) int Fail() {
  if (fault_kind == 0) {
    RaiseException(kRaised, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  } else {
    *static_cast<volatile int*>(nullptr) = 1;
  }
  return 0;
}

// The radio: any handle CloseHandle accepts.
HANDLE radio = nullptr;
int radio_find = 0;

}  // namespace

extern "C" {

__declspec(dllexport) void FakeSetFault(int kind) { fault_kind = kind; }

__declspec(dllexport) HBLUETOOTH_RADIO_FIND WINAPI BluetoothFindFirstRadio(BLUETOOTH_FIND_RADIO_PARAMS*,
                                                                             HANDLE* out) {
  if (!radio) radio = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DuplicateHandle(GetCurrentProcess(), radio, GetCurrentProcess(), out, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return &radio_find;
}
__declspec(dllexport) WINBOOL WINAPI BluetoothFindRadioClose(HBLUETOOTH_RADIO_FIND) { return TRUE; }
__declspec(dllexport) DWORD WINAPI BluetoothGetRadioInfo(HANDLE, PBLUETOOTH_RADIO_INFO info) {
  info->address.ullLong = 0x001583'0CBFEBull;
  std::memcpy(info->szName, L"Faulty", sizeof L"Faulty");
  return ERROR_SUCCESS;
}

__declspec(dllexport) HRESULT WINAPI BluetoothAuthenticateDeviceEx(HWND, HANDLE, BLUETOOTH_DEVICE_INFO*,
                                                                   PBLUETOOTH_OOB_DATA_INFO,
                                                                   BLUETOOTH_AUTHENTICATION_REQUIREMENTS) { return Fail(); }
__declspec(dllexport) WINBOOL WINAPI BluetoothEnableDiscovery(HANDLE, WINBOOL) { return Fail(); }
__declspec(dllexport) WINBOOL WINAPI BluetoothEnableIncomingConnections(HANDLE, WINBOOL) { return Fail(); }
__declspec(dllexport) WINBOOL WINAPI BluetoothFindDeviceClose(HBLUETOOTH_DEVICE_FIND) { return Fail(); }
__declspec(dllexport) HBLUETOOTH_DEVICE_FIND WINAPI BluetoothFindFirstDevice(BLUETOOTH_DEVICE_SEARCH_PARAMS*,
                                                                             BLUETOOTH_DEVICE_INFO*) {
  Fail();
  return nullptr;
}
__declspec(dllexport) WINBOOL WINAPI BluetoothFindNextDevice(HBLUETOOTH_DEVICE_FIND, BLUETOOTH_DEVICE_INFO*) { return Fail(); }
__declspec(dllexport) DWORD WINAPI BluetoothGetDeviceInfo(HANDLE, BLUETOOTH_DEVICE_INFO*) { return Fail(); }
__declspec(dllexport) WINBOOL WINAPI BluetoothIsConnectable(HANDLE) { return Fail(); }
__declspec(dllexport) WINBOOL WINAPI BluetoothIsDiscoverable(HANDLE) { return Fail(); }
__declspec(dllexport) HRESULT WINAPI BluetoothRegisterForAuthenticationEx(const BLUETOOTH_DEVICE_INFO*,
                                                                          HBLUETOOTH_AUTHENTICATION_REGISTRATION*,
                                                                          PFN_AUTHENTICATION_CALLBACK_EX, PVOID) { return Fail(); }
__declspec(dllexport) DWORD WINAPI BluetoothRemoveDevice(BLUETOOTH_ADDRESS*) { return Fail(); }
__declspec(dllexport) HRESULT WINAPI BluetoothSendAuthenticationResponseEx(HANDLE, PBLUETOOTH_AUTHENTICATE_RESPONSE) { return Fail(); }
__declspec(dllexport) WINBOOL WINAPI BluetoothUnregisterAuthentication(HBLUETOOTH_AUTHENTICATION_REGISTRATION) { return Fail(); }

}  // extern "C"
