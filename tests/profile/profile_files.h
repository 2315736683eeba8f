// Scratch folders and raw file access for the profile tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/text.h"

namespace tw::test {

namespace fs = std::filesystem;

// Gives a test a folder that vanishes with it, and turns text into bytes on disk and back in three
// encodings. Encode puts the matching byte-order mark in front, WriteBytes and ReadBytes pass
// bytes through untouched, and ReadText finds the encoding again from the mark.
enum class Enc { kUtf8, kUtf8Bom, kUtf16Le };

inline String PathText(const fs::path& p) {
  // u8string yields UTF-8 as char8_t units, so they are copied into a plain string for FromUtf8.
  const std::u8string u8 = p.u8string();
  return FromUtf8(std::string(u8.begin(), u8.end()));
}

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path() / ("tw-profile-" + std::to_string(stamp));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string Encode(const String& text, Enc enc) {
  if (enc == Enc::kUtf8) return ToUtf8(text);
  if (enc == Enc::kUtf8Bom) return "\xEF\xBB\xBF" + ToUtf8(text);
  std::string out = "\xFF\xFE";
  // Low byte first: U+00F6 becomes the bytes F6 00.
  for (const char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of a file in whichever encoding its byte-order mark names.
inline String ReadText(const fs::path& p, Enc* enc = nullptr) {
  const std::string bytes = ReadBytes(p);
  Enc e = Enc::kUtf8;
  String text;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    e = Enc::kUtf16Le;
    // Starts behind the two-byte mark and takes pairs, so an odd last byte is dropped. The
    // unsigned casts stop a byte such as F6 from spreading its sign into the high half.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(char16_t(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    e = Enc::kUtf8Bom;
    text = FromUtf8(std::string_view(bytes).substr(3));
  } else {
    text = FromUtf8(bytes);
  }
  if (enc) *enc = e;
  return text;
}

}  // namespace tw::test
