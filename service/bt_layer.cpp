/*
 * Turns calls from other threads into messages, so that discoveries and connection requests start
 * on the service thread. The constructor registers the handlers, InitInstance makes the kit
 * objects they use, and ExitInstance unhooks the events and frees the objects. A discovery starts
 * in a message handler, and OnDiscoveryComplete wakes the waiting caller through m_hDiscoveryDone.
 * The radio and its flag change under m_csRadio, and queries that need a radio work on a copy from
 * GetRadio.
 */
#include "service/bt_layer.h"

#include "kit/device_types.h"
#include "service/bt_connection_requests.h"
#include "platform/files.h"
#include "support/debug_trace.h"

std::atomic<CBTLayer*> g_pBTLayer{nullptr};

CBTLayer::CBTLayer() {
  DebugTrace(u"CBTLayer::ctor() start\n");
  DebugTrace(u"CBTLayer::ctor() end\n");
  OnMessage(WM_BT_DISCOVER, [this](tw::MsgParam quick, tw::MsgLParam timeout) {
    // Only the low byte of the timeout is passed on: 300 would arrive as 44. A nonzero result sets
    // the event at once, so Discover does not go on waiting for a completion.
    const int r = m_pDiscovery->Discovery(*m_pRadio, static_cast<std::uint8_t>(timeout & 0xFF), quick == 1);
    if (r != 0) m_hDiscoveryDone.Set();
  });
  for (unsigned msg : {WM_BT_CONNECT, WM_BT_DISCONNECT, WM_BT_OPEN_SESSION, WM_BT_CLOSE_SESSION, WM_BT_SET_PATH,
                       WM_BT_LIST_DIR, WM_BT_GET_FILE, WM_BT_PUT_FILE, WM_BT_DELETE, WM_BT_REMOVE, WM_BT_MAKE_DIR,
                       WM_BT_MOVE, WM_BT_COPY}) {
    OnMessage(msg, [this, msg](tw::MsgParam connection, tw::MsgLParam) { OnConnectionRequest(msg, connection); });
  }
  OnMessage(WM_BT_QUIT, [this](tw::MsgParam, tw::MsgLParam) { Post(tw::kQuitMessage); });
}

CBTLayer::~CBTLayer() {
  // The thread must have ended before the members it uses go.
  if (Running() && !Quit(5000)) DebugTrace(u"CBTLayer: service thread did not end\n");
}

bool CBTLayer::InitInstance() {
  const tw::String dir = tw::CurrentDirectory().substr(0, 1024);
  DebugTrace(u"CBTLayer::InitInstance() cur dir:<%s>\n", dir.c_str());
  g_pBTLayer = this;
  {
    tw::Locked hold(m_csRadio);
    m_pRadio = std::make_unique<wcl::CwclBluetoothRadio>();
  }
  m_pDiscovery = std::make_unique<wcl::CwclBluetoothDiscovery>();
  m_pDevices = std::make_unique<wcl::CwclBluetoothDevices>();
  DebugTrace(u"CBTLayer::InitInstance() WCL objects created\n");
  m_pAPI = std::make_unique<wcl::CwclAPI>();
  m_pAPI->Load();
  m_pAPI->OnChanged.Hook(this, &CBTLayer::OnChanged);
  m_pDiscovery->OnDiscoveryComplete.Hook(this, &CBTLayer::OnDiscoveryComplete);
  // This runs before m_hReady is set, so a thread that waits for that event finds the radio flag
  // filled in.
  RefreshRadio();
  m_hReady.Set();
  return true;
}

int CBTLayer::ExitInstance() {
  if (m_pDiscovery) m_pDiscovery->OnDiscoveryComplete.Unhook(this, &CBTLayer::OnDiscoveryComplete);
  if (m_pAPI) {
    m_pAPI->OnChanged.Unhook(this, &CBTLayer::OnChanged);
    m_pAPI->Unload();
  }
  m_pDiscovery.reset();
  m_pDevices.reset();
  {
    tw::Locked hold(m_csRadio);
    m_bRadioPresent = FALSE;
    m_pRadio.reset();
  }
  m_pAPI.reset();
  if (g_pBTLayer == this) g_pBTLayer = nullptr;
  return 0;
}

void CBTLayer::RefreshRadio() {
  wcl::CwclBluetoothRadios radios;
  // The enumeration runs before the lock is taken, so GetRadio callers do not wait for it. Only
  // the first radio found is used; with none, m_pRadio keeps its old contents and just the flag
  // drops.
  m_pDiscovery->EnumRadios(radios);
  // The new radio and its flag are published together: a reader that sees
  // the flag also gets the radio it stands for.
  tw::Locked hold(m_csRadio);
  if (radios.GetCount() > 0) m_pRadio->Assign(*radios.GetItems(0));
  m_bRadioPresent = radios.GetCount() > 0 ? TRUE : FALSE;
}

std::optional<wcl::CwclBluetoothRadio> CBTLayer::GetRadio() const {
  tw::Locked hold(m_csRadio);
  if (!m_pRadio) return std::nullopt;
  return *m_pRadio;
}

void CBTLayer::OnChanged(void*) { RefreshRadio(); }

void CBTLayer::OnDiscoveryComplete(void*, wcl::CwclBluetoothDevices* devices, int) {
  if (devices) m_pDevices->Assign(*devices);
  // Set after the list is copied, so a woken caller finds the new devices. A null list keeps the
  // earlier one but still ends the wait.
  m_hDiscoveryDone.Set();
}

void CBTLayer::OnConnectionRequest(unsigned message, tw::MsgParam connection) {
  // The cast back adjusts nothing, so the sender must turn its object into an IBTRequestTarget
  // pointer before making it a number. Zero is ignored.
  if (auto* target = reinterpret_cast<IBTRequestTarget*>(connection)) target->OnRequest(message, *m_pRadio);
}

bool CBTLayer::Discover(bool quick, int timeout, std::uint32_t wait_ms) {
  if (!Post(WM_BT_DISCOVER, quick ? 1 : 0, timeout)) return false;
  return m_hDiscoveryDone.Wait(wait_ms);
}

bool CBTLayer::Quit(std::uint32_t wait_ms) {
  Post(WM_BT_QUIT);
  return WaitForEnd(wait_ms);
}

int CBTLayer::GetDeviceCount() const { return m_pDevices ? m_pDevices->GetCount() : 0; }

tw::String CBTLayer::GetDeviceName(int index) const {
  tw::String name;
  const auto radio = GetRadio();
  if (auto* d = radio && m_pDevices ? m_pDevices->GetItems(index) : nullptr) d->GetName(*radio, name);
  return name;
}

tw::String CBTLayer::GetDeviceAddress(int index) const {
  auto* d = m_pDevices ? m_pDevices->GetItems(index) : nullptr;
  return d ? d->GetAddress() : tw::String();
}

tw::String CBTLayer::GetDeviceTypeName(int index) const {
  // Stays 0 without a radio or device, and class 0 is then decoded like any other.
  std::uint32_t cod = 0;
  const auto radio = GetRadio();
  if (auto* d = radio && m_pDevices ? m_pDevices->GetItems(index) : nullptr) d->GetClassOfDevice(*radio, cod);
  return wcl::DeviceTypeName(wcl::CwclBluetoothDevice::DecodeCOD(cod));
}

tw::String CBTLayer::GetKitVersion() const { return m_pAPI ? m_pAPI->GetVersion() : tw::String(); }
