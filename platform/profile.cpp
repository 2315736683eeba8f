// Our own profile-file functions, behaving as the Windows ones do. The file is
// held as its lines, each with its own line ending, so that a write changes
// only the lines it is about and leaves everything else byte for byte.
#include "platform/profile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/atomic_file.h"

namespace tw {

namespace {

// A settings file larger than this is not a settings file.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// Written back in the encoding it was read in, so that a file copied from
// Windows keeps working there.
enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be, kLatin1 };

struct Line {
  String text;  // without its line ending
  String eol;   // "\r\n", "\n", "\r" or, on a last line without one, ""
};

struct Document {
  Encoding encoding = Encoding::kUtf8;
  std::vector<Line> lines;
  String eol = u"\r\n";  // for lines we add: the file's own, else the Windows one
};

enum class ReadResult { kOk, kMissing, kFailed };  // kMissing: no file, its folder exists

ReadResult ReadBytes(const String& path, std::string& out) {
  if (path.empty()) return ReadResult::kMissing;
  const std::string native = ToUtf8(path);
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an empty one; a missing folder is a failure, as on
    // Windows (file not found against path not found).
    if (errno != ENOENT) return ReadResult::kFailed;
    const auto slash = native.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ReadResult::kMissing : ReadResult::kFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    return ReadResult::kFailed;
  }
  out.clear();
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || out.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
      ::close(fd);
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ReadResult::kOk;
}

String DecodeUtf16(std::string_view bytes, bool big_endian) {
  String out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(big_endian ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
  }
  return out;
}

String Decode(std::string_view bytes, Encoding& encoding) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    encoding = Encoding::kUtf16Le;
    return DecodeUtf16(bytes.substr(2), false);
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    encoding = Encoding::kUtf16Be;
    return DecodeUtf16(bytes.substr(2), true);
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    encoding = Encoding::kUtf8Bom;
    return FromUtf8(bytes.substr(3));
  }
  String text = FromUtf8(bytes);
  if (ToUtf8(text) == bytes) {
    encoding = Encoding::kUtf8;
    return text;
  }
  // Not UTF-8: most likely an ANSI file from Windows. Taking each byte as its
  // own character keeps every byte when the file is written back.
  encoding = Encoding::kLatin1;
  text.clear();
  for (const char c : bytes) text.push_back(static_cast<unsigned char>(c));
  return text;
}

std::string Encode(const String& text, Encoding& encoding) {
  if (encoding == Encoding::kLatin1) {
    std::string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
      if (c > 0xFF) {
        // A character the file cannot hold: the whole file becomes UTF-8,
        // marked so that Windows reads it as such.
        encoding = Encoding::kUtf8Bom;
        return Encode(text, encoding);
      }
      out.push_back(static_cast<char>(c));
    }
    return out;
  }
  if (encoding == Encoding::kUtf8) return ToUtf8(text);
  if (encoding == Encoding::kUtf8Bom) return "\xEF\xBB\xBF" + ToUtf8(text);
  const bool big = encoding == Encoding::kUtf16Be;
  std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
  out.reserve(2 + text.size() * 2);
  for (const char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out.push_back(big ? hi : lo);
    out.push_back(big ? lo : hi);
  }
  return out;
}

// Lines end at CR LF, LF or a lone CR, as Windows reads them.
Document Parse(const String& text) {
  Document doc;
  std::size_t start = 0;
  bool eol_seen = false;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    Line line{text.substr(start, end - start), {}};
    std::size_t next = end;
    if (next < text.size()) next += (text[next] == u'\r' && next + 1 < text.size() && text[next + 1] == u'\n') ? 2 : 1;
    line.eol = text.substr(end, next - end);
    if (!eol_seen && !line.eol.empty()) doc.eol = line.eol, eol_seen = true;
    doc.lines.push_back(std::move(line));
    start = next;
  }
  return doc;
}

struct Loaded {
  ReadResult result = ReadResult::kMissing;
  Document doc;
};

Loaded Load(const String& path) {
  Loaded l;
  std::string bytes;
  l.result = ReadBytes(path, bytes);
  if (l.result != ReadResult::kOk) return l;
  Encoding encoding = Encoding::kUtf8;
  const String text = Decode(bytes, encoding);
  l.doc = Parse(text);
  l.doc.encoding = encoding;
  return l;
}

bool Save(const String& path, Document& doc) {
  String text;
  for (const Line& line : doc.lines) text += line.text + line.eol;
  return WriteFileAtomic(ToUtf8(path), Encode(text, doc.encoding));
}

// The blanks trimmed around names and values (0x1A is the old end-of-file mark).
bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x1A; }

