/*
 * Checks the text helpers: conversion between UTF-8 and UTF-16, the printf-like Format, bounded
 * copies and case folding limited to ASCII letters. Each test feeds literal input to a function
 * and compares the whole result, so no state passes from one test to the next.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(Utf, RoundTripsAcrossPlanes) {
  // Holds sequences of one, two, three and four bytes. The last one becomes a surrogate pair in
  // UTF-16.
  const std::string utf8 = "Ph\xC3\xB6ne \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB1";
  const String utf16 = FromUtf8(utf8);
  EXPECT_EQ(utf16, String(u"Ph\u00F6ne \u65E5\u672C \U0001F4F1"));
  EXPECT_EQ(ToUtf8(utf16), utf8);
}

TEST(Utf, MalformedInputBecomesReplacement) {
  // A bad sequence gives one U+FFFD as a whole, not one for each byte: the three bytes of the
  // encoded surrogate yield a single character. The first literal is split because "\xFFb" would
  // be read as one hex escape.
  struct Case {
    std::string in;
    String out;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                  // cut sequence
      {"\xC0\xAF", u"\uFFFD"},              // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD"},          // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},      // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.in), c.out) << c.in;
  EXPECT_EQ(ToUtf8(String(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf, WellFormedUtf16HasEverySurrogateInAPair) {
  struct Case {
    String text;
    bool ok;
  } cases[] = {
      {u"", true},
      {u"plain.txt", true},
      {u"\U0001F4F1.png", true},                        // a pair
      {String(u"a") + char16_t(0xD800) + u"b", false},   // a lead alone
      {String(u"a") + char16_t(0xDC00) + u"b", false},   // a trail alone
      {String(u"a") + char16_t(0xD83D), false},          // a lead at the end
      {String(1, char16_t(0xDE00)) + char16_t(0xD83D), false},  // a pair the wrong way round
      {String(u"x") + char16_t(0xD83D) + char16_t(0xD83D) + char16_t(0xDE00), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWellFormedUtf16(c.text), c.ok) << ToUtf8(c.text);
}

TEST(Format, ConversionsUsedByThePlugin) {
  EXPECT_EQ(Format(u"%s->%s", u"a.jpg", u"/tmp/a.jpg"), u"a.jpg->/tmp/a.jpg");
  EXPECT_EQ(Format(u"%04X%04X", 0x409u, 0x4B0u), u"040904B0");
  EXPECT_EQ(Format(u"(%.2X:%.2X)", 0x0Au, 0xFFu), u"(0A:FF)");
  EXPECT_EQ(Format(u"%d|%d|%u", -12, 0, 4000000000u), u"-12|0|4000000000");
  // The sign counts towards the width: -42 padded with zeros to five places is -0042.
  EXPECT_EQ(Format(u"%5d|%-5d|%05d", 42, 42, -42), u"   42|42   |-0042");
  EXPECT_EQ(Format(u"%lld", -5000000000LL), u"-5000000000");
  EXPECT_EQ(Format(u"%hs %c %%", "narrow", 'x'), u"narrow x %");
  // A precision cuts the string, and a null string pointer prints as (null).
  EXPECT_EQ(Format(u"%.3s|%s", u"abcdef", static_cast<const char16_t*>(nullptr)), u"abc|(null)");
}

TEST(CopyToBuffer, CutsAndAlwaysTerminates) {
  WCHAR buf[6];
  EXPECT_TRUE(CopyToBuffer(u"abc", buf, 6));
  EXPECT_EQ(FromW(buf), u"abc");
  // The size includes the terminator, so six units hold five characters, and the false result
  // reports the cut.
  EXPECT_FALSE(CopyToBuffer(u"abcdefgh", buf, 6));
  EXPECT_EQ(FromW(buf), u"abcde");
  buf[0] = u'z';
  // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
  EXPECT_FALSE(CopyToBuffer(u"abc", buf, 0));
  EXPECT_EQ(buf[0], u'z');

  char narrow[4];
  EXPECT_FALSE(CopyToBuffer(std::string_view("Tidewell"), narrow, 4));
  EXPECT_STREQ(narrow, "Tid");
}

TEST(CaseFolding, OnlyAtoZ) {
  EXPECT_TRUE(EqualsNoCaseAZ(u"Images", u"iMAGES"));
  EXPECT_FALSE(EqualsNoCaseAZ(u"\u00C4", u"\u00E4"));  // Ä and ä differ
  EXPECT_FALSE(EqualsNoCaseAZ(u"abc", u"abcd"));
}

}  // namespace
}  // namespace tw
