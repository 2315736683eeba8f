// The application object's base, standing where the framework's CWinApp
// does: the module's start-up and exit processing hang on it.
#pragma once

#include "platform/abi.h"

class CWinApp {
 public:
  CWinApp() = default;
  virtual ~CWinApp() = default;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
};
