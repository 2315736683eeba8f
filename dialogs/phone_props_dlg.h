// The device properties dialog: one registered device's paired state and
// services, and pairing (with a PIN it makes up and shows) or unpairing.
#pragma once

#include "platform/ui/dialog.h"

class CBTConnection;

class CPhonePropsDlg : public tw::ui::CDialog {
 public:
  CPhonePropsDlg();

  tw::ui::CListCtrl m_listServices;
  tw::String m_strStatus;
  CBTConnection* m_pConnection = nullptr;
  bool m_bPaired = false;
  tw::ui::CButton m_btnPair;
  tw::ui::CStatic m_staticPin;

  static constexpr int kServicesTimer = 1;

  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(tw::ui::CDataExchange& dx) override;

 private:
  void RefreshServices();
  void TogglePairing();
  // Reads the paired state and shows it on the button and the status line.
  void ShowPairedState();
};
