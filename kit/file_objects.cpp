/*
 * Fills in the parts of the listing and stream classes that are not inline. CopyFrom drives the
 * virtual Rewind, GetSize, Read and Write of two streams, and CwclFileStream supplies these over
 * one tw::File. The access flags kept at construction later decide whether Write and Rewind may
 * proceed.
 */
#include "kit/file_objects.h"

#include <vector>

namespace wcl {

SYSTEMTIME CwclDateTime::ToSystemTime() const {
  // Day of week and milliseconds have no source field and stay 0.
  SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  return st;
}

bool CwclFileSystemObjects::Delete(int index) {
  if (index < 0 || index >= GetCount()) return false;
  // Later entries shift down one index, so pointers GetItems gave for them go stale.
  items_.erase(items_.begin() + index);
  return true;
}

std::int64_t CwclStream::CopyFrom(CwclStream& source, std::uint64_t count) {
  if (count == 0) {
    if (!source.Rewind()) return -1;
    count = source.GetSize();
  }
  std::vector<char> buf(61440);
  std::uint64_t done = 0;
  while (done < count) {
    // With full reads, 100000 bytes go as 61440, then 38560.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), count - done));
    const std::int64_t got = source.Read(buf.data(), want);
    if (got < 0) return -1;
    // An early end is no error: the shorter count is returned.
    if (got == 0) break;
    if (!Write(buf.data(), static_cast<std::size_t>(got))) return -1;
    done += static_cast<std::uint64_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

CwclFileStream::CwclFileStream(const String& path, std::uint32_t access, std::uint32_t, std::uint32_t creation)
    : path_(path), access_(access) {
  if (creation == kCreateAlways) file_ = tw::File::CreateAlways(path);
  else if (access & kGenericWrite) file_ = tw::File::OpenAppend(path);
  else file_ = tw::File::OpenRead(path);
}

std::int64_t CwclFileStream::Read(void* buf, std::size_t size) { return file_.Read(buf, size); }
bool CwclFileStream::Write(const void* buf, std::size_t size) {
  return (access_ & kGenericWrite) && file_.Write(buf, size);
}
// An unknown size reads as 0, so a whole-stream CopyFrom then copies nothing.
std::uint64_t CwclFileStream::GetSize() const { return file_.Size().value_or(0); }
bool CwclFileStream::Rewind() {
  // Reopening gives a fresh position without a seek call per system.
  if (!file_.IsOpen()) return false;
  // Reopening below is read-only and would cost a writable stream its write handle, so CopyFrom
  // with count 0 fails on such a source.
  if (access_ & kGenericWrite) return false;
  file_ = tw::File::OpenRead(path_);
  return file_.IsOpen();
}

}  // namespace wcl
