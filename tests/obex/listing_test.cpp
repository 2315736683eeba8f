/*
 * Decodes folder listings given as literal XML or UTF-16 bytes and compares the entries that come
 * back with expected ones, field by field or by name. Most tests walk a table of inputs whose text
 * is streamed into the failure message, so a failing row can be told from its neighbours. T builds
 * the expected times and Utf16 the wide inputs. The last test turns round and feeds the encoder's
 * output to the decoder. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "kit/obex/listing.h"

namespace tw::obex {
namespace {

// Builds an expected time. The casts narrow without a range check, so pass values that fit: the
// year in 16 bits, the rest in 8. `z` stands for the trailing Z of the text form and sets `utc`.
DateTime T(int y, int mo, int d, int h, int mi, int s, bool z) {
  DateTime t;
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint8_t>(mo);
  t.day = static_cast<std::uint8_t>(d);
  t.hour = static_cast<std::uint8_t>(h);
  t.minute = static_cast<std::uint8_t>(mi);
  t.second = static_cast<std::uint8_t>(s);
  t.utc = z;
  return t;
}

TEST(ListingDecode, AWellFormedListing) {
  const char* xml =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\n"
      "<folder-listing version=\"1.0\">\n"
      "  <parent-folder/>\n"
      "  <folder name=\"Images\" modified=\"20240131T235959Z\" user-perm=\"RWD\"/>\n"
      "  <file name=\"big.mp4\" size=\"5368709120\" created=\"20230101T000000\" user-perm=\"r\"></file>\n"
      "</folder-listing>\n";
  // Three elements stand inside the listing but two entries come back: `<parent-folder/>` is not
  // an entry.
  const auto got = DecodeFolderListing(xml);
  ASSERT_EQ(got.size(), 2u);
  // The initialisers follow the field order: name, folder flag, size, modified, created,
  // permissions. "RWD" gives all three permission bits, 7.
  EXPECT_EQ(got[0], (ListingEntry{u"Images", true, 0, T(2024, 1, 31, 23, 59, 59, true), {}, 7}));
  // The size is 5 * 2^30, too large for 32 bits. A time without Z leaves `utc` false, a lower-case
  // "r" counts as read permission, and the separate closing tag adds no second entry.
  EXPECT_EQ(got[1], (ListingEntry{u"big.mp4", false, 5368709120ull, {}, T(2023, 1, 1, 0, 0, 0, false), kPermRead}));
}

TEST(ListingDecode, BrokenXmlKeepsWhatCanBeRead) {
  struct Case {
    const char* what;
    const char* xml;
    std::vector<String> names;
  } cases[] = {
      {"no declaration or DOCTYPE", "<folder-listing><file name=\"a\"/></folder-listing>", {u"a"}},
      {"odd DOCTYPE with an internal subset",
       "<!DOCTYPE x [ <!ENTITY e \"<file name='evil'/>\"> ]><file name=\"a&e;\"/>", {u"a&e;"}},
      {"comment hides nothing it should not", "<!-- <file name=\"c\"/> --><file name=\"b\"/>", {u"b"}},
      {"unknown elements and attributes", "<x-phone:meta q=1/><file foo='bar' name='a' x=\"y\"/><blob>t</blob>", {u"a"}},
      {"stray ampersand and undeclared entity", "<file name=\"Tom & Jerry&nbsp;.mp3\"/>", {u"Tom & Jerry&nbsp;.mp3"}},
      {"predefined and numeric references", "<file name=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#x1F4F1;\"/>",
       {u"<&>\"'AB\U0001F4F1"}},
      {"invalid numeric references stay as written", "<file name=\"&#0;&#xD800;&#x110000;x\"/>", {u"&#0;&#xD800;&#x110000;x"}},
      {"upper-case element and attribute names", "<FILE NAME=\"a\"/><Folder Name='b'>", {u"a", u"b"}},
      {"unquoted value", "<file name=a size=3>", {u"a"}},
      {"a tag cut by the next one is dropped", "<file name=\"a\" <file name=\"b\"/>", {u"b"}},
      {"unterminated quote at the end", "<file name=\"b\"/><file name=\"a", {u"b"}},
      {"UTF-8 names", "<file name=\"\xC3\xA9t\xC3\xA9.jpg\"/>", {u"\u00E9t\u00E9.jpg"}},
      {"nothing at all", "", {}},
      {"garbage", "<<<>>>&&&<file", {}},
  };
  for (const auto& c : cases) {
    std::vector<String> names;
    for (const auto& e : DecodeFolderListing(c.xml)) names.push_back(e.name);
    EXPECT_EQ(names, c.names) << c.what;
  }
}

// A device must not be able to name an entry that, joined to the local
// target folder, points somewhere else.
TEST(ListingDecode, UnsafeNamesAreLeftOut) {
  const char* xml =
      "<file name=\"\"/><file name=\".\"/><folder name=\"..\"/><file name=\"../../etc/passwd\"/>"
      "<file name=\"a\\b\"/><file name=\"a/b\"/><file name=\"x&#10;y\"/><file name=\"tab\there\"/>"
      "<file name=\"del&#127;\"/><file name=\"soh&#1;\"/><file/><file name=\"..ok\"/><folder name=\"ok.\"/>";
  std::vector<String> names;
  for (const auto& e : DecodeFolderListing(xml)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<String>{u"..ok", u"ok."}));
}

// A bad attribute costs its own field and not the entry. The first two rows sit on either side of
// the 64-bit limit: 2^64 - 1 is kept, one more gives 0. Blanks around a number are accepted, a
// unit after it is not. 29 February passes in 2024 and fails in 2023.
TEST(ListingDecode, FieldsLeftZeroWhenAbsentOrInvalid) {
  struct Case {
    const char* attrs;
    std::uint64_t size;
    DateTime modified;
    std::uint8_t perms;
  } cases[] = {
      {"size=\"18446744073709551615\"", 18446744073709551615ull, {}, 0},
      {"size=\"18446744073709551616\"", 0, {}, 0},  // overflow
      {"size=\"-1\"", 0, {}, 0},
      {"size=\" 12 \"", 12, {}, 0},
      {"size=\"12kB\"", 0, {}, 0},
      {"modified=\"20240229T120000\"", 0, T(2024, 2, 29, 12, 0, 0, false), 0},
      {"modified=\"20230229T120000\"", 0, {}, 0},  // no such day
      {"modified=\"20241301T000000Z\"", 0, {}, 0},
      {"modified=\"20240101T246000Z\"", 0, {}, 0},
      {"modified=\"20240101 120000\"", 0, {}, 0},
      {"modified=\"2024-01-01T12:00:00Z\"", 0, {}, 0},
      {"modified=\"20240101T120000z\"", 0, T(2024, 1, 1, 12, 0, 0, true), 0},
      {"user-perm=\"dWr\"", 0, {}, 7},
      {"user-perm=\"W\"", 0, {}, kPermWrite},
      {"user-perm=\"xyz\"", 0, {}, 0},
  };
  for (const auto& c : cases) {
    const std::string xml = std::string("<file name=\"f\" ") + c.attrs + "/>";
    const auto got = DecodeFolderListing(xml);
    // Fatal, because `got[0]` below needs the entry to exist.
    ASSERT_EQ(got.size(), 1u) << c.attrs;
    EXPECT_EQ(got[0].size, c.size) << c.attrs;
    EXPECT_EQ(got[0].modified, c.modified) << c.attrs;
    EXPECT_EQ(got[0].perms, c.perms) << c.attrs;
  }
}

// The listing as UTF-16 bytes in either byte order, with or without a
// byte-order mark.
std::string Utf16(std::u16string_view text, bool little, bool mark) {
  std::string out;
  // The mark is put in front as a character, so the loop swaps it like the rest: FF FE in little
  // endian, FE FF in big endian.
  const std::u16string all = (mark ? u"\uFEFF" : u"") + std::u16string(text);
  for (char16_t c : all) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    // The braces build a string of exactly two characters, so zero bytes are kept: U+00E9 becomes
    // E9 00 or 00 E9.
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

TEST(ListingDecode, Utf16Listings) {
  const std::u16string xml =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<folder-listing version=\"1.0\">"
      u"<folder name=\"Bilder\"/><file name=\"\u00E9t\u00E9 \U0001F4F1.jpg\" size=\"1234\"/></folder-listing>\n";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"little endian with a mark", Utf16(xml, true, true)},
      {"big endian with a mark", Utf16(xml, false, true)},
      {"little endian without a mark", Utf16(xml, true, false)},
      {"big endian without a mark", Utf16(xml, false, false)},
      {"an odd byte at the end", Utf16(xml, true, true) + "x"},
  };
  // Each row must give the same two entries, so a missing mark has to be made up for by working
  // out the byte order from the text, and a lone last byte must not cost an entry.
  for (const auto& c : cases) {
    const auto got = DecodeFolderListing(c.bytes);
    ASSERT_EQ(got.size(), 2u) << c.what;
    EXPECT_EQ(got[0].name, u"Bilder") << c.what;
    EXPECT_TRUE(got[0].folder) << c.what;
    EXPECT_EQ(got[1].name, u"\u00E9t\u00E9 \U0001F4F1.jpg") << c.what;
    EXPECT_EQ(got[1].size, 1234u) << c.what;
  }
  // Big enough to be converted in several pieces, with a surrogate pair
  // wherever a piece may end.
  std::u16string many;
  // One element is 18 UTF-16 units, or 36 bytes: 12 units before the pair, 2 for the pair, 1
  // letter and 3 to close. The 5000 of them make 180000 bytes plus the mark.
  for (int i = 0; i < 5000; ++i) many += u"<file name=\"\U0001F4F1" + std::u16string(1, char16_t(u'a' + i % 26)) + u"\"/>";
  const auto got = DecodeFolderListing(Utf16(many, true, true));
  ASSERT_EQ(got.size(), 5000u);
  // A pair split between two pieces and converted by halves would not come back as these two
  // units.
  for (const auto& e : got) ASSERT_EQ(e.name.substr(0, 2), u"\U0001F4F1");
}

TEST(ListingEncode, RoundTripsThroughTheDecoder) {
  // The names hold the characters that XML needs escaped, and 4294967296 is 2^32, the first size
  // that 32 bits cannot hold.
  const std::vector<ListingEntry> entries = {
      {u"A & <B>", true, 0, T(2024, 5, 6, 7, 8, 9, true), {}, kPermRead | kPermDelete},
      {u"\"quoted\" 'name' \u00E9\U0001F4F1", false, 4294967296ull, T(1999, 12, 31, 23, 59, 59, true), {}, 7},
  };
  const std::string xml = EncodeFolderListing(entries, true);
  EXPECT_NE(xml.find("<parent-folder/>"), std::string::npos);
  EXPECT_NE(xml.find("modified=\"20240506T070809Z\""), std::string::npos);
  // Whole entries are compared, so the empty created times must also come back empty.
  EXPECT_EQ(DecodeFolderListing(xml), entries);
}

}  // namespace
}  // namespace tw::obex
