/*
 * Reads the folder listings a device sends into ListingEntry values, and writes such listings from
 * entries. Reading first brings UTF-16 text to UTF-8, then one forward scan picks out file and
 * folder tags wherever they stand, without checking how they nest. Attribute values have their
 * references decoded before the size, time or permission parser sees them. A broken tag or a
 * refused name drops its entry, while a bad size or time only leaves that field unset. The
 * scanner's methods share one position, each going on where the last one stopped.
 */
#include "kit/obex/listing.h"

#include <cstdio>

#include "platform/time.h"

namespace tw::obex {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The caller has already ruled out surrogates and values above 0x10FFFF; neither is checked again
// here.
void AppendUtf8(std::string* out, char32_t cp) {
  String unit;
  if (cp >= 0x10000) {
    // For example U+1F600: less 0x10000 it is 0xF600, whose upper bits give 0xD800 + 0x3D = 0xD83D
    // and whose low ten bits give 0xDC00 + 0x200 = 0xDE00.
    unit = {char16_t(0xD800 + ((cp - 0x10000) >> 10)), char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))};
  } else {
    unit = String(1, char16_t(cp));
  }
  *out += ToUtf8(unit);
}

// Decodes the references of one attribute value. A reference that is not
// one of the five predefined entities or a valid character reference stays
// as written, ampersand included: devices send bare '&' in names.
std::string DecodeReferences(std::string_view v) {
  static constexpr struct {
    std::string_view name;
    char c;
  } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  // A decoded reference is shorter than its written form, so the input's size is enough for the
  // whole result.
  out.reserve(v.size());
  std::size_t i = 0;
  while (i < v.size()) {
    if (v[i] != '&') {
      out.push_back(v[i++]);
      continue;
    }
    const std::size_t semi = v.find(';', i + 1);
    // A reference is short; a far ';' belongs to something else.
    if (semi == std::string_view::npos || semi - i > 12) {
      out.push_back(v[i++]);
      continue;
    }
    // Up to 11 characters may stand between '&' and ';'. The longest entity name takes 4 and
    // "#x10FFFF" takes 8, which leaves room for a few leading zeros.
    const std::string_view ref = v.substr(i + 1, semi - i - 1);
    bool done = false;
    if (ref.size() >= 2 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      char32_t cp = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else { ok = false; break; }
        cp = cp * (hex ? 16 : 10) + char32_t(d);
        // Checked after each digit, so cp cannot overflow however many digits follow: at most
        // 0x10FFFF * 16 + 15, which fits in 32 bits.
        if (cp > 0x10FFFF) { ok = false; break; }
      }
      // Zero and lone surrogate halves are not characters XML allows; such a reference stays as
      // text.
      if (ok && cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendUtf8(&out, cp);
        done = true;
      }
    } else {
      for (const auto& e : kEntities) {
        if (ref == e.name) {
          out.push_back(e.c);
          done = true;
          break;
        }
      }
    }
    if (done) {
      // Going on behind the ';' means the result is not decoded a second time: "&amp;lt;" becomes
      // "&lt;", not '<'.
      i = semi + 1;
    } else {
      // Only the ampersand is copied and the scan resumes right behind it, so a real reference
      // further on is still found: in "A&B&amp;C" the first try sees "B&amp", fails, and the
      // result is "A&B&C".
      out.push_back(v[i++]);
    }
  }
  return out;
}

