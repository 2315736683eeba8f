/*
 * Turns field lists into escaped one-line messages and back, and cuts a byte stream into such
 * lines. Received bytes go through LineReader::Feed, come out of Next as lines, and are then split
 * and their numbers parsed. Malformed input yields an empty optional, not a partial result.
 */
#include "platform/ui/desktop_protocol.h"

#include <charconv>

namespace tw::ui::wire {

std::string Join(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    for (char c : fields[i]) {
      switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
      }
    }
  }
  return line;
}

std::optional<std::vector<std::string>> Split(std::string_view line) {
  if (line.size() > kMaxLine) return std::nullopt;
  // Starts with one field, so an empty line is one empty field, which matches Join of a single
  // empty string.
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\n' || c == '\r') {
      return std::nullopt;
    } else if (c == '\\') {
      // A backslash at the end of the line has nothing to escape.
      if (++i == line.size()) return std::nullopt;
      switch (line[i]) {
        case '\\': fields.back() += '\\'; break;
        case 't': fields.back() += '\t'; break;
        case 'n': fields.back() += '\n'; break;
        case 'r': fields.back() += '\r'; break;
        default: return std::nullopt;
      }
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::optional<int> Number(std::string_view field) {
  if (field.empty() || field.size() > 12) return std::nullopt;
  // from_chars takes a minus sign but no plus, so the plus is stepped over here.
  std::size_t start = field[0] == '+' ? 1 : 0;
  int value = 0;
  const char* end = field.data() + field.size();
  auto [p, ec] = std::from_chars(field.data() + start, end, value);
  if (ec != std::errc() || p != end || start == field.size()) return std::nullopt;
  return value;
}

std::optional<unsigned> Bits(std::string_view field) {
  // Ten digits are enough for 4294967295; from_chars reports larger ten-digit values as out of
  // range.
  if (field.empty() || field.size() > 10) return std::nullopt;
  unsigned value = 0;
  const char* end = field.data() + field.size();
  auto [p, ec] = std::from_chars(field.data(), end, value);
  if (ec != std::errc() || p != end) return std::nullopt;
  return value;
}

void LineReader::Feed(const char* data, std::size_t size) {
  if (broken_) return;
  buffer_.append(data, size);
  // With a line feed present the length is left to Next, as the buffer may hold several short
  // lines.
  if (buffer_.find('\n') == std::string::npos && buffer_.size() > kMaxLine) broken_ = true;
}

std::optional<std::string> LineReader::Next() {
  if (broken_) return std::nullopt;
  const auto end = buffer_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  if (end > kMaxLine) {
    broken_ = true;
    return std::nullopt;
  }
  std::string line = buffer_.substr(0, end);
  buffer_.erase(0, end + 1);
  return line;
}

}  // namespace tw::ui::wire
