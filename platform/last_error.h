// The calling thread's last error: SetLastError/GetLastError on Windows,
// errno on Linux (what Linux hosts read after a failed listing).
#pragma once

#include <cstdint>

namespace tw {
void SetLastErrorValue(std::uint32_t value);
std::uint32_t GetLastErrorValue();

}  // namespace tw
