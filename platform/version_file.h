// Reading a file's version information block: the system's own functions on
// Windows, the ELF section the Linux build carries the same block in.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/abi.h"
#include "platform/text.h"

#ifdef _WIN32
#include <winver.h>
#else
// The fixed file-information block of a version resource, laid out as on
// Windows so the same 52 bytes mean the same on both builds.
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FF_SPECIALBUILD 0x00000020u
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_DLL 0x00000002u
#endif

static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

namespace tw {

// The section of a Linux module that holds its version information block.
inline constexpr char kVersionSectionName[] = ".tw_version";

// The version information block of the file at `path`, as
// GetFileVersionInfoW fills it; empty when the file is missing or carries
// none. The bytes are untrusted: walk them only with bounds checks.
std::vector<std::uint8_t> ReadFileVersionInfo(const String& path);

// True where the system has its own VerQueryValueW.
#ifdef _WIN32
inline constexpr bool kSystemVersionQuery = true;
#else
inline constexpr bool kSystemVersionQuery = false;
#endif

// VerQueryValueW over `block`; `length` is in characters for text values and
// in bytes otherwise. It trusts the block's own lengths, so call it only on
// a path already walked with bounds checks. Always false without the system
// function.
bool SystemQueryVersionValue(const std::uint8_t* block, const String& subBlock,
                             const void** value, UINT* length);

}  // namespace tw