// Accepts decimal digits only, with white space around them; an empty, signed or too large number
// returns false and leaves *out alone.
bool ParseSize(std::string_view text, std::uint64_t* out) {
  text = Trim(text);
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = std::uint64_t(c - '0');
    // Tested before the multiplication, which would wrap silently. With v at 1844674407370955161 a
    // next digit of 5 gives exactly UINT64_MAX and passes, while 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

// Letters count in either case and any order; repeated ones change nothing and unknown ones are
// ignored.
std::uint8_t ParsePerms(std::string_view text) {
  std::uint8_t p = 0;
  for (char c : text) {
    switch (Lower(c)) {
      case 'r': p |= kPermRead; break;
      case 'w': p |= kPermWrite; break;
      case 'd': p |= kPermDelete; break;
      default: break;
    }
  }
  return p;
}

// Holds only a view, so the text must outlive the scan. One object serves one Run(), since the
// position is not reset.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  std::vector<ListingEntry> Run() {
    std::vector<ListingEntry> out;
    // Every branch below moves i_ past this '<', so the loop ends on any input.
    while ((i_ = s_.find('<', i_)) != std::string_view::npos) {
      const std::string_view rest = s_.substr(i_);
      if (rest.starts_with("<!--")) {
        SkipPast("-->");
      } else if (rest.starts_with("<!")) {
        SkipDeclaration();
      } else if (rest.starts_with("<?")) {
        SkipPast("?>");
      } else if (rest.starts_with("</")) {
        SkipPast(">");
      } else {
        ++i_;
        const std::string_view name = ReadName();
        const bool is_file = EqualsNoCase(name, "file");
        // The whole tag name is compared, so "folder-listing" and "parent-folder" do not count as
        // folders.
        if (is_file || EqualsNoCase(name, "folder")) {
          ListingEntry e;
          e.folder = !is_file;
          // The name is checked after decoding, so a separator written as "&#47;" is caught too. A
          // tag without a name attribute leaves the name empty and is refused the same way.
          if (ReadAttributes(&e) && IsSafeName(e.name)) out.push_back(std::move(e));
        } else {
          // Attributes of other tags are read as well, because a quoted value may hold '<' or '>'
          // that must not be taken for markup.
          ReadAttributes(nullptr);
        }
      }
    }
    return out;
  }

 private:
  void SkipPast(std::string_view end) {
    // Without the end mark the rest of the text is skipped, which ends the scan.
    const std::size_t k = s_.find(end, i_ + 1);
    i_ = k == std::string_view::npos ? s_.size() : k + end.size();
  }

  // <!DOCTYPE ...> may carry an internal subset in brackets with '>' inside.
  void SkipDeclaration() {
    int depth = 0;
    for (++i_; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '[') ++depth;
      else if (c == ']' && depth > 0) --depth;
      else if (c == '>' && depth == 0) {
        ++i_;
        return;
      }
    }
  }

  // Returns an empty name, without moving, when i_ already stands on a delimiter; ReadAttributes
  // must then step over it itself or it would loop forever.
  std::string_view ReadName() {
    const std::size_t start = i_;
    while (i_ < s_.size() && !IsSpace(s_[i_]) && s_[i_] != '>' && s_[i_] != '/' && s_[i_] != '=' && s_[i_] != '<')
      ++i_;
    return s_.substr(start, i_ - start);
  }

  void SkipSpace() {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
  }

  // Reads attributes up to the end of the tag; fills `e` when given. Returns
  // false when the tag does not end (the entry is then not trusted).
  bool ReadAttributes(ListingEntry* e) {
    bool have_name = false, have_size = false, have_mod = false, have_cre = false, have_perm = false;
    for (;;) {
      SkipSpace();
      if (i_ >= s_.size()) return false;
      const char c = s_[i_];
      if (c == '>') {
        ++i_;
        return true;
      }
      if (c == '/') {
        ++i_;
        continue;
      }
      // A new tag before this one ended: this one is broken; let the
      // caller start again at the '<'.
      if (c == '<') return false;
      const std::string_view key = ReadName();
      if (key.empty()) {
        ++i_;  // a lone '=' or such
        continue;
      }
      SkipSpace();
      std::string_view value;
      if (i_ < s_.size() && s_[i_] == '=') {
        ++i_;
        SkipSpace();
        if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
          const char q = s_[i_];
          // Only the same kind of quote closes the value, so the other quote and '>' may stand
          // inside it.
          const std::size_t end = s_.find(q, i_ + 1);
          if (end == std::string_view::npos) {
            i_ = s_.size();
            return false;
          }
          value = s_.substr(i_ + 1, end - i_ - 1);
          i_ = end + 1;
        } else {
          const std::size_t start = i_;
          while (i_ < s_.size() && !IsSpace(s_[i_]) && s_[i_] != '>') ++i_;
          value = s_.substr(start, i_ - start);
        }
      }
      if (!e) continue;
      // The first of duplicated attributes counts.
      if (EqualsNoCase(key, "name") && !have_name) {
        e->name = FromUtf8(DecodeReferences(value));
        have_name = true;
      } else if (EqualsNoCase(key, "size") && !have_size) {
        std::uint64_t v = 0;
        if (ParseSize(DecodeReferences(value), &v)) e->size = v;
        // Set even when the number was bad: a later duplicate does not replace it.
        have_size = true;
      } else if (EqualsNoCase(key, "modified") && !have_mod) {
        e->modified = ParseListingTime(DecodeReferences(value));
        have_mod = true;
      } else if (EqualsNoCase(key, "created") && !have_cre) {
        e->created = ParseListingTime(DecodeReferences(value));
        have_cre = true;
      } else if (EqualsNoCase(key, "user-perm") && !have_perm) {
        e->perms = ParsePerms(DecodeReferences(value));
        have_perm = true;
      }
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Works byte by byte on UTF-8, where the bytes of longer characters are all 0x80 or above and
// cannot match a case. DecodeReferences reverses all five.
void AppendEscaped(std::string* out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      case '\'': *out += "&apos;"; break;
      default: out->push_back(c);
    }
  }
}

