// The OBEX folder-listing object: a lenient decoder for what devices send
// (often broken XML) and the encoder our server uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace tw::obex {

// A listing's time stamp, YYYYMMDDTHHMMSS with an optional trailing Z
// (utc). All fields stay 0 when a device gave none or a broken one.
struct DateTime {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool utc = false;

  bool IsSet() const { return year != 0; }
  bool operator==(const DateTime&) const = default;
};

inline constexpr std::uint8_t kPermRead = 1;
inline constexpr std::uint8_t kPermWrite = 2;
inline constexpr std::uint8_t kPermDelete = 4;

struct ListingEntry {
  String name;
  bool folder = false;
  std::uint64_t size = 0;
  DateTime modified;
  DateTime created;
  std::uint8_t perms = 0;  // kPerm* bits from "user-perm"; 0 when absent

  bool operator==(const ListingEntry&) const = default;
};

// The largest listing object the client accepts.
inline constexpr std::size_t kMaxListingBytes = 64 * 1024 * 1024;

// Decodes the `file` and `folder` elements of a listing. Anything else
// (`parent-folder`, unknown elements and attributes, DOCTYPE and its internal
// subset, comments) is skipped; entities other than the five predefined ones
// and numeric references stay as they are written. Entries whose name is not
// safe as a local file name (IsSafeName) are left out. The listing is UTF-8,
// or UTF-16 (either byte order) when it begins with a byte-order mark or
// with '<' in UTF-16.
std::vector<ListingEntry> DecodeFolderListing(std::string_view xml);

// Our server's listing: UTF-8, names escaped, times as written in `entries`.
std::string EncodeFolderListing(const std::vector<ListingEntry>& entries, bool with_parent);

// A time stamp from its listing text; all 0 when the text is not one.
DateTime ParseListingTime(std::string_view text);
std::string FormatListingTime(const DateTime& t);

// False for names that a device must not be able to hand us as one entry of
// one folder: empty, "." and "..", or containing a path separator ('/' or
// '\') or a control character (below U+0020, or U+007F).
bool IsSafeName(StringView name);

}  // namespace tw::obex
