// One table of profile-file cases: a file's text, one call, and what the call
// must return, leave in the buffer and leave in the file. The same table runs
// against our implementation and, under wine, against the system's.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/profile/profile_files.h"

namespace tw {
namespace {

using namespace std::string_literals;
using test::Enc;

// Buffers start out filled with this, so that every unit a call writes shows.
constexpr char16_t kUntouched = u'#';
// Units past the size handed to the call, to catch writes beyond it.
constexpr DWORD kGuard = 4;

// Says which call a case makes, and so which fields of Case count. The first three share the
// buffer-based GetProfileString: kString passes section and key, kKeys a null key to list the keys
// of a section, and kSections two nulls to list the sections. kInt reads a number and has no
// buffer to check. The two writes are judged by the file they leave behind.
enum class Op { kString, kKeys, kSections, kInt, kWrite, kWriteSection };

// One row of the table. The rows name the fields they set, and C++ demands that they do so in the
// order of declaration, so moving a field here breaks rows that use it. Fields left out keep the
// defaults below, which is why a row shows just what is special about it.
struct Case {
  const char* name;
  // None and an empty text are different cases: the second creates a file of no bytes. With a
  // missing folder it has to be none, as there is nowhere to put the file.
  std::optional<String> file;  // none: there is no file
  Enc enc = Enc::kUtf8;
  Op op = Op::kString;
  // Not used by kSections, which passes null instead. An empty name stands for the lines before
  // the first header.
  String section;
  // Needed for kString and kInt and wherever read_back is set, since it is dereferenced there
  // without a check. For kWrite, none becomes a null key, which removes the whole section.
  std::optional<String> key;
  // None is passed as null: no default for a read, removal of the key or section for a write. For
  // kWriteSection the text holds lines that end in NUL, with one more NUL after the last, as in
  // "k=v\0\0".
  std::optional<String> arg;  // the default of a read; the value or data of a write
  // The size told to the call, in UTF-16 units and with room for the terminator. The real buffer
  // is kGuard units longer, so even size 0 has memory behind it.
  DWORD size = 64;
  // The default for kInt alone; the other reads take theirs from arg.
  int def = 5;
  bool missing_folder = false;  // the file's folder does not exist
  // What must come out:
  DWORD ret = 0;
  // The NULs the call writes are spelled out, since their number differs between cases. With size
  // 64, "Car\0" means 4 written units followed by 64 untouched ones, guard included; a second NUL
  // would fail the case.
  String buf;                      // reads: the buffer from its start; the rest stays untouched
  // Checked for writes that fail as well as for those that succeed. None also covers a successful
  // removal from a missing file, which must not create one.
  std::optional<String> after;     // writes: the file's text afterwards; none: no file
  // Left unset where the encoding is not the point; then it is not compared.
  std::optional<Enc> after_enc;    // writes: the file's encoding afterwards
  // Differs from arg where reading trims or strips: a value written as "q" in double quotes keeps
  // them in the file and comes back without them.
  std::optional<String> read_back; // writes: the value of section/key read afterwards
};

// The keys hold colons and parentheses, which have no special meaning in a name; the first '='
// ends it.
const String kSettings =
    u"[Configuration]\r\nDiscoveryTimeout=12\r\nUseModTime=2\r\n"
    u"[Devices]\r\n(00:11:22:33:44:55)=Office phone\r\n(66:77:88:99:AA:BB)=Car\r\n";
// Covers what happens to quotes. A matching outer pair is removed and leaves a second NUL; a lone,
// open or mixed quote stays. Key i shows the effect of the size on a quoted six-letter value: size
// 8 returns 6 and the whole text, size 7 returns 5 and "abcde" with two NULs, size 6 returns 5 and
// "abcde" with one. Key h, the same text without quotes, is whole at size 7.
const String kQuotes =
    u"[q]\r\na=\"quoted\"\r\nb='single'\r\nc=\"open\r\nd=\"\r\ne=\"mixed'\r\nf=\"\"\r\n"
    u"g=\"in\"side\"\r\nh=abcdef\r\ni=\"abcdef\"\r\n";
// Spaces and tabs around names and values do not count, while those inside a value do. The last
// three lines separate close cases: "bare" is no key at all, "empty" is a key whose value wins
// over the default, and ";c" can be read by name but is left out of a key list.
const String kBlanks = u"  [ spaced ]  \r\n  k  =  v w  \r\n\tt\t=\tx\t\r\nbare\r\nempty=\r\n;c=comment\r\n";
// Each key tests one step of the number parser. 4294967297 is one more than 2 to the 32nd and
// wraps to 1; -0x10 becomes 0xFFFFFFF0. An empty value gives the default 5, but text without
// digits gives 0. The long value k loses its last digit to the length limit and so yields 4, not
// 42.
const String kInts =
    u"[c]\r\na=2\r\nb=-1\r\nc=abc\r\nd= 12x\r\ne=\r\nf=\"7\"\r\ng=+5\r\nh=0x10\r\n"
    u"i=4294967297\r\nj=- 3\r\nk=000000000000000000000000000042\r\nl=-2147483648\r\n"
    u"m=010\r\nn=0X1f\r\no=0b11\r\np=0o17\r\nq=-0x10\r\nr=0x\r\ns=1 2\r\nt=\"\t5\"\r\n";
// Section d lists as "ab\0cd\0", 6 units, plus a closing NUL. At size 8 it returns 6; at size 7 it
// still fits but returns 5. Both are size - 2, the same answer as for a list that was cut, so a
// caller cannot tell them apart. The sections dup and Dup are equal by name: reads and key removal
// use the first, while replacing the section also empties the second and leaves its header.
const String kKeys = u"[d]\r\nab=1\r\ncd=2\r\n[e]\r\n[f]\r\n;c=1\r\nx\r\ny=\r\n[dup]\r\np=1\r\np=2\r\n[Dup]\r\nq=3\r\n";
// The base for most writes, where text around the changed line must stay as it is. Its section
// list shows how cutting differs from a key list: at size 4 it becomes "a" and three NULs with
// result 2, filling the buffer, while the keys of d at size 5 leave the last unit untouched.
const String kTwo = u"[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=3\r\n";
// Lines above the first header are reached with an empty section name. A new key lands behind the
// comment and ahead of [a]; replacing that section drops both the old key and the comment.
const String kLeading = u"top=1\r\n;c\r\n[a]\r\nx=1\r\n";
// Eight UTF-16 units but 13 bytes in UTF-8, so a result of 8 proves that lengths are counted in
// units.
const String kNonAscii = u"Ph\u00F6ne \u65E5\u672C";

// The table must stay below the strings it copies, because objects in one source file are
// initialized in the order they are defined. Texts with NULs inside need the s suffix; without it
// they would end at the first NUL. Neighbouring rows often differ in one detail on purpose: the
// keys of an empty section leave one NUL and those of a missing section two, and a default loses
// its quotes unless the file's folder is missing.
const Case kCases[] = {
    // Reads of one value.
    {.name = "missing file gives the default", .file = {}, .section = u"Configuration",
     .key = u"DiscoveryTimeout", .arg = u"5", .ret = 1, .buf = u"5\0"s},
    {.name = "missing file, null default", .file = {}, .section = u"a", .key = u"b", .ret = 0, .buf = u"\0"s},
    {.name = "missing folder gives the default", .file = {}, .section = u"a", .key = u"b", .arg = u"d",
     .missing_folder = true, .ret = 1, .buf = u"d\0"s},
    {.name = "missing folder, null default", .file = {}, .section = u"a", .key = u"b", .missing_folder = true,
     .ret = 0, .buf = u"\0"s},
    {.name = "missing folder keeps a default's quotes", .file = {}, .section = u"a", .key = u"b",
     .arg = u"'q'  ", .missing_folder = true, .ret = 3, .buf = u"'q'\0"s},
    {.name = "empty file", .file = u"", .section = u"Configuration", .key = u"UseModTime", .arg = u"0",
     .ret = 1, .buf = u"0\0"s},
    {.name = "value", .file = kSettings, .section = u"Devices", .key = u"(66:77:88:99:AA:BB)", .ret = 3,
     .buf = u"Car\0"s},
    {.name = "missing section", .file = kSettings, .section = u"Other", .key = u"UseModTime", .arg = u"x",
     .ret = 1, .buf = u"x\0"s},
    {.name = "missing key", .file = kSettings, .section = u"Configuration", .key = u"UseCreateTime",
     .arg = u"0", .ret = 1, .buf = u"0\0"s},
    {.name = "names ignore the case of A to Z", .file = kSettings, .section = u"cONFIGURATION",
     .key = u"discoverytimeout", .ret = 2, .buf = u"12\0"s},
    {.name = "names keep the case of other letters", .file = u"[" + kNonAscii + u"]\r\nk=v\r\n",
     .enc = Enc::kUtf16Le, .section = u"PH\u00D6NE \u65E5\u672C", .key = u"K", .arg = u"d", .ret = 1,
     .buf = u"d\0"s},
    // A stripped closing quote becomes a second NUL.
    {.name = "double quotes stripped", .file = kQuotes, .section = u"q", .key = u"a", .ret = 6,
     .buf = u"quoted\0\0"s},
    {.name = "single quotes stripped", .file = kQuotes, .section = u"q", .key = u"b", .ret = 6,
     .buf = u"single\0\0"s},
    {.name = "unmatched quote kept", .file = kQuotes, .section = u"q", .key = u"c", .ret = 5, .buf = u"\"open\0"s},
    {.name = "lone quote kept", .file = kQuotes, .section = u"q", .key = u"d", .ret = 1, .buf = u"\"\0"s},
    {.name = "mixed quotes kept", .file = kQuotes, .section = u"q", .key = u"e", .ret = 7, .buf = u"\"mixed'\0"s},
    {.name = "empty quotes", .file = kQuotes, .section = u"q", .key = u"f", .ret = 0, .buf = u"\0\0"s},
    {.name = "only the outer quotes go", .file = kQuotes, .section = u"q", .key = u"g", .ret = 7,
     .buf = u"in\"side\0\0"s},
    {.name = "quotes stripped from a default", .file = kQuotes, .section = u"q", .key = u"none",
     .arg = u"'dd'", .ret = 2, .buf = u"dd\0\0"s},
    {.name = "long value cut to size - 1", .file = kQuotes, .section = u"q", .key = u"h", .size = 4, .ret = 3,
     .buf = u"abc\0"s},
    {.name = "value that just fits", .file = kQuotes, .section = u"q", .key = u"h", .size = 7, .ret = 6,
     .buf = u"abcdef\0"s},
    {.name = "quoted value cut", .file = kQuotes, .section = u"q", .key = u"i", .size = 4, .ret = 3,
     .buf = u"abc\0"s},
    {.name = "quoted value cut to size - 1", .file = kQuotes, .section = u"q", .key = u"i", .size = 6,
     .ret = 5, .buf = u"abcde\0"s},
    // The system loses one more character when the text fits but the closing
    // quote does not.
    {.name = "quoted value without room for its quote", .file = kQuotes, .section = u"q", .key = u"i",
     .size = 7, .ret = 5, .buf = u"abcde\0\0"s},
    {.name = "quoted value with room for its quote", .file = kQuotes, .section = u"q", .key = u"i", .size = 8,
     .ret = 6, .buf = u"abcdef\0\0"s},
    {.name = "size 1", .file = kQuotes, .section = u"q", .key = u"h", .size = 1, .ret = 0, .buf = u"\0"s},
    {.name = "size 0 writes nothing", .file = kQuotes, .section = u"q", .key = u"h", .size = 0, .ret = 0,
     .buf = u""},
    {.name = "blanks around section, key and value", .file = kBlanks, .section = u"spaced", .key = u"k",
     .ret = 3, .buf = u"v w\0"s},
    {.name = "tabs are blanks", .file = kBlanks, .section = u"spaced", .key = u"t", .ret = 1, .buf = u"x\0"s},
    {.name = "blanks around the names asked for", .file = kBlanks, .section = u" spaced ", .key = u" k ",
     .ret = 3, .buf = u"v w\0"s},
    {.name = "line without '=' gives the default", .file = kBlanks, .section = u"spaced", .key = u"bare",
     .arg = u"d", .ret = 1, .buf = u"d\0"s},
    {.name = "empty value is not the default", .file = kBlanks, .section = u"spaced", .key = u"empty",
     .arg = u"d", .ret = 0, .buf = u"\0"s},
    {.name = "a comment reads as a key", .file = kBlanks, .section = u"spaced", .key = u";c", .ret = 7,
     .buf = u"comment\0"s},
    {.name = "'=' inside a value", .file = u"[a]\r\nx = 1 = 2\r\n", .section = u"a", .key = u"x", .ret = 5,
     .buf = u"1 = 2\0"s},
    {.name = "lines before the first section", .file = kLeading, .section = u"", .key = u"top", .ret = 1,
     .buf = u"1\0"s},
    {.name = "default loses its trailing spaces", .file = {}, .section = u"a", .key = u"b", .arg = u"dflt   ",
     .ret = 4, .buf = u"dflt\0"s},
    {.name = "default keeps inner and leading spaces", .file = {}, .section = u"a", .key = u"b",
     .arg = u" a b  ", .ret = 4, .buf = u" a b\0"s},
    {.name = "default of only spaces", .file = {}, .section = u"a", .key = u"b", .arg = u"   ", .ret = 1,
     .buf = u" \0"s},
    {.name = "default cut", .file = {}, .section = u"a", .key = u"b", .arg = u"default", .size = 4, .ret = 3,
     .buf = u"def\0"s},
    {.name = "first of two equal keys", .file = kKeys, .section = u"dup", .key = u"p", .ret = 1, .buf = u"1\0"s},
    {.name = "only the first of two equal sections", .file = kKeys, .section = u"dup", .key = u"q",
     .arg = u"none", .ret = 4, .buf = u"none\0"s},
    {.name = "UTF-8 file with a mark", .file = u"[" + kNonAscii + u"]\r\nk=" + kNonAscii + u"\r\n",
     .enc = Enc::kUtf8Bom, .section = kNonAscii, .key = u"k", .ret = 8, .buf = kNonAscii + u"\0"s},
    {.name = "UTF-16 file", .file = u"[" + kNonAscii + u"]\r\nk=" + kNonAscii + u"\r\n", .enc = Enc::kUtf16Le,
     .section = kNonAscii, .key = u"k", .ret = 8, .buf = kNonAscii + u"\0"s},

    // Integers: sign, then a "0x", "0o" or "0b" prefix, then digits.
    {.name = "int 2", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"a", .ret = 2},
    {.name = "int -1", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"b", .ret = 0xFFFFFFFFu},
    {.name = "int abc", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"c", .ret = 0},
    {.name = "int 12x after blanks", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"d", .ret = 12},
    {.name = "int empty value", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"e", .ret = 5},
    {.name = "int in quotes", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"f", .ret = 7},
    {.name = "int plus sign", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"g", .ret = 5},
    {.name = "int hex", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"h", .ret = 16},
    {.name = "int wraps", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"i", .ret = 1},
    {.name = "int blank after sign", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"j", .ret = 0},
    {.name = "int read through 30 characters", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"k",
     .ret = 4},
    {.name = "int most negative", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"l",
     .ret = 0x80000000u},
    {.name = "int leading zero is not octal", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"m",
     .ret = 10},
    {.name = "int capital 0X is no prefix", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"n",
     .ret = 0},
    {.name = "int binary", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"o", .ret = 3},
    {.name = "int octal", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"p", .ret = 15},
    {.name = "int negative hex", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"q",
     .ret = 0xFFFFFFF0u},
    {.name = "int prefix alone", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"r", .ret = 0},
    {.name = "int stops at a blank", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"s", .ret = 1},
    {.name = "int tab inside quotes", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"t", .ret = 5},
    {.name = "int missing key", .file = kInts, .op = Op::kInt, .section = u"c", .key = u"zz", .def = -1,
     .ret = 0xFFFFFFFFu},
    {.name = "int missing file", .file = {}, .op = Op::kInt, .section = u"Configuration",
     .key = u"DiscoveryTimeout", .ret = 5},

    // Key lists: the registry grows its buffer while it gets size - 2.
    {.name = "keys", .file = kKeys, .op = Op::kKeys, .section = u"d", .ret = 6, .buf = u"ab\0cd\0\0"s},
    {.name = "keys, section name in other case", .file = kKeys, .op = Op::kKeys, .section = u"D", .ret = 6,
     .buf = u"ab\0cd\0\0"s},
    {.name = "keys with one unit to spare", .file = kKeys, .op = Op::kKeys, .section = u"d", .size = 8,
     .ret = 6, .buf = u"ab\0cd\0\0"s},
    {.name = "keys that fit exactly", .file = kKeys, .op = Op::kKeys, .section = u"d", .size = 7, .ret = 5,
     .buf = u"ab\0cd\0\0"s},
    {.name = "keys that do not fit", .file = kKeys, .op = Op::kKeys, .section = u"d", .size = 6, .ret = 4,
     .buf = u"ab\0c\0\0"s},
    {.name = "keys, no room for the second", .file = kKeys, .op = Op::kKeys, .section = u"d", .size = 5,
     .ret = 3, .buf = u"ab\0\0"s},
    {.name = "keys, first cut", .file = kKeys, .op = Op::kKeys, .section = u"d", .size = 3, .ret = 1,
     .buf = u"a\0\0"s},
    {.name = "keys, size 2", .file = kKeys, .op = Op::kKeys, .section = u"d", .size = 2, .ret = 0,
     .buf = u"\0"s},
    {.name = "keys of an empty section", .file = kKeys, .op = Op::kKeys, .section = u"e", .ret = 0,
     .buf = u"\0"s},
    {.name = "keys of an empty section give the default", .file = kKeys, .op = Op::kKeys, .section = u"e",
     .arg = u"none", .ret = 4, .buf = u"none\0"s},
    {.name = "keys leave out comments and lines without '='", .file = kKeys, .op = Op::kKeys,
     .section = u"f", .ret = 2, .buf = u"y\0\0"s},
    {.name = "keys trimmed", .file = kBlanks, .op = Op::kKeys, .section = u"spaced", .ret = 10,
     .buf = u"k\0t\0empty\0\0"s},
    {.name = "keys with an empty first name give the default", .file = u"[a]\r\n=v\r\ny=1\r\n",
     .op = Op::kKeys, .section = u"a", .ret = 0, .buf = u"\0y\0\0"s},
    {.name = "keys of the first of two equal sections", .file = kKeys, .op = Op::kKeys, .section = u"dup",
     .ret = 4, .buf = u"p\0p\0\0"s},
    {.name = "keys of the lines before the first section", .file = kLeading, .op = Op::kKeys, .section = u"",
     .ret = 4, .buf = u"top\0\0"s},
    {.name = "keys of a missing section", .file = kKeys, .op = Op::kKeys, .section = u"none", .ret = 0,
     .buf = u"\0\0"s},
    {.name = "keys of a missing section give the default", .file = kKeys, .op = Op::kKeys,
     .section = u"none", .arg = u"none", .ret = 4, .buf = u"none\0"s},
    {.name = "keys of a missing file", .file = {}, .op = Op::kKeys, .section = u"Devices", .arg = u"", .ret = 0,
     .buf = u"\0\0"s},
    {.name = "keys of a missing file give the default", .file = {}, .op = Op::kKeys, .section = u"Devices",
     .arg = u"none", .ret = 4, .buf = u"none\0"s},
    {.name = "keys in a missing folder", .file = {}, .op = Op::kKeys, .section = u"Devices",
     .missing_folder = true, .ret = 0, .buf = u"\0"s},
    {.name = "keys in a missing folder give the default", .file = {}, .op = Op::kKeys, .section = u"Devices",
     .arg = u"d", .missing_folder = true, .ret = 1, .buf = u"d\0"s},

    // Section lists: cut with other units written than key lists.
    {.name = "sections", .file = kSettings, .op = Op::kSections, .ret = 22, .buf = u"Configuration\0Devices\0\0"s},
    {.name = "sections that do not fit", .file = kSettings, .op = Op::kSections, .size = 10, .ret = 8,
     .buf = u"Configur\0\0"s},
    {.name = "sections with one unit to spare", .file = kTwo, .op = Op::kSections, .size = 6, .ret = 4,
     .buf = u"a\0b\0\0"s},
    {.name = "sections that fit exactly", .file = kTwo, .op = Op::kSections, .size = 5, .ret = 3,
     .buf = u"a\0b\0\0"s},
    {.name = "sections, no room for the second", .file = kTwo, .op = Op::kSections, .size = 4, .ret = 2,
     .buf = u"a\0\0\0"s},
    {.name = "sections, first fits exactly", .file = kTwo, .op = Op::kSections, .size = 3, .ret = 1,
     .buf = u"a\0\0"s},
    {.name = "sections, size 2", .file = kTwo, .op = Op::kSections, .size = 2, .ret = 0, .buf = u"\0\0"s},
    {.name = "sections, size 1", .file = kTwo, .op = Op::kSections, .size = 1, .ret = 0, .buf = u"\0"s},
    {.name = "sections of an empty file ignore the default", .file = u"", .op = Op::kSections, .arg = u"d",
     .ret = 0, .buf = u"\0"s},
    {.name = "sections of a missing file", .file = {}, .op = Op::kSections, .ret = 0, .buf = u"\0"s},
    {.name = "a header needs its ']'", .file = u"[a\r\nx=1\r\n[b]\r\n", .op = Op::kSections, .ret = 2,
     .buf = u"b\0\0"s},
    {.name = "a header ends at its last ']'", .file = u"[a] x\r\nx=1\r\n[b]]\r\n", .op = Op::kSections,
     .ret = 5, .buf = u"a\0b]\0\0"s},
    {.name = "a lone CR ends a line", .file = u"[a]\rx=1\r[b]\r\n", .op = Op::kSections, .ret = 4,
     .buf = u"a\0b\0\0"s},

    // Writes.
    {.name = "write creates the file", .file = {}, .op = Op::kWrite, .section = u"Configuration",
     .key = u"DiscoveryTimeout", .arg = u"12", .ret = TRUE,
     .after = u"[Configuration]\r\nDiscoveryTimeout=12\r\n", .read_back = u"12"},
    {.name = "write into a missing folder fails", .file = {}, .op = Op::kWrite, .section = u"a", .key = u"b",
     .arg = u"c", .missing_folder = true, .ret = FALSE, .after = {}},
    {.name = "write replaces a value", .file = kTwo, .op = Op::kWrite, .section = u"a", .key = u"x",
     .arg = u"10", .ret = TRUE, .after = u"[a]\r\nx=10\r\ny=2\r\n[b]\r\nz=3\r\n"},
    {.name = "write of the same value", .file = kTwo, .op = Op::kWrite, .section = u"a", .key = u"x",
     .arg = u"1", .ret = TRUE, .after = kTwo},
    {.name = "write ignores the case of names", .file = kTwo, .op = Op::kWrite, .section = u"A", .key = u"Y",
     .arg = u"9", .ret = TRUE, .after = u"[a]\r\nx=1\r\ny=9\r\n[b]\r\nz=3\r\n"},
    {.name = "write finds names without their blanks", .file = kTwo, .op = Op::kWrite, .section = u" b ",
     .key = u" z ", .arg = u"v", .ret = TRUE, .after = u"[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=v\r\n"},
    {.name = "write adds a key at the end of its section", .file = kTwo, .op = Op::kWrite, .section = u"a",
     .key = u"w", .arg = u"0", .ret = TRUE, .after = u"[a]\r\nx=1\r\ny=2\r\nw=0\r\n[b]\r\nz=3\r\n"},
    {.name = "write adds a key after a comment", .file = u"[a]\r\nx=1\r\n;c\r\n[b]\r\n", .op = Op::kWrite,
     .section = u"a", .key = u"w", .arg = u"v", .ret = TRUE, .after = u"[a]\r\nx=1\r\n;c\r\nw=v\r\n[b]\r\n"},
    {.name = "write after a last line without its end", .file = u"[a]\r\nx=1", .op = Op::kWrite,
     .section = u"a", .key = u"w", .arg = u"v", .ret = TRUE, .after = u"[a]\r\nx=1\r\nw=v\r\n"},
    // The system keeps blanks after a new name and drops those before a value.
    {.name = "write of a new key with blanks", .file = kTwo, .op = Op::kWrite, .section = u"a", .key = u" w ",
     .arg = u"\tv", .ret = TRUE, .after = u"[a]\r\nx=1\r\ny=2\r\nw =v\r\n[b]\r\nz=3\r\n", .read_back = u"v"},
    {.name = "write of a value with blanks", .file = kTwo, .op = Op::kWrite, .section = u"b", .key = u"z",
     .arg = u"  v ", .ret = TRUE, .after = u"[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=v \r\n", .read_back = u"v"},
    {.name = "write adds a section at the end", .file = kTwo, .op = Op::kWrite, .section = u"c", .key = u"k",
     .arg = u"v", .ret = TRUE, .after = kTwo + u"[c]\r\nk=v\r\n"},
    {.name = "write of a new section with blanks", .file = kTwo, .op = Op::kWrite, .section = u" c ",
     .key = u"k", .arg = u"v", .ret = TRUE, .after = kTwo + u"[c ]\r\nk=v\r\n"},
    {.name = "write before the first section", .file = kLeading, .op = Op::kWrite, .section = u"",
     .key = u"k", .arg = u"2", .ret = TRUE, .after = u"top=1\r\n;c\r\nk=2\r\n[a]\r\nx=1\r\n"},
    {.name = "write without a section into an empty file", .file = u"", .op = Op::kWrite, .section = u"",
     .key = u"top", .arg = u"2", .ret = TRUE, .after = u"top=2\r\n"},
    {.name = "write keeps an empty value", .file = kTwo, .op = Op::kWrite, .section = u"b", .key = u"z",
     .arg = u"", .ret = TRUE, .after = u"[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=\r\n", .read_back = u""},
    {.name = "write keeps blanks inside a value", .file = kTwo, .op = Op::kWrite, .section = u"b",
     .key = u"z", .arg = u"a  b", .ret = TRUE, .after = u"[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=a  b\r\n",
     .read_back = u"a  b"},
    {.name = "write keeps quotes", .file = kTwo, .op = Op::kWrite, .section = u"a", .key = u"x",
     .arg = u"\"q\"", .ret = TRUE, .after = u"[a]\r\nx=\"q\"\r\ny=2\r\n[b]\r\nz=3\r\n", .read_back = u"q"},
    {.name = "write with a line break stays one line", .file = kTwo, .op = Op::kWrite, .section = u"b",
     .key = u"z", .arg = u"evil\r\n[a]\r\nx=0", .ret = TRUE,
     .after = u"[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=evil  [a]  x=0\r\n", .read_back = u"evil  [a]  x=0"},
    {.name = "null value removes the key", .file = kTwo, .op = Op::kWrite, .section = u"a", .key = u"x",
     .ret = TRUE, .after = u"[a]\r\ny=2\r\n[b]\r\nz=3\r\n"},
    {.name = "null value removes the first of two equal keys", .file = u"[a]\r\nx=1\r\nx=2\r\n",
     .op = Op::kWrite, .section = u"a", .key = u"x", .ret = TRUE, .after = u"[a]\r\nx=2\r\n"},
    {.name = "null value of a missing key", .file = kTwo, .op = Op::kWrite, .section = u"a", .key = u"q",
     .ret = TRUE, .after = kTwo},
    {.name = "null value makes no file", .file = {}, .op = Op::kWrite, .section = u"a", .key = u"b",
     .ret = TRUE, .after = {}},
    {.name = "null key removes the section", .file = kTwo, .op = Op::kWrite, .section = u"A", .ret = TRUE,
     .after = u"[b]\r\nz=3\r\n"},
    {.name = "null key removes the last section", .file = kTwo, .op = Op::kWrite, .section = u"b",
     .ret = TRUE, .after = u"[a]\r\nx=1\r\ny=2\r\n"},
    {.name = "null key removes the first of two equal sections", .file = kKeys, .op = Op::kWrite,
     .section = u"dup", .ret = TRUE,
     .after = u"[d]\r\nab=1\r\ncd=2\r\n[e]\r\n[f]\r\n;c=1\r\nx\r\ny=\r\n[Dup]\r\nq=3\r\n"},
    {.name = "null key makes no file", .file = {}, .op = Op::kWrite, .section = u"a", .ret = TRUE,
     .after = {}},
    {.name = "names outside ASCII survive", .file = {}, .op = Op::kWrite, .section = kNonAscii,
     .key = kNonAscii, .arg = kNonAscii, .ret = TRUE,
     .after = u"[" + kNonAscii + u"]\r\n" + kNonAscii + u"=" + kNonAscii + u"\r\n", .read_back = kNonAscii},
    {.name = "write keeps UTF-16", .file = kTwo, .enc = Enc::kUtf16Le, .op = Op::kWrite, .section = u"b",
     .key = u"z", .arg = kNonAscii, .ret = TRUE, .after = u"[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=" + kNonAscii + u"\r\n",
     .after_enc = Enc::kUtf16Le, .read_back = kNonAscii},
    {.name = "write keeps UTF-8 with its mark", .file = kTwo, .enc = Enc::kUtf8Bom, .op = Op::kWrite,
     .section = u"b", .key = u"z", .arg = kNonAscii, .ret = TRUE,
     .after = u"[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=" + kNonAscii + u"\r\n", .after_enc = Enc::kUtf8Bom,
     .read_back = kNonAscii},

    // Whole sections.
    {.name = "section replaced", .file = kTwo, .op = Op::kWriteSection, .section = u"a",
     .arg = u"(00:11:22:33:44:55)=Phone\0(66:77:88:99:AA:BB)=Car\0\0"s, .ret = TRUE,
     .after = u"[a]\r\n(00:11:22:33:44:55)=Phone\r\n(66:77:88:99:AA:BB)=Car\r\n[b]\r\nz=3\r\n"},
    {.name = "section replaced with its comments and blank lines", .file = u"[a]\r\n;c\r\nx=1\r\n\r\n[b]\r\n",
     .op = Op::kWriteSection, .section = u"A", .arg = u"k=v\0\0"s, .ret = TRUE, .after = u"[a]\r\nk=v\r\n[b]\r\n"},
    {.name = "section emptied", .file = kTwo, .op = Op::kWriteSection, .section = u"a", .arg = u"\0"s,
     .ret = TRUE, .after = u"[a]\r\n[b]\r\nz=3\r\n"},
    {.name = "section lines without '=' left out", .file = kTwo, .op = Op::kWriteSection, .section = u"a",
     .arg = u"k=v\0bare\0 s = t \0;c\0\0"s, .ret = TRUE, .after = u"[a]\r\nk=v\r\ns =t \r\n[b]\r\nz=3\r\n"},
    {.name = "section of two equal ones", .file = kKeys, .op = Op::kWriteSection, .section = u"dup",
     .arg = u"k=v\0\0"s, .ret = TRUE,
     .after = u"[d]\r\nab=1\r\ncd=2\r\n[e]\r\n[f]\r\n;c=1\r\nx\r\ny=\r\n[dup]\r\nk=v\r\n[Dup]\r\n"},
    {.name = "missing section stays missing when empty", .file = kTwo, .op = Op::kWriteSection,
     .section = u"c", .arg = u"\0"s, .ret = TRUE, .after = kTwo},
    {.name = "empty section makes no file", .file = {}, .op = Op::kWriteSection, .section = u"c",
     .arg = u"\0"s, .ret = TRUE, .after = {}},
    {.name = "section added", .file = kTwo, .op = Op::kWriteSection, .section = u" c ", .arg = u"k=v\0\0"s,
     .ret = TRUE, .after = kTwo + u"[c ]\r\nk=v\r\n"},
    {.name = "section before the first section", .file = kLeading, .op = Op::kWriteSection, .section = u"",
     .arg = u"k=v\0\0"s, .ret = TRUE, .after = u"k=v\r\n[a]\r\nx=1\r\n"},
    {.name = "section creates the file", .file = {}, .op = Op::kWriteSection, .section = kNonAscii,
     .arg = kNonAscii + u"=" + kNonAscii + u"\0\0"s, .ret = TRUE,
     .after = u"[" + kNonAscii + u"]\r\n" + kNonAscii + u"=" + kNonAscii + u"\r\n"},
    {.name = "section null data removes it", .file = kTwo, .op = Op::kWriteSection, .section = u"b",
     .ret = TRUE, .after = u"[a]\r\nx=1\r\ny=2\r\n"},
    {.name = "section null data makes no file", .file = {}, .op = Op::kWriteSection, .section = u"b",
     .ret = TRUE, .after = {}},
    {.name = "section into a missing folder fails", .file = {}, .op = Op::kWriteSection, .section = u"b",
     .arg = u"k=v\0\0"s, .missing_folder = true, .ret = FALSE, .after = {}},
};

// Units shown one by one: NUL as \0, the untouched filling as #.
std::string Show(StringView s) {
  std::string out;
  // Expected and actual text both pass through here, so a failed comparison shows where NULs and
  // line ends differ. The units "a", NUL, "#" come out as a\0#.
  for (const char16_t c : s) {
    if (c == 0) out += "\\0";
    else if (c == u'\r') out += "\\r";
    else if (c == u'\n') out += "\\n";
    else out += ToUtf8(StringView(&c, 1));
  }
  return out;
}

// Turns "none" into the null pointer the profile calls expect. The pointer leads into the optional
// itself, so it is good for as long as the Case is.
const String* Ptr(const std::optional<String>& s) { return s ? &*s : nullptr; }

// Each case runs in four steps: lay down the file, make the call, compare the result, then compare
// either the file or the buffer. The checks are EXPECTs, so one failing case does not hide the
// ones after it.
TEST(ProfileTable, EveryCase) {
  test::TempDir dir;
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Cases get a file of their own, because a file left by an earlier write would spoil those
    // that start without one. The folder "none" is not created here, and a write into it has to
    // fail.
    const auto file = c.missing_folder ? dir / "none" / "x.ini" : dir / ("case" + std::to_string(index++) + ".ini");
    // A file text of none skips this step, and the call meets a path with nothing behind it.
    if (c.file) test::WriteBytes(file, test::Encode(*c.file, c.enc));
    const String path = test::PathText(file);

    // Filled to the end with the marker, guard units included, so that both extra and missing
    // writes can be seen afterwards.
    std::vector<WCHAR> buf(c.size + kGuard, kUntouched);
    DWORD ret = 0;
    switch (c.op) {
      case Op::kString:
        // Dereferencing the key is right for this operation alone: a null key would turn the read
        // into a key list.
        ret = GetProfileString(&c.section, &*c.key, Ptr(c.arg), buf.data(), c.size, path);
        break;
      case Op::kKeys:
        ret = GetProfileString(&c.section, nullptr, Ptr(c.arg), buf.data(), c.size, path);
        break;
      case Op::kSections:
        // The default is still passed on, because the table checks that a section list ignores it.
        ret = GetProfileString(nullptr, nullptr, Ptr(c.arg), buf.data(), c.size, path);
        break;
      case Op::kInt:
        ret = GetProfileInt(c.section, *c.key, c.def, path);
        break;
      case Op::kWrite:
        // The cast brings the BOOL to the type of ret, so one comparison after the switch serves
        // all operations.
        ret = static_cast<DWORD>(WriteProfileString(c.section, Ptr(c.key), Ptr(c.arg), path));
        break;
      case Op::kWriteSection:
        // The data goes in as a bare pointer without a length, so the NUL that ends the list must
        // be part of the case's text. Null data asks for the section's removal, whereas an empty
        // list keeps its header.
        ret = static_cast<DWORD>(WriteProfileSection(c.section, c.arg ? AsW(*c.arg) : nullptr, path));
        break;
    }
    EXPECT_EQ(ret, c.ret);

    if (c.op == Op::kWrite || c.op == Op::kWriteSection) {
      // Existence is compared first, in both directions: a missing file and an unwanted one both
      // fail.
      EXPECT_EQ(test::fs::exists(file), c.after.has_value());
      // Checked again because the EXPECT above goes on after a failure, and there would be no file
      // to read.
      if (c.after && test::fs::exists(file)) {
        Enc enc{};
        // The text is compared after decoding, so a case can state it once whatever the encoding;
        // ReadText reports the encoding separately.
        EXPECT_EQ(Show(test::ReadText(file, &enc)), Show(*c.after));
        if (c.after_enc) {
          // Compared as ints, which makes a failure print plain numbers.
          EXPECT_EQ(int(enc), int(*c.after_enc));
        }
      }
      if (c.read_back) {
        // Uses the overload that returns a String. The default tells a key that got lost from one
        // that was stored with an empty value.
        EXPECT_EQ(Show(GetProfileString(c.section, *c.key, u"(default)", path)), Show(*c.read_back));
      }
    } else if (c.op != Op::kInt) {
      String want = c.buf;
      // Stretches the expected text over the whole buffer, so units the call should have left
      // alone are compared as well.
      want.resize(buf.size(), kUntouched);
      // The view carries its length; built from the pointer alone it would end at the first NUL
      // and miss what lies behind.
      EXPECT_EQ(Show(StringView(AsU16(buf.data()), buf.size())), Show(want));
    }
  }
}

// The registry's way of reading a long key list: start with 1024 units and
// grow by 1024 while the read says size - 2.
TEST(ProfileTable, LongKeyListReadWholeByGrowing) {
  test::TempDir dir;
  const String path = test::PathText(dir / "Tidewell.ini");
  String data;
  std::vector<String> keys;
  for (int i = 0; i < 150; ++i) {
    // The last two bytes count up, from 00:00 to 00:95 for i = 149, so the keys are distinct and
    // equally long: 19 characters.
    keys.push_back(Format(u"(00:11:22:33:%.2X:%.2X)", i / 256, i % 256));
    // The NUL is added as a string of one unit, because appending it as a literal would add
    // nothing.
    data += keys.back() + Format(u"=Phone %d", i) + String(1, u'\0');
  }
  // Ends the list: the writer stops at an empty line, which is this NUL right behind the last
  // line's own.
  data.push_back(u'\0');
  ASSERT_TRUE(WriteProfileSection(u"Devices", AsW(data), path));

  // Both are variables because the buffer-based read takes pointers to its strings.
  const String section = u"Devices", empty;
  std::vector<WCHAR> buf;
  DWORD size = 1024, got = 0;
  int reads = 0;
  for (;; size += 1024) {
    // Refilled on each turn, so that nothing from the previous, shorter read can pass for part of
    // this one.
    buf.assign(size, kUntouched);
    ++reads;
    got = GetProfileString(&section, nullptr, &empty, buf.data(), size, path);
    // A result of size - 2 means cut or just fitting, so the loop reads once more in both cases.
    // Here 1024 returns 1022 and 2048 returns 2046; 3072 returns 3000 instead of 3070 and ends the
    // loop.
    if (got != size - 2) break;
  }
  EXPECT_EQ(reads, 3);  // 150 keys of 20 units: 3000 units
  std::vector<String> read;
  // Steps from name to name, over each one and its NUL. The list's second closing NUL looks like
  // an empty name and stops the loop; the step uses the name that was just added.
  for (const WCHAR* p = buf.data(); *p; p += read.back().size() + 1) read.push_back(FromW(p));
  // The order counts too: keys are listed as they stand in the file.
  EXPECT_EQ(read, keys);
  EXPECT_EQ(got, 3000u);
  // Reads the last key's value through a section name in other case, which shows that the end of
  // the long section was stored as well.
  EXPECT_EQ(GetProfileString(u"devices", keys[149], u"", path), u"Phone 149");
}

// The convenience read hands out a whole value whatever its length, also
// where the buffer-based read cuts one more character for a quoted value.
TEST(ProfileTable, WholeValueOfAnyLength) {
  test::TempDir dir;
  const String path = test::PathText(dir / "long.ini");
  const String plain_key = u"plain", quoted_key = u"quoted";
  // The lengths lie closely around 256, with and without the two quotes, which take a quoted value
  // to 255 up to 258 units; 3000 is far beyond. A limit on the internal buffer would show at one
  // of these.
  for (const std::size_t n : {253u, 254u, 255u, 256u, 3000u}) {
    const String plain(n, u'p');
    const String quoted = u"\"" + String(n, u'q') + u"\"";
    // All turns use the same file and keys, so after the first turn each write replaces a value of
    // another length.
    ASSERT_TRUE(WriteProfileString(u"s", &plain_key, &plain, path));
    ASSERT_TRUE(WriteProfileString(u"s", &quoted_key, &quoted, path));
    EXPECT_EQ(GetProfileString(u"s", u"plain", u"", path).size(), n);
    // The whole text is compared, since a lost last character or a leftover quote would be the
    // likely error here.
    EXPECT_EQ(GetProfileString(u"s", u"quoted", u"", path), String(n, u'q'));
  }
  // A default is trimmed at its end in this overload too, as in the buffer-based read.
  EXPECT_EQ(GetProfileString(u"s", u"none", u"def  ", path), u"def");
}

}  // namespace
}  // namespace tw
