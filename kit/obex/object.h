// Where a transferred object's bytes come from and go to. Files are streamed
// in pieces, so a transfer's memory does not grow with the object's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"

namespace tw::obex {

// The local path for a UTF-16 text: wide on Windows, UTF-8 bytes elsewhere.
// (The standard library's own conversion throws on a lone surrogate.)
std::filesystem::path LocalPath(StringView text);

// A path's last part as UTF-16; false when it is not valid text (a
// non-UTF-8 name on Linux), which no OBEX name could address.
bool FileNameOf(const std::filesystem::path& p, String* out);

// Receives the body of a GET.
class ObjectSink {
 public:
  virtual ~ObjectSink() = default;
  // Takes the next piece; returns 0, or a result code that stops the GET.
  virtual int Write(const std::uint8_t* data, std::size_t size) = 0;
  // The whole object has arrived; returns 0 or a result code.
  virtual int Finish() { return 0; }
  // The GET failed or was stopped: drop whatever was received.
  virtual void Discard() {}
};

// Feeds the body of a PUT.
class ObjectSource {
 public:
  virtual ~ObjectSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads exactly `size` bytes (the caller never asks beyond Size());
  // returns 0 or a result code.
  virtual int Read(std::uint8_t* data, std::size_t size) = 0;
};

// Collects the object in memory, refusing more than `limit` bytes
// (kListingTooLarge). For folder listings and other objects that are used
// whole. The pieces go into blocks that are never moved while the object
// grows, so a big listing is not copied at every growth.
class MemorySink final : public ObjectSink {
 public:
  explicit MemorySink(std::size_t limit) : limit_(limit) {}
  int Write(const std::uint8_t* data, std::size_t size) override;
  void Discard() override;
  std::size_t size() const { return size_; }
  // The object as one string; the sink is empty afterwards. Each block is
  // freed as soon as it is copied.
  std::string Take();

 private:
  std::size_t limit_;
  std::size_t size_ = 0;
  std::vector<std::string> blocks_;
};

// Writes into a temporary file beside `target` and moves it over `target`
// only in Finish(), so the local file appears only when the whole object has
// arrived, and an existing one stays untouched until then.
class FileSink final : public ObjectSink {
 public:
  explicit FileSink(const String& target);
  ~FileSink() override;
  // Creates the temporary file; 0 or kLocalWriteError.
  int Open();
  int Write(const std::uint8_t* data, std::size_t size) override;
  int Finish() override;
  void Discard() override;

 private:
  String target_;
  String temp_;
  std::ofstream out_;
  bool open_ = false;
};

// Reads a local file from disk piece by piece.
class FileSource final : public ObjectSource {
 public:
  explicit FileSource(const String& path) : path_(path) {}
  // Opens the file and takes its size; 0 or kLocalReadError.
  int Open();
  std::uint64_t Size() const override { return size_; }
  int Read(std::uint8_t* data, std::size_t size) override;

 private:
  String path_;
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// Feeds a byte string (tests, small objects).
class MemorySource final : public ObjectSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  std::uint64_t Size() const override { return data_.size(); }
  int Read(std::uint8_t* data, std::size_t size) override;

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

}  // namespace tw::obex
