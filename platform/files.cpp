/*
 * Splits paths, creates folder trees, tests folders by creating a probe file, and wraps an open
 * file in a movable owner that closes it on destruction. The path logic at the top is shared and
 * rests on primitives implemented once for Windows and once for POSIX, where paths are converted
 * to UTF-8 first. Files are opened through static functions that return a closed File on failure,
 * so callers check IsOpen before use.
 */
#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>
#endif

#include "platform/random.h"

namespace tw {

// Both separators count on every platform. "a/b" gives "a", while "/a" and a bare "a" give an
// empty string.
String FolderOf(const String& path) {
  const auto pos = path.find_last_of(u"/\\");
  return pos == String::npos ? String() : path.substr(0, pos);
}

// A path that ends in a separator has an empty name: "a/b/" gives "".
String NameOf(const String& path) {
  const auto pos = path.find_last_of(u"/\\");
  return pos == String::npos ? path : path.substr(pos + 1);
}

// Recurses upwards until it meets an existing folder, then creates the missing levels on the way
// back. With only "/a" present, "/a/b/c" makes "/a/b" first and "/a/b/c" after it.
bool MakeFolderTree(const String& path) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  const String parent = FolderOf(path);
  // A root ("/", "C:") or a bare name has nothing above it to make.
  if (!parent.empty() && parent != path && !(parent.size() == 2 && parent[1] == u':') && !IsFolder(parent) &&
      !MakeFolderTree(parent))
    return false;
  // The second test accepts a folder that came into being in the meantime. It also covers "a/b/",
  // whose parent "a/b" is the same folder and was just made by the recursive call.
  return MakeFolder(path) || IsFolder(path);
}

// Creates a real file instead of reading permissions, so whatever would stop a file from being
// created counts.
bool CanCreateFilesIn(const String& folder) {
  if (folder.empty() || !IsFolder(folder)) return false;
  // Eight random bytes give 16 hex digits, which makes a clash with an existing name very
  // unlikely; if one occurs, CreateNew fails and the existing file is not touched.
  std::uint8_t r[8] = {};
  if (!SecureRandom(r, sizeof r)) return false;
  String probe = folder + kSep + u".tidewell-probe-";
  for (std::uint8_t b : r) probe += Format(u"%02x", b);
  {
    // The inner block closes the file before it is removed; Windows would refuse the deletion
    // while this handle, opened without delete sharing, is still open.
    File f = File::CreateNew(probe);
    if (!f.IsOpen()) return false;
  }
  RemoveFile(probe);
  return true;
}

#ifdef _WIN32

