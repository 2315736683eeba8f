// Replacing a whole file so that a crash, a full disk or a failed write never
// leaves it half-written (Linux; Windows code uses the system's own writers).
#pragma once

#include <string>
#include <string_view>

namespace tw {

// Writes `bytes` to a new file beside `path` (a UTF-8 file-system path),
// flushes it to disk and renames it over `path`. A symbolic link at `path`
// stays a link: the file it points at is replaced. An existing file keeps its
// permission bits. Returns false, with `path` untouched and no temporary file
// left behind, when any step fails. A save that succeeds also removes the
// temporary files of earlier saves whose process was killed mid-way.
bool WriteFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace tw
