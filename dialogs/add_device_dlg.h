// The Add Device dialog: finds the devices in range through the service
// thread, lists them with name, address and type, and hands the picked one
// back (registering it is the caller's work).
#pragma once

#include "platform/ui/dialog.h"

class CBTLayer;

class CAddDeviceDlg : public tw::ui::CDialog {
 public:
  CAddDeviceDlg();

  CBTLayer* m_pLayer = nullptr;
  tw::ui::CListCtrl m_listDevices;
  tw::String m_strAdapterLine;
  tw::String m_strName;
  tw::String m_strAddress;
  int m_nTimeout = 0;

  static constexpr int kStartTimer = 666;
  static constexpr int kNameTimer = 667;

  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(tw::ui::CDataExchange& dx) override;

 private:
  void FillAdapterLine();
  void RunDiscovery(int quick);
  void FillDeviceList();
  void OnTimer(int timer);
  void OnFindAgain();
  void Pick(int row);
  void FillMissingNames();

  // Rows 0 to this - 1 stand for found devices; the rows after them (the
  // placeholders) cannot be picked.
  int m_nDeviceRows = 0;
};
