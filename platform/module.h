// The module that holds this code: its path, a reference that keeps it
// loaded, and the process's extra folder for finding libraries.
#pragma once

#include "platform/text.h"

namespace tw {

// Full path of the module (the plug-in, or the test program that links this
// code), at most `max_chars` characters; empty when it cannot be fetched.
String ModulePath(std::size_t max_chars = 1024);
// An opaque handle of this module (HMODULE on Windows; an address inside it
// on Linux).
HMODULE ThisModule();
// Pins the module in memory until the process ends. Safe to call while the
// system loads the module (no new load under the loader lock).
bool KeepModuleLoaded();

// The process's extra library folder: SetDllDirectoryW on Windows; recorded
// on Linux for the kit's own library loading.
bool SetLibraryFolder(const String& folder);
String LibraryFolder();

}  // namespace tw