StringView TrimLeft(StringView s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

StringView Trim(StringView s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// What one line of the file is. Any other non-blank line counts as a key,
// with or without a value; comments are keys whose name starts with ';'.
struct Parsed {
  enum Kind { kBlank, kSection, kKey } kind = kBlank;
  StringView name;   // section or key name
  StringView value;  // a key's value
  bool has_value = false;
};

Parsed ParseLine(StringView line) {
  Parsed p;
  const StringView t = Trim(line);
  if (t.empty()) return p;
  if (t.front() == u'[') {
    const std::size_t close = t.rfind(u']');
    if (close != StringView::npos) {
      p.kind = Parsed::kSection;
      p.name = Trim(t.substr(1, close - 1));
      return p;
    }
  }
  p.kind = Parsed::kKey;
  const std::size_t eq = t.find(u'=');
  if (eq == StringView::npos) {
    p.name = t;
    return p;
  }
  p.name = Trim(t.substr(0, eq));
  p.value = Trim(t.substr(eq + 1));
  p.has_value = true;
  return p;
}

// A section's lines: the header (none for the nameless section of the lines
// before the first header) and its body [begin, end).
struct Span {
  std::optional<std::size_t> header;
  std::size_t begin;
  std::size_t end;
};

std::vector<Span> Sections(const Document& doc) {
  std::vector<Span> spans{Span{std::nullopt, 0, doc.lines.size()}};
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    if (ParseLine(doc.lines[i].text).kind != Parsed::kSection) continue;
    spans.back().end = i;
    spans.push_back(Span{i, i + 1, doc.lines.size()});
  }
  return spans;
}

StringView SectionName(const Document& doc, const Span& s) {
  return s.header ? ParseLine(doc.lines[*s.header].text).name : StringView();
}

// Every section of that name; Windows reads and writes the first of them.
std::vector<Span> FindSections(const Document& doc, StringView name) {
  std::vector<Span> found;
  for (const Span& s : Sections(doc))
    if (EqualsNoCaseAZ(SectionName(doc, s), name)) found.push_back(s);
  return found;
}

std::optional<Span> FindSection(const Document& doc, StringView name) {
  const std::vector<Span> all = FindSections(doc, name);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<std::size_t> FindKey(const Document& doc, const Span& s, StringView key) {
  for (std::size_t i = s.begin; i < s.end; ++i) {
    const Parsed p = ParseLine(doc.lines[i].text);
    if (p.kind == Parsed::kKey && EqualsNoCaseAZ(p.name, key)) return i;
  }
  return std::nullopt;
}

void Put(WCHAR* buf, StringView text) {
  if (!text.empty()) std::memcpy(buf, text.data(), text.size() * sizeof(WCHAR));
}

// A value or default as the system hands it out. One pair of matching quotes
// goes; the closing quote is overwritten in place, which leaves a second NUL
// after the text and, when the buffer holds the text but not the closing
// quote, cuts one more character (the system's own way; we keep it so that
// both builds read the same).
DWORD CopyEntry(StringView value, WCHAR* buf, DWORD size) {
  bool quoted = false;
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
    quoted = true;
    value.remove_prefix(1);  // the closing quote stays until it is copied
  }
  std::size_t n = value.size() < size ? value.size() : size - 1;
  Put(buf, value.substr(0, n));
  buf[n] = 0;
  if (quoted && size >= value.size() && n > 0) buf[--n] = 0;
  return static_cast<DWORD>(n);
}

DWORD CopyPlain(StringView value, WCHAR* buf, DWORD size) {
  CopyToBuffer(value, buf, size);
  return static_cast<DWORD>(value.size() < size ? value.size() : size - 1);
}

// A section's key names, each NUL-terminated, then a final NUL. A list that
// does not fit with a unit to spare ends with its last name cut (or left
// out) and size - 2 is returned: that is how callers learn to grow the
// buffer. The exact units written are the system's.
DWORD CopyKeyList(const std::vector<StringView>& names, WCHAR* buf, DWORD size) {
  if (size < 2) {
    buf[0] = 0;
    return 0;
  }
  std::size_t room = size, pos = 0;
  for (const StringView name : names) {
    if (room <= 2) break;
    const std::size_t n = name.size() < room - 2 ? name.size() : room - 2;
    Put(buf + pos, name.substr(0, n));
    buf[pos + n] = 0;
    pos += n + 1;
    room -= n + 1;
    if (room < 2) break;
  }
  buf[pos] = 0;
  if (room <= 1) {
    buf[pos - 1] = 0;
    return size - 2;
  }
  return static_cast<DWORD>(size - room);
}

// The file's section names, the same way (the system cuts this list with
// slightly different units written).
DWORD CopySectionList(const std::vector<StringView>& names, WCHAR* buf, DWORD size) {
  if (size == 1) {
    buf[0] = 0;
    return 0;
  }
  std::size_t room = size - 1, pos = 0;
  for (const StringView name : names) {
    if (name.size() + 1 >= room) {
      if (room > 0) {
        Put(buf + pos, name.substr(0, room - 1));
        pos += room - 1;
        buf[pos++] = 0;
      }
      buf[pos] = 0;
      return size - 2;
    }
    Put(buf + pos, name);
    pos += name.size();
    buf[pos++] = 0;
    room -= name.size() + 1;
  }
  buf[pos] = 0;
  return static_cast<DWORD>(pos);
}

// Windows drops the spaces after a default (only spaces, and never the first
// character).
StringView StripDefault(const String* def) {
  StringView d = def ? StringView(*def) : StringView(u"");
  while (d.size() > 1 && d.back() == u' ') d.remove_suffix(1);
  return d;
}

std::optional<StringView> FindValue(const Document& doc, const Span& s, StringView key) {
  const auto at = FindKey(doc, s, key);
  if (!at) return std::nullopt;
  const Parsed p = ParseLine(doc.lines[*at].text);
  if (!p.has_value) return std::nullopt;
  return p.value;
}

}  // namespace

