/*
 * Answers a configuration read with the caller's own default, whatever the key.
 */
#include "plugin/settings.h"
int ReadConfigurationInt(const char16_t*, int def) { return def; }