bool PathExists(const String& path) { return GetFileAttributesW(AsW(path)) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const String& path) {
  const DWORD a = GetFileAttributesW(AsW(path));
  // The failure value has all bits set, the directory bit included, so it must be ruled out first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::uint64_t> FileSize(const String& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(AsW(path), GetFileExInfoStandard, &d)) return std::nullopt;
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  // The high half is widened before the shift: high 1 and low 0 give 4294967296.
  return (std::uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

bool RemoveFile(const String& path) { return DeleteFileW(AsW(path)) != 0; }
// Without the flag that allows copying, a file cannot be moved to another volume this way.
bool MoveReplacing(const String& from, const String& to) {
  return MoveFileExW(AsW(from), AsW(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
bool MakeFolder(const String& path) { return CreateDirectoryW(AsW(path), nullptr) != 0; }
bool RemoveFolder(const String& path) { return RemoveDirectoryW(AsW(path)) != 0; }

String CurrentDirectory() {
  // This call counts the terminator and the next one does not: for "C:\ab" they give 6 and 5. If
  // the directory changed to a longer one in between, the second result is not below n and the
  // answer is empty.
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (!n) return {};
  String s(n, u'\0');
  const DWORD got = GetCurrentDirectoryW(n, AsW(s.data()));
  s.resize(got < n ? got : 0);
  return s;
}

File::~File() { Close(); }
// Clearing the source leaves one owner, so the handle is closed once.
File::File(File&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
File& File::operator=(File&& o) noexcept {
  // Without this test, assigning a file to itself would close its handle.
  if (this != &o) {
    Close();
    h_ = o.h_;
    o.h_ = nullptr;
  }
  return *this;
}

namespace {
void* Open(const String& path, DWORD access, DWORD share, DWORD disposition) {
  HANDLE h = CreateFileW(AsW(path), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Maps the API's failure value to null, the closed state that the File methods test for.
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}
}  // namespace

File File::OpenRead(const String& path) {
  File f;
  // Others may write, rename or delete the file while it is being read.
  f.h_ = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  return f;
}
File File::CreateAlways(const String& path) {
  File f;
  f.h_ = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  return f;
}
File File::CreateNew(const String& path) {
  File f;
  f.h_ = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
  return f;
}
File File::OpenAppend(const String& path) {
  File f;
  // Append access without general write access makes each write go to the end of the file.
  f.h_ = Open(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
  return f;
}
bool File::IsOpen() const { return h_ != nullptr; }
// Returns the bytes read, which may be fewer than asked for, 0 at the end of the file, or -1 on
// failure or a closed file.
std::int64_t File::Read(void* buf, std::size_t size) {
  DWORD got = 0;
  if (!h_ || !ReadFile(h_, buf, static_cast<DWORD>(size), &got, nullptr)) return -1;
  return got;
}
bool File::Write(const void* buf, std::size_t size) {
  const auto* p = static_cast<const char*>(buf);
  while (size) {
    DWORD done = 0;
    // A write that succeeds with no progress ends the loop, which would otherwise never finish.
    if (!h_ || !WriteFile(h_, p, static_cast<DWORD>(size), &done, nullptr) || done == 0) return false;
    p += done;
    size -= done;
  }
  return true;
}
bool File::Flush() { return h_ && FlushFileBuffers(h_); }
std::optional<std::uint64_t> File::Size() const {
  LARGE_INTEGER li;
  if (!h_ || !GetFileSizeEx(h_, &li)) return std::nullopt;
  return static_cast<std::uint64_t>(li.QuadPart);
}
void File::Close() {
  if (h_) CloseHandle(h_);
  h_ = nullptr;
}

#else

namespace {
// The returned temporary lives until the end of the calling expression, so its c_str() stays valid
// throughout the system call.
std::string P(const String& path) { return ToUtf8(path); }
}  // namespace

// stat follows symbolic links, so a link whose target is missing counts as absent.
bool PathExists(const String& path) {
  struct stat st;
  return !path.empty() && ::stat(P(path).c_str(), &st) == 0;
}

bool IsFolder(const String& path) {
  struct stat st;
  return !path.empty() && ::stat(P(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> FileSize(const String& path) {
  struct stat st;
  if (path.empty() || ::stat(P(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool RemoveFile(const String& path) { return ::unlink(P(path).c_str()) == 0; }
// rename replaces an existing target in one step, but fails between different file systems.
bool MoveReplacing(const String& from, const String& to) { return ::rename(P(from).c_str(), P(to).c_str()) == 0; }
bool MakeFolder(const String& path) { return ::mkdir(P(path).c_str(), 0777) == 0; }
bool RemoveFolder(const String& path) { return ::rmdir(P(path).c_str()) == 0; }

String CurrentDirectory() {
  std::vector<char> buf(4096);
  if (!::getcwd(buf.data(), buf.size())) return {};
  return FromUtf8(buf.data());
}

File::~File() { Close(); }
// Closed is -1 here, because 0 is a valid descriptor.
File::File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

File File::OpenRead(const String& path) {
  File f;
  // O_CLOEXEC keeps the descriptor from being inherited by programs the process starts.
  f.fd_ = ::open(P(path).c_str(), O_RDONLY | O_CLOEXEC);
  return f;
}
File File::CreateAlways(const String& path) {
  File f;
  f.fd_ = ::open(P(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return f;
}
File File::CreateNew(const String& path) {
  File f;
  // O_EXCL makes the open fail if the name exists, even as a dangling symbolic link.
  f.fd_ = ::open(P(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return f;
}
File File::OpenAppend(const String& path) {
  File f;
  f.fd_ = ::open(P(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  return f;
}
bool File::IsOpen() const { return fd_ >= 0; }
std::int64_t File::Read(void* buf, std::size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t n = ::read(fd_, buf, size);
    // A signal that interrupts the call before any data arrives is no error; the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}
bool File::Write(const void* buf, std::size_t size) {
  const auto* p = static_cast<const char*>(buf);
  while (size) {
    const ssize_t n = fd_ < 0 ? -1 : ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may accept only part of the data; the loop continues with the rest. On failure,
    // earlier parts may already be in the file.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
bool File::Flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }
std::optional<std::uint64_t> File::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}
void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marking the file closed makes a second Close, such as the destructor's, do nothing.
  fd_ = -1;
}

#endif

}  // namespace tw
