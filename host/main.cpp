// tidewell-host: a stand-in for the two-pane file manager that loads a WFX
// plug-in and drives its entry points from commands.
#include <iostream>

#include "host/native.h"
#include "host/shell.h"

int main(int argc, char** argv) {
  namespace native = tw::host::native;
  native::PrepareStdout();
  return tw::host::RunHost(native::Arguments(argc, argv),
                           {std::cin, std::cout, std::cerr, native::IsTerminal(0), native::IsTerminal(1)});
}
