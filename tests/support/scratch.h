// A fresh folder under the system's temporary folder for one test, removed
// with everything in it afterwards. Relative names are UTF-8 with '/'.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"

namespace tw::test {

class Scratch {
 public:
  explicit Scratch(const std::string& prefix = "tw-") {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const {
    return (path_ / std::filesystem::path(std::u8string(rel.begin(), rel.end()))).make_preferred();
  }
  // The path as the plug-in's own text.
  String Str(const std::string& rel = {}) const {
    const std::u8string s = (rel.empty() ? path_ : *this / rel).u8string();
    return FromUtf8(std::string(s.begin(), s.end()));
  }
  void Write(const std::string& rel, const std::string& data) const {
    std::filesystem::create_directories((*this / rel).parent_path());
    std::ofstream(*this / rel, std::ios::binary | std::ios::trunc) << data;
  }
  // A file of `size` zero bytes that takes no room on the disk.
  void WriteSparse(const std::string& rel, std::uint64_t size) const {
    Write(rel, "");
    std::filesystem::resize_file(*this / rel, size);
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(*this / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(*this / rel); }
  std::vector<std::string> List(const std::string& rel = {}) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? path_ : *this / rel))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tw::test
