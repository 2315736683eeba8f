// The drive's path scheme: a host path's class and its split into device
// name, folder part and item name. The separator is the build's (tw::kSep).
#pragma once

#include "platform/text.h"

enum PathClass : int {
  kPathRoot = 0,
  kPathDevice = 1,
  kPathAddDevice = 2,
  kPathInsideDevice = 3,
  kPathNotRooted = 4,
};

// For a path that begins with the separator: class 0 to 3.
PathClass ClassifyPath(tw::StringView path);
// Class 4 for a path that does not begin with the separator (or none).
PathClass ClassifyHostPath(const WCHAR* path);

struct HostPathParts {
  tw::String device;
  tw::String folder;
  tw::String item;
};
HostPathParts SplitHostPath(tw::StringView path);
tw::String DeviceNameOf(tw::StringView path);

inline constexpr char16_t kAddDeviceName[] = u"Add Device";
