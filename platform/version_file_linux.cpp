/*
 * Reads the version block by opening the file and giving ReadElfSection a callback that fetches
 * byte ranges, together with the file's size. The descriptor stays open in ReadFileVersionInfo
 * until that call returns.
 */
#include "platform/version_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/elf_section.h"

namespace tw {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor twice.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// All or nothing: pread may return fewer bytes than asked, so it loops, and repeats a call a
// signal interrupted. End of file before `size` bytes is a failure.
bool ReadFully(int fd, std::uint64_t offset, void* out, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(out);
  while (size > 0) {
    const ssize_t got = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> ReadFileVersionInfo(const String& path) {
  FileDescriptor fd(::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  struct stat st {};
  // Directories, pipes and devices are turned away; st_size is a content length only for a regular
  // file.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const auto readAt = [&fd](std::uint64_t offset, void* out, std::size_t size) {
    return ReadFully(fd.get(), offset, out, size);
  };
  return ReadElfSection(readAt, static_cast<std::uint64_t>(st.st_size), kVersionSectionName);
}

bool SystemQueryVersionValue(const std::uint8_t*, const String&, const void**, UINT*) {
  return false;
}

}  // namespace tw