DWORD GetProfileString(const String* section, const String* key, const String* def,
                       WCHAR* buf, DWORD size, const String& path) {
  if (!buf || size == 0) return 0;
  const StringView fallback = StripDefault(def);
  const Loaded l = Load(path);
  // A file that cannot be opened at all gives the default as it stands.
  if (l.result == ReadResult::kFailed) return CopyPlain(fallback, buf, size);
  const Document& doc = l.doc;

  if (!section) {
    std::vector<StringView> names;
    for (const Span& s : Sections(doc))
      if (!SectionName(doc, s).empty()) names.push_back(SectionName(doc, s));
    return CopySectionList(names, buf, size);
  }

  const std::optional<Span> span = FindSection(doc, Trim(*section));
  if (key) {
    const std::optional<StringView> value = span ? FindValue(doc, *span, Trim(*key)) : std::nullopt;
    return CopyEntry(value ? *value : fallback, buf, size);
  }

  DWORD ret = 0;
  if (span) {
    std::vector<StringView> names;
    for (std::size_t i = span->begin; i < span->end; ++i) {
      const Parsed p = ParseLine(doc.lines[i].text);
      if (p.kind == Parsed::kKey && p.has_value && !p.name.starts_with(u';')) names.push_back(p.name);
    }
    ret = CopyKeyList(names, buf, size);
  } else {
    buf[0] = 0;
    if (size > 1) buf[1] = 0;
  }
  // An empty list (or one whose first name is empty) gives the default.
  if (buf[0] == 0) ret = CopyEntry(fallback, buf, size);
  return ret;
}

String GetProfileString(const String& section, const String& key, const String& def,
                        const String& path) {
  const Loaded l = Load(path);
  StringView value = StripDefault(&def);
  if (l.result != ReadResult::kFailed) {
    if (const auto span = FindSection(l.doc, Trim(section))) {
      if (const auto found = FindValue(l.doc, *span, Trim(key))) value = *found;
    }
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
  }
  return String(value);
}

UINT GetProfileInt(const String& section, const String& key, int def, const String& path) {
  // The system reads the value as text into 30 characters first, then takes
  // an optional sign, a "0x", "0o" or "0b" base prefix and the digits.
  WCHAR buf[30];
  const String empty;
  if (GetProfileString(&section, &key, &empty, buf, 30, path) == 0) return static_cast<UINT>(def);
  const WCHAR* p = buf;
  while (*p && *p <= u' ') ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  UINT base = 10;
  if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'o' || p[1] == u'b')) {
    base = p[1] == u'x' ? 16 : p[1] == u'o' ? 8 : 2;
    p += 2;
  }
  UINT n = 0;
  for (;; ++p) {
    UINT digit = 99;
    if (*p >= u'0' && *p <= u'9') digit = UINT(*p - u'0');
    else if (*p >= u'a' && *p <= u'z') digit = UINT(*p - u'a' + 10);
    else if (*p >= u'A' && *p <= u'Z') digit = UINT(*p - u'A' + 10);
    if (digit >= base) break;
    n = n * base + digit;
  }
  return negative ? 0u - n : n;
}

