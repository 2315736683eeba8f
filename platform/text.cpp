/*
 * Converts text between UTF-16, UTF-8 and the host's narrow encoding, copies it into fixed
 * buffers, compares it and formats it printf-style. Both UTF directions work one code point at a
 * time, putting U+FFFD in place of what is malformed before encoding the result. The formatter
 * parses a conversion into a Spec, takes its argument from the list, renders the body and leaves
 * the field width to Pad. No function keeps state between calls.
 */
#include "platform/text.h"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tw {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Above 0xFFFF the value less 0x10000 has 20 bits, ten for each half: U+1F600 leaves 0xF600, which
// gives 0xD83D and 0xDE00.
void AppendUtf16(String& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(char16_t(0xD800 + (cp >> 10)));
    out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(char16_t(cp));
  }
}

// The first byte's high bits tell the length and each later byte carries six bits: U+20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

String FromUtf8(std::string_view in) {
  String out;
  // Enough for any input, since no UTF-8 sequence yields more UTF-16 units than it has bytes.
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    int got = 1;
    // Stops at the first byte that is no continuation and leaves it for the next round: E2 82 41
    // gives one U+FFFD, then 'A'.
    while (got < len && i + got < in.size() &&
           (static_cast<unsigned char>(in[i + got]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (static_cast<unsigned char>(in[i + got]) & 0x3F);
      ++got;
    }
    if (got < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      AppendUtf16(out, kReplacement);
      i += got;
      continue;
    }
    AppendUtf16(out, cp);
    i += len;
  }
  return out;
}

std::string ToUtf8(StringView in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    // Only a high half directly followed by a low half is a pair; any other surrogate falls to the
    // branch below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

String FromW(const WCHAR* p) { return p ? String(AsU16(p)) : String(); }

String FromW(const WCHAR* p, std::size_t max) {
  if (!p) return {};
  // The limit is tested before the unit is read, so a field filled to `max` needs no terminator.
  std::size_t n = 0;
  while (n < max && p[n]) ++n;
  return String(AsU16(p), n);
}

String FromHostNarrow(std::string_view text) {
#ifdef _WIN32
  if (text.empty()) return {};
  // The first call only measures. The length is passed explicitly, so the count includes no
  // terminator.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  String out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), AsW(out.data()), n);
  return out;
#else
  return FromUtf8(text);
#endif
}

// One unit is kept for the terminator: five units into a size of 5 copy four and return false. A
// null buffer or size 0 also returns false, even for empty text.
bool CopyToBuffer(StringView text, WCHAR* buf, std::size_t size) {
  if (!buf || size == 0) return false;
  const std::size_t n = text.size() < size ? text.size() : size - 1;
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (n) std::memcpy(buf, text.data(), n * sizeof(WCHAR));
  buf[n] = 0;
  return n == text.size();
}

bool CopyToBuffer(std::string_view text, char* buf, std::size_t size) {
  if (!buf || size == 0) return false;
  const std::size_t n = text.size() < size ? text.size() : size - 1;
  if (n) std::memcpy(buf, text.data(), n);
  buf[n] = 0;
  return n == text.size();
}

namespace {

// -1 means not given, which differs from 0: an explicit precision of 0 cuts a text to nothing.
struct Spec {
  bool left = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
};

// Width is a minimum and never cuts the body. "-42" in width 6 with '0' becomes "-00042"; '-'
// overrides '0', and so does an explicit precision for numbers.
void Pad(String& out, const String& body, const Spec& spec, bool numeric) {
  const int len = static_cast<int>(body.size());
  if (spec.width <= len) {
    out += body;
    return;
  }
  const std::size_t fill = static_cast<std::size_t>(spec.width - len);
  if (spec.left) {
    out += body;
    out.append(fill, u' ');
  } else if (spec.zero && numeric && spec.precision < 0) {
    // Zeros go after the sign.
    std::size_t sign = (!body.empty() && body[0] == u'-') ? 1 : 0;
    out.append(body, 0, sign);
    out.append(fill, u'0');
    out.append(body, sign, String::npos);
  } else {
    out.append(fill, u' ');
    out += body;
  }
}

// Zero yields no digits in the loop, so the default precision of 1 turns it into "0", while an
// explicit 0 leaves it empty. 7 with precision 3 is "007".
String Digits(std::uint64_t v, unsigned base, bool upper, int precision) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  String d;
  while (v) {
    d.insert(d.begin(), char16_t(set[v % base]));
    v /= base;
  }
  if (precision < 0) precision = 1;
  if (static_cast<int>(d.size()) < precision) d.insert(0, static_cast<std::size_t>(precision) - d.size(), u'0');
  return d;
}

}  // namespace

// Arguments are taken strictly in order: '*' width, '*' precision, then the value. Each must have
// the type its conversion names, or the later ones are misread.
String VFormat(const char16_t* fmt, std::va_list args) {
  String out;
  if (!fmt) return out;
  for (const char16_t* p = fmt; *p; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    ++p;
    if (*p == u'%') {
      out.push_back(u'%');
      continue;
    }
    Spec spec;
    // '+', blank and '#' are accepted without effect.
    for (;; ++p) {
      if (*p == u'-') spec.left = true;
      else if (*p == u'0') spec.zero = true;
      else if (*p == u'+' || *p == u' ' || *p == u'#') continue;
      else break;
    }
    if (*p == u'*') {
      spec.width = va_arg(args, int);
      // A negative '*' width means left-aligned: -8 is width 8 with '-'.
      if (spec.width < 0) spec.left = true, spec.width = -spec.width;
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (*p++ - u'0');
    }
    if (*p == u'.') {
      ++p;
      spec.precision = 0;
      if (*p == u'*') {
        // A negative value stays negative and so counts as no precision.
        spec.precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') spec.precision = spec.precision * 10 + (*p++ - u'0');
      }
    }
    int size = 0;  // 0 int, 1 long, 2 long long, 3 size_t, -1 short, -2 narrow string
    for (;; ++p) {
      if (*p == u'l') size = size == 1 ? 2 : 1;
      else if (*p == u'z') size = 3;
      else if (*p == u'h') size = -1;
      else break;
    }
    const char16_t conv = *p;
    // The format ended inside a conversion. Leaving the outer loop here keeps its ++p from
    // stepping past the terminator.
    if (!conv) break;
    switch (conv) {
      case u's': {
        String body;
        if (size == -1) {
          const char* s = va_arg(args, const char*);
          body = s ? FromUtf8(s) : String(u"(null)");
        } else {
          const char16_t* s = va_arg(args, const char16_t*);
          body = s ? String(s) : String(u"(null)");
        }
        // Precision counts UTF-16 units, for %hs too, as that text is already converted.
        if (spec.precision >= 0 && body.size() > static_cast<std::size_t>(spec.precision))
          body.resize(static_cast<std::size_t>(spec.precision));
        Pad(out, body, spec, false);
        break;
      }
      case u'c': {
        const auto c = static_cast<char16_t>(va_arg(args, int));
        Pad(out, String(1, c), spec, false);
        break;
      }
      case u'd':
      case u'i': {
        // A short is passed as an int, so it is read as one and then narrowed: 65535 under %hd
        // prints -1.
        long long v;
        if (size == 2) v = va_arg(args, long long);
        else if (size == 1) v = va_arg(args, long);
        else if (size == 3) v = static_cast<long long>(va_arg(args, std::size_t));
        else if (size == -1) v = static_cast<short>(va_arg(args, int));
        else v = va_arg(args, int);
        const bool neg = v < 0;
        // Negated as unsigned, because the lowest long long has no positive counterpart.
        const std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        String body = Digits(mag, 10, false, spec.precision);
        if (neg) body.insert(body.begin(), u'-');
        Pad(out, body, spec, true);
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        std::uint64_t v;
        if (size == 2) v = va_arg(args, unsigned long long);
        else if (size == 1) v = va_arg(args, unsigned long);
        else if (size == 3) v = va_arg(args, std::size_t);
        else if (size == -1) v = static_cast<unsigned short>(va_arg(args, unsigned));
        else v = va_arg(args, unsigned);
        const unsigned base = conv == u'u' ? 10 : 16;
        Pad(out, Digits(v, base, conv == u'X', spec.precision), spec, true);
        break;
      }
      // Flags, width and size are not repeated: %5q comes out as %q.
      default:
        // Unknown conversion: keep it visible rather than guessing its argument.
        out.push_back(u'%');
        out.push_back(conv);
        break;
    }
  }
  return out;
}

String Format(const char16_t* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  String s = VFormat(fmt, args);
  va_end(args);
  return s;
}

bool IsWellFormedUtf16(StringView text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    // Pairs are stepped over whole, so a low half met here has no high half before it.
    if (c > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
    ++i;
  }
  return true;
}

// Folding maps unit to unit, so texts of different length cannot match. Letters outside A to Z
// must be identical.
bool EqualsNoCaseAZ(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAZ(a[i]) != FoldAZ(b[i])) return false;
  return true;
}

// Two texts that EqualsNoCaseAZ accepts give the same result here.
String LowerAZ(StringView text) {
  String out(text);
  for (auto& c : out) c = FoldAZ(c);
  return out;
}

}  // namespace tw
