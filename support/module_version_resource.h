// The version resource the module states, as a VersionResource: what the
// generator writes into Linux modules and what tests expect to read back.
// Needs the generated tidewell_version_values.h on the include path.
#pragma once

#include "support/version_block_writer.h"
#include "tidewell_version_values.h"

namespace tw {

inline VersionResource ModuleVersionResource() {
  namespace v = module_version;
  VersionResource resource;
  resource.fixed = MakeFixedFileInfo(v::kMajor, v::kMinor, v::kPatch, v::kTweak, v::kFileFlags);
  VersionStringTable table{v::kLanguage, v::kCodePage, {}};
  for (const v::StringValue& s : v::kStrings) table.strings.emplace_back(s.name, s.text);
  resource.tables.push_back(std::move(table));
  resource.translations = std::vector<DWORD>{v::kLanguage | (DWORD(v::kCodePage) << 16)};
  return resource;
}

}  // namespace tw
