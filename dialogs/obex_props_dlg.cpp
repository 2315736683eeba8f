/*
 * Gathers the plug-in's version, the stored time-out and the radio's state when the dialog opens,
 * and on OK writes back what changed. The members are the shared state: DoDataExchange ties them
 * to the controls, and the copies taken at opening tell OnOK which switches differ. The owner sets
 * m_pLayer before opening; null counts as no radio.
 */
#include "dialogs/obex_props_dlg.h"

#include "service/bt_layer.h"
#include "support/ini_helper.h"
#include "dialogs/dialog_support.h"
#include "dialogs/templates.h"
#include "platform/module.h"
#include "support/file_version_info.h"

using namespace dlg;

tw::String PropertiesTitle(const CFileVersionInfo& version) {
  const tw::String suffix =
      version.m_strSpecialBuild.empty() ? tw::String() : tw::Format(u"(%s)", version.m_strSpecialBuild.c_str());
  // Major is the high word of MS, build the low word of LS: 0x00020005 and 0x0000000C with special
  // build "beta" give "Tidewell Properties (v2.12(beta))".
  return tw::Format(u"%s (v%d.%d%s)", u"Tidewell Properties", static_cast<int>(version.m_FixedInfo.dwFileVersionMS >> 16),
                    static_cast<int>(version.m_FixedInfo.dwFileVersionLS & 0xFFFF), suffix.c_str());
}

COBEXPropsDlg::COBEXPropsDlg() : CDialog(ObexPropsTemplate()) {
  OnCommandMessage(tw::ui::kIdOk, [this] { OnOK(); });
}

void COBEXPropsDlg::DoDataExchange(tw::ui::CDataExchange& dx) {
  dx.Text(IDC_API, m_strApi);
  dx.Text(IDC_RADIO_NAME, m_strRadioName);
  dx.Text(IDC_RADIO_ADDRESS, m_strRadioAddress);
  dx.Check(IDC_VISIBLE, m_bVisible);
  dx.Check(IDC_CONNECTABLE, m_bConnectable);
  dx.Text(IDC_KIT_LINE, m_strKitLine);
  dx.Int(IDC_TIMEOUT, m_nTimeout);
}

BOOL COBEXPropsDlg::OnInitDialog() {
  {
    CFileVersionInfo version;
    version.CreateFromModule(tw::ThisModule());
    SetWindowText(PropertiesTitle(version));
  }
  m_nTimeout = ReadDiscoveryTimeout();
  FillRadioInfo();
  // Taken after FillRadioInfo, so that OnOK compares with what the radio reported.
  m_bVisibleAtOpen = m_bVisible;
  m_bConnectableAtOpen = m_bConnectable;
  return CDialog::OnInitDialog();
}

void COBEXPropsDlg::FillRadioInfo() {
  auto radio = m_pLayer && m_pLayer->IsRadioPresent() ? m_pLayer->GetRadio() : std::nullopt;
  if (radio) {
    m_strApi = StackName(radio->GetAPI());
    radio->GetAddress(m_strRadioAddress);
    radio->GetName(m_strRadioName);
    // The getters fill bools while the members are ints; a getter that leaves its argument alone
    // keeps the member's value.
    bool connectable = m_bConnectable != 0, visible = m_bVisible != 0;
    radio->GetConnectable(connectable);
    radio->GetDiscoverable(visible);
    m_bConnectable = connectable ? 1 : 0;
    m_bVisible = visible ? 1 : 0;
  } else {
    m_strApi = m_strRadioAddress = m_strRadioName = u"N/A";
    Ui().Enable(IDC_VISIBLE, false);
    Ui().Enable(IDC_CONNECTABLE, false);
  }
  m_strKitLine = tw::Format(u"WCL %s.", (m_pLayer ? m_pLayer->GetKitVersion() : tw::String()).c_str()) +
                 u" Wireless kit by the Tidewell contributors, 2025.";
}

void COBEXPropsDlg::OnOK() {
  if (!UpdateData(true)) return;
  // The radio is looked up again, since it may have gone while the dialog was open.
  auto radio = m_pLayer && m_pLayer->IsRadioPresent() ? m_pLayer->GetRadio() : std::nullopt;
  if (radio && m_bVisible != m_bVisibleAtOpen) radio->SetDiscoverable(m_bVisible != 0);
  if (radio && m_bConnectable != m_bConnectableAtOpen) radio->SetConnectable(m_bConnectable != 0);
  // A failed write is reported but the dialog still closes, and switches already set on the radio
  // stay set.
  if (!WriteDiscoveryTimeout(m_nTimeout)) SaySettingsNotSaved(g_IniHelper.m_strPath);
  EndDialog(tw::ui::kIdOk);
}
