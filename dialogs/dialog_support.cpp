/*
 * Small helpers for the dialogs: a display name for a Bluetooth stack number, the discovery
 * time-out kept in the settings file (5 when missing), and a random four-digit pairing PIN, or
 * nothing when no random number can be had.
 */
#include "dialogs/dialog_support.h"

#include <cstdint>

#include "platform/profile.h"
#include "platform/random.h"
#include "support/ini_helper.h"

namespace dlg {

namespace {
constexpr char16_t kSection[] = u"Configuration";
constexpr char16_t kKey[] = u"DiscoveryTimeout";
}  // namespace

tw::String StackName(int api) {
  switch (api) {
    case 0: return u"BlueSoleil";
    case 1: return u"Microsoft";
    case 2: return u"Toshiba";
    case 3: return u"WidComm";
    case 4: return u"BlueZ";
    case 5: return u"Emulated";
    default: return u"Unknown";
  }
}

int ReadDiscoveryTimeout() {
  return static_cast<int>(tw::GetProfileInt(kSection, kKey, 5, g_IniHelper.ReadPath()));
}

bool WriteDiscoveryTimeout(int timeout) {
  const tw::String key = kKey, value = tw::Format(u"%d", timeout);
  return g_IniHelper.PrepareWrite() &&
         tw::WriteProfileString(kSection, &key, &value, g_IniHelper.m_strPath) != FALSE;
}

std::optional<tw::String> MakePairingPin() {
  // Rejection sampling keeps the 9000 PINs equally likely.
  constexpr std::uint32_t kCount = 9000;
  // The largest multiple of 9000 in range, 4294962000, so each remainder has equally many values
  // of r below it. For example, r = 12345 leaves 3345 and gives PIN 4345; the range is 1000 to
  // 9999.
  constexpr std::uint32_t kLimit = 0xFFFFFFFFu - 0xFFFFFFFFu % kCount;
  for (int tries = 0; tries < 64; ++tries) {
    std::uint32_t r = 0;
    if (!tw::SecureRandom(&r, sizeof r)) return std::nullopt;
    if (r < kLimit) return tw::Format(u"%d", static_cast<int>(1000 + r % kCount));
  }
  return std::nullopt;
}

}  // namespace dlg