// Some devices write their listing in UTF-16, with a byte-order mark or at
// least starting with '<' (as XML tells the two apart). Such a listing as
// UTF-8; false when it is not UTF-16. An odd last byte is dropped.
bool Utf16ListingToUtf8(std::string_view xml, std::string* out) {
  if (xml.size() < 2) return false;
  // Through unsigned char, as a plain char may be signed and a byte such as 0xE9 would then spread
  // its sign over the other half of the unit.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(xml[i]); };
  bool little;
  std::size_t i = 0;
  // A byte-order mark is skipped with i = 2; without one i stays 0, so the '<' that gave the order
  // away is converted too.
  if (b(0) == 0xFF && b(1) == 0xFE) little = true, i = 2;
  else if (b(0) == 0xFE && b(1) == 0xFF) little = false, i = 2;
  else if (b(0) == '<' && b(1) == 0) little = true;
  else if (b(0) == 0 && b(1) == '<') little = false;
  else return false;
  // Converted in pieces, so a big listing is not held a third time as
  // UTF-16 text; a piece never ends between the halves of a surrogate pair.
  constexpr std::size_t kPiece = 32 * 1024;
  out->clear();
  String piece;
  for (; i + 1 < xml.size(); i += 2) {
    const auto unit = static_cast<char16_t>(little ? b(i) | b(i + 1) << 8 : b(i) << 8 | b(i + 1));
    if (piece.size() >= kPiece && !(unit >= 0xDC00 && unit <= 0xDFFF)) {
      *out += ToUtf8(piece);
      piece.clear();
    }
    piece.push_back(unit);
  }
  *out += ToUtf8(piece);
  return true;
}

}  // namespace

// Has no failure result: text without any usable entry gives an empty list. The converted copy
// lives here until the scan over it has ended.
std::vector<ListingEntry> DecodeFolderListing(std::string_view xml) {
  std::string utf8;
  if (Utf16ListingToUtf8(xml, &utf8)) return Scanner(utf8).Run();
  return Scanner(xml).Run();
}

// Takes YYYYMMDDTHHMMSS with an optional Z for UTC. "20240229T134500Z" loses its Z, sets utc, and
// its 14 digits give 2024, 2, 29, 13, 45, 0. Anything else returns an unset DateTime, the utc mark
// included.
DateTime ParseListingTime(std::string_view text) {
  text = Trim(text);
  DateTime t;
  if (text.size() == 16 && (text[15] == 'Z' || text[15] == 'z')) {
    t.utc = true;
    text.remove_suffix(1);
  }
  if (text.size() != 15 || (text[8] != 'T' && text[8] != 't')) return {};
  int v[14];
  for (int i = 0, k = 0; i < 15; ++i) {
    if (i == 8) continue;
    if (text[static_cast<std::size_t>(i)] < '0' || text[static_cast<std::size_t>(i)] > '9') return {};
    // k falls one behind i once the 'T' at index 8 is skipped, so the digits lie in v without a
    // gap.
    v[k++] = text[static_cast<std::size_t>(i)] - '0';
  }
  const int year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  const int month = v[4] * 10 + v[5], day = v[6] * 10 + v[7];
  const int hour = v[8] * 10 + v[9], minute = v[10] * 10 + v[11], second = v[12] * 10 + v[13];
  // The calendar's rules (months, leap days, the 1601 epoch) are the file
  // time's: a date that cannot be one is no date.
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  if (!tw::IsValidSystemTime(st)) return {};
  t.year = static_cast<std::uint16_t>(year);
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(hour);
  t.minute = static_cast<std::uint8_t>(minute);
  t.second = static_cast<std::uint8_t>(second);
  return t;
}

std::string FormatListingTime(const DateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%04u%02u%02uT%02u%02u%02u%s", unsigned(t.year), unsigned(t.month),
                unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second), t.utc ? "Z" : "");
  return buf;
}

// Names are escaped but not checked: one that IsSafeName refuses is written here, yet
// DecodeFolderListing leaves it out.
std::string EncodeFolderListing(const std::vector<ListingEntry>& entries, bool with_parent) {
  std::string out =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\n"
      "<folder-listing version=\"1.0\">\n";
  if (with_parent) out += "  <parent-folder/>\n";
  for (const auto& e : entries) {
    out += e.folder ? "  <folder name=\"" : "  <file name=\"";
    AppendEscaped(&out, ToUtf8(e.name));
    out += '"';
    // Folders carry no size, and unset times are left out below, whereas user-perm is written even
    // when it is empty.
    if (!e.folder) out += " size=\"" + std::to_string(e.size) + '"';
    if (e.modified.IsSet()) out += " modified=\"" + FormatListingTime(e.modified) + '"';
    if (e.created.IsSet()) out += " created=\"" + FormatListingTime(e.created) + '"';
    out += " user-perm=\"";
    if (e.perms & kPermRead) out += 'R';
    if (e.perms & kPermWrite) out += 'W';
    if (e.perms & kPermDelete) out += 'D';
    out += "\"/>\n";
  }
  out += "</folder-listing>\n";
  return out;
}

// What passes is a single path component: no separator of either kind, no control character, and
// neither "." nor "..", which would lead to another folder.
bool IsSafeName(StringView name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\') return false;
  return true;
}

}  // namespace tw::obex
