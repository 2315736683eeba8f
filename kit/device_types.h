// The device types of the class-of-device field: one table of (major class,
// minor class, name), whose row number is the type DecodeCOD answers and
// whose name the dialogs show.
#pragma once

#include <cstdint>
#include <span>

namespace wcl {

inline constexpr int kAnyMinor = -1;  // the major class's row for minors without a row of their own

struct DeviceType {
  int major;
  int minor;  // the minor class (bits 2 to 7 of the field), or kAnyMinor
  const char16_t* name;
};

// Row n is device type n; the last row, "Unknown", answers for any major
// class without rows.
std::span<const DeviceType> DeviceTypes();

// The type of a class-of-device value: the row of its major and minor class,
// else its major class's kAnyMinor row, else the last row.
int DeviceTypeOf(std::uint32_t cod);

// The name of a type number; the last row's for a number outside the table.
const char16_t* DeviceTypeName(int type);

}  // namespace wcl
