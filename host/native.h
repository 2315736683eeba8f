// The few operating-system calls the stand-in host needs: loading a module
// and finding its exports, the thread's last error, terminals and the
// process's arguments. One source file per system implements them, chosen by
// the build, so the host's own code stays free of system conditionals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/abi.h"

namespace tw::host::native {

// Loads a module by its (UTF-8) path; null with a readable reason on failure.
void* OpenModule(const std::string& path, std::string& error);
// The address of an export, or null.
void* ModuleSymbol(void* module, const char* name);
void CloseModule(void* module);

// The thread's last error as listings report it: GetLastError on Windows,
// errno on Linux.
int ThreadLastError();
void SetThreadLastError(int value);

// fd 0 or 1: whether standard input or output is a terminal.
bool IsTerminal(int fd);
// Output goes out byte for byte (no "\r\n" translation on Windows), so both
// builds print the same lines.
void PrepareStdout();

// The host's main window as FsExecuteFileW receives it: on Windows a hidden
// message-only window of the calling thread, so that what the plug-in posts
// to it (the re-read command) can be shown; null on Linux, which has none.
HWND MainWindow();
struct PostedMessage {
  unsigned message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
};
// Takes the messages posted to MainWindow() since the last call.
std::vector<PostedMessage> TakePostedMessages();
// Posts to a window, as a plug-in does; nothing on Linux.
void PostToWindow(HWND window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

// The process's arguments in UTF-8 (on Windows from the wide command line).
std::vector<std::string> Arguments(int argc, char** argv);

}  // namespace tw::host::native
