// The kit's folder-listing entries and its file streams.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/abi.h"
#include "platform/files.h"
#include "platform/text.h"

namespace wcl {

using tw::String;

struct CwclDateTime {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool IsEmpty() const { return year == 0 && month == 0 && day == 0; }
  // As a calendar date and time; all fields 0 for an empty one.
  SYSTEMTIME ToSystemTime() const;
};

enum CwclFileType : int { ftFile = 0, ftFolder = 1 };

class CwclFileSystemObject {
 public:
  String GetName() const { return name_; }
  int GetType() const { return type_; }
  // The listing's size; the 32-bit form is its low half.
  std::uint64_t GetSize64() const { return size_; }
  std::uint32_t GetSize() const { return static_cast<std::uint32_t>(size_); }
  const CwclDateTime& GetModified() const { return modified_; }
  const CwclDateTime& GetCreated() const { return created_; }
  bool GetCanRead() const { return read_; }
  bool GetCanWrite() const { return write_; }
  bool GetCanDelete() const { return delete_; }

  void SetName(String n) { name_ = std::move(n); }
  void SetType(int t) { type_ = t; }
  void SetSize(std::uint64_t s) { size_ = s; }
  void SetModified(const CwclDateTime& t) { modified_ = t; }
  void SetCreated(const CwclDateTime& t) { created_ = t; }
  void SetPermissions(bool r, bool w, bool d) { read_ = r, write_ = w, delete_ = d; }

 private:
  String name_;
  int type_ = ftFile;
  std::uint64_t size_ = 0;
  CwclDateTime modified_, created_;
  bool read_ = false, write_ = false, delete_ = false;
};

class CwclFileSystemObjects {
 public:
  int GetCount() const { return static_cast<int>(items_.size()); }
  CwclFileSystemObject* GetItems(int i) {
    return i >= 0 && i < GetCount() ? &items_[static_cast<std::size_t>(i)] : nullptr;
  }
  const CwclFileSystemObject* GetItems(int i) const {
    return i >= 0 && i < GetCount() ? &items_[static_cast<std::size_t>(i)] : nullptr;
  }
  void Add(CwclFileSystemObject o) { items_.push_back(std::move(o)); }
  void Reserve(int count) { items_.reserve(static_cast<std::size_t>(count < 0 ? 0 : count)); }
  // Removes entry `index`; false when there is none.
  bool Delete(int index);
  void Assign(const CwclFileSystemObjects& other) { items_ = other.items_; }
  // Takes the entries of a list that is no longer needed (a big listing is
  // then never held twice).
  void Assign(CwclFileSystemObjects&& other) { items_ = std::move(other.items_); }
  void Clear() { items_.clear(); }

 private:
  std::vector<CwclFileSystemObject> items_;
};

// Access and creation values for CwclFileStream, as Windows has them.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileShareRead = 1;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;

class CwclStream {
 public:
  virtual ~CwclStream() = default;
  virtual std::int64_t Read(void* buf, std::size_t size) = 0;  // -1 on an error
  virtual bool Write(const void* buf, std::size_t size) = 0;
  virtual std::uint64_t GetSize() const = 0;
  // Copies `count` bytes of `source` from its current position (0: all of it
  // from its start); returns the bytes copied, or -1 on an error.
  std::int64_t CopyFrom(CwclStream& source, std::uint64_t count);
  virtual bool Rewind() = 0;
};

class CwclFileStream final : public CwclStream {
 public:
  CwclFileStream(const String& path, std::uint32_t access, std::uint32_t share, std::uint32_t creation);
  bool IsValid() const { return file_.IsOpen(); }
  const String& GetPath() const { return path_; }
  std::int64_t Read(void* buf, std::size_t size) override;
  bool Write(const void* buf, std::size_t size) override;
  std::uint64_t GetSize() const override;
  bool Rewind() override;

 private:
  String path_;
  std::uint32_t access_;
  tw::File file_;
};

}  // namespace wcl
