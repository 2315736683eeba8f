/*
 * Shows one device's services and paired state, and pairs or unpairs it. Opening only sets up the
 * list and starts a timer; the timer, like the Refresh button, leads to RefreshServices, which
 * enumerates and then calls ShowPairedState. TogglePairing ends there too, so button, status line
 * and m_bPaired are brought up to date in one place. m_pConnection has to be set before opening
 * for anything to be listed.
 */
#include "dialogs/phone_props_dlg.h"

#include "service/bt_layer.h"
#include "connections/bt_connection.h"
#include "dialogs/dialog_support.h"
#include "dialogs/templates.h"
#include "platform/message_box.h"

using namespace dlg;

namespace {
std::optional<wcl::CwclBluetoothRadio> Radio() {
  // Loaded once, so that the pointer tested is the pointer used.
  CBTLayer* layer = g_pBTLayer.load();
  return layer ? layer->GetRadio() : std::nullopt;
}
}  // namespace

CPhonePropsDlg::CPhonePropsDlg() : CDialog(PhonePropsTemplate()) {
  OnTimerMessage([this](int timer) {
    if (timer != kServicesTimer) return;
    // Stopped before the enumeration, which makes the timer fire for one refresh only.
    KillTimer(kServicesTimer);
    RefreshServices();
  });
  OnCommandMessage(IDC_PAIR, [this] { TogglePairing(); });
  OnCommandMessage(IDC_REFRESH, [this] { RefreshServices(); });
}

void CPhonePropsDlg::DoDataExchange(tw::ui::CDataExchange& dx) {
  dx.Control(IDC_SERVICES, m_listServices);
  dx.Text(IDC_STATUS, m_strStatus);
  dx.Control(IDC_PAIR, m_btnPair);
  dx.Control(IDC_PIN, m_staticPin);
}

BOOL CPhonePropsDlg::OnInitDialog() {
  const tw::String name = m_pConnection ? m_pConnection->m_strName : tw::String();
  m_strStatus = name;
  SetWindowText(name + u" properties");
  CDialog::OnInitDialog();
  m_listServices.AddExtendedStyle(tw::ui::kLvsExFullRowSelect);
  m_listServices.InsertColumn(0, u"Service", 150);
  m_listServices.InsertColumn(1, u"Comment", 150);
  // The enumeration waits for the timer, so this handler returns without being held up by the
  // device.
  SetTimer(kServicesTimer, 100);
  return TRUE;
}

void CPhonePropsDlg::RefreshServices() {
  tw::ui::CWaitCursor wait(*this);
  m_listServices.DeleteAllItems();
  m_listServices.InsertItem(0, u"Enumerating services...");
  // Painted at once, because EnumServices keeps this handler busy and the line would not show
  // before it is removed again.
  m_listServices.RedrawNow();
  auto radio = Radio();
  // Without a radio or a connection the result is -1 and the list stays empty; 0 therefore also
  // means m_pConnection is set.
  const int r = radio && m_pConnection ? m_pConnection->EnumServices(*radio, m_pConnection->m_Services, nullptr) : -1;
  m_listServices.DeleteAllItems();
  if (r == 0) {
    wcl::CwclBluetoothServices& services = m_pConnection->m_Services;
    for (int i = 0; i < services.GetCount(); ++i) {
      const wcl::CwclBluetoothService* s = services.GetItems(i);
      const tw::String name = s->GetName();
      if (name.empty()) continue;
      // Nameless services are skipped, so the row comes from the list and not from i: "A", "", "B"
      // fill rows 0 and 1.
      const int row = m_listServices.InsertItem(m_listServices.GetItemCount(), name);
      m_listServices.SetItemText(row, 1, s->GetComment());
    }
  }
  m_listServices.SetColumnWidth(0, tw::ui::kAutoSize);
  m_listServices.SetColumnWidth(1, tw::ui::kAutoSizeUseHeader);
  ShowPairedState();
  tw::InformationBeep();
}

void CPhonePropsDlg::ShowPairedState() {
  if (const auto radio = Radio(); radio && m_pConnection) {
    // Starts from the last known state, which stands if GetPaired leaves it alone.
    bool paired = m_bPaired;
    m_pConnection->GetPaired(*radio, paired);
    m_bPaired = paired;
  }
  m_btnPair.SetWindowText(m_bPaired ? u"Unpair" : u"Pair");
  const tw::String name = m_pConnection ? m_pConnection->m_strName : tw::String();
  m_strStatus = tw::Format(u"%s (%spaired)", name.c_str(), m_bPaired ? u"" : u"not ");
  UpdateData(false);
}

void CPhonePropsDlg::TogglePairing() {
  auto radio = Radio();
  if (radio && m_pConnection) {
    if (m_bPaired) {
      m_pConnection->Unpair(*radio);
    } else if (auto pin = MakePairingPin()) {
      tw::ui::CWaitCursor wait(*this);
      // The PIN has to be on screen before Pair starts, for the user to enter it on the device; it
      // is wiped afterwards.
      m_staticPin.SetWindowText(*pin);
      m_staticPin.RedrawNow();
      m_pConnection->Pair(*radio, *pin);
      m_staticPin.SetWindowText(u"");
    } else {
      tw::ShowMessageBox(nullptr, u"No PIN could be made: the system's random source failed.", u"Tidewell",
                         tw::kMbOk | tw::kMbIconError);
    }
  }
  // The new state is read back from the connection here, whatever Pair or Unpair came to.
  ShowPairedState();
}
