/*
 * Runs a device search from a dialog and returns the picked row in m_strName and m_strAddress.
 * Initialisation starts a short timer whose tick runs the first, quick search; the Find Again
 * button runs a full one. Each search refills the list, and if names are missing a second timer
 * keeps asking the layer for them. List row i stands for the layer's device i, which both the
 * filling and the later name lookup rely on.
 */
#include "dialogs/add_device_dlg.h"

#include "service/bt_layer.h"
#include "dialogs/dialog_support.h"
#include "dialogs/templates.h"
#include "platform/message_box.h"

using namespace dlg;

namespace {
// The kit's discovery time-out counts units of 1.28 s. The dialog waits that
// long and half a minute more: a stack that never ends its discovery must
// not hold the host's thread for ever.
std::uint32_t DiscoveryBound(int timeout) {
  // Only the low eight bits count: 5 gives 6400 + 30000 = 36400 ms, and 256 gives 0 units, so
  // 30000 ms.
  const int units = timeout & 0xFF;
  return static_cast<std::uint32_t>(units) * 1280u + 30000u;
}
}  // namespace

CAddDeviceDlg::CAddDeviceDlg() : CDialog(AddDeviceTemplate()) {
  OnDoubleClickMessage(IDC_DEVICES, [this](int row) { Pick(row); });
  OnCommandMessage(IDC_FIND_AGAIN, [this] { OnFindAgain(); });
  OnCommandMessage(IDC_ADD, [this] { Pick(m_listDevices.GetFirstSelected()); });
  OnTimerMessage([this](int timer) { OnTimer(timer); });
}

void CAddDeviceDlg::DoDataExchange(tw::ui::CDataExchange& dx) {
  dx.Control(IDC_DEVICES, m_listDevices);
  dx.Text(IDC_ADAPTER_LINE, m_strAdapterLine);
  dx.Int(IDC_TIMEOUT, m_nTimeout);
}

BOOL CAddDeviceDlg::OnInitDialog() {
  m_nTimeout = ReadDiscoveryTimeout();
  CDialog::OnInitDialog();
  m_listDevices.AddExtendedStyle(tw::ui::kLvsExFullRowSelect);
  m_listDevices.InsertColumn(0, u"Name", 150);
  m_listDevices.InsertColumn(1, u"Address", 120);
  m_listDevices.InsertColumn(2, u"Device Type", 150);
  FillAdapterLine();
  // The search blocks this thread, so it is started from a timer, not from here, where the dialog
  // is not yet on screen.
  SetTimer(kStartTimer, 100);
  UpdateData(false);
  return TRUE;
}

void CAddDeviceDlg::FillAdapterLine() {
  tw::String name, address;
  // Stays -1 without a layer or radio, which StackName turns into "Unknown".
  int api = -1;
  if (const auto radio = m_pLayer ? m_pLayer->GetRadio() : std::nullopt) {
    radio->GetName(name);
    radio->GetAddress(address);
    api = radio->GetAPI();
  }
  m_strAdapterLine = tw::Format(u"Host: %s %s; API: %s", name.c_str(), address.c_str(), StackName(api).c_str());
}

void CAddDeviceDlg::OnTimer(int timer) {
  if (timer == kStartTimer) {
    // Stopped before the search, since the timer would otherwise fire again and repeat it.
    KillTimer(kStartTimer);
    RunDiscovery(1);
  } else if (timer == kNameTimer) {
    FillMissingNames();
  }
}

void CAddDeviceDlg::RunDiscovery(int quick) {
  tw::ui::CWaitCursor wait(*this);
  m_listDevices.DeleteAllItems();
  // Zero while a placeholder may be shown, so Pick refuses that row.
  m_nDeviceRows = 0;
  if (!quick) {
    m_listDevices.InsertItem(0, u"Looking around...");
    // Painted at once, because no paint message is handled while the search below blocks.
    m_listDevices.RedrawNow();
  }
  if (m_pLayer) m_pLayer->Discover(quick != 0, m_nTimeout, DiscoveryBound(m_nTimeout));
  FillDeviceList();
  if (!quick) tw::InformationBeep();
}

void CAddDeviceDlg::FillDeviceList() {
  m_listDevices.DeleteAllItems();
  m_nDeviceRows = 0;
  const int n = m_pLayer ? m_pLayer->GetDeviceCount() : 0;
  if (n == 0) {
    m_listDevices.InsertItem(0, u"No Devices found");
    return;
  }
  bool missing = false;
  for (int i = 0; i < n; ++i) {
    const tw::String name = m_pLayer->GetDeviceName(i);
    const tw::String type = m_pLayer->GetDeviceTypeName(i);
    const tw::String address = m_pLayer->GetDeviceAddress(i);
    const int row = m_listDevices.InsertItem(i, u"");
    m_listDevices.SetItemText(row, 0, name);
    m_listDevices.SetItemText(row, 1, address);
    m_listDevices.SetItemText(row, 2, type);
    if (name.empty()) missing = true;
  }
  m_nDeviceRows = n;
  // Names can arrive after the search has ended; the timer polls for them every 500 ms until none
  // is missing.
  if (missing) SetTimer(kNameTimer, 500);
}

void CAddDeviceDlg::FillMissingNames() {
  const int rows = m_listDevices.GetItemCount();
  if (rows == 0) {
    KillTimer(kNameTimer);
    return;
  }
  bool missing = false;
  for (int i = 0; i < rows; ++i) {
    // Rows that already have text are left alone. A placeholder row has text too, so a list with
    // nothing else stops the timer.
    if (!m_listDevices.GetItemText(i, 0).empty()) continue;
    const tw::String name = m_pLayer ? m_pLayer->GetDeviceName(i) : tw::String();
    if (name.empty())
      missing = true;
    else
      m_listDevices.SetItemText(i, 0, name);
  }
  if (!missing) KillTimer(kNameTimer);
}

void CAddDeviceDlg::OnFindAgain() {
  // A time-out that is not an integer has been reported; the last one is used.
  UpdateData(true);
  RunDiscovery(0);
}

void CAddDeviceDlg::Pick(int row) {
  // The placeholder rows are no devices: picking one is picking nothing.
  if (row < 0 || row >= m_nDeviceRows) {
    tw::ShowMessageBox(nullptr, u"Select device to add", u"Tidewell", tw::kMbOk | tw::kMbIconInformation);
    return;
  }
  // Taken from the list, so the name is empty if it has not arrived yet.
  m_strName = m_listDevices.GetItemText(row, 0);
  m_strAddress = m_listDevices.GetItemText(row, 1);
  EndDialog(tw::ui::kIdOk);
}