namespace {

using Diff = std::ptrdiff_t;

void AppendLine(Document& doc, String text) {
  if (!doc.lines.empty() && doc.lines.back().eol.empty()) doc.lines.back().eol = doc.eol;
  doc.lines.push_back(Line{std::move(text), doc.eol});
}

// Inserts lines into a section after its last non-blank line, not after the
// blank lines that part it from the next section.
void InsertIntoSection(Document& doc, const Span& s, std::vector<Line> lines) {
  std::size_t at = s.begin;
  for (std::size_t i = s.begin; i < s.end; ++i)
    if (ParseLine(doc.lines[i].text).kind != Parsed::kBlank) at = i + 1;
  if (at > 0 && doc.lines[at - 1].eol.empty()) doc.lines[at - 1].eol = doc.eol;
  doc.lines.insert(doc.lines.begin() + Diff(at), lines.begin(), lines.end());
}

// Loads the file for a change; a file that exists but cannot be read is not
// overwritten.
std::optional<Document> LoadForWrite(const String& path) {
  Loaded l = Load(path);
  if (l.result == ReadResult::kFailed) return std::nullopt;
  return std::move(l.doc);
}

// Removes the first section of that name, header and lines.
bool RemoveSection(Document& doc, StringView name) {
  const std::optional<Span> s = FindSection(doc, name);
  if (!s) return false;
  doc.lines.erase(doc.lines.begin() + Diff(s->header ? *s->header : s->begin), doc.lines.begin() + Diff(s->end));
  return true;
}

}  // namespace

// New names keep their trailing blanks and lose the leading ones, and values
// lose their leading blanks, as the system writes them; lookups trim both.
namespace {
// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on
// literal + string + literal.
String SectionHeader(StringView name) {
  String h(u"[");
  h.append(name);
  h.push_back(u']');
  return h;
}
}  // namespace

BOOL WriteProfileString(const String& section, const String* key, const String* value,
                        const String& path) {
  std::optional<Document> doc = LoadForWrite(path);
  if (!doc) return FALSE;
  const String sec = OneLine(section);

  if (!key) return RemoveSection(*doc, Trim(sec)) ? Save(path, *doc) : TRUE;

  const String k = OneLine(*key);
  const std::optional<Span> span = FindSection(*doc, Trim(sec));
  // A plain index, not an optional: GCC 12 at -O2 with ThreadSanitizer takes
  // the optional's copy for an uninitialised read.
  constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
  const std::size_t at = span ? FindKey(*doc, *span, Trim(k)).value_or(kNoLine) : kNoLine;
  if (!value) {
    if (at == kNoLine) return TRUE;
    doc->lines.erase(doc->lines.begin() + Diff(at));
    return Save(path, *doc);
  }

  const String v(TrimLeft(OneLine(*value)));
  if (at != kNoLine) {
    const Parsed p = ParseLine(doc->lines[at].text);
    if (p.has_value && p.value == StringView(v)) return TRUE;
    doc->lines[at].text = String(p.name) + u"=" + v;
  } else if (span) {
    InsertIntoSection(*doc, *span, {Line{String(TrimLeft(k)) + u"=" + v, doc->eol}});
  } else {
    AppendLine(*doc, SectionHeader(TrimLeft(sec)));
    AppendLine(*doc, String(TrimLeft(k)) + u"=" + v);
  }
  return Save(path, *doc);
}

BOOL WriteProfileSection(const String& section, const WCHAR* data, const String& path) {
  std::optional<Document> doc = LoadForWrite(path);
  if (!doc) return FALSE;
  const String sec = OneLine(section);
  if (!data) return RemoveSection(*doc, Trim(sec)) ? Save(path, *doc) : TRUE;

  // Texts without '=' are left out.
  std::vector<Line> body;
  for (const WCHAR* p = data; *p; p += std::char_traits<char16_t>::length(AsU16(p)) + 1) {
    const String entry = OneLine(AsU16(p));
    const std::size_t eq = entry.find(u'=');
    if (eq == String::npos) continue;
    const StringView e(entry);
    body.push_back(Line{String(TrimLeft(e.substr(0, eq))) + u"=" + String(TrimLeft(e.substr(eq + 1))), doc->eol});
  }

  // Every section of the name is emptied (from the last, so that the spans
  // found stay valid); the lines go into the first, which keeps its place.
  const std::vector<Span> all = FindSections(*doc, Trim(sec));
  if (all.empty() && body.empty()) return TRUE;
  for (auto s = all.rbegin(); s != all.rend(); ++s)
    doc->lines.erase(doc->lines.begin() + Diff(s->begin), doc->lines.begin() + Diff(s->end));
  if (all.empty()) {
    AppendLine(*doc, SectionHeader(TrimLeft(sec)));
    InsertIntoSection(*doc, Span{doc->lines.size() - 1, doc->lines.size(), doc->lines.size()}, std::move(body));
  } else {
    InsertIntoSection(*doc, Span{all.front().header, all.front().begin, all.front().begin}, std::move(body));
  }
  return Save(path, *doc);
}

}  // namespace tw
