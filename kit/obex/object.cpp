/*
 * Moves object bodies between a transfer and either memory or local files, and converts between
 * UTF-16 names and native paths. Data runs forward only: a sink appends each Write and ends in
 * Finish or Discard, and a source continues where the last Read stopped. The file classes need a
 * successful Open first and report stream failures as result codes.
 */
#include "kit/obex/object.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "kit/obex/result.h"

namespace tw::obex {
namespace fs = std::filesystem;

fs::path LocalPath(StringView text) {
  if constexpr (std::is_same_v<fs::path::value_type, char>) {
    return fs::path(ToUtf8(text));
  } else {
    return fs::path(std::wstring(text.begin(), text.end()));
  }
}

namespace {
// One of these matches the system's native path text.
[[maybe_unused]] bool TextOf(const std::string& raw, String* out) {
  *out = FromUtf8(raw);
  // The round trip is the validity test: bytes that do not come back unchanged have no UTF-16 name
  // that leads to the same file.
  return ToUtf8(*out) == raw;
}
[[maybe_unused]] bool TextOf(const std::wstring& wide, String* out) {
  *out = String(wide.begin(), wide.end());
  return true;
}
}  // namespace

bool FileNameOf(const fs::path& p, String* out) { return TextOf(p.filename().native(), out); }

int MemorySink::Write(const std::uint8_t* data, std::size_t size) {
  // Written as a subtraction because size_ never exceeds limit_, while size_ + size could wrap.
  // With a limit of 100 and 90 held, 10 more bytes fit and 11 are refused whole.
  if (size > limit_ - size_) return kListingTooLarge;
  while (size > 0) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      // Blocks grow with the object, so a big one needs few and a small one
      // holds little more than it received.
      constexpr std::size_t kMinBlock = 16 * 1024, kMaxBlock = 4 * 1024 * 1024;
      // The first block is 16 KiB, at 4 MiB held the next is 1 MiB, and from 16 MiB on each is 4
      // MiB. Filling stops at the capacity, so append never reallocates.
      blocks_.emplace_back().reserve(std::clamp(size_ / 4, kMinBlock, kMaxBlock));
    }
    std::string& b = blocks_.back();
    const std::size_t n = std::min(size, b.capacity() - b.size());
    b.append(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    size_ += n;
  }
  return 0;
}

void MemorySink::Discard() {
  blocks_.clear();
  size_ = 0;
}

std::string MemorySink::Take() {
  std::string out;
  if (blocks_.size() == 1) {
    out = std::move(blocks_.front());
  } else {
    out.reserve(size_);
    for (std::string& b : blocks_) {
      out += b;
      // Swapping with an empty string releases the memory now; clear() would normally keep the
      // capacity.
      std::string().swap(b);
    }
  }
  Discard();
  return out;
}

int MemorySource::Read(std::uint8_t* data, std::size_t size) {
  if (size > data_.size() - pos_) return kLocalReadError;
  std::memcpy(data, data_.data() + pos_, size);
  pos_ += size;
  return 0;
}

FileSink::FileSink(const String& target) : target_(target) {
  // Unique within the process, so two downloads to one folder never share a
  // temporary file.
  static std::atomic<unsigned> counter{0};
  temp_ = target_ + u".tw" + FromUtf8(std::to_string(++counter)) + u".part";
}

FileSink::~FileSink() { Discard(); }

int FileSink::Open() {
  out_.open(LocalPath(temp_), std::ios::binary | std::ios::trunc);
  open_ = out_.is_open();
  return open_ ? 0 : kLocalWriteError;
}

int FileSink::Write(const std::uint8_t* data, std::size_t size) {
  if (!open_) return kLocalWriteError;
  out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return out_ ? 0 : kLocalWriteError;
}

int FileSink::Finish() {
  if (!open_) return kLocalWriteError;
  out_.close();
  // Closing flushes the stream's buffer, so a full disk may show only here. A failure in an
  // earlier Write also still counts, as the stream keeps its error state.
  const bool written = !out_.fail();
  open_ = false;
  std::error_code ec;
  if (written) fs::rename(LocalPath(temp_), LocalPath(target_), ec);
  if (!written || ec) {
    fs::remove(LocalPath(temp_), ec);
    return kLocalWriteError;
  }
  return 0;
}

void FileSink::Discard() {
  if (!open_) return;
  out_.close();
  open_ = false;
  std::error_code ec;
  fs::remove(LocalPath(temp_), ec);
}

int FileSource::Open() {
  std::error_code ec;
  const fs::path p = LocalPath(path_);
  if (!fs::is_regular_file(p, ec)) return kLocalReadError;
  // A snapshot: if the file shrinks later, Read fails instead of returning fewer bytes.
  size_ = fs::file_size(p, ec);
  if (ec) return kLocalReadError;
  in_.open(p, std::ios::binary);
  return in_.is_open() ? 0 : kLocalReadError;
}

int FileSource::Read(std::uint8_t* data, std::size_t size) {
  in_.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
  return (in_ && static_cast<std::size_t>(in_.gcount()) == size) ? 0 : kLocalReadError;
}

}  // namespace tw::obex
