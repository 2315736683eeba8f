// Local files: existence, size, delete, rename, open for reading (shared)
// or create-always for writing, and the current folder. Paths are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/text.h"

namespace tw {

bool PathExists(const String& path);  // a file or a folder
bool IsFolder(const String& path);
std::optional<std::uint64_t> FileSize(const String& path);
bool RemoveFile(const String& path);
// Moves `from` over `to`, replacing it; the two lie in one folder or volume.
bool MoveReplacing(const String& from, const String& to);
bool MakeFolder(const String& path);
// Makes the folder and any of its parents that are missing; true when it is
// there afterwards.
bool MakeFolderTree(const String& path);
bool RemoveFolder(const String& path);  // only when empty
// Whether a new file can be made in `folder` now: tried with a file of a
// name of its own, removed again. Permissions alone do not say (an
// administrator, a read-only volume, access lists).
bool CanCreateFilesIn(const String& folder);
String CurrentDirectory();
String FolderOf(const String& path);   // up to the last separator, without it
String NameOf(const String& path);     // after the last separator

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Others may read and write the file while it is open.
  static File OpenRead(const String& path);
  // Creates the file, or truncates an existing one.
  static File CreateAlways(const String& path);
  // Creates the file only if it does not exist yet.
  static File CreateNew(const String& path);
  // Opens or creates the file; every write goes to its end.
  static File OpenAppend(const String& path);

  bool IsOpen() const;
  // Bytes read (0 at the end), or -1 on an error.
  std::int64_t Read(void* buf, std::size_t size);
  bool Write(const void* buf, std::size_t size);
  bool Flush();  // to the disk, not only to the system
  std::optional<std::uint64_t> Size() const;
  void Close();

 private:
#ifdef _WIN32
  void* h_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace tw
