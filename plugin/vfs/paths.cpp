/*
 * Sorts host paths by their text alone and cuts them into device, folder and item. ClassifyPath
 * and SplitHostPath skip the first character without looking at it, so ClassifyHostPath tests for
 * the separator before it passes a path on.
 */
#include "plugin/vfs/paths.h"

namespace {
// The work buffer holds this many characters after the leading separator.
constexpr std::size_t kWorkChars = 1023;
}  // namespace

PathClass ClassifyPath(tw::StringView path) {
  if (path.size() <= 1) return kPathRoot;
  tw::StringView rest = path.substr(1);
  // Longer than any host path: nothing the plug-in could address as a device.
  if (rest.size() > kWorkChars) return kPathInsideDevice;
  // One trailing separator is dropped: with '/' as separator, "/Phone/" is still the device, while
  // "/Phone/a" is inside it.
  if (rest.back() == tw::kSep) rest.remove_suffix(1);
  if (rest.find(tw::kSep) != tw::StringView::npos) return kPathInsideDevice;
  if (rest.size() >= 2 && rest[0] == u'.' && rest[1] == u'.') return kPathInsideDevice;
  if (rest == kAddDeviceName) return kPathAddDevice;
  return kPathDevice;
}

PathClass ClassifyHostPath(const WCHAR* path) {
  if (!path || path[0] != tw::kSep) return kPathNotRooted;
  return ClassifyPath(tw::AsU16(path));
}

// "/Phone/a/b/c.txt" gives device "Phone", folder "a/b" and item "c.txt"; for "/Phone/c.txt" the
// folder stays empty.
HostPathParts SplitHostPath(tw::StringView path) {
  HostPathParts parts;
  if (path.size() <= 1) return parts;
  const tw::StringView rest_of_path = path.substr(1);
  const auto dev_end = rest_of_path.find(tw::kSep);
  parts.device = tw::String(rest_of_path.substr(0, dev_end));
  if (dev_end == tw::StringView::npos) return parts;
  const tw::StringView rest = rest_of_path.substr(dev_end + 1);
  const auto last = rest.rfind(tw::kSep);
  if (last == tw::StringView::npos) {
    parts.item = tw::String(rest);
  } else {
    parts.folder = tw::String(rest.substr(0, last));
    parts.item = tw::String(rest.substr(last + 1));
  }
  return parts;
}

tw::String DeviceNameOf(tw::StringView path) { return SplitHostPath(path).device; }
