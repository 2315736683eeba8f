// What the three dialogs share: the stack names, the discovery time-out in
// the settings file, and the pairing PIN.
#pragma once

#include <optional>

#include "platform/text.h"

namespace dlg {

// The name shown for a radio's stack number; "Unknown" past the known ones.
tw::String StackName(int api);

// Key "DiscoveryTimeout" of section "Configuration"; 5 when missing.
int ReadDiscoveryTimeout();
// False when the settings file could not be written.
bool WriteDiscoveryTimeout(int timeout);

// A four-digit PIN from the system's cryptographic random source; nothing
// when the source fails (no PIN is better than a guessable one).
std::optional<tw::String> MakePairingPin();

}  // namespace dlg
