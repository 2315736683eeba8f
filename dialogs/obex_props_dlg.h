// The plug-in properties dialog: the plug-in's version, the local adapter's
// stack, name, address and switches, the kit's version and the discovery
// time-out. OK applies and stores the changes; Cancel drops them.
#pragma once

#include "platform/ui/dialog.h"

class CBTLayer;
class CFileVersionInfo;

class COBEXPropsDlg : public tw::ui::CDialog {
 public:
  COBEXPropsDlg();

  CBTLayer* m_pLayer = nullptr;
  tw::String m_strApi;
  tw::String m_strRadioName;
  tw::String m_strRadioAddress;
  int m_bVisible = 0;
  int m_bConnectable = 0;
  int m_bVisibleAtOpen = 0;
  int m_bConnectableAtOpen = 0;
  tw::String m_strKitLine;
  int m_nTimeout = 0;

  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(tw::ui::CDataExchange& dx) override;
  void OnOK() override;

 private:
  void FillRadioInfo();
};

// "Tidewell Properties (v<major>.<build><(special build)>)".
tw::String PropertiesTitle(const CFileVersionInfo& version);
